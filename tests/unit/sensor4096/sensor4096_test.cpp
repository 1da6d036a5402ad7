// The 4096-column sensor model against the emulated board and sensor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SalOnEmulator.h"
#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "DebugLines.h"
#include "EmuCameras.h"
#include "SAL/SAL.h"
#include "SAL/SAL_Sensor4096.h"
#include "zyApi/zyApiFunc.h"

namespace {

// Drives the 4096-column model's handler table against an emulated camera and judges it by what
// reaches the board. The fixture opens the camera and fills the context; each test then calls
// through sal_ and looks at the recorded register accesses, the emulator's sensor status or the
// debug log. Several tests expect an empty trace, so opening the camera must leave nothing in it.
// Start-up is checked as exact write sequences, which makes the order and number of writes part of
// the contract.
constexpr uint32_t kSerial4096 = 0x00000026;  // masked: 38

// The value is 16 bits wide because it fills the low half of a sensor write command; the register
// number goes into the high half.
struct RegValue {
    uint32_t reg;
    uint16_t value;
};
// The start-up registers, in the order they are written.
const RegValue kStartup[] = {
    {69, 2},     {102, 8312}, {108, 12381}, {124, 15},    {82, 3122},   {83, 5898}, {84, 257},  {85, 257},  {86, 257},
    {87, 1815},  {88, 1815},  {98, 39177},  {107, 10326}, {109, 14319}, {112, 85},  {113, 539}, {114, 200}, {81, 1},
    {90, 21845}, {91, 21845}, {92, 21845},  {93, 21845},  {94, 7},      {123, 242}, {118, 0},
};

class Sensor4096 : public SalOnEmulator {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        openCamera(kSerial4096, ZYEMU_SENSOR_4096, SAL_Sensor4096_InitHandlers, "S496");
        // As the device set-up leaves the context for this model.
        ctx_.width = 4096;
        ctx_.height = 3072;
    }
    // Keeps order and repeats, so comparing the result with a list also catches a write that is
    // doubled, missing or out of place.
    std::vector<uint32_t> writesTo(const std::vector<zyemu_access> &t, uint32_t reg) {
        std::vector<uint32_t> v;
        for (const auto &a : t)
            if (a.is_write && a.reg == reg) v.push_back(a.value);
        return v;
    }
    zyemu_sensor_status status() {
        zyemu_sensor_status s{};
        EXPECT_EQ(zyemu_get_sensor_status(cam_, &s), 0);
        return s;
    }
    uint32_t sensorReg(uint32_t reg) {
        uint32_t v = 0;
        EXPECT_EQ(zyemu_sensor_read(cam_, reg, &v), 0);
        return v;
    }
};

TEST_F(Sensor4096, FillsFourEntriesOverTheBoard) {
    salhand board{};
    SAL_WK_InitHandlers(&board);
    // Both tables are walked as plain arrays of pointers, which works only while every member of
    // salhand is pointer-sized.
    void *const *model = reinterpret_cast<void *const *>(&sal_);
    void *const *wk = reinterpret_cast<void *const *>(&board);
    for (size_t slot = 0; slot < sizeof(salhand) / sizeof(void *); ++slot) {
        SCOPED_TRACE(slot);
        // These are positions in salhand. Inserting or moving a member ahead of them shifts the
        // numbers, and they must then be changed here too.
        if (slot == 35 || slot == 36 || slot == 43 || slot == 45) {
            EXPECT_NE(model[slot], nullptr);
            EXPECT_NE(model[slot], wk[slot]);
        } else {
            EXPECT_EQ(model[slot], wk[slot]);  // the board's, or empty where the board has none
        }
    }
    EXPECT_EQ(sal_.GetExposure, nullptr);
    EXPECT_EQ(sal_.SetFreq, nullptr);
    EXPECT_EQ(sal_.SetWidth, nullptr);
    EXPECT_EQ(sal_.ResetSensor, nullptr);
}

TEST_F(Sensor4096, StartsUpWith16BitRegistersAndTrainsInMode2) {
    ASSERT_EQ(sal_.InitSensorDefaults(&ctx_), ZY_STATUS_OK);
    ASSERT_EQ(sal_.InitSensor(&ctx_), ZY_STATUS_OK);
    const auto t = trace();

    // Reset, release, then release with training mode 2, and the training pulse.
    const std::vector<uint32_t> control = writesTo(t, FPGA_REG_SENSOR_CONTROL);
    // Bit 0 releases the sensor, bit 1 requests training, and mode 2 adds 8: 9 is 1 + 8, and 11 is
    // the same with the request bit set. The last 9 ends the pulse.
    const std::vector<uint32_t> want_control = {0, 1, 9, 11, 9};
    EXPECT_EQ(control, want_control);

    // Every start-up value goes out as a 16-bit write command, in order, then
    // 89 := 128 and, after the training, 122 := 3.
    std::vector<uint32_t> want_spi;
    // For the first entry, register 69 with value 2: 0x8F80 + 0x2000 + 0x45 = 0xAFC5, shifted up
    // and joined with the value to give 0xAFC50002.
    for (const auto &r : kStartup) want_spi.push_back(((r.reg + 0x8F80 + 16 * 512) << 16) + r.value);
    want_spi.push_back(((89 + 0x8F80 + 16 * 512) << 16) + 128);
    want_spi.push_back(((122 + 0x8F80 + 16 * 512) << 16) + 3);
    // The whole list is compared, 25 table entries and two more, so a second start-up pass or an
    // extra register write fails here.
    EXPECT_EQ(writesTo(t, FPGA_REG_SENSOR_SPI), want_spi);
    EXPECT_EQ(writesTo(t, FPGA_REG_FRAME_COUNT), std::vector<uint32_t>{1});
    // The clock synthesiser is left alone.
    EXPECT_TRUE(writesTo(t, FPGA_REG_CLOCK_DRP_CONTROL).empty());

    // 102 reads back the die temperature instead.
    for (const auto &r : kStartup) {
        if (r.reg != 102) {
            EXPECT_EQ(sensorReg(r.reg), r.value) << "sensor register " << r.reg;
        }
    }
    EXPECT_EQ(sensorReg(122), 3u);
    const zyemu_sensor_status s = status();
    EXPECT_EQ(s.trained, 1u);
    EXPECT_EQ(s.released, 1u);
    EXPECT_EQ(s.training_requests, 1u);
    // The window stays the model's.
    EXPECT_EQ(ctx_.width, 4096u);
    EXPECT_EQ(ctx_.height, 3072u);
}

