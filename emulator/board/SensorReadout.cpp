#include "board/SensorReadout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "board/Board.h"
#include "board/ClockSynth.h"
#include "board/SensorClock.h"
#include "board/SensorEngine.h"
#include "zyemu.h"

namespace zyemu {

namespace {

BlockRegistrar registrar(order::kSensorReadout, [](Board &b) { return std::make_unique<SensorReadout>(b); });

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullScaleDn = 2048.0;  // signal of the brightest point at 1000 us, gain 32
constexpr int32_t kPedestalDn = 256;     // dark level at black level register 0
constexpr double k4096LineUs = 10.0;
constexpr double k4096ExposureUs = 1000.0;

// A plaid of vertical stripes (drifting 8 columns per frame, so a live view
// moves) and horizontal bands; the factors in 1/65536.
constexpr uint32_t kColumnPeriod = 1024;
constexpr uint32_t kRowPeriod = 768;
constexpr uint32_t kDriftPerFrame = 8;
constexpr uint32_t kRampPeriod = 4096;

struct Factors {
    int32_t column[kColumnPeriod];
    int32_t row[kRowPeriod];
    Factors() {
        for (uint32_t x = 0; x < kColumnPeriod; ++x)
            column[x] = static_cast<int32_t>(
                std::lround(65536.0 * (0.25 + 0.75 * (0.5 + 0.5 * std::sin(2.0 * kPi * x / kColumnPeriod)))));
        for (uint32_t y = 0; y < kRowPeriod; ++y)
            row[y] = static_cast<int32_t>(
                std::lround(65536.0 * (0.5 + 0.5 * (0.5 + 0.5 * std::cos(2.0 * kPi * y / kRowPeriod)))));
    }
};
const Factors &factors() {
    static const Factors f;
    return f;
}

// Pixels two by two into three bytes: the first's 12 bits, then the second's.
void packPair(uint8_t *p, uint16_t a, uint16_t b) {
    p[0] = static_cast<uint8_t>(a & 0xFF);
    p[1] = static_cast<uint8_t>((a >> 8) | ((b & 0xF) << 4));
    p[2] = static_cast<uint8_t>(b >> 4);
}

// Packs value(i) for i in [0, 2 * period): any run of up to one period that
// starts on an even pixel is then one contiguous piece of it.
template <class Value>
void packTwoPeriods(uint8_t *out, uint32_t period, Value value) {
    for (uint32_t i = 0; i < 2 * period; i += 2) packPair(out + i / 2 * 3, value(i), value(i + 1));
}

// Copies `count` pixels (even) of a periodic packed run from pixel `phase` (even).
uint8_t *copyRun(uint8_t *dst, const uint8_t *run, uint32_t period, uint32_t phase, uint32_t count) {
    while (count > 0) {
        const uint32_t n = std::min(count, period);
        size_t bytes = size_t{n} / 2 * 3;
        // Unbounded to the compiler: its inline copy for a bounded size is slower than the library's.
        __asm__("" : "+r"(bytes));
        std::memcpy(dst, run + phase / 2 * 3, bytes);
        dst += bytes;
        count -= n;
    }
    return dst;
}

}  // namespace

SensorReadout::SensorReadout(Board &board) : board_(board) {
    board_.claim({kRegister, "READOUT_WINDOW", Access::WriteOnly, 0, this});
}

void SensorReadout::reset() {
    for (auto &set : ranges_)
        for (Range &r : set) r = Range{};
    ++ranges_generation_;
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
        board_.refuse("readout range malformed (reserved bits, step or order)");
        return;
    }
    ranges_[set][block] = Range{first, last};
    ++ranges_generation_;
}

void SensorReadout::connect() {
    engine_ = board_.find<SensorEngine>();
    clock_ = board_.find<ClockSynth>();
}

SensorModel *SensorReadout::model() const { return engine_ ? engine_->model() : nullptr; }

bool SensorReadout::isCmv() const { return board_.config().sensor == ZYEMU_SENSOR_CMV20000 && model(); }

const SensorReadout::Derived &SensorReadout::derived() const {
    Derived &d = derived_;
    const SensorModel *m = model();
    const SensorClock c = sensorClock(clock_);
    const uint64_t model_generation = m ? m->generation() : 0;
    if (d.valid && d.model == m && d.model_generation == model_generation &&
        d.ranges_generation == ranges_generation_ && d.clock.locked == c.locked && d.clock.lvds_mhz == c.lvds_mhz)
        return d;
    d.valid = true;
    d.model = m;
    d.model_generation = model_generation;
    d.ranges_generation = ranges_generation_;
    d.clock = c;
    const double mhz = c.lvds_mhz > 1.0f ? static_cast<double>(c.lvds_mhz) : 240.0;
    const double clock_period_us = 12.0 / mhz;
    d.window = computeWindow();
    d.payload = static_cast<uint32_t>((static_cast<uint64_t>(d.window.columns) * d.window.rows * 12 + 7) / 8);
    d.exposure_us = computeExposureUs(clock_period_us);
    d.readout_us = computeReadoutUs(d.window, clock_period_us);
    const double us = d.exposure_us + d.readout_us;
    d.period_us = us < 1.0 ? 1 : static_cast<uint64_t>(std::llround(us));
    d.levels = computeLevels(d.exposure_us);
    return d;
}

