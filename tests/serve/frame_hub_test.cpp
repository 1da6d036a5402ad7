/*
 * Checks how pictures pass from a publisher to viewers through the hub. A viewer hands in the
 * sequence number it saw last and gets the newest later picture, or null on timeout or close.
 * Previews belong to the picture, so viewers share the encoded bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FrameHub.h"

namespace {

using namespace std::chrono_literals;

std::shared_ptr<zyserve::Picture> picture(uint32_t frame, uint16_t level) {
    auto p = std::make_shared<zyserve::Picture>();
    p->frame_number = frame;
    p->width = 16;
    p->height = 4;
    p->samples.assign(64, level);
    return p;
}

TEST(FrameHub, ViewersGetTheNewestFrameAndSkipTheOnesTheyMissed) {
    zyserve::FrameHub hub;
    // Nothing is published yet, so the wait runs out and gives null.
    EXPECT_EQ(hub.waitNewer(0, 1ms), nullptr);
    for (uint32_t f = 1; f <= 5; ++f) hub.publish(picture(f, 100));
    auto p = hub.waitNewer(0, 1ms);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frame_number, 5u);  // a slow viewer skips to the newest
    EXPECT_EQ(p->seq, 5u);
    EXPECT_EQ(hub.waitNewer(p->seq, 1ms), nullptr);  // nothing newer yet
    EXPECT_EQ(hub.published(), 5u);
}

TEST(FrameHub, PublishWakesAWaitingViewerAndCloseWakesEveryone) {
    zyserve::FrameHub hub;
    std::atomic<uint32_t> got{0};
    std::thread viewer([&] {
        auto p = hub.waitNewer(0, 10s);
        got = p ? p->frame_number : 999;
        // 7 becomes 1007 only if the second wait ends with null; a picture there would give 0.
        got.store(hub.waitNewer(p ? p->seq : 0, 10s) == nullptr ? got.load() + 1000 : 0);
    });
    hub.publish(picture(7, 1));
    while (got.load() == 0) std::this_thread::sleep_for(1ms);
    // Closing only after the viewer has its first frame makes sure the second wait is the one that
    // sees the close.
    hub.close();
    viewer.join();
    EXPECT_EQ(got.load(), 1007u);
}

TEST(FrameHub, PreviewIsEncodedOncePerPictureAndShared) {
    zyserve::FrameHub hub;
    hub.publish(picture(1, 2048));
    auto p = hub.latest();
    auto a = p->preview(true);
    auto b = p->preview(true);
    auto c = p->preview(false);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_FALSE(a->empty());
    // All 16 x 4 = 64 samples have the value 2048.
    EXPECT_EQ(p->histogram()[2048], 64u);
}

TEST(FrameHub, ViewerSlotsAreLimited) {
    zyserve::FrameHub hub;
    EXPECT_TRUE(hub.joinViewer(2));
    EXPECT_TRUE(hub.joinViewer(2));
    EXPECT_FALSE(hub.joinViewer(2));
    EXPECT_EQ(hub.viewers(), 2u);
    // Leaving frees a slot, so the next join under the same limit of 2 succeeds.
    hub.leaveViewer();
    EXPECT_TRUE(hub.joinViewer(2));
}

}  // namespace
