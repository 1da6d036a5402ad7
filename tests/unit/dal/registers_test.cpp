// Register access through the driver, as the upper layers use it.
#include <gtest/gtest.h>

#include <vector>

#include "SalOnEmulator.h"
#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Data.h"
#include "DebugLines.h"
#include "EmuCameras.h"
#include "zyApi/zyApiFunc.h"

namespace {

// Exercises the driver access layer's handler table against one emulated camera. The set-up has a
// fixed order: plug the camera, enumerate so that the registry has its record, open that record,
// then empty the trace so a test sees just its own accesses. Tests call through the table and
// judge the result by the status, the output values, the register trace and the debug log, with
// driver requests made to fail where an error path is wanted.
class Registers : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        cam_ = plugCamera(0x00001A28, "CAM0");
        ASSERT_EQ(zyApiFuncEnumerateDevices(), 1u);
        ASSERT_TRUE(link_.open(0));
        drainTrace();
    }
    // The leading :: reaches the free function; without it the name would find this member, which
    // takes no argument.
    std::vector<zyemu_access> drainTrace() { return ::drainTrace(cam_); }

    int cam_ = -1;
    DriverAccess link_;
    dalhand &dal_ = link_.dal;
    DAL_PCIe_Data &data() { return *link_.ctx.data; }  // made by the open in SetUp
    dalctx &ctx_ = link_.ctx;
};

TEST_F(Registers, EverySlotIsFilled) {
    // Reads the table as an array of pointers, which works as long as it holds function pointers
    // and nothing else. A new slot has to be counted in the 21 below.
    void *const *slots = reinterpret_cast<void *const *>(&dal_);
    for (size_t i = 0; i < sizeof(dalhand) / sizeof(void *); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_EQ(sizeof(dalhand) / sizeof(void *), 21u);
    EXPECT_EQ(dal_.EventGetDataInfo(&ctx_, 1, 2, 3), 0u);
    EXPECT_EQ(dal_.StreamStop(&ctx_), 0u);
}

TEST_F(Registers, WriteThenReadThroughTheDriver) {
    ASSERT_EQ(dal_.SetReg(&ctx_, 15, 0x1234), ZY_STATUS_OK);
    ASSERT_EQ(dal_.SetReg(&ctx_, 40, 0xCAFEF00D), ZY_STATUS_OK);
    uint32_t v = 0;
    ASSERT_EQ(dal_.GetReg(&ctx_, 40, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 0xCAFEF00Du);
    auto trace = drainTrace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0].reg, 15u);  // the driver received byte offset 60
    EXPECT_EQ(trace[0].is_write, 1u);
    EXPECT_EQ(trace[1].reg, 40u);
    EXPECT_EQ(trace[2].is_write, 0u);
}

TEST_F(Registers, RefusedRequestGives43AndLeavesTheValue) {
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_READ, 0, 1), 0);
    uint32_t v = 0x5A5A5A5A;
    EXPECT_EQ(dal_.GetReg(&ctx_, 40, &v), ZY_STATUS_DRIVER_REQUEST_FAILED);
    // The value set beforehand shows that a refused read does not touch the caller's variable.
    EXPECT_EQ(v, 0x5A5A5A5Au);
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_WRITE, 0, 1), 0);
    EXPECT_EQ(dal_.SetReg(&ctx_, 40, 1), ZY_STATUS_DRIVER_REQUEST_FAILED);
    // The injected failure was for one request and is used up, so the same write now goes through.
    EXPECT_EQ(dal_.SetReg(&ctx_, 40, 1), ZY_STATUS_OK);
}

TEST_F(Registers, IdentityReversesTheByteOrder) {
    // Bytes 12 34 56 78 in address order, as the register holds them.
    ASSERT_EQ(zyemu_fpga_write(cam_, FPGA_REG_DEVICE_USER_ID, 0x78563412u), 0);
    // Reversed byte by byte, 0x2A000000 becomes 0x0000002A.
    ASSERT_EQ(zyemu_fpga_write(cam_, FPGA_REG_DEVICE_SERIAL_NUMBER, 0x2A000000u), 0);
    uint32_t sn = 0, user = 0;
    ASSERT_EQ(dal_.GetDeviceIdentity(&ctx_, &sn, &user), ZY_STATUS_OK);
    EXPECT_EQ(user, 0x12345678u);
    EXPECT_EQ(sn, 0x2Au);
}

