// The platform finds the emulated driver module on its own and routes to it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EmuCameras.h"
#include "PlatformTestUtil.h"

using namespace plat;

namespace {

// Plugs emulated cameras, then enumerates, opens and queries them through the platform calls,
// comparing the results with what the emulator's own zyemu_ functions report. One helper walks the
// device interface list and the other asks the emulator directly, which gives two independent
// routes to the same paths. A path leads to a file handle through createFile, and that handle
// carries the register requests. Removing or holding a camera between calls changes what the next
// calls must return.
const Guid kCameraClass = {0x29D2A384, 0x2E47, 0x49B5, {0xAE, 0xBF, 0x69, 0x62, 0xC2, 0x2B, 0xD7, 0xC2}};
constexpr uint32_t kRW = kGenericRead | kGenericWrite;
constexpr uint32_t kShareRW = kFileShareRead | kFileShareWrite;
constexpr uint32_t kRegRead = 0x80006004u;

std::vector<std::string> enumeratePaths() {
    std::vector<std::string> paths;
    DevInfoSet set = getClassDevs(kCameraClass, kDigcfPresent | kDigcfDeviceInterface);
    EXPECT_TRUE(isValid(set));
    DeviceInterfaceData d{};
    d.cbSize = sizeof d;
    // Any failure ends the loop, so the last error is checked afterwards to tell a finished list
    // from a broken one.
    for (uint32_t i = 0; enumDeviceInterfaces(set, kCameraClass, i, &d); ++i) {
        uint32_t required = 0;
        // The size query has to fail, yet it fills `required`, which sizes the allocation below.
        EXPECT_FALSE(getDeviceInterfaceDetail(set, &d, nullptr, 0, &required));
        auto *detail = static_cast<DeviceInterfaceDetailData *>(localAllocZeroed(required));
        detail->cbSize = 8;
        EXPECT_TRUE(getDeviceInterfaceDetail(set, &d, detail, required, nullptr));
        // Copies the text into a string before the buffer holding it is freed.
        paths.emplace_back(detail->devicePath);
        localFree(detail);
    }
    // Read before the set is destroyed, since a later call could replace the last error.
    EXPECT_EQ(getLastError(), kErrorNoMoreItems);
    destroyDeviceInfoList(set);
    return paths;
}

std::string pathOf(int id) {
    char path[512] = {};
    EXPECT_EQ(zyemu_camera_path(id, path, sizeof path), 0);
    return path;
}

}  // namespace

class DriverModule : public EmuTest {};

TEST_F(DriverModule, EnumerationListsThePluggedCamerasInOrder) {
    const int a = plugCamera(0x00028001, "CAM1");
    const int b = plugCamera(0x00028002, "CAM2");
    EXPECT_EQ(enumeratePaths(), (std::vector<std::string>{pathOf(a), pathOf(b)}));
    ASSERT_EQ(zyemu_remove_camera(a), 0);
    EXPECT_EQ(enumeratePaths(), (std::vector<std::string>{pathOf(b)}));
}

TEST_F(DriverModule, OpensAreRefusedByTheDriverAndByOurOwnSharing) {
    const int id = plugCamera(0x00028001, "CAM1");
    const std::string path = pathOf(id);

    // The emulator holds the camera here, so even an open that offers full sharing is refused.
    ASSERT_EQ(zyemu_hold_exclusive(id, 1), 0);
    EXPECT_FALSE(isValid(createFile(path.c_str(), kRW, kShareRW, kOpenExisting, 0)));
    EXPECT_EQ(getLastError(), kErrorSharingViolation);
    ASSERT_EQ(zyemu_hold_exclusive(id, 0), 0);

    Handle exclusive = createFile(path.c_str(), kRW, 0, kOpenExisting, 0);
    ASSERT_TRUE(isValid(exclusive));
    // This open would share, but the first handle was opened with share mode 0 and that decides.
    EXPECT_FALSE(isValid(createFile(path.c_str(), kRW, kShareRW, kOpenExisting, 0)));
    EXPECT_EQ(getLastError(), kErrorSharingViolation);
    EXPECT_TRUE(closeHandle(exclusive));
    Handle shared = createFile(path.c_str(), kRW, kShareRW, kOpenExisting, 0);
    EXPECT_TRUE(isValid(shared));
    EXPECT_TRUE(closeHandle(shared));

    EXPECT_FALSE(isValid(createFile((path + "x").c_str(), kRW, kShareRW, kOpenExisting, 0)));
    EXPECT_EQ(getLastError(), kErrorFileNotFound);
}

TEST_F(DriverModule, RequestsReachTheCameraOfTheFileAndFailOnceItIsUnplugged) {
    const int a = plugCamera(0x00028001, "CAM1");
    const int b = plugCamera(0x00028002, "CAM2");
    Handle fa = createFile(pathOf(a).c_str(), kRW, kShareRW, kOpenExisting, 0);
    Handle fb = createFile(pathOf(b).c_str(), kRW, kShareRW, kOpenExisting, 0);
    ASSERT_TRUE(isValid(fa));
    ASSERT_TRUE(isValid(fb));
    // Region 0, byte offset, width 4, count 1: the serial number register.
    const uint32_t block[4] = {0, 10 * 4, 4, 1};
    for (auto [file, id] : {std::pair<Handle, int>{fa, a}, std::pair<Handle, int>{fb, b}}) {
        uint32_t expected = 0, value = 0, returned = 0;
        ASSERT_EQ(zyemu_fpga_read(id, 10, &expected), 0);
        // The block asks for byte offset 10 * 4 = 40, which is register index 10 in the emulator's
        // read above.
        ASSERT_TRUE(deviceIoControl(file, kRegRead, block, sizeof block, &value, sizeof value, &returned));
        EXPECT_EQ(value, expected);
        EXPECT_EQ(returned, 4u);
    }
    ASSERT_EQ(zyemu_remove_camera(a), 0);
    uint32_t value = 0, returned = 0;
    EXPECT_FALSE(deviceIoControl(fa, kRegRead, block, sizeof block, &value, sizeof value, &returned));
    // Any non-zero error will do; the exact code is left open.
    EXPECT_NE(getLastError(), 0u);
    EXPECT_TRUE(deviceIoControl(fb, kRegRead, block, sizeof block, &value, sizeof value, &returned));
    EXPECT_TRUE(closeHandle(fa));
    EXPECT_TRUE(closeHandle(fb));
}
