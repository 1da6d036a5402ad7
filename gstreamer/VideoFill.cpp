/*
 * Turns a packed camera payload into grey video rows, limited to the whole pixels the payload
 * holds. What those pixels will not cover is zeroed first. Then 8-bit output is unpacked straight
 * into the rows, while 16-bit output is unpacked in place when rows have no padding and through
 * scratch when they do. A failed unpack returns false with map already changed.
 */
#include "VideoFill.h"

#include <algorithm>
#include <cstring>

#include "zyclient/Unpack.h"

namespace zysrc {

bool fillVideoFrame(const zy::Frame &f, const GstVideoInfo &info, bool shift, GstMapInfo &map,
                    std::vector<uint16_t> &scratch) {
    const zy::FrameHeader &h = f.header();
    const uint32_t bits = h.bits_per_pixel;
    if (bits != 8 && bits != 12 && bits != 16) return false;
    const size_t pixels = f.pixels();
    // Rounds down to whole pixels: 3001 bytes at 12 bits give 24008 / 12 = 2000.
    size_t present = f.payloadSize() * 8 / bits;
    if (present > pixels) present = pixels;
    const bool gray8 = GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_GRAY8;
    const size_t stride = size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
    // 12-bit samples move up by 4, so 0xFFF becomes 0xFFF0.
    const unsigned up = shift ? 16 - bits : 0;
    const size_t sample = gray8 ? 1 : 2;
    // Padding lies between the rows, so a padded layout counts 0 here and has the whole buffer
    // cleared.
    const size_t written = stride == size_t(h.width) * sample ? present * sample : 0;
    // Only what the frame leaves unwritten: a cut frame's missing part, row padding.
    if (written < map.size) std::memset(map.data + written, 0, map.size - written);
    const uint8_t *payload = f.payload();
    const size_t payload_bytes = f.payloadSize();
    if (gray8) {
        // One pass from the packed payload into the output rows.
        if (stride == h.width) return zy::unpackTop8(payload, payload_bytes, bits, 0, map.data, present);
        for (size_t first = 0; first < present; first += h.width) {
            // The last row may be short: width 640 with 1000 pixels present gives 640, then 360.
            const size_t n = std::min<size_t>(h.width, present - first);
            if (!zy::unpackTop8(payload, payload_bytes, bits, first, map.data + (first / h.width) * stride, n))
                return false;
        }
        return true;
    }
    if (stride == size_t(h.width) * 2) {
        uint16_t *out = reinterpret_cast<uint16_t *>(map.data);
        if (!zy::unpack(payload, payload_bytes, bits, out, present)) return false;
        if (up)
            for (size_t i = 0; i < present; ++i) out[i] = uint16_t(out[i] << up);
        return true;
    }
    scratch.resize(present);
    if (!zy::unpack(payload, payload_bytes, bits, scratch.data(), present)) return false;
    const uint16_t *in = scratch.data();
    for (size_t first = 0; first < present; first += h.width) {
        const size_t n = std::min<size_t>(h.width, present - first);
        uint8_t *row = map.data + (first / h.width) * stride;
        for (size_t x = 0; x < n; ++x) {
            const uint16_t v = uint16_t(in[first + x] << up);
            // Low byte first whatever the host's byte order: 0xABC0 is stored as C0, AB.
            row[2 * x] = uint8_t(v);
            row[2 * x + 1] = uint8_t(v >> 8);
        }
    }
    return true;
}

}  // namespace zysrc
