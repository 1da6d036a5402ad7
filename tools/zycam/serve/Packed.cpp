/*
 * Reads single samples or windows out of a packed payload without unpacking the rest. Decimation
 * and window reading first ask whole() whether the payload covers the image, then work out
 * positions from row and column; the sample reader itself checks nothing. Rows follow each other
 * without padding, so a 12-bit pair can span two rows.
 */
#include "Packed.h"

#include <algorithm>

#include "zyclient/Unpack.h"

namespace zyserve {
namespace {

// Bytes AB CD EF hold two 12-bit samples: DAB for even i, EFC for odd i. Sample 5 is the odd one
// of the group at byte 6.
inline uint16_t sampleAt(const uint8_t *d, uint32_t bits, size_t i) {
    switch (bits) {
    case 8: return d[i];
    case 16: return static_cast<uint16_t>(d[2 * i] | (d[2 * i + 1] << 8));
    default: {
        const uint8_t *g = d + 3 * (i / 2);
        return (i % 2 == 0) ? static_cast<uint16_t>(g[0] | ((g[1] & 0x0Fu) << 8))
                            : static_cast<uint16_t>((g[1] >> 4) | (g[2] << 4));
    }
    }
}

}  // namespace

bool PackedImage::whole() const {
    const size_t pixels = static_cast<size_t>(width) * height;
    const size_t need = zy::packedBytes(pixels, bits);
    return data != nullptr && pixels != 0 && need != 0 && need <= bytes;
}

uint32_t previewStep(uint32_t width, uint32_t max_width) {
    // Rounds up: a width of 5000 with a limit of 1024 gives step 5, a preview 1000 wide.
    return std::max<uint32_t>(1, (width + max_width - 1) / std::max<uint32_t>(1, max_width));
}

bool decimate(const PackedImage &img, uint32_t step, std::vector<uint16_t> *out, uint32_t *out_width,
              uint32_t *out_height) {
    if (!img.whole() || step == 0) return false;
    const uint32_t w = std::max<uint32_t>(1, img.width / step), h = std::max<uint32_t>(1, img.height / step);
    const uint32_t mid = step / 2;
    out->resize(static_cast<size_t>(w) * h);
    uint16_t *o = out->data();
    for (uint32_t y = 0; y < h; ++y) {
        // Width 10 with step 4 takes columns 2 and 6. The clamp matters only when the image is
        // smaller than a step.
        const size_t row = static_cast<size_t>(std::min(img.height - 1, y * step + mid)) * img.width;
        for (uint32_t x = 0; x < w; ++x) *o++ = sampleAt(img.data, img.bits, row + std::min(img.width - 1, x * step + mid));
    }
    *out_width = w;
    *out_height = h;
    return true;
}

bool unpackWindow(const PackedImage &img, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t *out) {
    if (!img.whole() || w == 0 || h == 0 || x >= img.width || y >= img.height || w > img.width - x ||
        h > img.height - y)
        return false;
    // One sample more than the window, for a row that begins at the second of a pair.
    std::vector<uint16_t> row(static_cast<size_t>(w) + 1);
    for (uint32_t r = 0; r < h; ++r) {
        const size_t first = static_cast<size_t>(y + r) * img.width + x;
        // 12-bit samples come in pairs of three bytes: start at the pair's first.
        const size_t lead = img.bits == 12 ? first % 2 : 0;
        // With 12 bits and first = 7, lead is 1, start is 6 and offset is 9; the copy below drops
        // the extra sample.
        const size_t start = first - lead;
        const size_t count = w + lead;
        const size_t offset = img.bits == 12 ? start / 2 * 3 : start * (img.bits / 8);
        if (!zy::unpack(img.data + offset, img.bytes - offset, img.bits, row.data(), count)) return false;
        std::copy(row.begin() + static_cast<long>(lead), row.begin() + static_cast<long>(lead + w),
                  out + static_cast<size_t>(r) * w);
    }
    return true;
}

}  // namespace zyserve
