// The zycam verb that starts the live view server.
#pragma once

namespace zyserve {

// argv: the arguments after "serve"; returns the exit code.
int cmdServe(int argc, char **argv);

}  // namespace zyserve
