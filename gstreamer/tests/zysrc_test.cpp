// zysrc in a harness against the emulated camera: negotiation, buffer fields, cut frames,
// triggered pauses and teardown in the middle of a stream.
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <gst/video/video.h>

#include <string>

#include "zyemu.h"

namespace {

constexpr int kWidth = 1024, kHeight = 32;
int camera_id = -1;

void plug_camera() {
    fail_unless_equals_int(zyemu_reset(), 0);
    zyemu_camera cfg{0x00001A28, 0x43414D30, ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, nullptr};
    fail_unless_equals_int(zyemu_add_camera(&cfg, &camera_id), 0);
}

GstHarness *harness(const char *settings, const char *sink_caps) {
    plug_camera();
    GstHarness *h = gst_harness_new("zysrc");
    g_object_set(h->element, "settings", settings, nullptr);
    // The harness's test clock does not move by itself; timestamps need a running one.
    gst_harness_use_systemclock(h);
    if (sink_caps) gst_harness_set_sink_caps_str(h, sink_caps);
    gst_harness_play(h);
    return h;
}

guint64 device_time(GstBuffer *buf) {
    GstCaps *want = gst_caps_from_string("timestamp/x-zyapi-device");
    GstReferenceTimestampMeta *meta = gst_buffer_get_reference_timestamp_meta(buf, want);
    gst_caps_unref(want);
    fail_unless(meta != nullptr);
    return meta->timestamp;
}

// The test image in one pixel: (x + y) mod 4096 as the negotiated format carries it.
guint expected_pixel(bool gray8, int x, int y) {
    guint v = guint((x + y) % 4096);
    return gray8 ? v >> 4 : v;
}

void check_negotiation(const char *format, bool gray8) {
    std::string caps = std::string("video/x-raw,format=") + format;
    GstHarness *h = harness("width=1024,height=32,test_image=1", caps.c_str());
    guint64 last_offset = 0;
    GstClockTime last_pts = 0;
    guint64 last_device = 0;
    for (int i = 0; i < 4; ++i) {
        GstBuffer *buf = gst_harness_pull(h);
        fail_unless(buf != nullptr);
        GstCaps *cur = gst_pad_get_current_caps(h->sinkpad);
        GstVideoInfo info;
        fail_unless(gst_video_info_from_caps(&info, cur));
        gst_caps_unref(cur);
        fail_unless_equals_string(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), format);
        fail_unless_equals_int(GST_VIDEO_INFO_WIDTH(&info), kWidth);
        fail_unless_equals_int(GST_VIDEO_INFO_HEIGHT(&info), kHeight);
        fail_unless(GST_BUFFER_PTS_IS_VALID(buf));
        fail_if(GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_CORRUPTED));
        guint64 device = device_time(buf);
        if (i > 0) {
            fail_unless(GST_BUFFER_OFFSET(buf) > last_offset);
            fail_unless(GST_BUFFER_PTS(buf) > last_pts);
            fail_unless(device > last_device);
        }
        fail_unless_equals_uint64(GST_BUFFER_OFFSET_END(buf), GST_BUFFER_OFFSET(buf) + 1);
        last_offset = GST_BUFFER_OFFSET(buf);
        last_pts = GST_BUFFER_PTS(buf);
        last_device = device;
        GstMapInfo map;
        fail_unless(gst_buffer_map(buf, &map, GST_MAP_READ));
        const gsize stride = gsize(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const guint8 *p = map.data + y * stride + (gray8 ? x : 2 * x);
                guint v = gray8 ? p[0] : guint(p[0] | (p[1] << 8));
                wrong += v != expected_pixel(gray8, x, y);
            }
        gst_buffer_unmap(buf, &map);
        fail_unless_equals_int(wrong, 0);
        gst_buffer_unref(buf);
    }
    gst_harness_teardown(h);
}

GST_START_TEST(negotiates_gray8) { check_negotiation("GRAY8", true); }
GST_END_TEST

GST_START_TEST(negotiates_gray16) { check_negotiation("GRAY16_LE", false); }
GST_END_TEST

GST_START_TEST(latency_is_a_live_sources) {
    GstHarness *h = harness("width=1024,height=32", nullptr);
    gst_buffer_unref(gst_harness_pull(h));
    gst_buffer_unref(gst_harness_pull(h));
    gst_buffer_unref(gst_harness_pull(h));
    GstQuery *q = gst_query_new_latency();
    fail_unless(gst_pad_peer_query(h->sinkpad, q));
    gboolean live = FALSE;
    GstClockTime min = 0, max = 0;
    gst_query_parse_latency(q, &live, &min, &max);
    gst_query_unref(q);
    fail_unless(live);
    fail_unless(min > 0 && GST_CLOCK_TIME_IS_VALID(min));
    fail_if(GST_CLOCK_TIME_IS_VALID(max));
    gst_harness_teardown(h);
}
GST_END_TEST

