// zysrc in a harness against the emulated camera: negotiation, frame rate, buffer fields, cut
// frames, triggered pauses, seeks, EOS and teardown in the middle of a stream.
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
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

GstBusSyncReply keep_errors(GstBus *, GstMessage *m, gpointer) {
    if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR || GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) return GST_BUS_PASS;
    gst_message_unref(m);  // a message dropped is the handler's to free
    return GST_BUS_DROP;
}

GstHarness *harness(const char *settings, const char *sink_caps, guint timeout_ms = 1000) {
    plug_camera();
    GstHarness *h = gst_harness_new("zysrc");
    g_object_set(h->element, "settings", settings, "timeout", timeout_ms, nullptr);
    // A harness element has no bus of its own: its errors need one to be seen. The other messages
    // are dropped: queued, each would hold the element alive past the teardown.
    GstBus *bus = gst_bus_new();
    gst_bus_set_sync_handler(bus, keep_errors, nullptr, nullptr);
    gst_element_set_bus(h->element, bus);
    gst_object_unref(bus);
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

// The frame rate of the caps the harness's sink pad holds now.
double caps_rate(GstHarness *h, int *num = nullptr, int *den = nullptr) {
    GstCaps *caps = gst_pad_get_current_caps(h->sinkpad);
    fail_unless(caps != nullptr);
    int n = -1, d = -1;
    fail_unless(gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &n, &d));
    gst_caps_unref(caps);
    if (num) *num = n;
    if (den) *den = d;
    return d > 0 ? double(n) / d : -1;
}

// The caps announce a variable rate: exactly 0/1.
void check_variable_rate(GstHarness *h) {
    int num = -1, den = -1;
    caps_rate(h, &num, &den);
    fail_unless(num == 0 && den == 1, "framerate %d/%d", num, den);
}

// What the emulated sensor runs at now.
double nominal_rate(uint64_t *period_us = nullptr) {
    zyemu_frame_info info{};
    fail_unless_equals_int(zyemu_get_frame_info(camera_id, &info), 0);
    fail_unless(info.frame_period_us > 0);
    if (period_us) *period_us = info.frame_period_us;
    return 1e6 / double(info.frame_period_us);
}

void check_near(double got, double want, double tolerance) {
    fail_unless(std::fabs(got - want) <= want * tolerance, "%f is not within %.1f %% of %f", got, tolerance * 100,
                want);
}

// The source's answer to a latency query: its minimum, and if asked whether it is live and its maximum.
GstClockTime latency_min(GstHarness *h, gboolean *live = nullptr, GstClockTime *max = nullptr) {
    GstQuery *q = gst_query_new_latency();
    fail_unless(gst_pad_peer_query(h->sinkpad, q));
    GstClockTime min = 0;
    gst_query_parse_latency(q, live, &min, max);
    gst_query_unref(q);
    return min;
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
    gboolean live = FALSE;
    GstClockTime max = 0;
    const GstClockTime min = latency_min(h, &live, &max);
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
    // A frame delivered out of turn is no new frame rate: the caps stay the first ones.
    for (int i = 0; i < 5; ++i) gst_buffer_unref(gst_harness_pull(h));
    check_near(caps_rate(h), nominal_rate(), 0.005);
    int caps_events = 0;
    for (GstEvent *e; (e = gst_harness_try_pull_event(h)) != nullptr; gst_event_unref(e))
        caps_events += GST_EVENT_TYPE(e) == GST_EVENT_CAPS ? 1 : 0;
    fail_unless_equals_int(caps_events, 1);
    gst_harness_teardown(h);
}
GST_END_TEST

