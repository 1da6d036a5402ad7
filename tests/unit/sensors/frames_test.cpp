// What the emulated CMV20000 sends for the settings the model writes: the
// window, 12-bit pixels (two in three bytes), a scene that answers exposure,
// gain and black level, the test ramp, and the frame time.
#include <mutex>
#include <numeric>

#include "Machine.h"
#include "SensorRig.h"
#include "board/SensorReadout.h"

namespace {

class Frames : public SensorRig {
protected:
    void SetUp() override {
        SensorRig::SetUp();
        open(ZYEMU_SENSOR_CMV20000);
        ASSERT_EQ(sal_.InitSensorDefaults(&ctx_), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetFOT(&ctx_, 10), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetExposure(&ctx_, 1000), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetGain(&ctx_, 32), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetBlackLevelOffset(&ctx_, 1296), ZY_STATUS_OK);
    }
    // From the full width, in an order that keeps every step within the rules.
    void window(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        ASSERT_EQ(sal_.SetHeight(&ctx_, h), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetOffsetY(&ctx_, y), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetWidth(&ctx_, w), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetOffsetX(&ctx_, x), ZY_STATUS_OK);
    }
    uint32_t exposure() {
        uint32_t us = 0;
        EXPECT_EQ(sal_.GetExposure(&ctx_, &us), ZY_STATUS_OK);
        return us;
    }
    zyemu_frame_info info() {
        zyemu_frame_info f{};
        EXPECT_EQ(zyemu_get_frame_info(cam_, &f), 0);
        return f;
    }
    // The frame's pixels, unpacked.
    std::vector<uint16_t> pixels(uint32_t frame = 0) {
        const zyemu_frame_info f = info();
        std::vector<uint8_t> raw(f.payload_bytes);
        EXPECT_EQ(zyemu_render_frame(cam_, frame, raw.data(), static_cast<uint32_t>(raw.size())), 0);
        std::vector<uint16_t> px(static_cast<size_t>(f.columns) * f.rows);
        for (size_t i = 0; i < px.size(); ++i) {
            const size_t b = i * 3 / 2;
            px[i] = (i & 1) == 0 ? static_cast<uint16_t>(raw[b] | ((raw[b + 1] & 0xF) << 8))
                                 : static_cast<uint16_t>((raw[b] >> 4) | (raw[b + 1] << 4));
        }
        return px;
    }
    // Scenes made anew and scene rows packed so far.
    std::pair<uint64_t, uint64_t> sceneWork() {
        auto cam = zyemu::Machine::instance().camera(cam_);
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        const auto *r = cam->board().find<zyemu::SensorReadout>();
        return {r->sceneBuilds(), r->sceneRowsPacked()};
    }
    // Frame `frame` of a scene made for the present window alone (a gain change and back makes it anew).
    std::vector<uint16_t> freshPixels(uint32_t frame) {
        EXPECT_EQ(sal_.SetGain(&ctx_, 16), ZY_STATUS_OK);
        pixels();
        EXPECT_EQ(sal_.SetGain(&ctx_, 32), ZY_STATUS_OK);
        const uint64_t builds = sceneWork().first;
        auto px = pixels(frame);
        EXPECT_EQ(sceneWork().first, builds + 1);
        return px;
    }
    static double mean(const std::vector<uint16_t> &v) {
        return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    }
};

TEST_F(Frames, WindowAndPayloadFollowTheSettings) {
    zyemu_frame_info f = info();
    EXPECT_EQ(f.columns, 5120u);
    EXPECT_EQ(f.rows, 3840u);
    EXPECT_EQ(f.payload_bytes, 5120u * 3840u * 3u / 2u);
    window(640, 101, 320, 100);
    f = info();
    EXPECT_EQ((std::vector<uint32_t>{f.x0, f.y0, f.columns, f.rows}), (std::vector<uint32_t>{640, 101, 320, 100}));
    EXPECT_EQ(f.payload_bytes, 320u * 100u * 3u / 2u);
    EXPECT_EQ(f.payload_bytes % 128, 0u);  // whole 1024-bit transfers
}

TEST_F(Frames, TestImageIsARampOverSensorCoordinates) {
    window(160, 7, 64, 32);
    ASSERT_EQ(sal_.SetTestImage(&ctx_, 1), ZY_STATUS_OK);
    const auto px = pixels();
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 64; ++c) ASSERT_EQ(px[r * 64 + c], (160 + c + 7 + r) & 0xFFF) << r << "," << c;
    // Unlike the scene, it ignores the exposure.
    ASSERT_EQ(sal_.SetExposure(&ctx_, 5000), ZY_STATUS_OK);
    EXPECT_EQ(pixels(), px);
}

TEST_F(Frames, SignalScalesWithExposureAndGain) {
    window(0, 0, 256, 64);
    const double dark = 256.0;  // pedestal at black level offset 1296
    ASSERT_EQ(sal_.SetExposure(&ctx_, 500), ZY_STATUS_OK);
    const double half = exposure();
    const double base = mean(pixels()) - dark;
    ASSERT_GT(base, 100.0);
    ASSERT_EQ(sal_.SetExposure(&ctx_, 1000), ZY_STATUS_OK);
    EXPECT_NEAR(mean(pixels()) - dark, base * exposure() / half, 1.0);
    ASSERT_EQ(sal_.SetGain(&ctx_, 16), ZY_STATUS_OK);
    EXPECT_NEAR(mean(pixels()) - dark, base * exposure() / half / 2.0, 1.0);
}

