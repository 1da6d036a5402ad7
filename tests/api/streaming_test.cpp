// The streaming loop of an application: events, buffers, acquisition, metadata.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "OpenCamera.h"

namespace {

struct EventData {
    void *buffer;
    void *priv;
};

class Streaming : public OpenCamera {
protected:
    void SetUp() override {
        OpenCamera::SetUp();
        ASSERT_EQ(zySetParamInt(h_, "width", 1024), ZY_STATUS_OK);
        ASSERT_EQ(zySetParamInt(h_, "height", 64), ZY_STATUS_OK);
        ASSERT_EQ(zyRegisterEvent(h_, 1, &complete_), ZY_STATUS_OK);
        ASSERT_EQ(zyRegisterEvent(h_, 2, &cut_), ZY_STATUS_OK);
        for (uintptr_t i = 0; i < kBuffers; ++i) {
            memory_[i] = static_cast<uint8_t *>(std::aligned_alloc(4096, kSize));
            ASSERT_NE(memory_[i], nullptr);
            ASSERT_EQ(zyAnnounceBuffer(h_, memory_[i], kSize, reinterpret_cast<void *>(i), &handles_[i]),
                      ZY_STATUS_OK);
            ASSERT_EQ(zyQueueBuffer(h_, handles_[i]), ZY_STATUS_OK);
        }
    }
    void TearDown() override {
        EXPECT_EQ(zyStopAcquisition(h_), ZY_STATUS_OK);
        EXPECT_EQ(zyFlushQueue(h_, 0), ZY_STATUS_OK);
        for (size_t i = 0; i < kBuffers; ++i) {
            void *mem = nullptr, *priv = nullptr;
            EXPECT_EQ(zyRevokeBuffer(h_, handles_[i], &mem, &priv), ZY_STATUS_OK);
            EXPECT_EQ(mem, memory_[i]);
            std::free(memory_[i]);
        }
        EXPECT_EQ(zyUnRegisterEvent(h_, 1), ZY_STATUS_OK);
        EXPECT_EQ(zyUnRegisterEvent(h_, 2), ZY_STATUS_OK);
        OpenCamera::TearDown();
    }
    EventData next(uint32_t timeout_ms = 5000) {
        EventData e{};
        uint32_t size = sizeof e;
        EXPECT_EQ(zyEventGetData(h_, complete_, &e, &size, timeout_ms), ZY_STATUS_OK);
        EXPECT_EQ(size, sizeof e);
        return e;
    }

    static constexpr size_t kBuffers = 3;
    static constexpr int32_t kSize = 128 + 1024 * 64 * 2 + 4096;
    void *complete_ = nullptr, *cut_ = nullptr;
    uint8_t *memory_[kBuffers] = {};
    void *handles_[kBuffers] = {};
};

TEST_F(Streaming, FramesArriveInQueueOrderWithTheirWindow) {
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    for (uint32_t n = 0; n < 6; ++n) {
        EventData e = next();
        size_t index = reinterpret_cast<uintptr_t>(e.priv);
        ASSERT_LT(index, kBuffers);
        EXPECT_EQ(index, n % kBuffers);
        EXPECT_EQ(e.buffer, handles_[index]);
        uint32_t width = 0, height = 0;
        ASSERT_EQ(zyGetImageMetaData(memory_[index], 8, &width), ZY_STATUS_OK);
        ASSERT_EQ(zyGetImageMetaData(memory_[index], 9, &height), ZY_STATUS_OK);
        EXPECT_EQ(width, 1024u);
        EXPECT_EQ(height, 64u);
        ASSERT_EQ(zyQueueBuffer(h_, e.buffer), ZY_STATUS_OK);
    }
}

TEST_F(Streaming, EventInformationAndKill) {
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    next();
    ASSERT_EQ(zyStopAcquisition(h_), ZY_STATUS_OK);
    EXPECT_EQ(zyEventKill(h_, complete_), ZY_STATUS_OK);
    EventData e{};
    uint32_t size = sizeof e;
    uint32_t status = zyEventGetData(h_, complete_, &e, &size, 2000);
    // Either a frame finished before the stop, or the kill ends the wait.
    EXPECT_TRUE(status == ZY_STATUS_OK || status == ZY_STATUS_WAIT_ABORTED) << status;
    EXPECT_EQ(zyEventFlush(h_, complete_), ZY_STATUS_OK);
    uint32_t type = 7;
    char out[4];
    uint32_t out_size = 4;
    EXPECT_EQ(zyEventGetDataInfo(h_, complete_, nullptr, 0, 0, &type, out, &out_size), ZY_STATUS_OK);
    EXPECT_EQ(type, 7u);
}

}  // namespace
