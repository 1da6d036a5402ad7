// Selector-based settings of lines, triggers and user outputs.
#include "IoFixture.h"

namespace {

using Setter = uint32_t (*)(salctx *, uint32_t);
using Getter = uint32_t (*)(salctx *, uint32_t *);

// One row for each register field under test. The pointers to members pick a setter and a getter
// out of the function table sal_, so (sal_.*f.set)(&ctx_, v) calls whatever the row names. reg and
// shift say where the value must appear in the raw register. max is the highest accepted value and
// need not be all ones: it is 11 and 12 for the first two selectors.
struct FieldCase {
    const char *name;
    Setter salhand::*set;
    Getter salhand::*get;
    uint32_t reg;
    uint32_t shift;
    uint32_t max;
};

const FieldCase kFields[] = {
    {"line selector", &salhand::SetLineSelector, &salhand::GetLineSelector, 23, 0, 11},
    {"trigger selector", &salhand::SetTriggerSelector, &salhand::GetTriggerSelector, 23, 4, 12},
    {"user output selector", &salhand::SetUserOutputSelector, &salhand::GetUserOutputSelector, 23, 12, 15},
    {"line inverter", &salhand::SetLineInverter, &salhand::GetLineInverter, 24, 0, 1},
    {"line mode", &salhand::SetLineMode, &salhand::GetLineMode, 24, 1, 1},
    {"line source", &salhand::SetLineSource, &salhand::GetLineSource, 24, 2, 31},
    {"trigger source", &salhand::SetTriggerSource, &salhand::GetTriggerSource, 28, 1, 15},
    {"trigger activation", &salhand::SetTriggerActivation, &salhand::GetTriggerActivation, 28, 5, 7},
    {"trigger mode", &salhand::SetTriggerMode, &salhand::GetTriggerMode, 28, 8, 1},
    {"trigger overlap", &salhand::SetTriggerOverlap, &salhand::GetTriggerOverlap, 28, 9, 3},
    {"user output values", &salhand::SetUserOutputValueAll, &salhand::GetUserOutputValueAll, 40, 0, 0xFFFF},
    {"user output mask", &salhand::SetUserOutputValueAllMask, &salhand::GetUserOutputValueAllMask, 40, 16, 0xFFFF},
};

class Fields : public IoTest {};

TEST_F(Fields, AboveTheRangeIsRefusedAndWritesNothing) {
    for (const FieldCase &f : kFields) {
        SCOPED_TRACE(f.name);
        // Some other field of the register set, so that a stray write would show.
        ASSERT_EQ(zyemu_fpga_write(cam_, f.reg, f.shift == 0 ? 0x2u << 12 : 0x1u), 0);
        uint32_t before = reg(f.reg);
        // Taking the trace also empties it, so the check after the two calls sees only what they
        // did.
        trace();
        // The first value past the range. Where max is all ones it would spill into the next
        // field: trigger source 16 << 1 is 0x20, the lowest bit of the activation.
        EXPECT_EQ((sal_.*f.set)(&ctx_, f.max + 1), ZY_STATUS_BAD_VALUE);
        EXPECT_EQ((sal_.*f.set)(&ctx_, 0xFFFFFFFFu), ZY_STATUS_BAD_VALUE);
        EXPECT_TRUE(trace().empty()) << "not even read";
        EXPECT_EQ(reg(f.reg), before);
    }
}

TEST_F(Fields, EachSetterChangesOnlyItsField) {
    for (const FieldCase &f : kFields) {
        SCOPED_TRACE(f.name);
        uint32_t before = reg(f.reg);
        ASSERT_EQ((sal_.*f.set)(&ctx_, f.max), ZY_STATUS_OK);
        EXPECT_EQ((reg(f.reg) >> f.shift) & f.max, f.max);
        EXPECT_EQ(get(sal_.*f.get), f.max);
        // With max 12 and shift 4 this is 0xC0, so bits 4 and 5 of the trigger selector count
        // among the bits that must stay as they were.
        uint32_t field = f.max << f.shift;
        // Register 24 also carries the line states in bits 7..16, and these may change with the
        // inverter, mode or source of a line, so its other bits cannot be compared.
        if (f.reg != 24) {
            EXPECT_EQ(reg(f.reg) & ~field, before & ~field) << "the other fields keep their value";
        }
        ASSERT_EQ((sal_.*f.set)(&ctx_, 0), ZY_STATUS_OK);
        EXPECT_EQ(get(sal_.*f.get), 0u);
        auto t = trace();
        ASSERT_GE(t.size(), 2u);
        // The getter called just before adds one read at the end of the trace, so the setter's own
        // read and write are the third and second from the end.
        EXPECT_EQ(t[t.size() - 3].is_write, 0u) << "read-modify-write: read first";
        EXPECT_EQ(t[t.size() - 2].is_write, 1u);
    }
}

TEST_F(Fields, SelectorsOfRegister23AreIndependent) {
    set(sal_.SetLineSelector, 5);
    set(sal_.SetTriggerSelector, 12);
    set(sal_.SetUserOutputSelector, 9);
    // 5 + 0xC0 + 0x9000 is 0x90C5. The comparison covers the whole register, so bits 8..11, which
    // belong to none of the three selectors, must be 0 as well.
    EXPECT_EQ(reg(23), 5u | 12u << 4 | 9u << 12);
    set(sal_.SetLineSelector, 11);
    EXPECT_EQ(get(sal_.GetTriggerSelector), 12u);
    EXPECT_EQ(get(sal_.GetUserOutputSelector), 9u);
    set(sal_.SetTriggerSelector, 0);
    set(sal_.SetUserOutputSelector, 15);
    EXPECT_EQ(get(sal_.GetLineSelector), 11u);
    EXPECT_EQ(reg(23), 11u | 15u << 12);
}

TEST_F(Fields, EachLineKeepsItsOwnSettings) {
    struct Line {
        uint32_t n, mode, inverter, source;
    };
    // The rows include the first and last line and the highest source, 31. Settings are written
    // for all the lines before any is read back, so a single shared set of values would show as
    // the last row everywhere.
    const Line lines[] = {{0, 1, 0, 3}, {2, 1, 1, 17}, {7, 0, 1, 31}, {11, 1, 1, 9}};
    for (const Line &l : lines) {
        set(sal_.SetLineSelector, l.n);
        set(sal_.SetLineMode, l.mode);
        set(sal_.SetLineInverter, l.inverter);
        set(sal_.SetLineSource, l.source);
    }
    set(sal_.SetLineSelector, 4);
    EXPECT_EQ(get(sal_.GetLineMode) | get(sal_.GetLineInverter) | get(sal_.GetLineSource), 0u);
    for (const Line &l : lines) {
        SCOPED_TRACE(l.n);
        set(sal_.SetLineSelector, l.n);
        EXPECT_EQ(get(sal_.GetLineMode), l.mode);
        EXPECT_EQ(get(sal_.GetLineInverter), l.inverter);
        EXPECT_EQ(get(sal_.GetLineSource), l.source);
    }
}

TEST_F(Fields, EachTriggerKeepsItsOwnSettings) {
    struct Trigger {
        uint32_t n, source, activation, mode, overlap;
    };
    // In register 28 the row for trigger 6 becomes 15 << 1 | 7 << 5 | 3 << 9, which is 0x6FE, with
    // mode bit 8 clear between full neighbours.
    const Trigger triggers[] = {{0, 4, 1, 0, 2}, {6, 15, 7, 0, 3}, {12, 1, 2, 0, 1}};
    for (const Trigger &t : triggers) {
        set(sal_.SetTriggerSelector, t.n);
        set(sal_.SetTriggerSource, t.source);
        set(sal_.SetTriggerActivation, t.activation);
        set(sal_.SetTriggerMode, t.mode);
        set(sal_.SetTriggerOverlap, t.overlap);
    }
    set(sal_.SetTriggerSelector, 3);
    // Trigger 3 was never configured. Unlike register 24, this register can be compared as a whole
    // here, since no state bits are expected in it.
    EXPECT_EQ(reg(28), 0u);
    for (const Trigger &t : triggers) {
        SCOPED_TRACE(t.n);
        set(sal_.SetTriggerSelector, t.n);
        EXPECT_EQ(get(sal_.GetTriggerSource), t.source);
        EXPECT_EQ(get(sal_.GetTriggerActivation), t.activation);
        EXPECT_EQ(get(sal_.GetTriggerMode), t.mode);
        EXPECT_EQ(get(sal_.GetTriggerOverlap), t.overlap);
    }
}

TEST_F(Fields, MissingDriverEntriesSkipTheAccess) {
    // A copy, so that dal_ keeps its entry. SetReg stays in place: the setters still write
    // nothing, because they cannot read the other fields they would have to preserve.
    dalhand table = dal_;
    table.GetReg = nullptr;
    ctx_.dalhand = &table;
    trace();
    for (const FieldCase &f : kFields) {
        SCOPED_TRACE(f.name);
        // 1 lies within the range of every row. A setter without its driver entry reports success
        // and does nothing, while a getter reports a failure.
        EXPECT_EQ((sal_.*f.set)(&ctx_, 1), ZY_STATUS_OK);
        // The range is checked before the driver entry is looked at, so a bad value is still
        // refused.
        EXPECT_EQ((sal_.*f.set)(&ctx_, f.max + 1), ZY_STATUS_BAD_VALUE);
        // A marker value, to show that a failing getter leaves the caller's variable alone.
        uint32_t v = 0x1234;
        EXPECT_EQ((sal_.*f.get)(&ctx_, &v), ZY_STATUS_REQUEST_FAILED);
        EXPECT_EQ(v, 0x1234u);
    }
    EXPECT_EQ(sal_.SetUserOutputValue(&ctx_, 1), ZY_STATUS_OK);
    EXPECT_TRUE(trace().empty());
}

TEST_F(Fields, AFailedReadWritesNothingBack) {
    // 0x1E is trigger source 15 in bits 1..4. A successful SetTriggerMode would turn it into
    // 0x11E, and one that took the failed read for 0 would leave 0x100.
    ASSERT_EQ(zyemu_fpga_write(cam_, 28, 0x1E), 0);
    trace();
    // Lets no read through and fails the next one. The status differs from that of a missing
    // entry: here the driver was asked and refused.
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_READ, 0, 1), 0);
    EXPECT_EQ(sal_.SetTriggerMode(&ctx_, 1), ZY_STATUS_DRIVER_REQUEST_FAILED);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(reg(28), 0x1Eu) << "no write with a guessed value";
}

TEST_F(Fields, NullArgumentsAreRefused) {
    uint32_t v = 0;
    // A null context or a null result pointer gives a bad argument, a status distinct from the bad
    // value of a number out of range.
    EXPECT_EQ(sal_.SetLineMode(nullptr, 1), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.GetLineMode(nullptr, &v), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.GetLineMode(&ctx_, nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.GetLineStatus(&ctx_, nullptr), ZY_STATUS_BAD_ARGUMENT);
}

}  // namespace
