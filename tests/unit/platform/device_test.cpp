// Enumeration, device files and request routing against a small fake driver.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PlatformTestUtil.h"

using namespace plat;

namespace {

// A fake driver made of four functions stands in for the real one, and the tests reach it through
// the platform calls: list a class, read an interface's path, open it, send requests, close it.
// FakeWorld holds the device paths and open files that the driver functions and the tests share.
// The fixture publishes it through g_world before installing the driver and clears that pointer
// last. Sharing rules, size checks and error codes are tested at the platform level, while the
// fake supplies the refusals that a driver would make.
const Guid kClass = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
const Guid kOtherClass = {0x99999999, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

constexpr uint32_t kEcho = 1;          // copies the input to the output
constexpr uint32_t kWhich = 2;         // answers the index of the file's device
constexpr uint32_t kRefuse = 3;        // refused with error 1
constexpr uint32_t kRefuseNoCode = 4;  // refused without an error code

// The fake driver's world: a list of device paths and its open files.
struct FakeWorld {
    std::mutex lock;
    // A device's number is its position here, so removing or reordering paths changes what later
    // opens report.
    std::vector<std::string> paths;
    std::set<std::string> busy;  // held by "another process"
    // Holding the open files by address lets the driver recognise a pointer it did not hand out,
    // or one already closed, without reading through it.
    std::set<void *> files;
    int closes = 0;
};
// The driver functions receive no context argument, so they find their world here. They
// dereference it unchecked, so it must be set whenever one of them can run.
FakeWorld *g_world = nullptr;

struct FakeFile {
    uint32_t device;
};

// Returning false ends the enumeration: with three paths, index 3 is the first refused. A foreign
// class gets false at index 0 already.
bool fakeEnum(const Guid &cls, uint32_t index, char *path, size_t size) {
    std::lock_guard<std::mutex> g(g_world->lock);
    if (!(cls == kClass) || index >= g_world->paths.size()) return false;
    std::snprintf(path, size, "%s", g_world->paths[index].c_str());
    return true;
}

// The busy list is checked before the device list, so a held path reports a sharing violation
// although the device exists.
void *fakeOpen(const char *path, uint32_t *error) {
    std::lock_guard<std::mutex> g(g_world->lock);
    if (g_world->busy.count(path)) {
        *error = kErrorSharingViolation;
        return nullptr;
    }
    for (size_t i = 0; i < g_world->paths.size(); ++i) {
        if (g_world->paths[i] == path) {
            auto *f = new FakeFile{static_cast<uint32_t>(i)};
            g_world->files.insert(f);
            return f;
        }
    }
    *error = kErrorFileNotFound;
    return nullptr;
}

void fakeClose(void *file) {
    std::lock_guard<std::mutex> g(g_world->lock);
    // Only a file that was still registered counts as a close, so the total can be compared with
    // the number of successful opens.
    if (g_world->files.erase(file) == 1) g_world->closes++;
    delete static_cast<FakeFile *>(file);
}

bool fakeIoctl(void *file, uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size,
               uint32_t *returned, uint32_t *error) {
    auto *f = static_cast<FakeFile *>(file);
    {
        std::lock_guard<std::mutex> g(g_world->lock);
        // Membership is checked by address before anything reads the file's contents.
        if (!g_world->files.count(file)) {
            *error = kErrorInvalidHandle;
            return false;
        }
    }
    switch (code) {
    case kEcho:
        // The size is checked before the copy, so a short output buffer is left untouched.
        if (out_size < in_size) {
            *error = kErrorInsufficientBuffer;
            return false;
        }
        // A request without input may carry null pointers, which memcpy does not accept even for
        // zero bytes.
        if (in_size) std::memcpy(out, in, in_size);
        *returned = in_size;
        return true;
    case kWhich:
        if (out_size < 4) {
            *error = kErrorInsufficientBuffer;
            return false;
        }
        std::memcpy(out, &f->device, 4);
        *returned = 4;
        return true;
    case kRefuse: *error = 1; return false;
    // The error is deliberately left unset here. kRefuseNoCode ends up in this branch, and the
    // platform layer has to supply a general failure code itself.
    default: return false;
    }
}

const DriverOps kFakeOps = {fakeEnum, fakeOpen, fakeClose, fakeIoctl};

class Device : public testing::Test {
protected:
    void SetUp() override {
        // The world is published and filled before the driver is installed, because the driver's
        // functions use it at once.
        g_world = &world;
        world.paths = {"\\\\?\\fake#cam#0", "\\\\?\\fake#cam#1", "\\\\?\\fake#cam#2"};
        setDriverForTesting(&kFakeOps);
    }
    void TearDown() override {
        setDriverForTesting(nullptr);
        // A file still registered here means that a test kept a handle open or that the platform
        // layer lost a driver file.
        EXPECT_TRUE(world.files.empty()) << "a driver file was left open";
        g_world = nullptr;
    }

    Handle open(const std::string &path, uint32_t access, uint32_t share) {
        return createFile(path.c_str(), access, share, kOpenExisting, 0);
    }

    FakeWorld world;
};

constexpr uint32_t kRW = kGenericRead | kGenericWrite;
constexpr uint32_t kShareRW = kFileShareRead | kFileShareWrite;
// Both flags are needed together: getClassDevs refuses either one alone.
constexpr uint32_t kFlags = kDigcfPresent | kDigcfDeviceInterface;

// The structure must state its own size before a call, or the enumeration rejects it.
DeviceInterfaceData freshData() {
    DeviceInterfaceData d{};
    d.cbSize = sizeof d;
    return d;
}

}  // namespace

TEST_F(Device, EnumerationCountsThePresentInterfacesAndStopsPastTheEnd) {
    DevInfoSet set = getClassDevs(kClass, kFlags);
    ASSERT_TRUE(isValid(set));
    DeviceInterfaceData d = freshData();
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(enumDeviceInterfaces(set, kClass, i, &d)) << i;
        EXPECT_TRUE(d.interfaceClassGuid == kClass);
    }
    EXPECT_FALSE(enumDeviceInterfaces(set, kClass, 3, &d));
    EXPECT_EQ(getLastError(), kErrorNoMoreItems);
    // The set was built for one class. Asking it for another is answered like the end of the list,
    // not as a bad parameter.
    EXPECT_FALSE(enumDeviceInterfaces(set, kOtherClass, 0, &d));
    EXPECT_EQ(getLastError(), kErrorNoMoreItems);
    EXPECT_TRUE(destroyDeviceInfoList(set));
    // Destroying the set ended the handle's life, so a second attempt must be refused as an
    // invalid handle.
    EXPECT_FALSE(destroyDeviceInfoList(set));
    EXPECT_EQ(getLastError(), kErrorInvalidHandle);

