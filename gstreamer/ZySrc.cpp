// zysrc: frames of one camera as video/x-raw GRAY16_LE or GRAY8.
//
// Every frame is unpacked into a buffer of the element's own pool and the camera's buffer is
// re-queued at once: the packed 12-bit payload has to be converted anyway, so wrapping it would
// save no copy, and downstream may hold pool buffers as long as it likes.
//
// The caps' frame rate is the camera's as its device timestamps show it: the first frame of a
// stream (or of a new window) waits, at most `timeout`, for the next one. A triggered stream, or one
// whose second frame does not come in that time, has a variable rate (0/1).
#include "ZySrc.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Caps.h"
#include "Console.h"
#include "Debug.h"
#include "FrameClock.h"
#include "FrameRate.h"
#include "LiveParams.h"
#include "Settings.h"
#include "VideoFill.h"
#include "zyclient/Device.h"
#include "zyclient/Error.h"
#include "zyclient/Stream.h"

#define GST_CAT_DEFAULT zy_src_debug

namespace {

constexpr guint kDefaultBuffers = 8;
constexpr guint kDefaultTimeoutMs = 1000;
// zy_wait's answer when its bound ran out.
constexpr GstFlowReturn kTimedOut = GST_FLOW_CUSTOM_SUCCESS;
// The caps' frame rate, num << 32 | den; kRateUnknown until the first frames were timed.
constexpr uint64_t kRateUnknown = 0;
// A wait without a frame asks the camera whether it is still there this often: an unplugged camera
// answers no request, and its stream would otherwise wait on for ever.
constexpr uint32_t kProbeMs = 250;

struct ZyState {
    // The device and the live values between the state changes that open and close it, the live
    // properties and the streaming thread's probe. Recursive: a bus handler of a message posted while
    // it is held may read a property in the same thread.
    std::recursive_mutex device_lock;
    zy::Device device;
    zy::Stream stream;
    std::atomic<bool> flushing{false};
    std::atomic<unsigned> unlocks{0};
    unsigned seen_unlocks = 0;
    zy::Frame pending;  // taken from the camera while timing the one before it
    // Read by caps and latency queries from other threads.
    std::atomic<uint32_t> width{0}, height{0};  // the window the caps describe
    GstVideoInfo info;
    GstBufferPool *pool = nullptr;
    std::atomic<GstClockTime> period{GST_CLOCK_TIME_NONE};
    bool period_measured = false;
    std::atomic<uint64_t> rate{kRateUnknown};
    zysrc::FrameRate timing;
    uint32_t last_lost = 0, last_underrun = 0;
    uint32_t last_number = 0;
    bool numbered = false;  // last_number holds a frame of this stream
    std::vector<uint16_t> scratch;
    zysrc::FrameClock clock;
    GstClockTime arrival = GST_CLOCK_TIME_NONE, pending_arrival = GST_CLOCK_TIME_NONE;
    std::vector<std::string> live_values;  // per live parameter: the text last set, "" none
};

}  // namespace

struct _GstZySrc {
    GstPushSrc parent;
    gchar *camera;
    gchar *settings;
    guint buffers;
    guint timeout;
    gboolean is_live;
    gboolean shift;
    ZyState *st;
};

enum { PROP_0, PROP_CAMERA, PROP_SETTINGS, PROP_BUFFERS, PROP_TIMEOUT, PROP_IS_LIVE, PROP_SHIFT, PROP_LIVE_FIRST };

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(ZY_SRC_CAPS));

G_DEFINE_TYPE(GstZySrc, gst_zy_src, GST_TYPE_PUSH_SRC)
GST_ELEMENT_REGISTER_DEFINE(zysrc, "zysrc", GST_RANK_NONE, GST_TYPE_ZY_SRC)

static void zy_release_pool(ZyState *st) {
    if (!st->pool) return;
    gst_buffer_pool_set_active(st->pool, FALSE);
    gst_object_unref(st->pool);
    st->pool = nullptr;
}

