/*
 * Moves zycam's own output to a stream on a duplicate of descriptor 1, then points descriptor 1
 * elsewhere; until initOutput succeeds, out() is plain stdout.
 */
#include "Output.h"

#include "Portable.h"

namespace {
FILE *g_out = stdout;
bool g_terminal = false;
}  // namespace

bool initOutput(bool verbose) {
    std::fflush(stdout);
    g_terminal = port::isTerminal(1);
    int saved = port::dupFd(1);
    FILE *f = saved >= 0 ? port::openFdForWriting(saved) : nullptr;
    int sink = verbose ? 2 : port::openNullForWriting();
    if (f == nullptr || sink < 0 || !port::redirectFd(sink, 1)) {
        std::fprintf(stderr, "zycam: cannot set up standard output\n");
        return false;
    }
    // With verbose the sink is descriptor 2, standard error itself, which has to stay open.
    if (!verbose) port::closeFd(sink);
    // The library's notices then reach standard error in order with the diagnostic lines.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    g_out = f;
    return true;
}

FILE *out() { return g_out; }

bool outIsTerminal() { return g_terminal; }
