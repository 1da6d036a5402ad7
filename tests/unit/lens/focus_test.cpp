// Focus commands and queries, and the image stabiliser.
#include "LensFixture.h"

namespace {

// These tests send focus and stabiliser commands to an emulated zoom lens and check each effect
// from several sides: the bytes that went out, where the emulated lens ended up, and what the
// library's own queries and state then say. SetUp powers the lens port and empties the record of
// sent words, so a test sees just its own traffic. Reading that record also clears it, which is
// why a bare sentWords() call stands between a query and the next byte comparison.
class Focus : public LensTest {
protected:
    void SetUp() override {
        LensTest::SetUp();
        plug({ZYEMU_LENS_ZOOM});
        ASSERT_EQ(zyApiFuncLCSetEnable(&cam().lc, 1), ZY_STATUS_OK);
        cam().sentWords();
    }
    // The start value 7 is none of the answers expected here, so a query that reports success
    // without writing its output fails the caller's comparison with 0 or 1.
    uint16_t query(uint32_t (*fn)(lcctx *, uint16_t *)) {
        uint16_t v = 7;
        EXPECT_EQ(fn(&cam().lc, &v), ZY_STATUS_OK);
        return v;
    }
};

// A step count travels as 16-bit two's complement: 300 is 0x012C, sent as 0x01 then 0x2C, and -2
// becomes 0xFFFE.
TEST_F(Focus, StepsAreSentHighByteFirst) {
    const int32_t start = cam().lens().focus;
    struct Case {
        int steps;
        uint32_t hi, lo;
        int32_t moved;
    };
    const Case cases[] = {{-1, 0xFF, 0xFF, -1}, {300, 0x01, 0x2C, 300}, {-2, 0xFF, 0xFE, -2}};
    // The lens is not reset between cases, so the expected position adds up: start - 1, then start
    // + 299, then start + 297.
    int32_t expected = start;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.steps);
        ASSERT_EQ(zyApiFuncLCMoveFocus(&cam().lc, static_cast<uint16_t>(k.steps)), ZY_STATUS_OK);
        std::vector<uint32_t> bytes(15, 0);
        bytes[5] = 0x44;
        bytes[6] = k.hi;
        bytes[7] = k.lo;
        EXPECT_EQ(cam().sentBytes(), bytes);
        expected += k.moved;
        EXPECT_EQ(cam().lens().focus, expected);
    }
}

TEST_F(Focus, EndsAreBounds) {
    EXPECT_EQ(query(zyApiFuncLCGetFocusBound), 0) << "mid-range";
    cam().sentWords();
    ASSERT_EQ(zyApiFuncLCFocusInfinity(&cam().lc), ZY_STATUS_OK);
    EXPECT_EQ(cam().sentBytes(), (std::vector<uint32_t>{0x05, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cam().lens().focus, 1000);
    EXPECT_EQ(query(zyApiFuncLCGetFocusBound), 1);
    // Ten steps back from 1000 leave the lens at 990, off its end, so the bound flag must drop
    // again.
    ASSERT_EQ(zyApiFuncLCMoveFocus(&cam().lc, static_cast<uint16_t>(-10)), ZY_STATUS_OK);
    EXPECT_EQ(query(zyApiFuncLCGetFocusBound), 0);
    ASSERT_EQ(zyApiFuncLCFocusMacro(&cam().lc), ZY_STATUS_OK);
    EXPECT_EQ(cam().lens().focus, 0);
    EXPECT_EQ(query(zyApiFuncLCGetFocusBound), 1);
    ASSERT_EQ(zyApiFuncLCMoveFocus(&cam().lc, static_cast<uint16_t>(-5)), ZY_STATUS_OK);
    EXPECT_EQ(cam().lens().focus, 0) << "the lens stops at its end";
}

// Step mode keeps the move unfinished until the test advances the emulator's time, so the busy
// answer does not depend on how fast the test runs.
TEST_F(Focus, StateShowsAMoveUntilItEnds) {
    ASSERT_EQ(zyemu_set_step_mode(1), 0);
    EXPECT_EQ(query(zyApiFuncLCGetFocusState), 1);
    cam().sentWords();
    ASSERT_EQ(zyApiFuncLCMoveFocus(&cam().lc, 200), ZY_STATUS_OK);
    EXPECT_EQ(query(zyApiFuncLCGetFocusState), 0) << "still moving";
    std::vector<uint32_t> bytes(19, 0);
    bytes[15] = 0x90;
    auto sent = cam().sentBytes();
    // The record holds the 15-byte move followed by the 19-byte state query. The size must be
    // asserted first, because the next line steps 15 elements into the vector.
    ASSERT_EQ(sent.size(), 15u + 19u);
    EXPECT_EQ(std::vector<uint32_t>(sent.begin() + 15, sent.end()), bytes);
    // Ten microseconds are allowed for each of the 200 steps, 2000 in all.
    ASSERT_EQ(zyemu_advance_us(200 * 10), 0);
    EXPECT_EQ(query(zyApiFuncLCGetFocusState), 1);
    ASSERT_EQ(zyemu_set_step_mode(0), 0);
}

TEST_F(Focus, StabiliserOnThenOff) {
    EXPECT_EQ(query(zyApiFuncLCGeISState), 0);
    cam().sentWords();
    ASSERT_EQ(zyApiFuncLCISActivate(&cam().lc), ZY_STATUS_OK);
    std::vector<uint32_t> on(22, 0);
    on[0] = on[1] = on[2] = on[3] = 0x0A;
    on[9] = 0x0F;
    on[10] = 0xC0;
    on[11] = 0x91;
    on[12] = 0xA9;
    EXPECT_EQ(cam().sentBytes(), on);
    EXPECT_EQ(cam().lens().stabiliser, 1u);
    EXPECT_EQ(cam().lc.state.ISActive, 1);
    EXPECT_EQ(query(zyApiFuncLCGeISState), 1);
    cam().sentWords();
    // Repeating the command succeeds but sends nothing.
    EXPECT_EQ(zyApiFuncLCISActivate(&cam().lc), ZY_STATUS_OK);
    EXPECT_TRUE(cam().sentWords().empty()) << "already active";

    ASSERT_EQ(zyApiFuncLCISDeactivate(&cam().lc), ZY_STATUS_OK);
    std::vector<uint32_t> off(13, 0);
    off[4] = 0x08;
    EXPECT_EQ(cam().sentBytes(), off);
    EXPECT_EQ(cam().lens().stabiliser, 0u);
    EXPECT_EQ(cam().lc.state.ISActive, 0);
    EXPECT_EQ(query(zyApiFuncLCGeISState), 0);
    cam().sentWords();
    EXPECT_EQ(zyApiFuncLCISDeactivate(&cam().lc), ZY_STATUS_OK);
    EXPECT_TRUE(cam().sentWords().empty()) << "already inactive";
}

TEST_F(Focus, QueriesDeliverNothingOnAFailedExchange) {
    ASSERT_EQ(zyemu_fail_requests(cam().id, IOCTL_CAM_REG_READ, 0, 1), 0);
    uint16_t v = 7;
    // The failed read must surface as an error status and leave the caller's 7 in place.
    EXPECT_EQ(zyApiFuncLCGetFocusBound(&cam().lc, &v), ZY_STATUS_DRIVER_REQUEST_FAILED);
    EXPECT_EQ(v, 7);
}

}  // namespace
