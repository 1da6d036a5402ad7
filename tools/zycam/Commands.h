// The verbs of zycam. Each returns the process exit code.
#pragma once

int cmdList(int argc, char **argv);
int cmdInfo(int argc, char **argv);
