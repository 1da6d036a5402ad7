#include "board/SensorReadout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "board/Board.h"
#include "board/SensorClock.h"
#include "board/SensorEngine.h"
#include "zyemu.h"

namespace zyemu {

namespace {

BlockRegistrar registrar(42, [](Board &b) { return std::make_unique<SensorReadout>(b); });

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullScaleDn = 2048.0;  // signal of the brightest point at 1000 us, gain 32
constexpr int32_t kPedestalDn = 256;     // dark level at black level register 0
constexpr double k4096LineUs = 10.0;
constexpr double k4096ExposureUs = 1000.0;

// A plaid of vertical stripes (drifting 8 columns per frame) and horizontal bands.
double columnFactor(uint32_t x) { return 0.25 + 0.75 * (0.5 + 0.5 * std::sin(2.0 * kPi * x / 1024.0)); }
double rowFactor(uint32_t y) { return 0.5 + 0.5 * (0.5 + 0.5 * std::cos(2.0 * kPi * y / 768.0)); }

uint16_t clampDn(double v) { return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 4095L)); }

}  // namespace

SensorReadout::SensorReadout(Board &board) : board_(board) {
    board_.claim({kRegister, "READOUT_WINDOW", Access::WriteOnly, 0, this});
}

void SensorReadout::reset() {
    for (auto &set : ranges_)
        for (Range &r : set) r = Range{};
}

// A range is either none (120/120), or first on a 16-column step with last
// ending one (or 120: to the block's end). Anything else is refused.
void SensorReadout::write(uint32_t, uint32_t value) {
    const uint32_t set = (value >> 17) & 1u, block = (value >> 14) & 7u;
    const uint32_t last = (value >> 7) & 0x7Fu, first = value & 0x7Fu;
    const bool none = first == kNoWord && last == kNoWord;
    const bool valid = none || (first < kNoWord && first % 3 == 0 && last <= kNoWord &&
                                (last == kNoWord || ((last + 1) % 3 == 0 && last > first)));
    if ((value >> 18) != 0 || !valid) {
        board_.countProtocolError();
        return;
    }
    ranges_[set][block] = Range{first, last};
}

SensorModel *SensorReadout::model() const {
    SensorEngine *engine = board_.find<SensorEngine>();
    return engine ? engine->model() : nullptr;
}

bool SensorReadout::isCmv() const { return board_.config().sensor == ZYEMU_SENSOR_CMV20000 && model(); }

double SensorReadout::clockPeriodUs() const {
    const SensorClock c = sensorClock(board_);
    const double mhz = c.lvds_mhz > 1.0f ? static_cast<double>(c.lvds_mhz) : 240.0;
    return 12.0 / mhz;
}

SensorWindow SensorReadout::window() const {
    SensorWindow w;
    SensorModel *m = model();
    if (!m) return w;
    if (!isCmv()) {
        w.columns = k4096Columns;
        w.rows = k4096Rows;
        return w;
    }
    // Columns: the span of the first set's ranges (the library sets one span).
    bool any = false;
    uint32_t lo = 0, hi = 0;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        const Range &r = ranges_[0][b];
        if (r.first == kNoWord) continue;
        const uint32_t s = b * kBlockColumns;
        const uint32_t begin = s + r.first / 3 * 16;
        const uint32_t end = r.last == kNoWord ? s + kBlockColumns : s + (r.last + 1) / 3 * 16;
        if (!any) lo = begin;
        hi = end;
        any = true;
    }
    if (!any) return w;
    w.x0 = lo;
    w.columns = hi - lo;
    w.y0 = std::min<uint32_t>(m->read(24) | (m->read(25) << 8), kCmvRows - 1);
    w.rows = std::min<uint32_t>(m->read(26) | (m->read(27) << 8), kCmvRows - w.y0);
    return w;
}

uint32_t SensorReadout::payloadBytes() const {
    const SensorWindow w = window();
    return static_cast<uint32_t>((static_cast<uint64_t>(w.columns) * w.rows * 12 + 7) / 8);
}

double SensorReadout::exposureUs() const {
    SensorModel *m = model();
    if (!m) return 0.0;
    if (!isCmv()) return k4096ExposureUs;
    const uint32_t counts = std::max<uint32_t>(1, m->read(32) | (m->read(33) << 8));
    const uint32_t fot = m->read(82);
    return ((counts - 1) * 641.0 + 47.0 * fot + 1.0) * clockPeriodUs();
}

// Output mode 0 reads two lines per 641-clock row period; mode 1 (half the
// channels) one.
double SensorReadout::readoutUs() const {
    SensorModel *m = model();
    if (!m) return 0.0;
    const SensorWindow w = window();
    if (!isCmv()) return w.rows * k4096LineUs;
    const double row_us = 641.0 * clockPeriodUs();
    return (m->read(80) == 1 ? w.rows : (w.rows + 1) / 2) * row_us;
}

uint64_t SensorReadout::framePeriodUs() const {
    const double us = exposureUs() + readoutUs();
    return us < 1.0 ? 1 : static_cast<uint64_t>(std::llround(us));
}

SensorReadout::Levels SensorReadout::levels() const {
    Levels l;
    SensorModel *m = model();
    if (!m) return l;
    double gain = 1.0;
    if (isCmv()) {
        l.ramp = m->read(83) == 1;
        gain = m->read(126) / 32.0;
        int32_t black = static_cast<int32_t>(((m->read(89) & 0xFu) << 8) | (m->read(88) & 0xFFu));
        if (black & 0x800) black -= 4096;
        l.dark = kPedestalDn + black;
    }
    l.scale = kFullScaleDn * exposureUs() / 1000.0 * gain;
    return l;
}

// row: the signal scale times the row factor, once per line.
uint16_t SensorReadout::value(const Levels &l, uint32_t x, uint32_t y, double row, double column) {
    if (l.ramp) return static_cast<uint16_t>((x + y) & 0xFFFu);
    return clampDn(l.dark + row * column);
}

void SensorReadout::fill(uint8_t *payload, size_t bytes, uint32_t frame) {
    std::memset(payload, 0, bytes);
    const SensorWindow w = window();
    const size_t n = std::min<size_t>(bytes, payloadBytes());
    const Levels l = levels();
    // The scene is separable: the column factors once per frame.
    std::vector<double> cols(w.columns);
    for (uint32_t c = 0; c < w.columns; ++c) cols[c] = columnFactor(w.x0 + c + 8 * frame);
    uint64_t i = 0;
    for (uint32_t r = 0; r < w.rows; ++r) {
        const uint32_t y = w.y0 + r;
        const double row = l.scale * rowFactor(y);
        for (uint32_t c = 0; c < w.columns; ++c, ++i) {
            // Pixel i takes bits 12i..12i+11: always two bytes, low nibble first when odd.
            const size_t byte = static_cast<size_t>(i * 12 / 8);
            if (byte + 1 >= n) return;
            const uint16_t v = value(l, w.x0 + c, y, row, cols[c]);
            if ((i & 1) == 0) {
                payload[byte] = static_cast<uint8_t>(v & 0xFF);
                payload[byte + 1] = static_cast<uint8_t>(payload[byte + 1] | (v >> 8));
            } else {
                payload[byte] = static_cast<uint8_t>(payload[byte] | ((v & 0xF) << 4));
                payload[byte + 1] = static_cast<uint8_t>(v >> 4);
            }
        }
    }
}

}  // namespace zyemu
