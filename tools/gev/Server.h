// The device server: a camera of the library on a GigE Vision control channel and stream channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace gev {

struct ServerOptions {
    std::string camera = "0";
    uint32_t bind = 0x7F000001;  // 127.0.0.1
    uint16_t port = 3956;
    uint32_t packet_size = 1500;
    size_t history_bytes = 256u << 20;
};

// Serves until `stop` is set; the process's exit status (0, or 1 with the reason on standard error).
int runServer(const ServerOptions &options, const std::atomic<bool> &stop);

}  // namespace gev