TEST_F(Frames, BlackLevelShiftsEveryPixel) {
    window(0, 0, 128, 16);
    const auto before = pixels();
    ASSERT_EQ(sal_.SetBlackLevelOffset(&ctx_, 1296 + 100), ZY_STATUS_OK);
    const auto after = pixels();
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i], before[i] + 100) << i;
}

TEST_F(Frames, SceneDriftsFromFrameToFrame) {
    window(0, 0, 128, 16);
    EXPECT_NE(pixels(0), pixels(1));
    EXPECT_EQ(pixels(3), pixels(3));
}

TEST_F(Frames, FrameTimeIsExposurePlusReadout) {
    window(0, 0, 5120, 200);
    zyemu_frame_info f = info();
    EXPECT_EQ(f.exposure_us, exposure());
    EXPECT_NEAR(static_cast<double>(f.frame_period_us), f.exposure_us + f.readout_us, 2.0);
    const uint32_t readout = f.readout_us;
    // Longer exposure, same readout; fewer lines, shorter readout; output mode 1, twice the readout.
    ASSERT_EQ(sal_.SetExposure(&ctx_, 20000), ZY_STATUS_OK);
    EXPECT_EQ(info().readout_us, readout);
    EXPECT_GT(info().frame_period_us, f.frame_period_us + 18000);
    ASSERT_EQ(sal_.SetHeight(&ctx_, 100), ZY_STATUS_OK);
    EXPECT_NEAR(info().readout_us, readout / 2.0, 1.0);
    ASSERT_EQ(sal_.SetOutputMode(&ctx_, 1), ZY_STATUS_OK);
    EXPECT_NEAR(info().readout_us, readout, 1.0);
}

// The scene kept over window changes gives every frame as a scene made for the last window would.
TEST_F(Frames, FramesAfterWindowChangesMatchAFreshScene) {
    const struct {
        uint32_t x, y, w, h;
    } windows[] = {{0, 0, 256, 64},      {640, 101, 320, 100}, {160, 700, 64, 200},
                   {0, 3000, 1024, 840}, {16, 760, 2048, 40},  {4096, 5, 1024, 16}};
    for (uint32_t test_image = 0; test_image < 2; ++test_image) {
        ASSERT_EQ(sal_.SetTestImage(&ctx_, test_image), ZY_STATUS_OK);
        for (const auto &w : windows) {
            window(w.x, w.y, w.w, w.h);
            const auto kept = pixels(5);
            ASSERT_EQ(kept, freshPixels(5)) << test_image << ": " << w.x << "," << w.y << " " << w.w << "x" << w.h;
        }
    }
}

TEST_F(Frames, WindowChangePacksOnlyRowsNotPackedBefore) {
    window(0, 0, 256, 64);
    pixels();
    const auto before = sceneWork();
    // Other columns, rows already packed: nothing made again.
    window(640, 32, 320, 32);
    pixels();
    EXPECT_EQ(sceneWork(), before);
    // Rows 64..79 are new; 768 rows further on is the same place in the row period.
    window(0, 48, 256, 32);
    pixels();
    EXPECT_EQ(sceneWork(), std::make_pair(before.first, before.second + 16));
    window(0, 768 + 10, 128, 60);
    pixels();
    EXPECT_EQ(sceneWork(), std::make_pair(before.first, before.second + 16));
    // The levels make a new scene.
    ASSERT_EQ(sal_.SetExposure(&ctx_, 2000), ZY_STATUS_OK);
    pixels();
    EXPECT_EQ(sceneWork(), std::make_pair(before.first + 1, before.second + 16 + 60));
    // The test image depends on no window at all.
    ASSERT_EQ(sal_.SetTestImage(&ctx_, 1), ZY_STATUS_OK);
    pixels();
    const auto ramp = sceneWork();
    window(160, 7, 64, 32);
    pixels();
    EXPECT_EQ(sceneWork(), ramp);
}

TEST_F(Frames, ShortBufferGetsWhatFits) {
    window(0, 0, 16, 64);
    const zyemu_frame_info f = info();
    std::vector<uint8_t> full(f.payload_bytes), part(f.payload_bytes / 2, 0xEE), more(f.payload_bytes + 64, 0xEE);
    ASSERT_EQ(zyemu_render_frame(cam_, 0, full.data(), static_cast<uint32_t>(full.size())), 0);
    ASSERT_EQ(zyemu_render_frame(cam_, 0, part.data(), static_cast<uint32_t>(part.size())), 0);
    ASSERT_EQ(zyemu_render_frame(cam_, 0, more.data(), static_cast<uint32_t>(more.size())), 0);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), full.begin()));
    EXPECT_TRUE(std::equal(full.begin(), full.end(), more.begin()));
    EXPECT_TRUE(std::all_of(more.begin() + full.size(), more.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
