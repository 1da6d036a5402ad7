// Every exported function in each device state: no device, open, streaming, stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DebugLines.h"
#include "OpenCamera.h"
#include "Portable.h"

namespace {

// Runs one fixed list of API calls against a device handle and expects the same status from each,
// once per device state. The list is a full life cycle: it registers an event and announces a
// buffer, uses both, then takes them down again, so it can be repeated on the same camera. The
// handles made by early entries reach later ones through event_ and buffer_, which makes the order
// of the list essential. Starting, stopping and closing are left to the tests, since those calls
// change the state being tested.
struct Call {
    const char *name;
    std::function<uint32_t(HANDLE)> run;
};

class States : public OpenCamera {
protected:
    // The lambdas capture the fixture, not copies of the handles, so an entry sees what an earlier
    // one stored when it runs, not when the list was built.
    std::vector<Call> calls() {
        return {
            {"zyGetParamInt",
             [](HANDLE h) {
                 // The value is left unset because only the status matters; this also holds for
                 // the other reads.
                 int32_t v;
                 return zyGetParamInt(h, "width", &v);
             }},
            {"zyGetParamFloat",
             [](HANDLE h) {
                 float v;
                 return zyGetParamFloat(h, "freq", &v);
             }},
            {"zyGetParamInt64",
             [](HANDLE h) {
                 int64_t v;
                 return zyGetParamInt64(h, "device_timestamp", &v);
             }},
            {"zyGetParamString",
             [](HANDLE h) {
                 char v[64];
                 return zyGetParamString(h, "device_model_name", v, sizeof v);
             }},
            {"zySetParamInt", [](HANDLE h) { return zySetParamInt(h, "exposure", 2000); }},
            {"zySetParamFloat", [](HANDLE h) { return zySetParamFloat(h, "gain", 32.0f); }},
            {"zySetParamString", [](HANDLE h) { return zySetParamString(h, "black_level_offset", "100", 4); }},
            {"zyRegisterEvent", [this](HANDLE h) { return zyRegisterEvent(h, 1, &event_); }},
            {"zyEventGetInfo",
             [this](HANDLE h) {
                 uint32_t v;
                 return zyEventGetInfo(h, event_, 1, &v);
             }},
            {"zyEventFlush", [this](HANDLE h) { return zyEventFlush(h, event_); }},
            {"zyAnnounceBuffer", [this](HANDLE h) { return zyAnnounceBuffer(h, memory_, kSize, nullptr, &buffer_); }},
            {"zyQueueBuffer", [this](HANDLE h) { return zyQueueBuffer(h, buffer_); }},
            {"zyFlushQueue", [](HANDLE h) { return zyFlushQueue(h, 0); }},
            {"zyRevokeBuffer",
             [this](HANDLE h) {
                 // The flush just before has taken the buffer back from the camera. Revoking it
                 // lets the next run announce the same memory again.
                 void *m, *p;
                 return zyRevokeBuffer(h, buffer_, &m, &p);
             }},
            {"zyUnRegisterEvent", [](HANDLE h) { return zyUnRegisterEvent(h, 1); }},
        };
    }
    void runAll(HANDLE h, uint32_t expected, const char *state) {
        // The expectation does not stop the loop, so one run reports all calls that differ, and
        // the message tells them apart by name and state.
        for (const Call &c : calls()) EXPECT_EQ(c.run(h), expected) << c.name << " " << state;
    }
    void SetUp() override {
        OpenCamera::SetUp();
        memory_ = port::alignedAlloc(4096, kSize);
    }
    void TearDown() override {
        OpenCamera::TearDown();
        // The memory is released only after the base teardown, so it outlives the camera's use of
        // it.
        port::alignedFree(memory_);
    }
    static constexpr int32_t kSize = 1 << 20;
    void *memory_ = nullptr;
    // Both handles start as made-up values other than null. With a bad device, where nothing valid
    // is stored in them, the later calls still pass a non-null handle, so a refusal cannot be put
    // down to a null buffer or event.
    void *buffer_ = reinterpret_cast<void *>(0x1000);
    void *event_ = reinterpret_cast<void *>(0x1000);
};

TEST_F(States, NoDeviceRefusesEverything) {
    // The two usual "no handle" values: null and all ones. The fixture's own camera is open
    // meanwhile, so the refusal depends on the handle passed and not on whether a device exists.
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(~uintptr_t(0))}) {
        runAll(bad, ZY_STATUS_BAD_ARGUMENT, "no device");
        EXPECT_EQ(zyStartAcquisition(bad), ZY_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(zyStopAcquisition(bad), ZY_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(zyCloseDevice(bad), ZY_STATUS_BAD_ARGUMENT);
    }
}

TEST_F(States, OpenStreamingAndStoppedAcceptEverything) {
    runAll(h_, ZY_STATUS_OK, "open");
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    // Here the list also announces, queues, flushes and revokes a buffer while acquisition is
    // running.
    runAll(h_, ZY_STATUS_OK, "streaming");
    ASSERT_EQ(zyStopAcquisition(h_), ZY_STATUS_OK);
    runAll(h_, ZY_STATUS_OK, "stopped");
}

TEST_F(States, MadeUpAndClosedHandlesAreRefusedLikeZero) {
    DebugLines log;
    // The address of a local variable is readable and not null but was never given out by the
    // library, so a null check alone would let it through.
    int fake_device = 0;
    HANDLE made_up = &fake_device;
    runAll(made_up, ZY_STATUS_BAD_ARGUMENT, "made-up device");
    EXPECT_EQ(zyCloseDevice(made_up), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains("Fatal error: handle (hDevice) is zero or invalid in:zyApi\\zyApi:"));

    // Buffer and event handles must be live objects of that very device.
    void *ev = nullptr;
    ASSERT_EQ(zyRegisterEvent(h_, 1, &ev), ZY_STATUS_OK);
    // Clearing the log limits the searches below to messages from the calls that follow. Each
    // message names the argument that was refused.
    log.clear();
    EXPECT_EQ(zyQueueBuffer(h_, &fake_device), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains("Fatal error: handle (hBuffer) is zero or invalid in:zyApi\\zyApi:"));
    EXPECT_EQ(zyEventFlush(h_, &fake_device), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains("Fatal error: handle (hEvent) is zero or invalid in:zyApi\\zyApi:"));
    void *buffer = nullptr;
    ASSERT_EQ(zyAnnounceBuffer(h_, memory_, kSize, nullptr, &buffer), ZY_STATUS_OK);
    void *m = nullptr, *p = nullptr;
    ASSERT_EQ(zyRevokeBuffer(h_, buffer, &m, &p), ZY_STATUS_OK);
    // The revoke ends the handle's life, so both a second revoke and a queue must be refused.
    EXPECT_EQ(zyRevokeBuffer(h_, buffer, &m, &p), ZY_STATUS_BAD_ARGUMENT);  // no longer announced
    EXPECT_EQ(zyQueueBuffer(h_, buffer), ZY_STATUS_BAD_ARGUMENT);
    ASSERT_EQ(zyUnRegisterEvent(h_, 1), ZY_STATUS_OK);

    // The old value is kept for the calls below, while h_ is emptied so that the fixture's
    // teardown does not meet a stale handle.
    HANDLE closed = h_;
    ASSERT_EQ(zyCloseDevice(h_), ZY_STATUS_OK);
    h_ = nullptr;
    runAll(closed, ZY_STATUS_BAD_ARGUMENT, "closed");
    EXPECT_EQ(zyStartAcquisition(closed), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(zyCloseDevice(closed), ZY_STATUS_BAD_ARGUMENT);
    int32_t v = 0;
    // The other arguments are valid, so the closed handle alone causes the refusal.
    EXPECT_EQ(zySetParam(closed, "exposure", &v, 4, 0), ZY_STATUS_BAD_ARGUMENT);
}

}  // namespace