// Posts a failed setting as an error (opening) or a warning (a live change); false when one failed.
static bool zy_report_setting(GstZySrc *self, const zysrc::SettingResult &r, bool live) {
    gchar *text = nullptr;
    switch (r.fault) {
    case zysrc::SettingFault::None: return true;
    case zysrc::SettingFault::Syntax: text = g_strdup_printf("setting \"%s\" is not name=value", r.item.c_str()); break;
    case zysrc::SettingFault::HostFile:
        text = g_strdup_printf("setting %s refused: it copies between the camera's flash and a host file",
                               r.setting.name.c_str());
        break;
    case zysrc::SettingFault::Status:
        text = g_strdup_printf("setting %s=%s failed: status %u (%s)", r.setting.name.c_str(), r.setting.value.c_str(),
                               r.status, zy::statusName(r.status));
        break;
    }
    // The message names the whole setting and GStreamer's debug part carries the sentence.
    const char *sentence = r.fault == zysrc::SettingFault::Status ? zy::statusSentence(r.status) : "";
    if (live)
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("%s", text), ("%s", sentence));
    else
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", text), ("%s", sentence));
    g_free(text);
    return false;
}

// A failed library call while opening, as "camera 0: open: status 21 (ZY_STATUS_OPEN_FAILED): ...".
static void zy_open_error(GstZySrc *self, const char *camera, const std::string &what, uint32_t status) {
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ,
                      ("camera %s: %s: status %u (%s): %s", camera, what.c_str(), status, zy::statusName(status),
                       zy::statusSentence(status)),
                      (nullptr));
}

// The live properties set before the camera opened, after the settings.
static bool zy_apply_live_values(GstZySrc *self) {
    ZyState *st = self->st;
    for (size_t i = 0; i < st->live_values.size(); ++i) {
        if (st->live_values[i].empty()) continue;
        zysrc::SettingResult r;
        r.setting = {zysrc::liveParam(guint(PROP_LIVE_FIRST + i), nullptr)->name, st->live_values[i]};
        r.item = r.setting.name + "=" + r.setting.value;
        if ((r.status = zy::applySetting(st->device, r.setting)) != 0) {
            r.fault = zysrc::SettingFault::Status;
            return zy_report_setting(self, r, false);
        }
    }
    return true;
}

// Writes width and height in the order the camera accepts (its rules may refuse the window in
// between); the first refusal's status.
static uint32_t zy_set_window(zy::Device &device, uint32_t width, uint32_t height, std::string *which) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    uint32_t status = device.writeText("width", w);
    if (status == 0) {
        *which = "height=" + h;
        return device.writeText("height", h);
    }
    *which = "width=" + w;
    if (device.writeText("height", h) != 0) return status;
    return device.writeText("width", w);
}

// Downstream's window, when its caps ask for one, within what the camera takes: the caps are the
// camera's window afterwards.
static bool zy_window_from_peer(GstZySrc *self, const zy::Geometry &g) {
    GstCaps *templ = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(self));
    GstCaps *peer = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(self), templ);
    gst_caps_unref(templ);
    if (!peer) return true;
    bool good = true;
    if (!gst_caps_is_empty(peer) && !gst_caps_is_any(peer)) {
        GstStructure *s = gst_structure_copy(gst_caps_get_structure(peer, 0));
        int width = int(g.width), height = int(g.height);
        // A fixed field stays as it is (fixate answers false for it); a range or list comes nearest the window.
        gst_structure_fixate_field_nearest_int(s, "width", width);
        gst_structure_fixate_field_nearest_int(s, "height", height);
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
        gst_structure_free(s);
        if (width > 0 && height > 0 && (uint32_t(width) != g.width || uint32_t(height) != g.height)) {
            std::string which;
            const uint32_t status = zy_set_window(self->st->device, uint32_t(width), uint32_t(height), &which);
            if (status != 0) {
                GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                                  ("downstream asks for %dx%d: %s refused: status %u (%s)", width, height,
                                   which.c_str(), status, zy::statusName(status)),
                                  ("%s", zy::statusSentence(status)));
                good = false;
            } else {
                GST_INFO_OBJECT(self, "window %dx%d from downstream", width, height);
            }
        }
    }
    gst_caps_unref(peer);
    return good;
}

