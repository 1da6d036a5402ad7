// The zycam verb that starts the live view server.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace zyserve {

// argv: the arguments after "serve"; the address it serves on goes to `out`. `named`: the camera named
// before the verb, served unless --camera names another; empty for every camera. Returns the exit code.
// `keep_flash` saves what a write put into the flash (ServerOptions::keep_flash).
int cmdServe(int argc, char **argv, FILE *out, const std::string &named, std::function<bool()> keep_flash = {});

}  // namespace zyserve
