// The driver's requests as byte blocks: layout checks, unplug, exclusive
// hold, injected failures and the handed-over event.
#include <gtest/gtest.h>

#include <functional>

#include "DAL/DAL_PCIe.h"
#include "Machine.h"
#include "RawDevice.h"

namespace {

using Requests = RawDevice;

// Sends hand-made request blocks to a plugged camera and checks the result, the last error, the
// refusal counter and the trace. A request can be refused for its layout, fail by injection or
// fail because the camera is gone, and the tests keep these apart by error code and counter. The
// event tests need a fixed order: hand over the event, set up its source, then let the board
// notify. Stopping or closing the file ends that link.
struct Malformed {
    const char *what;
    uint32_t code;
    std::function<void(std::vector<uint8_t> &)> spoil;
    uint32_t in_size;  // 0: the block's own size
    uint32_t out_size;
};

TEST_F(Requests, MalformedRegisterBlocksAreRefusedAndCounted) {
    // Makes a function that overwrites four bytes of a block at the given place, so a table row
    // can name the field it spoils.
    auto set32 = [](size_t off, uint32_t v) {
        return [off, v](std::vector<uint8_t> &b) { std::memcpy(&b[off], &v, 4); };
    };
    auto none = [](std::vector<uint8_t> &) {};
    // Byte 0 is the region, followed by padding up to the offset at 4, the width at 8 and the
    // count at 12; a write has its value at 16. A read block is thus 16 bytes and a write block
    // 20. With four bytes per register the last valid offset is 63 * 4 = 252, so 256 is just
    // outside and 61 falls between two registers.
    const Malformed cases[] = {
        {"read: region 1", IOCTL_CAM_REG_READ, [](std::vector<uint8_t> &b) { b[0] = 1; }, 0, 4},
        {"read: padding set", IOCTL_CAM_REG_READ, [](std::vector<uint8_t> &b) { b[2] = 1; }, 0, 4},
        {"read: width 2", IOCTL_CAM_REG_READ, set32(8, 2), 0, 4},
        {"read: count 2", IOCTL_CAM_REG_READ, set32(12, 2), 0, 4},
        {"read: unaligned offset", IOCTL_CAM_REG_READ, set32(4, 61), 0, 4},
        {"read: offset past the registers", IOCTL_CAM_REG_READ, set32(4, 256), 0, 4},
        {"read: index instead of offset beyond", IOCTL_CAM_REG_READ, set32(4, 0xFFFFFFFC), 0, 4},
        {"read: short block", IOCTL_CAM_REG_READ, none, 12, 4},
        {"read: long block", IOCTL_CAM_REG_READ, none, 20, 4},
        {"read: no room for the value", IOCTL_CAM_REG_READ, none, 0, 2},
        {"read: output too large", IOCTL_CAM_REG_READ, none, 0, 8},
        {"write: region 2", IOCTL_CAM_REG_WRITE, [](std::vector<uint8_t> &b) { b[0] = 2; }, 0, 0},
        {"write: width 1", IOCTL_CAM_REG_WRITE, set32(8, 1), 0, 0},
        {"write: count 0", IOCTL_CAM_REG_WRITE, set32(12, 0), 0, 0},
        {"write: offset 258", IOCTL_CAM_REG_WRITE, set32(4, 258), 0, 0},
        {"write: read-sized block", IOCTL_CAM_REG_WRITE, none, 16, 0},
        {"write: with an output", IOCTL_CAM_REG_WRITE, none, 0, 4},
    };
    // Counting starts from the present value, and each row must then add exactly one.
    uint32_t refused = counters().refused_requests;
    for (const Malformed &c : cases) {
        auto block = regBlock(60, c.code == IOCTL_CAM_REG_WRITE, 0x1234);
        c.spoil(block);
        std::vector<uint8_t> in(block);
        // Some rows announce more bytes than the block has, such as 20 for a read. The buffer is
        // made larger so that those bytes exist, and only in_size tells the driver how long the
        // block is.
        in.resize(std::max<size_t>(in.size(), 32));
        uint32_t in_size = c.in_size ? c.in_size : static_cast<uint32_t>(block.size());
        // Filled with a marker to show that a refused request leaves the caller's output alone.
        uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_FALSE(request(c.code, in.data(), in_size, c.out_size ? out : nullptr, c.out_size)) << c.what;
        EXPECT_EQ(plat::getLastError(), plat::kErrorInvalidParameter) << c.what;
        EXPECT_EQ(out[0], 0xEE) << c.what;
        EXPECT_EQ(counters().refused_requests, ++refused) << c.what;
    }
    EXPECT_TRUE(trace().empty());  // nothing reached the board
}

TEST_F(Requests, RegisterFifteenTravelsAsOffsetSixty) {
    auto block = regBlock(60, true, 0x0042);
    block[1] = 0x5A;  // padding of a write may hold anything
    // Offset 60 divided by four bytes per register gives the 15 seen in the trace.
    ASSERT_TRUE(request(IOCTL_CAM_REG_WRITE, block.data(), 20, nullptr, 0));
    auto t = trace();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].reg, 15u);
    EXPECT_EQ(t[0].value, 0x42u);
    EXPECT_EQ(t[0].is_write, 1u);
    EXPECT_EQ(counters().refused_requests, 0u);
}