static gboolean gst_zy_src_start(GstBaseSrc *base) {
    GstZySrc *self = GST_ZY_SRC(base);
    ZyState *st = self->st;
    const std::string camera = self->camera ? self->camera : "0";
    zysrc::ConsoleCapture console(GST_OBJECT(self));
    std::lock_guard<std::recursive_mutex> lock(st->device_lock);
    std::string what;
    uint32_t status = zy::Device::open(camera, &st->device, &what);
    if (status != 0) {
        zy_open_error(self, camera.c_str(), what, status);
        return FALSE;
    }
    zy::Geometry g;
    bool good =
        zy_report_setting(self, zysrc::applySettings(st->device, self->settings ? self->settings : ""), false) &&
        zy_apply_live_values(self);
    if (good && (status = st->device.geometry(&g)) == 0) good = zy_window_from_peer(self, g);
    if (good && status == 0) status = st->device.geometry(&g);
    if (good && status != 0) {
        zy_open_error(self, camera.c_str(), "window", status);
        good = false;
    }
    const char *context = "";
    if (good) {
        st->width = g.width;
        st->height = g.height;
        // Until two frames show it, the exposure is what a frame takes at least.
        std::string exposure;
        const double exposure_us =
            st->device.readText("exposure", &exposure) == 0 ? g_ascii_strtod(exposure.c_str(), nullptr) : 0;
        st->period = exposure_us > 0 ? GstClockTime(exposure_us * 1000.0) : GST_MSECOND;
        st->period_measured = false;
        st->rate = kRateUnknown;
        st->timing.restart();
        st->clock.restart();
        st->last_lost = st->last_underrun = 0;
        st->numbered = false;
        st->seen_unlocks = st->unlocks;
        status = zy::Stream::open(st->device, {self->buffers, 0}, &st->stream, &context);
        if (status == 0 && (status = st->stream.start(std::nothrow)) != 0) context = "start";
        if (status != 0) {
            zy_open_error(self, camera.c_str(), context, status);
            good = false;
        }
    }
    if (!good) {
        st->stream.close();
        st->device.close();
        st->width = st->height = 0;
        return FALSE;
    }
    return TRUE;
}

static gboolean gst_zy_src_stop(GstBaseSrc *base) {
    ZyState *st = GST_ZY_SRC(base)->st;
    zysrc::ConsoleCapture console(GST_OBJECT(base));
    std::lock_guard<std::recursive_mutex> lock(st->device_lock);
    st->pending.release();
    st->stream.close();
    st->device.close();
    zy_release_pool(st);
    st->width = st->height = 0;
    return TRUE;
}

static gboolean gst_zy_src_unlock(GstBaseSrc *base) {
    ZyState *st = GST_ZY_SRC(base)->st;
    st->flushing = true;
    ++st->unlocks;
    st->stream.kill();
    return TRUE;
}

static gboolean gst_zy_src_unlock_stop(GstBaseSrc *base) {
    GST_ZY_SRC(base)->st->flushing = false;
    return TRUE;
}