GST_START_TEST(a_cut_frame_is_flagged) {
    GstHarness *h = harness("width=1024,height=32", nullptr);
    gst_buffer_unref(gst_harness_pull(h));
    // A frame four times the buffers' size lands cut.
    fail_unless_equals_int(zyemu_set_test_frame(camera_id, kWidth * kHeight * 3 / 2 * 4, 7), 0);
    int delivered = -1;
    for (int tries = 0; tries < 200 && delivered != 0; ++tries) {
        delivered = zyemu_deliver_frames(camera_id, 1);
        if (delivered != 0) g_usleep(5000);
    }
    fail_unless_equals_int(delivered, 0);
    int corrupted = 0;
    for (int i = 0; i < 20 && !corrupted; ++i) {
        GstBuffer *buf = gst_harness_pull(h);
        fail_unless(buf != nullptr);
        corrupted += GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_CORRUPTED) ? 1 : 0;
        gst_buffer_unref(buf);
    }
    fail_unless_equals_int(corrupted, 1);
    gst_harness_teardown(h);
}
GST_END_TEST

GST_START_TEST(a_triggered_camera_waits_through_pauses) {
    GstHarness *h = gst_harness_new("zysrc");
    plug_camera();
    g_object_set(h->element, "settings", "width=1024,height=32,acquisition_exposure_mode=1", "timeout", 20u, nullptr);
    gst_harness_use_systemclock(h);
    gst_harness_play(h);
    // Many wait time-outs pass without a frame and without an error.
    g_usleep(300 * 1000);
    fail_unless_equals_int(gst_harness_buffers_received(h), 0);
    fail_unless_equals_int(zyemu_trigger(camera_id), 0);
    GstBuffer *buf = gst_harness_pull(h);
    fail_unless(buf != nullptr);
    gst_buffer_unref(buf);
    GstBus *bus = gst_element_get_bus(h->element);
    GstMessage *error = bus ? gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR) : nullptr;
    fail_unless(error == nullptr);
    if (bus) gst_object_unref(bus);
    // The source is waiting again; stopping now ends that wait.
    gst_harness_teardown(h);
}
GST_END_TEST

GST_START_TEST(stopping_mid_stream_keeps_held_buffers) {
    for (int pulled = 0; pulled < 4; ++pulled) {
        GstHarness *h = harness("width=1024,height=32,test_image=1", "video/x-raw,format=GRAY8");
        GstBuffer *held = nullptr;
        for (int i = 0; i < pulled; ++i) {
            if (held) gst_buffer_unref(held);
            held = gst_harness_pull(h);
        }
        fail_unless_equals_int(gst_element_set_state(h->element, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
        gst_harness_teardown(h);
        if (held) {
            // Still the frame it was once the element and its camera are gone.
            GstMapInfo map;
            fail_unless(gst_buffer_map(held, &map, GST_MAP_READ));
            fail_unless_equals_int(map.data[kWidth + 5], expected_pixel(true, 5, 1));
            gst_buffer_unmap(held, &map);
            gst_buffer_unref(held);
        }
    }
}
GST_END_TEST

Suite *zysrc_suite() {
    Suite *s = suite_create("zysrc");
    TCase *tc = tcase_create("stream");
    tcase_set_timeout(tc, 120);
    tcase_add_test(tc, negotiates_gray8);
    tcase_add_test(tc, negotiates_gray16);
    tcase_add_test(tc, latency_is_a_live_sources);
    tcase_add_test(tc, a_cut_frame_is_flagged);
    tcase_add_test(tc, a_triggered_camera_waits_through_pauses);
    tcase_add_test(tc, stopping_mid_stream_keeps_held_buffers);
    suite_add_tcase(s, tc);
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    gst_check_init(&argc, &argv);
    Suite *s = zysrc_suite();
    SRunner *sr = srunner_create(s);
    // One process: the emulated machine and the leak checker see every test.
    srunner_set_fork_status(sr, CK_NOFORK);
    srunner_run_all(sr, CK_NORMAL);
    int failed = srunner_ntests_failed(sr);
    srunner_free(sr);
    zyemu_reset();
    return failed == 0 ? 0 : 1;
}