TEST_F(Requests, LastRegisterOfTheSpaceIsReachable) {
    EXPECT_TRUE(writeReg(63, 7));
    uint32_t v = 0;
    EXPECT_TRUE(readReg(63, &v));
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(counters().refused_requests, 0u);
}

TEST_F(Requests, UnknownCodeIsRefused) {
    uint8_t in[16] = {};
    EXPECT_FALSE(request(0x80006008u, in, 16, nullptr, 0));
    EXPECT_EQ(counters().refused_requests, 1u);
}

TEST_F(Requests, MemoryRequestsAreRefusedForNow) {
    uint8_t block[56] = {};
    uint8_t out[56] = {};
    EXPECT_FALSE(request(IOCTL_CAM_ALLOC_COMMON, block, 56, out, 56));
    EXPECT_FALSE(request(IOCTL_CAM_LOCK_BUFFER, block, 24, out, 40));
    EXPECT_EQ(counters().refused_requests, 2u);
}

TEST_F(Requests, UnplugFailsEveryLaterRequest) {
    uint32_t v = 0;
    ASSERT_TRUE(readReg(9, &v));
    // Taken while the camera is still plugged, since its id is no longer known after the removal.
    std::string path = cameraPath(cam_);
    ASSERT_EQ(zyemu_remove_camera(cam_), 0);
    EXPECT_FALSE(readReg(9, &v));
    EXPECT_EQ(plat::getLastError(), plat::kErrorDeviceRemoved);
    EXPECT_FALSE(writeReg(40, 1));
    EXPECT_EQ(plat::getLastError(), plat::kErrorDeviceRemoved);
    uint8_t stop = 0, out = 0;
    EXPECT_FALSE(request(IOCTL_CAM_STOP, &stop, 1, &out, 1));
    EXPECT_EQ(zyemu_remove_camera(cam_), ZYEMU_ERR_NO_CAMERA);
    // Its path is gone from the bus.
    HANDLE again = plat::createFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite, 3, plat::kOpenExisting, 0);
    EXPECT_FALSE(plat::isValid(again));
}

TEST(RequestsPath, UnpluggedCameraLeavesTheEnumerationAndLaterOnesMoveUp) {
    // There is no fixture here, so the test empties the machine itself, before and after.
    ASSERT_EQ(zyemu_reset(), 0);
    int a = plugCamera(0x28, "CAMA"), b = plugCamera(0x29, "CAMB"), c = plugCamera(0x2A, "CAMC");
    int ids[4] = {};
    uint32_t n = 0;
    ASSERT_EQ(zyemu_list_cameras(ids, 4, &n), 0);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(ids[0], a);
    EXPECT_EQ(ids[2], c);
    ASSERT_EQ(zyemu_remove_camera(b), 0);
    ASSERT_EQ(zyemu_list_cameras(ids, 4, &n), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ids[1], c);
    const plat::Guid cls = {0x29D2A384, 0x2E47, 0x49B5, {0xAE, 0xBF, 0x69, 0x62, 0xC2, 0x2B, 0xD7, 0xC2}};
    auto set = plat::getClassDevs(cls, plat::kDigcfPresent | plat::kDigcfDeviceInterface);
    ASSERT_NE(set, plat::invalidHandle());
    plat::DeviceInterfaceData data{};
    data.cbSize = sizeof data;
    // With the middle camera gone, index 1 belongs to the third one and index 2 is past the end.
    EXPECT_TRUE(plat::enumDeviceInterfaces(set, cls, 1, &data));
    EXPECT_FALSE(plat::enumDeviceInterfaces(set, cls, 2, &data));
    plat::destroyDeviceInfoList(set);
    zyemu_reset();
}