static GstCaps *gst_zy_src_get_caps(GstBaseSrc *base, GstCaps *filter) {
    ZyState *st = GST_ZY_SRC(base)->st;
    GstCaps *caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    const uint32_t width = st->width, height = st->height;
    if (width && height) {
        caps = gst_caps_make_writable(caps);
        gst_caps_set_simple(caps, "width", G_TYPE_INT, int(width), "height", G_TYPE_INT, int(height), nullptr);
        const uint64_t rate = st->rate;
        if (rate != kRateUnknown)
            gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, int(rate >> 32), int(rate & 0xFFFFFFFFu),
                                nullptr);
    }
    if (filter) {
        GstCaps *both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// Until the first frames were timed the caps wait: create() negotiates then.
static gboolean gst_zy_src_negotiate(GstBaseSrc *base) {
    if (GST_ZY_SRC(base)->st->rate == kRateUnknown) return TRUE;
    return GST_BASE_SRC_CLASS(gst_zy_src_parent_class)->negotiate(base);
}

static gboolean gst_zy_src_decide_allocation(GstBaseSrc *base, GstQuery *query) {
    GstCaps *caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    // A deferred negotiation has no caps to allocate for yet.
    if (!caps) return TRUE;
    return GST_BASE_SRC_CLASS(gst_zy_src_parent_class)->decide_allocation(base, query);
}

static gboolean gst_zy_src_set_caps(GstBaseSrc *base, GstCaps *caps) {
    ZyState *st = GST_ZY_SRC(base)->st;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return FALSE;
    zy_release_pool(st);
    st->info = info;
    st->pool = gst_buffer_pool_new();
    GstStructure *config = gst_buffer_pool_get_config(st->pool);
    gst_buffer_pool_config_set_params(config, caps, guint(info.size), 2, 0);
    if (!gst_buffer_pool_set_config(st->pool, config) || !gst_buffer_pool_set_active(st->pool, TRUE)) {
        zy_release_pool(st);
        return FALSE;
    }
    return TRUE;
}

static gboolean gst_zy_src_query(GstBaseSrc *base, GstQuery *query) {
    GstZySrc *self = GST_ZY_SRC(base);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && self->is_live) {
        // The window is known only while the camera is open; the device itself belongs to the
        // streaming thread, which may be replacing it.
        if (self->st->width == 0) return FALSE;
        // A triggered camera may pause for any time: no maximum.
        gst_query_set_latency(query, TRUE, self->st->period.load(), GST_CLOCK_TIME_NONE);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(gst_zy_src_parent_class)->query(base, query);
}

static void zy_post_counters(GstZySrc *self, const zy::FrameHeader &h) {
    ZyState *st = self->st;
    if (h.lost <= st->last_lost && h.underrun <= st->last_underrun) return;
    GstStructure *s = gst_structure_new("zysrc-lost", "frame", G_TYPE_UINT, h.number, "lost", G_TYPE_UINT, h.lost,
                                        "new-lost", G_TYPE_UINT, h.lost > st->last_lost ? h.lost - st->last_lost : 0u,
                                        "underrun", G_TYPE_UINT, h.underrun, nullptr);
    st->last_lost = h.lost;
    st->last_underrun = h.underrun;
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

// Latency follows the announced period, or the last one measured for a variable rate.
static void zy_update_latency(GstZySrc *self) {
    ZyState *st = self->st;
    const bool fixed = st->timing.kind() == zysrc::FrameRate::Kind::Fixed;
    const uint64_t us = fixed ? st->timing.periodUs() : st->timing.measuredUs();
    if (us == 0) return;
    const GstClockTime p = us * GST_USECOND, old = st->period;
    const bool changed = !st->period_measured || p > old + old / 10 || p + old / 10 < old;
    st->period = p;
    st->period_measured = true;
    if (changed) gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
}

// The running time now, NONE when the element has no clock or is not live.
static GstClockTime zy_running_time(GstZySrc *self) {
    if (!self->is_live) return GST_CLOCK_TIME_NONE;
    GstClock *clock = gst_element_get_clock(GST_ELEMENT(self));
    if (!clock) return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock), base = gst_element_get_base_time(GST_ELEMENT(self));
    gst_object_unref(clock);
    return now >= base ? now - base : 0;
}

// Whether the camera still answers a request; its status when it does not.
static uint32_t zy_probe(ZyState *st) {
    std::lock_guard<std::recursive_mutex> lock(st->device_lock);
    std::string ignored;
    return st->device.readText("device_timestamp", &ignored);
}

// The next frame within `timeout` (bounded) or whenever it comes: OK, FLUSHING after an unlock,
// kTimedOut once the bound ran out, ERROR (posted) when the camera failed or went away.
static GstFlowReturn zy_wait(GstZySrc *self, zy::Frame &f, bool bounded) {
    ZyState *st = self->st;
    const gint64 deadline = g_get_monotonic_time() + gint64(self->timeout) * 1000;
    for (;;) {
        if (st->flushing) return GST_FLOW_FLUSHING;
        uint32_t wait_ms = std::min<uint32_t>(self->timeout, kProbeMs);
        if (bounded) {
            const gint64 left = deadline - g_get_monotonic_time();
            if (left <= 0) return kTimedOut;
            wait_ms = std::min<uint32_t>(wait_ms, uint32_t((left + 999) / 1000));
        }
        uint32_t status = st->stream.next(f, wait_ms);
        if (status == 0) break;
        // No frame for a while (a triggered camera): wait again, if the camera is still there.
        if (status == ZY_STATUS_TIMEOUT) {
            if ((status = zy_probe(st)) == 0) continue;
            GST_ELEMENT_ERROR(self, RESOURCE, READ,
                              ("the camera does not answer: status %u (%s)", status, zy::statusName(status)),
                              ("%s", zy::statusSentence(status)));
            return GST_FLOW_ERROR;
        }
        // A kill left over from an earlier unlock ends this wait too; only a present one stops.
        if (status == ZY_STATUS_WAIT_ABORTED) continue;
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("waiting for a frame: status %u (%s)", status, zy::statusName(status)),
                          ("%s", zy::statusSentence(status)));
        return GST_FLOW_ERROR;
    }
    if (f.header().width == 0 || f.header().height == 0) f.setWindow(st->width.load(), st->height.load());
    return GST_FLOW_OK;
}

