// zycam's standard output carries only zycam's own lines: the process's descriptor 1, where the
// library prints its console notices, goes to standard error with -v and nowhere without.
#pragma once

#include <cstdio>

// Sets the descriptors up; false (with a message on stderr) when it cannot.
bool initOutput(bool verbose);
// Where zycam writes its output.
FILE *out();
// True when that output is a terminal (for the progress bar).
bool outIsTerminal();