TEST_F(Requests, ExclusiveHoldRefusesOpensWithSharingViolation) {
    EXPECT_EQ(zyemu_hold_exclusive(cam_, 1), ZYEMU_ERR_STATE);  // our file is open
    // The hold is refused while a file is open, so the fixture's own file is closed first. The
    // handle is cleared too, so that it does not keep naming a closed file.
    plat::closeHandle(file_);
    file_ = nullptr;
    ASSERT_EQ(zyemu_hold_exclusive(cam_, 1), 0);
    HANDLE f = openDevice(cam_);
    EXPECT_FALSE(plat::isValid(f));
    EXPECT_EQ(plat::getLastError(), plat::kErrorSharingViolation);
    ASSERT_EQ(zyemu_hold_exclusive(cam_, 0), 0);
    file_ = openDevice(cam_);
    EXPECT_TRUE(plat::isValid(file_));
}

struct Injection {
    uint32_t code;  // 0: any
    uint32_t after;
    uint32_t count;
    const char *expected;  // per request below: '.' passes, 'x' fails
};

// Only requests that match the code are counted. For reads with after 1 and count 2, the reads at
// places 0, 2, 4 and 6 give one pass, two failures and one pass, hence "..x.x...". With code 0
// reads and writes count alike, so after 3 and count 2 hit places 3 and 4.
TEST_F(Requests, InjectedFailuresHitTheCountRequestsAfterTheNextAfterOnes) {
    // The sequence: read, write, read, write, read, write, read, write.
    const Injection cases[] = {
        {IOCTL_CAM_REG_READ, 0, 1, "x......."},
        {IOCTL_CAM_REG_READ, 1, 2, "..x.x..."},
        {IOCTL_CAM_REG_WRITE, 2, 1, ".....x.."},
        {0, 3, 2, "...xx..."},
        {0, 0, 0, "........"},
        {IOCTL_CAM_REG_READ, 0, 100, "x.x.x.x."},
    };
    for (const Injection &c : cases) {
        ASSERT_EQ(zyemu_fail_requests(cam_, c.code, c.after, c.count), 0);
        std::string got;
        for (int i = 0; i < 8; ++i) {
            uint32_t v = 0;
            bool ok = i % 2 == 0 ? readReg(40, &v) : writeReg(40, static_cast<uint32_t>(i));
            if (!ok) {
                // An injected failure has an error code of its own, distinct from the invalid
                // parameter of a malformed block.
                EXPECT_EQ(plat::getLastError(), plat::kErrorGenFailure);
            }
            got += ok ? '.' : 'x';
        }
        EXPECT_EQ(got, c.expected) << "code " << std::hex << c.code << " after " << c.after;
    }
    EXPECT_EQ(counters().refused_requests, 0u);  // injected failures are not refusals
    // The last case asked for 100 failures and its eight requests used up only four.
    zyemu_fail_requests(cam_, 0, 0, 0);
}

TEST_F(Requests, ResetClearsInjectedFaults) {
    // A count this high cannot be used up here, so the read at the end passes only if the reset
    // dropped the injection.
    ASSERT_EQ(zyemu_fail_requests(cam_, 0, 0, 1000), 0);
    plat::closeHandle(file_);
    ASSERT_EQ(zyemu_reset(), 0);
    cam_ = plugCamera(0x1A28, "CAM0");
    file_ = openDevice(cam_);
    uint32_t v = 0;
    EXPECT_TRUE(readReg(9, &v));
}

// Adds an event and the steps that connect it to the board. The helpers return the driver's answer
// instead of checking it, so the same ones serve for requests that should be refused.
class EventRequests : public RawDevice {
protected:
    void SetUp() override {
        RawDevice::SetUp();
        event_ = plat::createEvent(true, false);
        ASSERT_NE(event_, nullptr);
    }
    void TearDown() override {
        plat::closeHandle(event_);
        RawDevice::TearDown();
    }
    bool handOver() {
        // The handle travels as an 8-byte number, so it is widened to 64 bits first.
        uint64_t value = reinterpret_cast<uintptr_t>(event_);
        return request(IOCTL_CAM_SET_EVENT, &value, 8, nullptr, 0);
    }
    // Builds a block the driver accepts: the file handle at 0, a 64-bit 2 at 8, then 52 at 16, all
    // ones at 20 and zero at 24. The last four bytes stay zero. Tests spoil single fields of it.
    std::vector<uint8_t> sourceBlock() {
        std::vector<uint8_t> b(32, 0);
        uint64_t file = reinterpret_cast<uintptr_t>(file_), two = 2;
        uint32_t f52 = 52, all = 0xFFFFFFFF, zero = 0;
        std::memcpy(&b[0], &file, 8);
        std::memcpy(&b[8], &two, 8);
        std::memcpy(&b[16], &f52, 4);
        std::memcpy(&b[20], &all, 4);
        std::memcpy(&b[24], &zero, 4);
        return b;
    }
    bool eventSource(std::vector<uint8_t> b) {
        std::vector<uint8_t> out(32);
        return request(IOCTL_CAM_EVENT_SOURCE, b.data(), 32, out.data(), 32);
    }
    bool stop() {
        uint8_t in = 0, out = 0xEE;
        return request(IOCTL_CAM_STOP, &in, 1, &out, 1);
    }
    // Plays the part of the board when completions become pending or are used up. The board lock
    // is held around the call.
    void boardNotifies(bool pending) {
        auto cam = zyemu::Machine::instance().camera(cam_);
        ASSERT_TRUE(cam);
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        cam->board().notify(pending);
    }
    // A timeout of zero asks for the present state without waiting.
    bool signalled() { return plat::waitForSingleObject(event_, 0) == plat::kWaitObject0; }