// After a flush or a pause the frames that waited meanwhile go back to the camera: the next buffer
// is a frame made after it.
static void zy_drop_waiting(ZyState *st) {
    st->pending.release();
    // The unlock's kill may still be there, unused: it ends the first of these waits.
    const uint32_t count = st->stream.bufferCount() + 1;
    for (uint32_t i = 0; i < count; ++i) {
        zy::Frame f;
        const uint32_t status = st->stream.next(f, 0);
        if (status != 0 && status != ZY_STATUS_WAIT_ABORTED) break;
    }
}

static GstFlowReturn zy_take(GstZySrc *self, zy::Frame &f) {
    ZyState *st = self->st;
    const unsigned unlocks = st->unlocks;
    if (unlocks != st->seen_unlocks) {
        st->seen_unlocks = unlocks;
        zy_drop_waiting(st);
        st->clock.restart();
    }
    if (st->pending.valid()) {
        f = std::move(st->pending);
        st->arrival = st->pending_arrival;
        return GST_FLOW_OK;
    }
    const GstFlowReturn ret = zy_wait(self, f, false);
    st->arrival = zy_running_time(self);
    return ret;
}

// The first frame of a stream or window waits for the next, whose timestamp gives the rate.
static GstFlowReturn zy_time_first(GstZySrc *self, const zy::FrameHeader &h) {
    ZyState *st = self->st;
    if ((h.flags & zysrc::kFlagTriggered) != 0) {
        st->timing.start(h, nullptr);
        return GST_FLOW_OK;
    }
    zy::Frame next;
    const GstFlowReturn ret = zy_wait(self, next, true);
    if (ret == kTimedOut) {
        st->timing.start(h, nullptr);
        return GST_FLOW_OK;
    }
    if (ret != GST_FLOW_OK) return ret;
    st->timing.start(h, &next.header());
    st->pending = std::move(next);
    st->pending_arrival = zy_running_time(self);
    return GST_FLOW_OK;
}

