// The I/O section of the emulator's control panel.
#include "IoFixture.h"

namespace {

class IoPanel : public IoTest {};

// Lines run from 0 to 11 with levels 0 and 1, and triggers from 0 to 12. The values tried here are
// the first ones beyond each range, a null result pointer and a camera number that is not plugged.
TEST_F(IoPanel, RefusesLinesAndTriggersThatDoNotExist) {
    EXPECT_EQ(zyemu_set_line_input(cam_, 12, 1), ZYEMU_ERR_ARGUMENT);
    EXPECT_EQ(zyemu_set_line_input(cam_, 0, 2), ZYEMU_ERR_ARGUMENT);
    EXPECT_EQ(zyemu_set_line_input(cam_ + 100, 0, 1), ZYEMU_ERR_NO_CAMERA);
    uint32_t a = 0, d = 0;
    EXPECT_EQ(zyemu_get_trigger_counts(cam_, 13, &a, &d), ZYEMU_ERR_ARGUMENT);
    EXPECT_EQ(zyemu_get_trigger_counts(cam_, 0, nullptr, &d), ZYEMU_ERR_ARGUMENT);
    EXPECT_EQ(zyemu_get_trigger_counts(cam_ + 100, 0, &a, &d), ZYEMU_ERR_NO_CAMERA);
    ASSERT_EQ(zyemu_set_line_input(cam_, 11, 1), 0);
    set(sal_.SetLineSelector, 11);
    EXPECT_EQ(get(sal_.GetLineStatusAll), 0u) << "line 11 has no state bit";
    // Trigger 12 is the last one that exists. Both counts are unsigned, so a sum of 0 means that
    // neither moved.
    EXPECT_EQ(zyemu_get_trigger_counts(cam_, 12, &a, &d), 0);
    EXPECT_EQ(a + d, 0u);
}

}  // namespace