    HANDLE event_ = nullptr;
};

TEST_F(EventRequests, EventFollowsPendingCompletionsUntilStop) {
    ASSERT_TRUE(handOver());
    ASSERT_TRUE(eventSource(sourceBlock()));
    EXPECT_FALSE(signalled());
    boardNotifies(true);
    EXPECT_TRUE(signalled());
    boardNotifies(false);
    EXPECT_FALSE(signalled());
    boardNotifies(true);
    ASSERT_TRUE(stop());
    // The event was left signalled, so it is cleared by hand to make a late signal visible. Below
    // it is set by hand for the opposite case: a late clear would show as well.
    plat::resetEvent(event_);
    boardNotifies(true);  // the driver has forgotten the event
    EXPECT_FALSE(signalled());
    plat::setEvent(event_);
    boardNotifies(false);
    EXPECT_TRUE(signalled());
}

TEST_F(EventRequests, EventSetUpWhilePendingSignalsAtOnce) {
    // The board reports before any event is known, so the pending state has to be remembered until
    // the source is set up.
    boardNotifies(true);
    ASSERT_TRUE(handOver());
    EXPECT_FALSE(signalled());  // not before the event source is set up
    ASSERT_TRUE(eventSource(sourceBlock()));
    EXPECT_TRUE(signalled());
}

TEST_F(EventRequests, ClosingTheFileForgetsItsEvent) {
    ASSERT_TRUE(handOver());
    ASSERT_TRUE(eventSource(sourceBlock()));
    // No stop request comes first: closing the file alone must break the link, although the event
    // itself is still open.
    plat::closeHandle(file_);
    file_ = nullptr;
    boardNotifies(true);
    EXPECT_FALSE(signalled());
}

TEST_F(EventRequests, MalformedEventRequestsAreRefused) {
    uint64_t zero = 0;
    EXPECT_FALSE(request(IOCTL_CAM_SET_EVENT, &zero, 8, nullptr, 0));
    uint64_t value = reinterpret_cast<uintptr_t>(event_);
    EXPECT_FALSE(request(IOCTL_CAM_SET_EVENT, &value, 4, nullptr, 0));
    // The two refused hand-overs above must not have left an event behind, so a correct source
    // block still fails.
    EXPECT_FALSE(eventSource(sourceBlock()));  // no event handed over yet
    ASSERT_TRUE(handOver());
    // Each pair is a place and a value that replaces four bytes of a good block. The first turns
    // the 2 at offset 8 into a 3.
    const std::pair<size_t, uint32_t> spoils[] = {{8, 3}, {16, 51}, {20, 0}, {24, 1}};
    for (auto [off, v] : spoils) {
        auto b = sourceBlock();
        std::memcpy(&b[off], &v, 4);
        EXPECT_FALSE(eventSource(b)) << "offset " << off;
    }
    auto b = sourceBlock();
    std::vector<uint8_t> out(32);
    EXPECT_FALSE(request(IOCTL_CAM_EVENT_SOURCE, b.data(), 32, out.data(), 16));
    uint8_t one = 1, o = 0;
    EXPECT_FALSE(request(IOCTL_CAM_STOP, &one, 1, &o, 1));
    // Two hand-overs, one source without an event, four spoiled blocks, one short output and one
    // stop with a nonzero byte make nine.
    EXPECT_EQ(counters().refused_requests, 9u);
    // Succeeds without a new hand-over, so neither the spoiled blocks nor the refused stop made
    // the driver forget the event.
    EXPECT_TRUE(eventSource(sourceBlock()));  // offset 28 is not looked at
    boardNotifies(true);
    EXPECT_TRUE(signalled());
}

}  // namespace