// The camera has no frame rate of its own to set: its exposure and window make it. A rate downstream
// insists on that the camera does not give is said in an error, before the base class's not-negotiated.
static void zy_explain_rate(GstZySrc *self, int num, int den) {
    GstCaps *peer = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(self), nullptr);
    if (!peer) return;
    int want_num = 0, want_den = 0;
    if (!gst_caps_is_empty(peer) && !gst_caps_is_any(peer) &&
        gst_structure_get_fraction(gst_caps_get_structure(peer, 0), "framerate", &want_num, &want_den) &&
        gst_util_fraction_compare(want_num, want_den, num, den) != 0)
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("downstream asks for %d/%d frames/s; the camera gives %d/%d with its exposure and window",
                           want_num, want_den, num, den),
                          (nullptr));
    gst_caps_unref(peer);
}

static GstFlowReturn gst_zy_src_create(GstPushSrc *push, GstBuffer **out) {
    GstZySrc *self = GST_ZY_SRC(push);
    ZyState *st = self->st;
    zy::Frame f;
    GstFlowReturn ret = zy_take(self, f);
    if (ret != GST_FLOW_OK) return ret;
    const zy::FrameHeader h = f.header();
    const GstClockTime arrival = st->arrival;
    // Frames the camera lost, or that never reached the element, before this one.
    const bool lost_some = h.lost > st->last_lost || (st->numbered && h.number > st->last_number + 1);
    st->last_number = h.number;
    st->numbered = true;
    zy_post_counters(self, h);
    bool renegotiate = !st->pool;
    if (h.width != st->width || h.height != st->height || st->timing.kind() == zysrc::FrameRate::Kind::Unknown) {
        st->width = h.width;
        st->height = h.height;
        ret = zy_time_first(self, h);
        if (ret != GST_FLOW_OK) return ret;
        renegotiate = true;
    } else if (st->timing.follow(h)) {  // a frame from pending, start()'s second, adds no interval
        renegotiate = true;
    }
    zy_update_latency(self);
    if (renegotiate) {
        int num = 0, den = 1;
        st->timing.fraction(&num, &den);
        st->rate = uint64_t(uint32_t(num)) << 32 | uint32_t(den);
        if (!gst_base_src_negotiate(GST_BASE_SRC(self)) || !st->pool) {
            zy_explain_rate(self, num, den);
            return GST_FLOW_NOT_NEGOTIATED;
        }
    }
    GstBuffer *buf = nullptr;
    ret = gst_buffer_pool_acquire_buffer(st->pool, &buf, nullptr);
    if (ret != GST_FLOW_OK) return ret;
    GstMapInfo map;
    gst_buffer_map(buf, &map, GST_MAP_WRITE);
    bool filled = zysrc::fillVideoFrame(f, st->info, self->shift, map, st->scratch);
    gst_buffer_unmap(buf, &map);
    const bool complete = f.complete();
    f.release();
    if (!filled) {
        gst_buffer_unref(buf);
        GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                          ("frame %u: %u bits per pixel cannot be read", h.number, h.bits_per_pixel), (nullptr));
        return GST_FLOW_ERROR;
    }
    GST_BUFFER_OFFSET(buf) = h.number;
    GST_BUFFER_OFFSET_END(buf) = guint64(h.number) + 1;
    if (!complete) GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_CORRUPTED);
    if (lost_some) GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
    GST_BUFFER_PTS(buf) = st->clock.pts(h.timestamp_us, arrival, st->period.load());
    // A triggered or unsteady stream has no frame period to give its buffers.
    if (st->timing.kind() == zysrc::FrameRate::Kind::Fixed)
        GST_BUFFER_DURATION(buf) = st->timing.periodUs() * GST_USECOND;
    GST_LOG_OBJECT(self,
                   "frame %u at %" G_GUINT64_FORMAT " us, arrived %" GST_TIME_FORMAT ": pts %" GST_TIME_FORMAT
                   ", duration %" GST_TIME_FORMAT "%s",
                   h.number, h.timestamp_us, GST_TIME_ARGS(arrival), GST_TIME_ARGS(GST_BUFFER_PTS(buf)),
                   GST_TIME_ARGS(GST_BUFFER_DURATION(buf)), lost_some ? ", after lost frames" : "");
    static GstStaticCaps device_clock = GST_STATIC_CAPS("timestamp/x-zyapi-device");
    gst_buffer_add_reference_timestamp_meta(buf, gst_static_caps_get(&device_clock), h.timestamp_us * GST_USECOND,
                                            GST_CLOCK_TIME_NONE);
    *out = buf;
    return GST_FLOW_OK;
}