TEST_F(Registers, FailedUserIdReadStopsBeforeTheSerialNumber) {
    DebugLines log;
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_READ, 0, 1), 0);
    uint32_t sn = 7, user = 9;
    EXPECT_EQ(dal_.GetDeviceIdentity(&ctx_, &sn, &user), ZY_STATUS_DRIVER_REQUEST_FAILED);
    // Only one request was set to fail, so a second read would have succeeded and overwritten the
    // 7.
    EXPECT_EQ(sn, 7u);
    EXPECT_EQ(user, 9u);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "zyApi: Error on DAL_PCIe call (43) - GetReg_PCIe_PLDA(ctx, FPGA_REG_DEVICE_USER_ID, camera_user_id)\n");
    // A request the driver refuses never reaches the registers and leaves no trace entry.
    EXPECT_TRUE(drainTrace().empty());
}

TEST_F(Registers, SerialTransferSendsTheCommandWordAndPollsTheBusyBit) {
    // Starting from all ones shows that the 0 checked below was really written.
    uint16_t answer = 0xFFFF;
    ASSERT_EQ(dal_.SerialTransfer(&ctx_, 0x41, &answer, 1, 1, 1, 1, 4166), ZY_STATUS_OK);
    EXPECT_EQ(answer, 0u);  // no lens on the port
    auto trace = drainTrace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0].reg, 15u);
    EXPECT_EQ(trace[0].is_write, 1u);
    // The parts add up as 0x41 in the low byte, 0x1F00 for bits 8 to 12, and 4166 moved up by 13
    // bits, 0x208C000.
    EXPECT_EQ(trace[0].value, 0x208DF41u);
    // One write, then nothing but reads of the same register: command and busy bit share register
    // 15.
    for (size_t i = 1; i < trace.size(); ++i) {
        EXPECT_EQ(trace[i].reg, 15u);
        EXPECT_EQ(trace[i].is_write, 0u);
    }
}

TEST_F(Registers, UnpluggedCameraRefusesEveryRequest) {
    // The device file stays open; it is the requests made through it that fail from here on.
    ASSERT_EQ(zyemu_remove_camera(cam_), 0);
    uint32_t v = 0;
    EXPECT_EQ(dal_.GetReg(&ctx_, 9, &v), ZY_STATUS_DRIVER_REQUEST_FAILED);
    EXPECT_EQ(dal_.SetReg(&ctx_, 9, 1), ZY_STATUS_DRIVER_REQUEST_FAILED);
}

TEST_F(Registers, EventHandOverAndStop) {
    DebugLines log;
    ASSERT_EQ(dal_.StartAcquisition(&ctx_), ZY_STATUS_OK);
    EXPECT_TRUE(plat::isValid(data().hKernelEvent));
    // A timeout of 0 just tests the event: it exists after the start but is not signalled yet.
    EXPECT_EQ(plat::waitForSingleObject(data().hKernelEvent, 0), plat::kWaitTimeout);
    EXPECT_EQ(dal_.StopAcquisition(&ctx_), ZY_STATUS_OK);
    EXPECT_EQ(data().hKernelEvent, nullptr);
    auto lines = log.lines();
    // Both lines belong to the stop, so a successful start logs nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "zyApi: StopAcquisition_PCIe_PLDA <----\n");
    EXPECT_EQ(lines[1], "zyApi: <---- StopAcquisition_PCIe_PLDA\n");
}

TEST_F(Registers, RefusedEventHandOverGives43) {
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_SET_EVENT, 0, 1), 0);
    EXPECT_EQ(dal_.StartAcquisition(&ctx_), ZY_STATUS_DRIVER_REQUEST_FAILED);
    // Stopping after a failed start must succeed, and it clears the way for the next start.
    EXPECT_EQ(dal_.StopAcquisition(&ctx_), ZY_STATUS_OK);
    // Starting sends two requests that can be refused, the event and its source, and either one
    // must give 43.
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_EVENT_SOURCE, 0, 1), 0);
    EXPECT_EQ(dal_.StartAcquisition(&ctx_), ZY_STATUS_DRIVER_REQUEST_FAILED);
    EXPECT_EQ(dal_.StopAcquisition(&ctx_), ZY_STATUS_OK);
}

}  // namespace