    // Another class has no interfaces at all.
    set = getClassDevs(kOtherClass, kFlags);
    // A class without devices still yields a valid set. Its emptiness shows only at index 0, and
    // the set has to be destroyed like any other.
    ASSERT_TRUE(isValid(set));
    EXPECT_FALSE(enumDeviceInterfaces(set, kOtherClass, 0, &d));
    EXPECT_EQ(getLastError(), kErrorNoMoreItems);
    EXPECT_TRUE(destroyDeviceInfoList(set));
}

// A set keeps the interfaces found when it was made. With the third path removed, index 2 still
// works in the old set but is past the end of a new one.
TEST_F(Device, TheSetIsASnapshot) {
    DevInfoSet set = getClassDevs(kClass, kFlags);
    {
        std::lock_guard<std::mutex> g(world.lock);
        world.paths.pop_back();
    }
    DeviceInterfaceData d = freshData();
    EXPECT_TRUE(enumDeviceInterfaces(set, kClass, 2, &d));
    EXPECT_TRUE(destroyDeviceInfoList(set));
    set = getClassDevs(kClass, kFlags);
    EXPECT_FALSE(enumDeviceInterfaces(set, kClass, 2, &d));
    EXPECT_TRUE(destroyDeviceInfoList(set));
}

TEST_F(Device, DetailSizeProtocol) {
    DevInfoSet set = getClassDevs(kClass, kFlags);
    DeviceInterfaceData d = freshData();
    ASSERT_TRUE(enumDeviceInterfaces(set, kClass, 1, &d));

    uint32_t required = 0;
    // The first call passes no buffer and is expected to fail. Its purpose is to learn the size.
    EXPECT_FALSE(getDeviceInterfaceDetail(set, &d, nullptr, 0, &required));
    EXPECT_EQ(getLastError(), kErrorInsufficientBuffer);
    const std::string &path = world.paths[1];
    // The size covers the header, the path and its terminator: a path of 14 characters needs the
    // offset of devicePath plus 15.
    EXPECT_EQ(required, offsetof(DeviceInterfaceDetailData, devicePath) + path.size() + 1);

    // Sixteen spare bytes with a known pattern follow the requested size, so that a write past the
    // end can be noticed.
    std::vector<unsigned char> buf(required + 16, 0xEE);
    auto *detail = reinterpret_cast<DeviceInterfaceDetailData *>(buf.data());
    // This field takes the fixed size of the structure, not the length of the buffer.
    detail->cbSize = 8;
    // One byte short still reports the size.
    uint32_t again = 0;
    EXPECT_FALSE(getDeviceInterfaceDetail(set, &d, detail, required - 1, &again));
    EXPECT_EQ(getLastError(), kErrorInsufficientBuffer);
    EXPECT_EQ(again, required);

    ASSERT_TRUE(getDeviceInterfaceDetail(set, &d, detail, required, nullptr));
    EXPECT_STREQ(reinterpret_cast<const char *>(buf.data()) + offsetof(DeviceInterfaceDetailData, devicePath),
                 path.c_str());
    EXPECT_EQ(buf[required], 0xEE) << "wrote past the size asked for";
    EXPECT_TRUE(destroyDeviceInfoList(set));
}

