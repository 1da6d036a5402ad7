// The status-returning forms: the same outcome as the throwing ones, as a status and what failed.
#include <gtest/gtest.h>

#include "EmuCameras.h"
#include "zyclient/Device.h"
#include "zyclient/Error.h"
#include "zyclient/Stream.h"

namespace {

// Checks that the calls which answer with a status report the same outcome as the throwing forms,
// and what failed where they give a text. The tests go from opening a device, through its geometry
// and a running stream, to listing the cameras. Each test starts with one emulated camera, which
// can be opened by index or as CAM0.
class ClientNoThrow : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        plugCamera(0x00001A28, "CAM0");
    }
};

TEST_F(ClientNoThrow, OpenAnswersAsFromTextThrows) {
    const struct {
        const char *camera;
        uint32_t status;
        const char *what;
    } cases[] = {{"0", ZY_STATUS_OK, ""},
                 {"CAM0", ZY_STATUS_OK, ""},
                 {"3", ZY_STATUS_NO_DEVICE, "no camera 3 (1 found)"},
                 {"toolong", ZY_STATUS_BAD_ARGUMENT, "'toolong' names no camera"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.camera);
        uint32_t thrown = ZY_STATUS_OK;
        try {
            // The returned device is a temporary that ends with this statement, so the camera is
            // free again for the status form below.
            zy::Device::fromText(c.camera);
        } catch (const zy::Error &e) {
            thrown = e.status();
        }
        zy::Device d;
        std::string what;
        const uint32_t status = zy::Device::open(c.camera, &d, &what);
        EXPECT_EQ(status, thrown);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(d.isOpen(), status == ZY_STATUS_OK);
        // rfind from position 0 can only match at the start, so the text may go on after the
        // expected words.
        EXPECT_EQ(what.rfind(c.what, 0), 0u) << what;
    }
}

TEST_F(ClientNoThrow, ASecondOpenAndAStreamOfNoBuffersAreStatuses) {
    zy::Device first, second;
    std::string what;
    ASSERT_EQ(zy::Device::open("0", &first, &what), ZY_STATUS_OK);
    // The first device still holds the camera, and the text names the step that failed.
    EXPECT_EQ(zy::Device::open("0", &second, &what), ZY_STATUS_OPEN_FAILED);
    EXPECT_EQ(what, "open");
    EXPECT_FALSE(second.isOpen());

    zy::Geometry g;
    ASSERT_EQ(first.geometry(&g), ZY_STATUS_OK);
    EXPECT_EQ(g.width, first.geometry().width);
    EXPECT_EQ(second.geometry(&g), ZY_STATUS_BAD_ARGUMENT);

    zy::Stream none;
    const char *context = nullptr;
    EXPECT_EQ(zy::Stream::open(first, {0, 0}, &none, &context), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_STREQ(context, "a stream needs at least one buffer");
    EXPECT_EQ(none.start(std::nothrow), ZY_STATUS_BAD_ARGUMENT);
    // Two buffers would do, but the second device was never opened.
    EXPECT_EQ(zy::Stream::open(second, {2, 0}, &none, &context), ZY_STATUS_BAD_ARGUMENT);

    zy::Stream s;
    ASSERT_EQ(zy::Stream::open(first, {2, 0}, &s, &context), ZY_STATUS_OK);
    ASSERT_EQ(s.start(std::nothrow), ZY_STATUS_OK);
    zy::Frame f;
    EXPECT_EQ(s.next(f, 5000), ZY_STATUS_OK);
    EXPECT_TRUE(f.valid());
}

TEST_F(ClientNoThrow, CamerasAnswersTheEnumerationsStatus) {
    std::vector<zy::CameraInfo> found;
    ASSERT_EQ(zy::cameras(&found), ZY_STATUS_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].serial_number, "00001A28");
    ASSERT_EQ(zyemu_reset(), 0);
    // The vector still holds the camera found above, so a failed listing has to empty it.
    EXPECT_EQ(zy::cameras(&found), ZY_STATUS_NO_DEVICE);
    EXPECT_TRUE(found.empty());
}

}  // namespace