// A live property (index) or the settings text (param nullptr): applied now on an open camera, a
// refusal posted as a warning; a live value the camera took, or set before it opened, is kept.
static void zy_apply_live(GstZySrc *self, const zysrc::LiveParam *param, size_t index, const std::string &text) {
    ZyState *st = self->st;
    zysrc::SettingResult r;
    {
        std::lock_guard<std::recursive_mutex> lock(st->device_lock);
        if (st->device.isOpen()) {
            zysrc::ConsoleCapture console(GST_OBJECT(self));
            if (param == nullptr) {
                r = zysrc::applySettings(st->device, text);
            } else {
                r.setting = {param->name, text};
                r.item = r.setting.name + "=" + text;
                if ((r.status = zy::applySetting(st->device, r.setting)) != 0) r.fault = zysrc::SettingFault::Status;
            }
        }
        if (param != nullptr && r.fault == zysrc::SettingFault::None) st->live_values[index] = text;
    }
    zy_report_setting(self, r, true);
}

// The live parameter of a property id; nullptr, with GLib's warning, for an id the class does not have.
static const zysrc::LiveParam *zy_live_param(GObject *object, guint id, GParamSpec *pspec, size_t *index) {
    const zysrc::LiveParam *param = zysrc::liveParam(id, index);
    if (param == nullptr) G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return param;
}

static void gst_zy_src_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstZySrc *self = GST_ZY_SRC(object);
    switch (id) {
    case PROP_CAMERA:
        g_free(self->camera);
        self->camera = g_value_dup_string(value);
        break;
    case PROP_SETTINGS:
        g_free(self->settings);
        self->settings = g_value_dup_string(value);
        zy_apply_live(self, nullptr, 0, self->settings ? self->settings : "");
        break;
    case PROP_BUFFERS: self->buffers = g_value_get_uint(value); break;
    case PROP_TIMEOUT: self->timeout = g_value_get_uint(value); break;
    case PROP_IS_LIVE:
        self->is_live = g_value_get_boolean(value);
        gst_base_src_set_live(GST_BASE_SRC(self), self->is_live);
        break;
    case PROP_SHIFT: self->shift = g_value_get_boolean(value); break;
    default: {
        size_t index = 0;
        if (const zysrc::LiveParam *param = zy_live_param(object, id, pspec, &index))
            zy_apply_live(self, param, index, zysrc::valueText(value));
    }
    }
}

static void gst_zy_src_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    GstZySrc *self = GST_ZY_SRC(object);
    switch (id) {
    case PROP_CAMERA: g_value_set_string(value, self->camera); break;
    case PROP_SETTINGS: g_value_set_string(value, self->settings); break;
    case PROP_BUFFERS: g_value_set_uint(value, self->buffers); break;
    case PROP_TIMEOUT: g_value_set_uint(value, self->timeout); break;
    case PROP_IS_LIVE: g_value_set_boolean(value, self->is_live); break;
    case PROP_SHIFT: g_value_set_boolean(value, self->shift); break;
    default: {
        size_t index = 0;
        const zysrc::LiveParam *param = zy_live_param(object, id, pspec, &index);
        if (param == nullptr) break;
        // The camera's value where it answers; else the last one set, else the default.
        std::string text;
        {
            std::lock_guard<std::recursive_mutex> lock(self->st->device_lock);
            const bool have =
                param->readable && self->st->device.isOpen() && self->st->device.readText(param->name, &text) == 0;
            if (!have) text = self->st->live_values[index];
        }
        if (text.empty() || !zysrc::valueFromText(text, value)) g_param_value_set_default(pspec, value);
    }
    }
}