TEST_F(Sensor4096, RepeatsThePowerUpUntilTheLinkTrains) {
    ASSERT_EQ(zyemu_set_training_failures(cam_, 3), 0);
    ASSERT_EQ(sal_.InitSensor(&ctx_), ZY_STATUS_OK);
    const auto t = trace();
    EXPECT_EQ(status().training_requests, 4u);
    EXPECT_EQ(status().trained, 1u);
    const std::vector<uint32_t> control = writesTo(t, FPGA_REG_SENSOR_CONTROL);
    size_t resets = 0;
    // Each attempt starts by writing 0 to the control register, so counting zeros counts
    // power-ups: three failures and one success make 4.
    for (uint32_t v : control) resets += v == 0;
    EXPECT_EQ(resets, 4u);
    // The frame count is written once, after success, and not once per attempt.
    EXPECT_EQ(writesTo(t, FPGA_REG_FRAME_COUNT).size(), 1u);
}

TEST_F(Sensor4096, GivesUpAfterTheBoundWithStatus1) {
    ASSERT_EQ(zyemu_set_training_failures(cam_, ZYEMU_TRAINING_NEVER), 0);
    DebugLines log;
    EXPECT_EQ(sal_.InitSensor(&ctx_), ZY_STATUS_ERROR);
    // The attempt count comes from the constant, but the log text below spells out 10, so a new
    // bound has to be changed in both places.
    EXPECT_EQ(status().training_requests, SAL_SENSOR4096_TRAINING_ATTEMPTS);
    EXPECT_EQ(status().trained, 0u);
    EXPECT_TRUE(log.contains("SAL_Sensor4096_InitSensor - LVDS link training failed after 10 attempts"));
    const auto t = trace();
    EXPECT_TRUE(writesTo(t, FPGA_REG_FRAME_COUNT).empty());
}

TEST_F(Sensor4096, NeedsRegisterAccess) {
    // With the register write entry gone, InitSensor must fail before it makes a single access,
    // reads included.
    dal_.SetReg = nullptr;
    EXPECT_EQ(sal_.InitSensor(&ctx_), ZY_STATUS_REQUEST_FAILED);
    EXPECT_TRUE(trace().empty());
}

// Both calls report success although no register is accessed, so an OK status from them does not
// mean that the sensor's settings changed.
TEST_F(Sensor4096, ExposureAndGainTouchNothing) {
    EXPECT_EQ(sal_.SetExposure(&ctx_, 1000), ZY_STATUS_OK);
    EXPECT_EQ(sal_.SetGain(&ctx_, 32), ZY_STATUS_OK);
    EXPECT_TRUE(trace().empty());
}

TEST_F(Sensor4096, NullContextIsRefusedByEveryEntry) {
    DebugLines log;
    EXPECT_EQ(sal_.InitSensorDefaults(nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.InitSensor(nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.SetExposure(nullptr, 1000), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.SetGain(nullptr, 32), ZY_STATUS_BAD_ARGUMENT);
    const auto lines = log.lines();
    // One line per refused call; an entry that logged twice or stayed silent would break the
    // count.
    ASSERT_EQ(lines.size(), 4u);
    for (const auto &l : lines)
        EXPECT_EQ(l.rfind("zyApi: Fatal error: value (ctx) is zero in:SAL\\SAL_Sensor4096:", 0), 0u) << l;
}

// The clock is never reprogrammed for this model, so the sensor temperature
// scale is that of the board's 240 MHz: 0.6 degrees per count.
TEST_F(Sensor4096, TemperatureReadsAtThePowerOnClock) {
    ASSERT_EQ(sal_.InitSensorDefaults(&ctx_), ZY_STATUS_OK);
    EXPECT_EQ(ctx_.frequency, 240.0f);
    EXPECT_TRUE(trace().empty());
    const int32_t temps[] = {25000, 40000, 61500};
    for (int32_t mc : temps) {
        SCOPED_TRACE(mc);
        // The emulator takes thousandths of a degree and the model returns degrees, so 61500 has
        // to read as about 61.5.
        ASSERT_EQ(zyemu_set_die_temperature(cam_, mc), 0);
        float t = 0.0f;
        ASSERT_EQ(sal_.GetDeviceTemperature(&ctx_, &t), ZY_STATUS_OK);
        EXPECT_TRUE(std::isfinite(t));
        // The tolerance is one count of the scale: 61.5 may come back as anything from 60.9 to
        // 62.1.
        EXPECT_NEAR(t, mc / 1000.0, 0.6);
    }
}

}  // namespace