TEST_F(Device, SizeFieldsAndFlagsAreChecked) {
    EXPECT_EQ(getClassDevs(kClass, kDigcfPresent), invalidHandle());
    EXPECT_EQ(getLastError(), kErrorInvalidParameter);
    EXPECT_EQ(getClassDevs(kClass, kDigcfDeviceInterface), invalidHandle());

    DevInfoSet set = getClassDevs(kClass, kFlags);
    DeviceInterfaceData d{};
    for (uint32_t bad : {0u, 28u, 40u}) {
        d.cbSize = bad;
        EXPECT_FALSE(enumDeviceInterfaces(set, kClass, 0, &d));
        EXPECT_EQ(getLastError(), kErrorInvalidUserBuffer);
    }
    // The loop left a wrong size in the structure, so it starts afresh. The detail checks below
    // need data that an enumeration has really filled.
    d = freshData();
    ASSERT_TRUE(enumDeviceInterfaces(set, kClass, 0, &d));

    uint32_t required = 0;
    getDeviceInterfaceDetail(set, &d, nullptr, 0, &required);
    std::vector<unsigned char> buf(required, 0);
    auto *detail = reinterpret_cast<DeviceInterfaceDetailData *>(buf.data());
    // The last value is the buffer's full length, which is refused as well although the buffer is
    // that large.
    for (uint32_t bad : {0u, 5u, 6u, static_cast<uint32_t>(required)}) {
        detail->cbSize = bad;
        EXPECT_FALSE(getDeviceInterfaceDetail(set, &d, detail, required, nullptr)) << bad;
        EXPECT_EQ(getLastError(), kErrorInvalidUserBuffer);
    }
    // Interface data of the wrong size, or not filled by the enumeration.
    detail->cbSize = 8;
    DeviceInterfaceData wrong = d;
    wrong.cbSize = 16;
    EXPECT_FALSE(getDeviceInterfaceDetail(set, &wrong, detail, required, nullptr));
    EXPECT_EQ(getLastError(), kErrorInvalidUserBuffer);
    // The size is right but no enumeration filled the data, so the error is a bad parameter and
    // not a bad buffer.
    DeviceInterfaceData unfilled = freshData();
    EXPECT_FALSE(getDeviceInterfaceDetail(set, &unfilled, detail, required, nullptr));
    EXPECT_EQ(getLastError(), kErrorInvalidParameter);
    // With every field correct, the same buffer is accepted, so the refusals above came from the
    // altered fields.
    EXPECT_TRUE(getDeviceInterfaceDetail(set, &d, detail, required, nullptr));
    EXPECT_TRUE(destroyDeviceInfoList(set));
}

