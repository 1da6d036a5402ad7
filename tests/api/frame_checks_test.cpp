// The exported functions' argument checks: order, status and the one line each refusal logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "DebugLines.h"
#include "OpenCamera.h"
#include "Portable.h"

namespace {

// Calls the exported functions with one or more bad arguments on an open camera and checks the
// status and the log. A table of lambdas covers the calls that answer with the bad-argument status
// and exactly one line, and a single loop runs them with the same device, event and buffer. The
// generic get and set are tested apart, because they refuse a missing name or value silently and
// with other statuses. Null and the all-ones pointer are the two handle values that can be
// recognised as impossible without looking them up.
HANDLE allOnes() { return reinterpret_cast<HANDLE>(~uintptr_t(0)); }

class FrameChecks : public OpenCamera {
protected:
    void SetUp() override {
        OpenCamera::SetUp();
        // The event and the aligned memory are real, so a row can pass valid arguments everywhere
        // except at the one it tests.
        ASSERT_EQ(zyRegisterEvent(h_, 1, &ev_), ZY_STATUS_OK);
        memory_ = port::alignedAlloc(4096, kSize);
    }
    void TearDown() override {
        // The handle is null if the camera did not open. The event is unregistered while the
        // device is still open, so this comes before the base class's TearDown; the memory is
        // released last.
        if (h_ != nullptr) {
            EXPECT_EQ(zyUnRegisterEvent(h_, 1), ZY_STATUS_OK);
        }
        OpenCamera::TearDown();
        port::alignedFree(memory_);
    }
    static constexpr int32_t kSize = 1 << 16;
    void *ev_ = nullptr;
    void *memory_ = nullptr;
};

// One refused call. run receives the open device, the registered event and a 64-byte buffer, and
// ignores those it replaces with bad values.
struct Refusal {
    const char *what;
    const char *line;  // the line's argument part, e.g. "handle (hDevice) is zero or invalid"
    std::function<uint32_t(HANDLE, void *, void *)> run;
};

// A row with several bad arguments fixes the order of the checks. GetParamInt with three nulls
// must name hDevice, and AnnounceBuffer with a bad pBuffer, size 0 and a null phBuffer must name
// pBuffer. A new row should keep every argument checked earlier valid, or the line will name the
// wrong one.
TEST_F(FrameChecks, EachRefusalLogsOneLineNamingItsArgument) {
    void *const bad = allOnes();
    int32_t i32 = 0;
    float f32 = 0;
    int64_t i64 = 0;
    char text[32];
    uint32_t u32 = 0, size = 16;
    void *out = nullptr;
    const Refusal cases[] = {
        {"GetParamInt no device and no name", "handle (hDevice) is zero or invalid",
         [](HANDLE, void *, void *) { return zyGetParamInt(nullptr, nullptr, nullptr); }},
        {"GetParamInt name", "value (ZY_PRM) is zero",
         [&](HANDLE h, void *, void *) { return zyGetParamInt(h, nullptr, &i32); }},
        {"GetParamInt val", "value (val) is zero",
         [](HANDLE h, void *, void *) { return zyGetParamInt(h, "width", nullptr); }},
        {"GetParamFloat val", "value (val) is zero",
         [](HANDLE h, void *, void *) { return zyGetParamFloat(h, "freq", nullptr); }},
        {"GetParamFloat name", "value (ZY_PRM) is zero",
         [&](HANDLE h, void *, void *) { return zyGetParamFloat(h, nullptr, &f32); }},
        {"GetParamInt64 all ones", "handle (hDevice) is zero or invalid",
         [&](HANDLE, void *, void *) { return zyGetParamInt64(allOnes(), "device_id", &i64); }},
        {"GetParamInt64 val", "value (val) is zero",
         [](HANDLE h, void *, void *) { return zyGetParamInt64(h, "device_id", nullptr); }},
        {"GetParamString val", "value (val) is zero",
         [](HANDLE h, void *, void *) { return zyGetParamString(h, "device_type", nullptr, 16); }},
        {"GetParamString name", "value (ZY_PRM) is zero",
         [&](HANDLE h, void *, void *) { return zyGetParamString(h, nullptr, text, sizeof text); }},
        {"SetParamInt name", "value (ZY_PRM) is zero",
         [](HANDLE h, void *, void *) { return zySetParamInt(h, nullptr, 1); }},
        {"SetParamFloat all ones", "handle (hDevice) is zero or invalid",
         [](HANDLE, void *, void *) { return zySetParamFloat(allOnes(), "freq", 1.0f); }},
        {"SetParamString val", "value (val) is zero",
         [](HANDLE h, void *, void *) { return zySetParamString(h, "exposure", nullptr, 4); }},
        {"SetParamString size", "value (size) is zero",
         [](HANDLE h, void *, void *) { return zySetParamString(h, "exposure", "1000", 0); }},
        {"GetImageMetaData meta_value", "value (meta_value) is zero",
         [&](HANDLE, void *, void *) { return zyGetImageMetaData(text, 0, nullptr); }},
        {"StartAcquisition all ones", "handle (hDevice) is zero or invalid",
         [](HANDLE, void *, void *) { return zyStartAcquisition(allOnes()); }},
        {"AnnounceBuffer pBuffer before iSize", "handle (pBuffer) is zero or invalid",
         [&](HANDLE h, void *, void *) { return zyAnnounceBuffer(h, bad, 0, nullptr, nullptr); }},
        {"AnnounceBuffer iSize", "value (iSize) is zero",
         [&](HANDLE h, void *, void *) { return zyAnnounceBuffer(h, memory_, 0, nullptr, &out); }},
        {"AnnounceBuffer phBuffer all ones", "handle (phBuffer) is zero or invalid",
         [&](HANDLE h, void *, void *) {
             // The output pointer itself is all ones, so it has to be refused before anything is
             // stored through it. The other arguments are good, which leaves phBuffer as the only
             // reason.
             return zyAnnounceBuffer(h, memory_, kSize, nullptr, reinterpret_cast<void **>(bad));
         }},
        {"AllocAndAnnounceBuffer iSize", "value (iSize) is zero",
         [&](HANDLE h, void *, void *) { return zyAllocAndAnnounceBuffer(h, 0, nullptr, &out); }},
        {"AllocAndAnnounceBuffer phBuffer", "handle (phBuffer) is zero or invalid",
         [](HANDLE h, void *, void *) { return zyAllocAndAnnounceBuffer(h, kSize, nullptr, nullptr); }},
        {"QueueBuffer hBuffer", "handle (hBuffer) is zero or invalid",
         [](HANDLE h, void *, void *) { return zyQueueBuffer(h, nullptr); }},
        {"RevokeBuffer hBuffer all ones", "handle (hBuffer) is zero or invalid",
         [&](HANDLE h, void *, void *) { return zyRevokeBuffer(h, bad, nullptr, nullptr); }},
        {"FlushQueue no device", "handle (hDevice) is zero or invalid",
         [](HANDLE, void *, void *) { return zyFlushQueue(nullptr, 0); }},
        {"RegisterEvent phEvent", "handle (phEvent) is zero or invalid",
         [](HANDLE h, void *, void *) { return zyRegisterEvent(h, 2, nullptr); }},
        {"UnRegisterEvent all ones", "handle (hDevice) is zero or invalid",
         [](HANDLE, void *, void *) { return zyUnRegisterEvent(allOnes(), 1); }},
        {"EventGetData hEvent", "handle (hEvent) is zero or invalid",
         [&](HANDLE h, void *, void *buf) { return zyEventGetData(h, nullptr, buf, &size, 0); }},
        {"EventGetData pBuffer", "value (pBuffer) is zero",
         [&](HANDLE h, void *ev, void *) { return zyEventGetData(h, ev, nullptr, &size, 0); }},
        {"EventGetData piSize", "value (piSize) is zero",
         [](HANDLE h, void *ev, void *buf) { return zyEventGetData(h, ev, buf, nullptr, 0); }},
        {"EventGetInfo pBuffer", "value (pBuffer) is zero",
         [](HANDLE h, void *ev, void *) { return zyEventGetInfo(h, ev, 1, nullptr); }},
        {"EventGetInfo hEvent all ones", "handle (hEvent) is zero or invalid",
         [&](HANDLE h, void *, void *) { return zyEventGetInfo(h, bad, 1, &u32); }},
        {"EventGetDataInfo piType", "value (piType) is zero",
         [&](HANDLE h, void *ev, void *buf) { return zyEventGetDataInfo(h, ev, nullptr, 0, 0, nullptr, buf, &u32); }},
        {"EventGetDataInfo pOutBuffer", "value (pOutBuffer) is zero",
         [&](HANDLE h, void *ev, void *) { return zyEventGetDataInfo(h, ev, nullptr, 0, 0, &u32, nullptr, &u32); }},
        {"EventGetDataInfo piOutSize", "value (piOutSize) is zero",
         [&](HANDLE h, void *ev, void *buf) { return zyEventGetDataInfo(h, ev, nullptr, 0, 0, &u32, buf, nullptr); }},
        {"EventFlush hEvent", "handle (hEvent) is zero or invalid",
         [](HANDLE h, void *, void *) { return zyEventFlush(h, nullptr); }},
        {"EventKill hEvent all ones", "handle (hEvent) is zero or invalid",
         [&](HANDLE h, void *, void *) { return zyEventKill(h, bad); }},
        {"CloseDevice all ones", "handle (hDevice) is zero or invalid",
         [](HANDLE, void *, void *) { return zyCloseDevice(allOnes()); }},
    };
    DebugLines log;
    char buf[64];
    for (const Refusal &c : cases) {
        // Clearing the log for each row makes the count below belong to this call alone.
        log.clear();
        EXPECT_EQ(c.run(h_, ev_, buf), ZY_STATUS_BAD_ARGUMENT) << c.what;
        // The brackets in the argument text are escaped, so "(hDevice)" is matched literally
        // instead of forming a group. The source line number may be any digits, and since the
        // whole line must match, extra text or a missing newline fails too.
        const std::regex line(std::string("zyApi: Fatal error: ") +
                              std::regex_replace(c.line, std::regex(R"([()])"), R"(\$&)") +
                              R"( in:zyApi\\zyApi:[0-9]+\n)");
        std::vector<std::string> lines = log.lines();
        // Stops the test when the count is wrong, which also keeps lines[0] from being read on an
        // empty list.
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_TRUE(std::regex_match(lines[0], line)) << c.what << ": " << lines[0];
    }
}

TEST_F(FrameChecks, GenericGetAndSetRefuseNameAndValueSilently) {
    DebugLines log;
    // Value, size and type fit together, so only the name, the value pointer or the handle can be
    // the cause of a refusal.
    int32_t v = 1000;
    uint32_t size = 4, type = ZY_TYPE_INT;
    // The same three statuses come back for a good, a null and an all-ones handle, which shows
    // that name and value are checked before the handle.
    for (HANDLE h : {h_, static_cast<HANDLE>(nullptr), allOnes()}) {
        EXPECT_EQ(zyGetParam(h, nullptr, &v, &size, &type), ZY_STATUS_UNKNOWN_NAME);
        EXPECT_EQ(zySetParam(h, nullptr, &v, 4, ZY_TYPE_INT), ZY_STATUS_UNKNOWN_NAME);
        EXPECT_EQ(zySetParam(h, "exposure", nullptr, 4, ZY_TYPE_INT), ZY_STATUS_BAD_VALUE);
    }
    // None of the nine calls, three for each handle, may have logged anything.
    EXPECT_TRUE(log.lines().empty());
    // Past the name, the generic get refuses the two impossible handles with the hDevice line.
    for (HANDLE h : {static_cast<HANDLE>(nullptr), allOnes()}) {
        log.clear();
        EXPECT_EQ(zyGetParam(h, "exposure", &v, &size, &type), ZY_STATUS_BAD_ARGUMENT);
        EXPECT_TRUE(log.contains("Fatal error: handle (hDevice) is zero or invalid in:zyApi\\zyApi:"));
    }
    // The generic set: all ones gives 1, zero 11, and neither reaches a target.
    EXPECT_EQ(zySetParam(allOnes(), "exposure", &v, 4, ZY_TYPE_INT), ZY_STATUS_ERROR);
    // Set treats the two impossible handles differently, while get gives the bad-argument status
    // for both; code that handles these errors cannot assume they match.
    EXPECT_EQ(zySetParam(nullptr, "exposure", &v, 4, ZY_TYPE_INT), ZY_STATUS_BAD_ARGUMENT);
    // The modifier rule comes before the handle is looked at.
    EXPECT_EQ(zySetParam(allOnes(), "width:direct_update", &v, 4, ZY_TYPE_INT), ZY_STATUS_BAD_MODIFIER);
}

// The type and the output bytes are filled with patterns beforehand so that any write would show.
// The call returns OK and leaves them as they were, so a caller must not take OK to mean that they
// hold a result.
TEST_F(FrameChecks, EventGetDataInfoWritesNothing) {
    uint32_t in = 7, type = 0xA5A5A5A5, out_size = 16;
    unsigned char out[16];
    std::memset(out, 0x5A, sizeof out);
    EXPECT_EQ(zyEventGetDataInfo(h_, ev_, &in, sizeof in, 1, &type, out, &out_size), ZY_STATUS_OK);
    EXPECT_EQ(type, 0xA5A5A5A5u);
    for (unsigned char b : out) EXPECT_EQ(b, 0x5A);
}

}  // namespace
