// The CMV20000: 8-bit registers, trained in mode 0, status in the low 16 bits.
#include "board/SensorModel.h"

namespace zyemu {

namespace {

class SensorCmv20000 : public SensorModel {
public:
    const char *name() const override { return "CMV20000"; }
    uint32_t widthBits() const override { return 8; }
    uint32_t trainingMode() const override { return 0; }
    // The high half carries lane flags the library must ignore for this sensor.
    uint32_t alignedWord(bool aligned) const override { return 0xA5A50000u | (aligned ? 0x00AAu : 0u); }
    uint32_t lockWord(bool locked) const override { return 0xA5A50000u | (locked ? 0xFFFFu : 0u); }

protected:
    const std::vector<SensorRegisterValue> &powerOn() const override {
        // Full window (3840 lines), exposure 31 counts, FOT 10, gain 32.
        static const std::vector<SensorRegisterValue> v = {
            {26, 0x00}, {27, 0x0F}, {32, 31}, {33, 0}, {82, 10}, {126, 32},
        };
        return v;
    }
    const std::vector<SensorRegisterValue> &startup() const override {
        static const std::vector<SensorRegisterValue> v = {
            {84, 131},  {86, 3},    {87, 0},   {94, 72},  {97, 7},   {103, 72},  {104, 102}, {105, 68},
            {108, 228}, {109, 210}, {116, 91}, {117, 91}, {121, 47}, {123, 102}, {92, 0},    {90, 63},
        };
        return v;
    }
};

}  // namespace

std::unique_ptr<SensorModel> makeSensorCmv20000() { return std::make_unique<SensorCmv20000>(); }

}  // namespace zyemu
