// The emulated lens behind the camera's serial lens port: one byte in and one
// byte out per exchange. A command's answer goes out in the exchanges that
// follow it; bytes that arrive during those exchanges are not commands.
#pragma once

#include <cstdint>
#include <deque>

namespace zyemu {

struct LensSettings {
    uint32_t kind = 0;  // ZYEMU_LENS_*: 0 none, 1 prime, 2 zoom
    uint16_t focal_min = 0;
    uint16_t focal_max = 0;
    uint8_t raw_aperture_min = 16;
    uint8_t raw_aperture_max = 72;
};

// Defaults for a kind: raw aperture 16..72, focal lengths 50..50 or 24..105.
LensSettings defaultLensSettings(uint32_t kind);

struct LensState {
    uint32_t raw_aperture;
    int32_t focus_position;
    uint32_t stabiliser_active;
    uint32_t powered;  // the lens port's supply
};

class LensModel {
public:
    static constexpr int32_t kFocusMacro = 0;
    static constexpr int32_t kFocusInfinity = 1000;
    // The bit time the lens accepts: 4166 counts, within one percent.
    static constexpr uint16_t kTimingMin = 4125;
    static constexpr uint16_t kTimingMax = 4208;
    // A focus move takes this long per step; the status shows it moving meanwhile.
    static constexpr uint64_t kFocusStepUs = 10;

    LensModel() { configure(LensSettings{}); }
    // Plugs a lens of these settings (kind 0: no lens) in its rest state.
    void configure(const LensSettings &settings);
    // Power-on: the port unpowered, the lens at rest.
    void reset() {
        powered_ = false;
        configure(settings_);
    }
    const LensSettings &settings() const { return settings_; }
    LensState state() const;

    // One exchange. flags bits 0..3 are flag0..flag3 of the port word. Returns the
    // answer word; *protocol_error is set when the word could not be taken.
    uint16_t exchange(uint8_t data, uint32_t flags, uint32_t timing, uint64_t now_us, bool *protocol_error);

private:
    void command(uint8_t byte, uint64_t now_us, bool *protocol_error);
    void execute(uint64_t now_us);
    void moveFocus(int32_t target, uint64_t now_us);
    uint8_t statusByte(uint64_t now_us) const;
    void clearParser();

    LensSettings settings_;
    bool powered_ = false;
    uint32_t raw_aperture_ = 0;
    int32_t focus_ = 0;
    uint64_t focus_busy_until_ = 0;
    bool stabiliser_ = false;

    std::deque<uint8_t> answers_;  // answers of the exchanges to come
    uint8_t pending_command_ = 0;  // a command still collecting argument bytes
    uint8_t args_[2] = {};
    uint32_t args_needed_ = 0;
    uint32_t args_have_ = 0;
    bool relative_ = false;  // 07 before the aperture command
};

}  // namespace zyemu
