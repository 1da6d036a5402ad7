/*
 * Opens two UDP sockets and the camera, wires the control protocol to the image stream, then
 * serves control datagrams in the calling thread until the stop flag is set. ControlChannel
 * handles each datagram, reaching features through CameraSpace and the streaming side through
 * Hooks, while images leave from the Streamer's own thread through StreamSender on the second
 * socket. Several of these objects hold references to others, so they are built from the device
 * upwards, and the stream thread is joined before they go.
 */
#include "Server.h"

// Winsock comes before windows.h.
#include "Socket.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "CameraSpace.h"
#include "ControlChannel.h"
#include "Gev.h"
#include "StreamSender.h"
#include "Streamer.h"
#include "zyclient/Error.h"

namespace gev {

namespace {

// Steady clock, so that setting the system time can neither cut short nor stretch the control
// timeout; only differences between two values mean anything.
uint64_t nowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class Hooks : public ChannelHooks {
public:
    Hooks(zy::Device &device, Streamer &streamer, StreamSender &sender, port::UdpSocket &stream)
        : device_(device), streamer_(streamer), sender_(sender), stream_(stream) {}
    // Blocks until the stream thread has ended and the resend history is cleared.
    void controlLost() override { streamer_.stop(); }
    void fireTestPacket(const StreamTarget &target) override { sender_.testPacket(target); }
    void resend(uint16_t block, uint32_t first, uint32_t last) override { sender_.resend(block, first, last); }
    uint16_t streamSourcePort() const override { return stream_.localPort(); }
    uint64_t timestamp() const override {
        try {
            return static_cast<uint64_t>(device_.getInt64("device_timestamp"));
        } catch (const zy::Error &) {
            return 0;
        }
    }

private:
    zy::Device &device_;
    Streamer &streamer_;
    StreamSender &sender_;
    port::UdpSocket &stream_;
};

// Falls back from the string read to the general text read, and to an empty string when both fail,
// so that a feature the camera lacks only leaves its field empty.
std::string text(zy::Device &device, const char *name) {
    try {
        return device.getString(name);
    } catch (const zy::Error &) {
        std::string s;
        return device.readText(name, &s) == ZY_STATUS_OK ? s : std::string();
    }
}

Identity identify(zy::Device &device, uint32_t bind) {
    Identity id;
    id.manufacturer = "zyApi";
    id.model = text(device, "device_model_name");
    // The board version reads as a text on some cameras only; the firmware's stands in.
    id.version = text(device, "device_version");
    if (id.version.empty()) id.version = text(device, "device_firmware_version");
    id.info = text(device, "device_family_name");
    id.serial = text(device, "device_serial_number");
    std::string user;
    if (device.readText("device_user_id", &user) == ZY_STATUS_OK) {
        // The text is parsed as hexadecimal, with or without 0x; text that is no number gives code
        // 0.
        uint32_t code = static_cast<uint32_t>(std::strtoul(user.c_str(), nullptr, 16));
        id.user_name = zy::userIdText(code);
    }
    // A locally administered address made of the serial number.
    id.mac = (uint64_t(0x025A) << 32) | static_cast<uint32_t>(std::strtoul(id.serial.c_str(), nullptr, 16));
    id.ip = bind;
    return id;
}

}  // namespace

int runServer(const ServerOptions &o, const std::atomic<bool> &stop) {
    std::string error;
    port::UdpSocket control, stream;
    // Port 0 lets the system pick the stream's source port, which Hooks reads back from the
    // socket.
    if (!control.open(o.bind, o.port, &error) || !stream.open(o.bind, 0, &error)) {
        std::fprintf(stderr, "zygev: %s\n", error.c_str());
        return 1;
    }
    stream.setBuffers(8 << 20);
    zy::Device device;
    try {
        device = zy::Device::fromText(o.camera);
    } catch (const zy::Error &e) {
        std::fprintf(stderr, "zygev: camera %s: %s\n", o.camera.c_str(), e.what());
        return 1;
    }
    StreamSender sender(stream, o.history_bytes);
    Streamer streamer(device, sender);
    CameraSpace space(device, streamer);
    Hooks hooks(device, streamer, sender, stream);
    Identity identity = identify(device, o.bind);
    ControlChannel channel(
        space, hooks, identity,
        [&](const uint8_t *data, size_t bytes, const Peer &to) { control.sendTo(data, bytes, to.address, to.port); },
        o.packet_size);
    // The space needs the streamer and the streamer needs the space, so the loop is closed here;
    // before this call start() answers kError.
    streamer.attach(&space, &channel);
    std::fprintf(stderr, "zygev: camera %s (%s) on %s:%u\n", identity.serial.c_str(), identity.model.c_str(),
                 port::ipv4Text(o.bind).c_str(), static_cast<unsigned>(control.localPort()));
    std::fflush(stderr);

    // One byte more than the largest command, so that a longer one is seen as such.
    uint8_t buffer[kMaxControlBytes + 4];
    while (!stop.load()) {
        long until = channel.untilExpiry(nowMs());
        // At most 200 ms, so that the stop flag is noticed; for a nearer expiry one millisecond
        // more than is left, so that the tick below finds it passed: 50 left waits 51.
        int wait = until < 0 || until > 200 ? 200 : static_cast<int>(until) + 1;
        if (control.waitReadable(wait)) {
            uint32_t address = 0;
            uint16_t from_port = 0;
            long n;
            while ((n = control.receive(buffer, sizeof buffer, &address, &from_port)) >= 0)
                channel.handle(buffer, static_cast<size_t>(n), Peer{address, from_port}, nowMs());
        }
        channel.tick(nowMs());
    }
    streamer.stop();
    return 0;
}

}  // namespace gev