static void gst_zy_src_finalize(GObject *object) {
    GstZySrc *self = GST_ZY_SRC(object);
    zy_release_pool(self->st);
    delete self->st;
    g_free(self->camera);
    g_free(self->settings);
    G_OBJECT_CLASS(gst_zy_src_parent_class)->finalize(object);
}

static void gst_zy_src_init(GstZySrc *self) {
    self->camera = g_strdup("0");
    self->settings = nullptr;
    self->buffers = kDefaultBuffers;
    self->timeout = kDefaultTimeoutMs;
    self->is_live = TRUE;
    self->shift = FALSE;
    self->st = new ZyState();
    gst_video_info_init(&self->st->info);
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    // Buffers carry the camera's own times.
    gst_base_src_set_do_timestamp(GST_BASE_SRC(self), FALSE);
    self->st->live_values.resize(zysrc::liveParamCount());
}

static void gst_zy_src_class_init(GstZySrcClass *klass) {
    GObjectClass *gobject = G_OBJECT_CLASS(klass);
    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass *base = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass *push = GST_PUSH_SRC_CLASS(klass);
    gobject->set_property = gst_zy_src_set_property;
    gobject->get_property = gst_zy_src_get_property;
    gobject->finalize = gst_zy_src_finalize;
    const GParamFlags rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        gobject, PROP_CAMERA,
        g_param_spec_string("camera", "Camera", "Camera index, serial number (0x00001A28 or sn:1A28) or user ID (CAM0)",
                            "0", rw));
    g_object_class_install_property(
        gobject, PROP_SETTINGS,
        g_param_spec_string("settings", "Settings",
                            "Parameters set in order when the camera opens, e.g. exposure=2000,gain=40,test_image=1; "
                            "set while streaming, applied at once (a refused one is a warning)",
                            nullptr,
                            GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(
        gobject, PROP_BUFFERS,
        g_param_spec_uint("buffers", "Buffers", "Camera buffers queued for frames", 1, 255, kDefaultBuffers, rw));
    g_object_class_install_property(
        gobject, PROP_TIMEOUT,
        g_param_spec_uint("timeout", "Timeout",
                          "Milliseconds the first frame waits for the second that times the frame rate, and the "
                          "longest single wait for a frame (a wait that ends without one starts again, after asking "
                          "the camera at least every 250 ms whether it is still there)",
                          1, G_MAXINT32, kDefaultTimeoutMs, rw));
    g_object_class_install_property(gobject, PROP_IS_LIVE,
                                    g_param_spec_boolean("is-live", "Is live", "Act as a live source", TRUE, rw));
    g_object_class_install_property(
        gobject, PROP_SHIFT,
        g_param_spec_boolean("shift", "Shift", "GRAY16_LE samples shifted to the full 16-bit range", FALSE, rw));

    gst_element_class_add_static_pad_template(element, &src_template);
    gst_element_class_set_static_metadata(element, "zyApi camera source", "Source/Video",
                                          "Streams frames of a zyApi camera", "zyApi developers");
    base->start = gst_zy_src_start;
    base->stop = gst_zy_src_stop;
    base->unlock = gst_zy_src_unlock;
    base->unlock_stop = gst_zy_src_unlock_stop;
    base->get_caps = gst_zy_src_get_caps;
    base->set_caps = gst_zy_src_set_caps;
    base->negotiate = gst_zy_src_negotiate;
    base->decide_allocation = gst_zy_src_decide_allocation;
    base->query = gst_zy_src_query;
    push->create = gst_zy_src_create;
    zysrc::installLiveParams(gobject, PROP_LIVE_FIRST);
}