// Sharing is checked both ways: the first open must share what the second wants to do, and the
// second must share what the first already does. A writer that shares everything therefore still
// blocks a reader that shares reading only. An open that asks for no access makes no claim and
// gets past even an exclusive one.
TEST_F(Device, SharingRules) {
    const std::string &p = world.paths[0];
    struct Case {
        const char *what;
        uint32_t first_access, first_share;
        uint32_t second_access, second_share;
        bool second_opens;
    };
    const Case cases[] = {
        {"both share", kRW, kShareRW, kRW, kShareRW, true},
        {"first shares nothing", kRW, 0, kRW, kShareRW, false},
        {"second shares nothing", kRW, kShareRW, kRW, 0, false},
        {"first shares read only, second writes", kRW, kFileShareRead, kRW, kShareRW, false},
        {"first shares read only, second reads", kRW, kFileShareRead, kGenericRead, kShareRW, true},
        {"reader beside a non-sharing reader", kGenericRead, kFileShareRead, kGenericRead, kFileShareRead, true},
        {"reader sharing no write beside a writer", kGenericWrite, kShareRW, kGenericRead, kFileShareRead, false},
        {"no access beside an exclusive open", kRW, 0, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Handle first = open(p, c.first_access, c.first_share);
        ASSERT_TRUE(isValid(first));
        Handle second = open(p, c.second_access, c.second_share);
        EXPECT_EQ(isValid(second), c.second_opens);
        if (isValid(second)) {
            // Both handles are closed within the case, so no sharing claim carries over into the
            // next row.
            EXPECT_TRUE(closeHandle(second));
        } else {
            EXPECT_EQ(getLastError(), kErrorSharingViolation);
        }
        EXPECT_TRUE(closeHandle(first));
    }
}

TEST_F(Device, AnExclusiveOpenBlocksOthersUntilClosedAndOtherPathsAreFree) {
    const std::string &p = world.paths[0];
    Handle shared1 = open(p, kRW, kShareRW);
    Handle shared2 = open(p, kRW, kShareRW);
    ASSERT_TRUE(isValid(shared1));
    ASSERT_TRUE(isValid(shared2));
    // Existing shared opens also block an exclusive one, because it would have to share what they
    // are already doing.
    EXPECT_FALSE(isValid(open(p, kRW, 0)));
    EXPECT_TRUE(closeHandle(shared1));
    EXPECT_TRUE(closeHandle(shared2));

    Handle exclusive = open(p, kRW, 0);
    ASSERT_TRUE(isValid(exclusive));
    EXPECT_FALSE(isValid(open(p, kRW, kShareRW)));
    EXPECT_EQ(getLastError(), kErrorSharingViolation);
    // Path comparison ignores case, as the file system's does.
    std::string upper = p;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(isValid(open(upper, kRW, kShareRW)));
    // A claim covers one path only, so the neighbouring device opens while the first is held
    // exclusively.
    Handle other = open(world.paths[1], kRW, kShareRW);
    EXPECT_TRUE(isValid(other));
    EXPECT_TRUE(closeHandle(other));

    EXPECT_TRUE(closeHandle(exclusive));
    Handle after = open(p, kRW, kShareRW);
    EXPECT_TRUE(isValid(after));
    EXPECT_TRUE(closeHandle(after));
    // Five opens succeeded: two shared, the exclusive one, the other path and the last. The
    // refused ones must not add to the count.
    EXPECT_EQ(world.closes, 5);
}

TEST_F(Device, DriverRefusalsOfTheOpen) {
    {
        std::lock_guard<std::mutex> g(world.lock);
        // The platform layer holds no claim on this path, so the violation can come only from the
        // driver and must be passed on unchanged.
        world.busy.insert(world.paths[2]);
    }
    EXPECT_FALSE(isValid(open(world.paths[2], kRW, kShareRW)));
    EXPECT_EQ(getLastError(), kErrorSharingViolation);
    EXPECT_FALSE(isValid(open("\\\\?\\fake#nothing", kRW, kShareRW)));
    EXPECT_EQ(getLastError(), kErrorFileNotFound);
    // A refused open leaves no sharing claim behind.
    world.busy.clear();
    // Asking for exclusive use makes this a strict test: a claim left over from the refused open
    // would block it.
    Handle h = open(world.paths[2], kRW, 0);
    EXPECT_TRUE(isValid(h));
    EXPECT_TRUE(closeHandle(h));

    EXPECT_FALSE(isValid(createFile(nullptr, kRW, kShareRW, kOpenExisting, 0)));
    EXPECT_EQ(getLastError(), kErrorInvalidParameter);
    // A creation mode other than kOpenExisting is refused, even for a device that exists.
    EXPECT_FALSE(isValid(createFile(world.paths[0].c_str(), kRW, kShareRW, 1, 0)));
    EXPECT_EQ(getLastError(), kErrorInvalidParameter);
}

TEST_F(Device, RequestsGoToTheDriverFileOfTheHandle) {
    Handle a = open(world.paths[0], kRW, kShareRW);
    Handle c = open(world.paths[2], kRW, kShareRW);
    ASSERT_TRUE(isValid(a));
    ASSERT_TRUE(isValid(c));
    struct Case {
        Handle file;
        uint32_t device;
    };
    // Devices 0 and 2 are used so that the device number differs from the order of opening. The
    // second file must answer 2, where a count of opens would give 1.
    for (const Case &k : {Case{a, 0}, Case{c, 2}}) {
        // 99 is no device's number, so an output left unwritten cannot pass for an answer.
        uint32_t which = 99, returned = 0;
        ASSERT_TRUE(deviceIoControl(k.file, kWhich, nullptr, 0, &which, sizeof which, &returned));
        EXPECT_EQ(which, k.device);
        EXPECT_EQ(returned, 4u);
    }
    const char msg[] = "register block";
    char back[sizeof msg] = {};
    uint32_t returned = 0;
    // The size includes the terminator: 14 characters and a zero make 15 bytes, and the echoed
    // text can be compared as a string.
    ASSERT_TRUE(deviceIoControl(a, kEcho, msg, sizeof msg, back, sizeof back, &returned));
    EXPECT_STREQ(back, msg);
    EXPECT_EQ(returned, sizeof msg);
    EXPECT_TRUE(closeHandle(a));
    EXPECT_TRUE(closeHandle(c));
}

TEST_F(Device, RefusedAndMalformedRequestsFail) {
    Handle f = open(world.paths[0], kRW, kShareRW);
    ASSERT_TRUE(isValid(f));
    struct Case {
        const char *what;
        Handle file;
        uint32_t code;
        const void *in;
        uint32_t in_size;
        uint32_t out_size;
        uint32_t error;
    };
    static const char in[8] = {};
    Handle ev = createEvent(true, false);
    // The first three rows are refused by the driver and the others must be stopped before it.
    // With a null input and a size of 8, the fake's echo would copy from a null pointer.
    const Case cases[] = {
        {"refused with a code", f, kRefuse, nullptr, 0, 0, 1},
        {"refused without a code", f, kRefuseNoCode, nullptr, 0, 0, kErrorGenFailure},
        {"driver finds the output short", f, kEcho, in, 8, 4, kErrorInsufficientBuffer},
        {"null input with a size", f, kEcho, nullptr, 8, 8, kErrorInvalidParameter},
        {"an event is no file", ev, kEcho, in, 8, 8, kErrorInvalidHandle},
        {"null handle", nullptr, kEcho, in, 8, 8, kErrorInvalidHandle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char out[8];
        // 77 shows whether a failed request really resets the returned size to 0.
        uint32_t returned = 77;
        // Clearing the last error keeps the code of an earlier row from satisfying this one.
        setLastError(0);
        EXPECT_FALSE(deviceIoControl(c.file, c.code, c.in, c.in_size, out, c.out_size, &returned));
        EXPECT_EQ(getLastError(), c.error);
        EXPECT_EQ(returned, 0u);
    }
    EXPECT_EQ(waitForSingleObject(f, 0), kWaitFailed) << "a file is not waitable";
    EXPECT_TRUE(closeHandle(ev));
    EXPECT_TRUE(closeHandle(f));
    // The handle value is used again on purpose after its close and must be recognised as dead.
    EXPECT_FALSE(deviceIoControl(f, kEcho, in, 8, nullptr, 0, nullptr));
    EXPECT_EQ(getLastError(), kErrorInvalidHandle);
    // Only the device file reaches the driver's close function. Closing the event does not count.
    EXPECT_EQ(world.closes, 1);
}

TEST_F(Device, TheTestDriverCanBeSwappedWithFilesOpen) {
    // A file keeps the driver it was opened with.
    Handle f = open(world.paths[1], kRW, kShareRW);
    ASSERT_TRUE(isValid(f));
    // The driver is taken away while the file is open, yet both the request and the close must
    // still reach the fake. The world therefore has to outlive every file opened through it, not
    // just the time its driver is installed.
    setDriverForTesting(nullptr);
    uint32_t which = 0, returned = 0;
    EXPECT_TRUE(deviceIoControl(f, kWhich, nullptr, 0, &which, 4, &returned));
    EXPECT_EQ(which, 1u);
    EXPECT_TRUE(closeHandle(f));
    EXPECT_EQ(world.closes, 1);
}
