// zygev: serves a camera of the library as a GigE Vision device.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../zycam/Emulator.h"
#include "Server.h"
#include "Socket.h"

namespace {

// Set by the signal handler and polled by the server loop; the handler does nothing else, as
// little more is allowed there.
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

void usage() {
    std::fprintf(stderr,
                 "usage: zygev [--camera C] [--bind ADDRESS] [--port N] [--packet-size N] [--resend-memory MIB]"
#if defined(_WIN32)
                 " [--emulator]"
#endif
                 "\n  C: an index, 0xSERIAL, sn:SERIAL or a user ID (default 0); ADDRESS defaults to 127.0.0.1,"
                 " N to 3956\n");
}

// Base 0 takes decimal, 0x hexadecimal and octal with a leading 0, so 010 is 8. Trailing
// characters are refused, and an overflow or -1 comes back as the largest value and fails the
// upper bound. On failure the output is left alone.
bool number(const char *text, unsigned long lo, unsigned long hi, unsigned long *out) {
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    gev::ServerOptions o;
    bool emulator = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long n = 0;
        // Options without a value are tested before the check for a missing one, so that they may
        // stand last.
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (a == "--emulator") {
            emulator = true;
        } else if (v == nullptr) {
            usage();
            return 2;
        } else if (a == "--camera") {
            o.camera = v, ++i;
        } else if (a == "--bind") {
            if (!port::parseIPv4(v, &o.bind)) {
                std::fprintf(stderr, "zygev: --bind wants an IPv4 address, not %s\n", v);
                return 2;
            }
            // Steps over the value just used.
            ++i;
        } else if (a == "--port" && number(v, 0, 65535, &n)) {
            // A number out of range fails the condition and falls through to the usage text and
            // status 2.
            o.port = static_cast<uint16_t>(n), ++i;
        } else if (a == "--packet-size" && number(v, 576, 65000, &n)) {
            o.packet_size = static_cast<uint32_t>(n), ++i;
        } else if (a == "--resend-memory" && number(v, 1, 4096, &n)) {
            // MiB to bytes: 16 becomes 16777216.
            o.history_bytes = static_cast<size_t>(n) << 20, ++i;
        } else {
            usage();
            return 2;
        }
    }
    if (!port::isLoopback(o.bind))
        std::fprintf(stderr, "zygev: warning: serving the camera on %s, beyond this machine: anyone who reaches it "
                             "can take control of the camera\n",
                     port::ipv4Text(o.bind).c_str());
    if (!setUpEmulator(emulator)) return 1;
    // Installed only now, so an interrupt during the set-up above still ends the process at once.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return gev::runServer(o, g_stop);
}
