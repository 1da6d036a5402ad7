// The 4096-column sensor: 16-bit registers, trained in mode 2, status words
// that count in all 32 bits (its flags sit in the high half).
#include "board/SensorModel.h"

namespace zyemu {

namespace {

class Sensor4096 : public SensorModel {
public:
    const char *name() const override { return "4096"; }
    // SensorEngine derives from this the width code it demands, 16 / 8 = 2, and takes the whole
    // low half of a command as data.
    uint32_t widthBits() const override { return 16; }
    // SensorControl compares this with the bits above the two control bits, so run plus request is
    // written as 2 << 2 | 3 = 11.
    uint32_t trainingMode() const override { return 2; }
    uint32_t alignedWord(bool aligned) const override { return aligned ? 0x00010000u : 0u; }
    uint32_t lockWord(bool locked) const override { return locked ? 0x000F0000u : 0u; }

protected:
    // Returned by reference, so the list must be static to outlive the call.
    const std::vector<SensorRegisterValue> &powerOn() const override {
        static const std::vector<SensorRegisterValue> v = {};
        return v;
    }
    const std::vector<SensorRegisterValue> &startup() const override {
        static const std::vector<SensorRegisterValue> v = {
            {69, 2},     {102, 8312}, {108, 12381}, {124, 15},  {82, 3122},  {83, 5898},   {84, 257},
            {85, 257},   {86, 257},   {87, 1815},   {88, 1815}, {98, 39177}, {107, 10326}, {109, 14319},
            {112, 85},   {113, 539},  {114, 200},   {81, 1},    {90, 21845}, {91, 21845},  {92, 21845},
            {93, 21845}, {94, 7},     {123, 242},   {118, 0},   {89, 128},
        };
        return v;
    }
};

}  // namespace

// The class is local to this source, which leaves this factory as the only way to create one.
std::unique_ptr<SensorModel> makeSensor4096() { return std::make_unique<Sensor4096>(); }

}  // namespace zyemu