GST_START_TEST(a_triggered_camera_waits_through_pauses) {
    GstHarness *h = harness("width=1024,height=32,acquisition_exposure_mode=1", nullptr, 20);
    // Many wait time-outs pass without a frame and without an error.
    g_usleep(300 * 1000);
    fail_unless_equals_int(gst_harness_buffers_received(h), 0);
    fail_unless_equals_int(zyemu_trigger(camera_id), 0);
    GstBuffer *buf = gst_harness_pull(h);
    fail_unless(buf != nullptr);
    gst_buffer_unref(buf);
    // Triggers have no rate; two more, a pause apart, do not make one.
    check_variable_rate(h);
    for (int i = 0; i < 2; ++i) {
        g_usleep(50 * 1000);
        fail_unless_equals_int(zyemu_trigger(camera_id), 0);
        gst_buffer_unref(gst_harness_pull(h));
        check_variable_rate(h);
    }
    GstBus *bus = gst_element_get_bus(h->element);
    fail_unless(bus != nullptr);
    GstMessage *error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (error) {
        GError *err = nullptr;
        gst_message_parse_error(error, &err, nullptr);
        fail("an error during the pauses: %s", err->message);
    }
    gst_object_unref(bus);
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

GST_START_TEST(framerate_is_the_cameras) {
    GstHarness *h = harness("width=1024,height=32", nullptr);
    gst_buffer_unref(gst_harness_pull(h));
    uint64_t period_us = 0;
    const double nominal = nominal_rate(&period_us);
    check_near(caps_rate(h), nominal, 0.005);
    check_near(double(latency_min(h)), double(period_us * GST_USECOND), 0.005);
    gst_harness_teardown(h);
}
GST_END_TEST

// The caps' rate once it is no longer `before`, pulling at most 100 buffers.
double rate_after_change(GstHarness *h, double before) {
    double now = before;
    for (int i = 0; i < 100 && now == before; ++i) {
        gst_buffer_unref(gst_harness_pull(h));
        now = caps_rate(h);
    }
    return now;
}

GST_START_TEST(a_new_frame_period_renegotiates) {
    GstHarness *h = harness("width=1024,height=32", nullptr);
    gst_buffer_unref(gst_harness_pull(h));
    const double before = caps_rate(h);
    check_near(before, nominal_rate(), 0.005);
    // Three times the exposure, set behind the element's back (counts in sensor registers 32, 33).
    guint32 low = 0, high = 0;
    fail_unless_equals_int(zyemu_sensor_read(camera_id, 32, &low), 0);
    fail_unless_equals_int(zyemu_sensor_read(camera_id, 33, &high), 0);
    const guint32 counts = std::min<guint32>(((high << 8) | low) * 3, 0xFFFF);
    fail_unless_equals_int(zyemu_sensor_write(camera_id, 33, counts >> 8), 0);
    fail_unless_equals_int(zyemu_sensor_write(camera_id, 32, counts & 0xFF), 0);
    uint64_t period_us = 0;
    const double after = nominal_rate(&period_us);
    fail_unless(after < before * 0.5, "%f -> %f frames/s", before, after);
    check_near(rate_after_change(h, before), after, 0.005);
    check_near(double(latency_min(h)), double(period_us * GST_USECOND), 0.005);
    gst_harness_teardown(h);
}
GST_END_TEST

// A new stream measures afresh: a triggered one after a free-running one with a longer exposure
// shows its own exposure as latency, not the old stream's frame period.
GST_START_TEST(a_new_stream_forgets_the_last_ones_period) {
    GstHarness *h = harness("width=1024,height=32,exposure=20000", nullptr);
    for (int i = 0; i < 3; ++i) gst_buffer_unref(gst_harness_pull(h));
    uint64_t period_us = 0;
    nominal_rate(&period_us);
    check_near(double(latency_min(h)), double(period_us * GST_USECOND), 0.005);
    fail_unless_equals_int(gst_element_set_state(h->element, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    for (GstBuffer *b; (b = gst_harness_try_pull(h)) != nullptr;) gst_buffer_unref(b);
    g_object_set(h->element, "settings", "width=1024,height=32,exposure=1000,acquisition_exposure_mode=1", nullptr);
    fail_unless(gst_element_set_state(h->element, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    fail_unless_equals_int(zyemu_trigger(camera_id), 0);
    gst_buffer_unref(gst_harness_pull(h));
    check_near(double(latency_min(h)), double(1000 * GST_USECOND), 0.05);
    gst_harness_teardown(h);
}
GST_END_TEST

GstEvent *flushing_seek() {
    return gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, -1);
}

// A pipeline's seek reaches the source from downstream: a live camera refuses it, the stream goes on.
GST_START_TEST(a_seek_from_downstream_is_refused) {
    GstHarness *h = harness("width=1024,height=32", nullptr);
    guint64 last = 0;
    for (int i = 0; i < 6; ++i) {
        if (i == 3) fail_if(gst_harness_push_upstream_event(h, flushing_seek()));
        GstBuffer *buf = gst_harness_pull(h);
        fail_unless(buf != nullptr);
        if (i > 0) fail_unless(GST_BUFFER_OFFSET(buf) > last);
        last = GST_BUFFER_OFFSET(buf);
        gst_buffer_unref(buf);
    }
    for (GstEvent *e; (e = gst_harness_try_pull_event(h)) != nullptr; gst_event_unref(e))
        fail_if(GST_EVENT_TYPE(e) == GST_EVENT_FLUSH_START || GST_EVENT_TYPE(e) == GST_EVENT_FLUSH_STOP);
    gst_harness_teardown(h);
}
GST_END_TEST

struct Blocked {
    std::atomic<guint64> device{0};  // device time of the buffer held back
};

GstPadProbeReturn hold_back(GstPad *, GstPadProbeInfo *info, gpointer user) {
    Blocked *b = static_cast<Blocked *>(user);
    if (b->device == 0) b->device = device_time(GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
}

// Blocks the streaming thread at the pad with the next buffer; returns once it is held there.
gulong hold_streaming(GstPad *pad, Blocked *blocked) {
    const gulong probe = gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
                                           hold_back, blocked, nullptr);
    for (int i = 0; i < 400 && blocked->device == 0; ++i) g_usleep(5000);
    fail_if(blocked->device == 0);
    return probe;
}

// A flushing seek sent to the element itself: the base class flushes and restarts streaming. The
// frames that waited in the camera's queue meanwhile are given back, not delivered after the flush.
GST_START_TEST(a_flushing_seek_to_the_source_restarts_it) {
    GstHarness *h = harness("width=1024,height=32", nullptr);
    GstBuffer *buf = gst_harness_pull(h);
    guint64 last = GST_BUFFER_OFFSET(buf);
    gst_buffer_unref(buf);
    GstPad *pad = gst_element_get_static_pad(h->element, "src");
    Blocked blocked;
    const gulong probe = hold_streaming(pad, &blocked);
    // The camera's queue fills with frames while the streaming thread is held.
    g_usleep(300 * 1000);
    guint64 seek_us = 0;
    fail_unless_equals_int(zyemu_board_get_timestamp(camera_id, &seek_us), 0);
    fail_unless(gst_element_send_event(h->element, flushing_seek()));
    gst_pad_remove_probe(pad, probe);
    gst_object_unref(pad);
    const guint64 middle = (blocked.device + seek_us * GST_USECOND) / 2;
    int fresh = 0;
    for (int i = 0; i < 500 && fresh < 5; ++i) {
        buf = gst_harness_pull(h);
        fail_unless(buf != nullptr);
        const guint64 device = device_time(buf);
        // Made while the stream was held: stale once the flush has come.
        fail_if(device > blocked.device && device < middle, "a frame from before the flush came after it");
        fail_unless(GST_BUFFER_OFFSET(buf) > last);
        last = GST_BUFFER_OFFSET(buf);
        fresh += device >= middle ? 1 : 0;
        gst_buffer_unref(buf);
    }
    fail_unless_equals_int(fresh, 5);
    gst_harness_teardown(h);
}
GST_END_TEST

// EOS sent to the element ends a flowing stream and one waiting for a trigger.
GST_START_TEST(eos_mid_stream_ends_it) {
    const struct {
        const char *settings;
        bool frames;
    } cases[] = {{"width=1024,height=32", true}, {"width=1024,height=32,acquisition_exposure_mode=1", false}};
    for (const auto &c : cases) {
        GstHarness *h = harness(c.settings, nullptr, 20);
        if (c.frames)
            for (int i = 0; i < 3; ++i) gst_buffer_unref(gst_harness_pull(h));
        else
            g_usleep(100 * 1000);
        fail_unless(gst_element_send_event(h->element, gst_event_new_eos()));
        bool eos = false;
        for (GstEvent *e; !eos && (e = gst_harness_pull_event(h)) != nullptr; gst_event_unref(e))
            eos = GST_EVENT_TYPE(e) == GST_EVENT_EOS;
        fail_unless(eos);
        gst_harness_teardown(h);
    }
}
GST_END_TEST

// The text of the next message of `type` on the element's bus, waited for at most 10 s; "" none.
std::string next_message(GstHarness *h, GstMessageType type) {
    GstBus *bus = gst_element_get_bus(h->element);
    fail_unless(bus != nullptr);
    GstMessage *m = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, type);
    gst_object_unref(bus);
    if (!m) return "";
    GError *err = nullptr;
    if (type == GST_MESSAGE_ERROR)
        gst_message_parse_error(m, &err, nullptr);
    else
        gst_message_parse_warning(m, &err, nullptr);
    std::string text = err->message;
    g_error_free(err);
    gst_message_unref(m);
    return text;
}

// PTS keep the camera's spacing: each interval is the device's, or shorter where the mapping was
// moved back because a frame came earlier than the first one's delivery promised.
GST_START_TEST(timestamps_are_the_cameras) {
    GstHarness *h = harness("width=1024,height=32", nullptr);
    gboolean do_timestamp = TRUE;
    g_object_get(h->element, "do-timestamp", &do_timestamp, nullptr);
    fail_if(do_timestamp);
    GstClockTime first_pts = GST_CLOCK_TIME_NONE, last_pts = 0;
    guint64 last_device = 0;
    int exact = 0;
    constexpr int kBuffers = 12;
    for (int i = 0; i < kBuffers; ++i) {
        GstBuffer *buf = gst_harness_pull(h);
        fail_unless(buf != nullptr);
        fail_unless(GST_BUFFER_PTS_IS_VALID(buf));
        uint64_t period_us = 0;
        nominal_rate(&period_us);
        // The caps' period, as the device timestamps measured it.
        fail_unless(GST_BUFFER_DURATION_IS_VALID(buf));
        check_near(double(GST_BUFFER_DURATION(buf)), double(period_us * GST_USECOND), 0.005);
        const guint64 device = device_time(buf);
        if (i == 0) {
            first_pts = GST_BUFFER_PTS(buf);
        } else {
            const GstClockTime pts_step = GST_BUFFER_PTS(buf) - last_pts, device_step = device - last_device;
            fail_unless(GST_BUFFER_PTS(buf) >= last_pts && pts_step <= device_step,
                        "PTS step %" GST_TIME_FORMAT " against the camera's %" GST_TIME_FORMAT, GST_TIME_ARGS(pts_step),
                        GST_TIME_ARGS(device_step));
            exact += pts_step == device_step ? 1 : 0;
        }
        last_pts = GST_BUFFER_PTS(buf);
        last_device = device;
        gst_buffer_unref(buf);
        // A consumer slower than the camera: arrival times spread, the camera's do not.
        if (i % 3 == 1) g_usleep(20 * 1000);
    }
    fail_unless(exact >= kBuffers - 3, "%d of %d intervals are the camera's", exact, kBuffers - 1);
    // Mapped onto the running time: not after the last frame arrived.
    GstClock *clock = gst_element_get_clock(h->element);
    fail_unless(clock != nullptr);
    const GstClockTime running = gst_clock_get_time(clock) - gst_element_get_base_time(h->element);
    gst_object_unref(clock);
    fail_unless(first_pts <= running && last_pts <= running);
    gst_harness_teardown(h);
}
GST_END_TEST

// Frames lost while the streaming thread was held: the buffer after the gap is a discontinuity.
GST_START_TEST(a_gap_after_lost_frames_is_a_discontinuity) {
    GstHarness *h = harness("width=1024,height=32", nullptr);
    gst_buffer_unref(gst_harness_pull(h));
    GstPad *pad = gst_element_get_static_pad(h->element, "src");
    Blocked blocked;
    const gulong probe = hold_streaming(pad, &blocked);
    // More frames than the camera's buffers come while the thread is held.
    uint64_t period_us = 0;
    nominal_rate(&period_us);
    g_usleep(gulong(std::max<uint64_t>(period_us * 40, 300 * 1000)));
    gst_pad_remove_probe(pad, probe);
    gst_object_unref(pad);
    int gaps = 0;
    guint64 last = GST_CLOCK_TIME_NONE;
    for (int i = 0; i < 40; ++i) {
        GstBuffer *buf = gst_harness_pull(h);
        fail_unless(buf != nullptr);
        const guint64 offset = GST_BUFFER_OFFSET(buf);
        if (last != GST_CLOCK_TIME_NONE) {
            const bool gap = offset != last + 1;
            gaps += gap ? 1 : 0;
            fail_unless_equals_int(GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_DISCONT) ? 1 : 0, gap ? 1 : 0);
        }
        last = offset;
        gst_buffer_unref(buf);
    }
    fail_unless(gaps >= 1);
    gst_harness_teardown(h);
}
GST_END_TEST

GST_START_TEST(an_unplugged_camera_ends_the_stream_with_an_error) {
    GstHarness *h = harness("width=1024,height=32", nullptr);
    gst_buffer_unref(gst_harness_pull(h));
    fail_unless_equals_int(zyemu_remove_camera(camera_id), 0);
    const std::string error = next_message(h, GST_MESSAGE_ERROR);
    fail_unless(error.find("ZY_STATUS_DRIVER_REQUEST_FAILED") != std::string::npos, "error: '%s'", error.c_str());
    gst_harness_teardown(h);
}
GST_END_TEST

guint8 gray8_at(GstBuffer *buf, int x, int y) {
    GstMapInfo map;
    fail_unless(gst_buffer_map(buf, &map, GST_MAP_READ));
    const guint8 v = map.data[y * kWidth + x];
    gst_buffer_unmap(buf, &map);
    return v;
}

// Properties made from the catalogue change the running camera; a value it refuses is a warning and
// the property keeps its value.
GST_START_TEST(live_properties_reach_the_running_camera) {
    GstHarness *h = harness("width=1024,height=32", "video/x-raw,format=GRAY8");
    gst_buffer_unref(gst_harness_pull(h));
    g_object_set(h->element, "test-image", 1, nullptr);
    bool ramp = false;
    for (int i = 0; i < 50 && !ramp; ++i) {
        GstBuffer *buf = gst_harness_pull(h);
        ramp = gray8_at(buf, 700, 3) == expected_pixel(true, 700, 3) &&
               gray8_at(buf, 5, 30) == expected_pixel(true, 5, 30);
        gst_buffer_unref(buf);
    }
    fail_unless(ramp);
    gint test_image = 0;
    g_object_get(h->element, "test-image", &test_image, nullptr);
    fail_unless_equals_int(test_image, 1);

    const double before = caps_rate(h);
    gint exposure = 0;
    g_object_get(h->element, "exposure", &exposure, nullptr);
    fail_unless(exposure > 0);
    g_object_set(h->element, "exposure", exposure * 3, nullptr);
    // The camera keeps the exposure its line time allows.
    gint now_exposure = 0;
    g_object_get(h->element, "exposure", &now_exposure, nullptr);
    check_near(now_exposure, exposure * 3, 0.01);
    const gint kept = now_exposure;
    const double after = nominal_rate();
    fail_unless(after < before * 0.7, "%f -> %f frames/s", before, after);
    check_near(rate_after_change(h, before), after, 0.005);

    g_object_set(h->element, "exposure", 0, nullptr);
    std::string warning = next_message(h, GST_MESSAGE_WARNING);
    fail_unless(warning.find("exposure=0") != std::string::npos && warning.find("ZY_STATUS_") != std::string::npos,
                "warning: '%s'", warning.c_str());
    g_object_get(h->element, "exposure", &now_exposure, nullptr);
    fail_unless_equals_int(now_exposure, kept);

    // The settings text is applied live too, with the same refusals as at the start.
    g_object_set(h->element, "settings", "nvmem_file_selector=0,nvmem_file_read_name=zysrc_never_written", nullptr);
    warning = next_message(h, GST_MESSAGE_WARNING);
    fail_unless(warning.find("host file") != std::string::npos, "warning: '%s'", warning.c_str());
    fail_if(g_file_test("zysrc_never_written", G_FILE_TEST_EXISTS));
    gst_harness_teardown(h);
}
GST_END_TEST

Suite *zysrc_suite() {
    Suite *s = suite_create("zysrc");
    TCase *tc = tcase_create("stream");
    tcase_set_timeout(tc, 120);
    tcase_add_test(tc, negotiates_gray8);
    tcase_add_test(tc, negotiates_gray16);
    tcase_add_test(tc, latency_is_a_live_sources);
    tcase_add_test(tc, framerate_is_the_cameras);
    tcase_add_test(tc, a_new_frame_period_renegotiates);
    tcase_add_test(tc, a_new_stream_forgets_the_last_ones_period);
    tcase_add_test(tc, a_seek_from_downstream_is_refused);
    tcase_add_test(tc, a_flushing_seek_to_the_source_restarts_it);
    tcase_add_test(tc, eos_mid_stream_ends_it);
    tcase_add_test(tc, a_cut_frame_is_flagged);
    tcase_add_test(tc, a_triggered_camera_waits_through_pauses);
    tcase_add_test(tc, stopping_mid_stream_keeps_held_buffers);
    tcase_add_test(tc, timestamps_are_the_cameras);
    tcase_add_test(tc, a_gap_after_lost_frames_is_a_discontinuity);
    tcase_add_test(tc, an_unplugged_camera_ends_the_stream_with_an_error);
    tcase_add_test(tc, live_properties_reach_the_running_camera);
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