SensorWindow SensorReadout::computeWindow() const {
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

uint32_t SensorReadout::payloadBytes() const { return derived().payload; }

double SensorReadout::computeExposureUs(double clock_period_us) const {
    SensorModel *m = model();
    if (!m) return 0.0;
    if (!isCmv()) return k4096ExposureUs;
    const uint32_t counts = std::max<uint32_t>(1, m->read(32) | (m->read(33) << 8));
    const uint32_t fot = m->read(82);
    return ((counts - 1) * 641.0 + 47.0 * fot + 1.0) * clock_period_us;
}

// Output mode 0 reads two lines per 641-clock row period; mode 1 (half the
// channels) one.
double SensorReadout::computeReadoutUs(const SensorWindow &w, double clock_period_us) const {
    SensorModel *m = model();
    if (!m) return 0.0;
    if (!isCmv()) return w.rows * k4096LineUs;
    const double row_us = 641.0 * clock_period_us;
    return (m->read(80) == 1 ? w.rows : (w.rows + 1) / 2) * row_us;
}

uint64_t SensorReadout::framePeriodUs() const { return derived().period_us; }

SensorReadout::Levels SensorReadout::computeLevels(double exposure_us) const {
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
    l.scale_q8 = std::llround(256.0 * kFullScaleDn * exposure_us / 1000.0 * gain);
    return l;
}

// Rows of the scene change only with the levels; the window picks which of them frames copy.
void SensorReadout::prepare(const Levels &l, const SensorWindow &w) {
    Scene &sc = scene_;
    const size_t row_bytes = size_t{kColumnPeriod} * 3;
    if (!sc.valid || !(sc.levels == l)) {
        sc.levels = l;
        sc.valid = true;
        ++scene_builds_;
        if (l.ramp) {
            sc.rows_packed.clear();
            sc.row_made.clear();
            sc.ramp_packed.resize(2 * kRampPeriod * 3);
            for (uint32_t start = 0; start < 2; ++start)
                packTwoPeriods(sc.ramp_packed.data() + start * kRampPeriod * 3, kRampPeriod,
                               [start](uint32_t i) { return static_cast<uint16_t>((i + start) & 0xFFFu); });
        } else {
            sc.ramp_packed.clear();
            sc.rows_packed.assign(size_t{kRowPeriod} * row_bytes, 0);
            sc.row_made.assign(kRowPeriod, 0);
        }
    }
    if (l.ramp) return;
    const Factors &f = factors();
    const uint32_t band = std::min(w.rows, kRowPeriod);
    for (uint32_t r = 0; r < band; ++r) {
        const uint32_t y = (w.y0 + r) % kRowPeriod;
        if (sc.row_made[y]) continue;
        sc.row_made[y] = 1;
        ++scene_rows_packed_;
        const int64_t row = l.scale_q8 * f.row[y] >> 16;  // 1/256 DN
        packTwoPeriods(sc.rows_packed.data() + y * row_bytes, kColumnPeriod, [&](uint32_t i) {
            const int64_t v = l.dark + ((row * f.column[i % kColumnPeriod] + (int64_t{1} << 23)) >> 24);
            return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 4095));
        });
    }
}

// Window columns come in 16-column steps, so every row starts on a whole byte.
void SensorReadout::fill(uint8_t *payload, size_t bytes, uint32_t frame) {
    const Derived &d = derived();
    const SensorWindow w = d.window;
    const size_t n = std::min<size_t>(bytes, d.payload);
    const Levels l = d.levels;
    prepare(l, w);
    const size_t row_bytes = size_t{w.columns} / 2 * 3;
    uint8_t *out = payload;
    // The last pixel that does not fit whole is left out (below), so rows are
    // copied whole while they fit and the last one into a scratch row.
    std::vector<uint8_t> &last = last_row_;
    for (uint32_t r = 0; r < w.rows && static_cast<size_t>(out - payload) < n; ++r) {
        const size_t room = n - static_cast<size_t>(out - payload);
        if (room < row_bytes) last.resize(row_bytes);
        uint8_t *dst = room < row_bytes ? last.data() : out;
        const uint32_t y = w.y0 + r;
        if (l.ramp) {
            const uint32_t phase = (w.x0 + y) % kRampPeriod;
            const uint32_t start = phase & 1u;
            copyRun(dst, scene_.ramp_packed.data() + start * kRampPeriod * 3, kRampPeriod, phase - start, w.columns);
        } else {
            const uint32_t phase = (w.x0 + kDriftPerFrame * frame) % kColumnPeriod;
            copyRun(dst, scene_.rows_packed.data() + size_t{y % kRowPeriod} * kColumnPeriod * 3, kColumnPeriod, phase,
                    w.columns);
        }
        if (dst != out) std::memcpy(out, dst, room);
        out += std::min(room, row_bytes);
    }
    const size_t written = static_cast<size_t>(out - payload);
    // A pixel is written only whole: an end inside one keeps its bits 0.
    if (written == n && n % 3 == 1) payload[n - 1] = 0;
    if (written == n && n % 3 == 2) payload[n - 1] &= 0x0F;
    std::memset(payload + written, 0, bytes - written);
}

}  // namespace zyemu
