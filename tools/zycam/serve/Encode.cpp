/*
 * Turns grey frames into JPEG previews and PNG snapshots. A preview takes its contrast from a
 * histogram the caller made of the same picture: toneTable reads two percentiles from it and
 * builds a lookup table, and encodeJpeg averages the picture down, maps it through that table and
 * compresses it. Snapshots go through encodePng at full depth.
 */
#include "Encode.h"

#include <algorithm>

#include <turbojpeg.h>

#include "../Image.h"

namespace zyserve {
namespace {

// Brings a sample into 4096 bins: 16 bits shift by 4, so 65535 lands in bin 4095. Up to 12 bits
// each value has its own bin, and 8-bit pictures fill only the first 256.
uint32_t binShift(uint32_t bits) { return bits > 12 ? bits - 12 : 0; }

uint32_t clampBits(uint32_t bits) { return std::min<uint32_t>(16, std::max<uint32_t>(8, bits)); }

// The sample values below which `fraction` of the samples lie, in full-range units.
uint32_t percentile(const Histogram &h, uint64_t total, double fraction, uint32_t shift) {
    // Returns the lower edge of the bin where the running count first exceeds this: of 1000
    // samples at 0.005, the bin holding the sixth lowest.
    const uint64_t wanted = static_cast<uint64_t>(static_cast<double>(total) * fraction);
    uint64_t seen = 0;
    for (uint32_t b = 0; b < h.size(); ++b) {
        seen += h[b];
        if (seen > wanted) return b << shift;
    }
    return static_cast<uint32_t>(h.size() - 1) << shift;
}

// Maps a full-range sample to 0..255 for the preview.
std::array<uint8_t, 65536> toneTable(const GreyView &img, const Histogram &h, bool auto_contrast) {
    std::array<uint8_t, 65536> lut{};
    const uint32_t bits = clampBits(img.bits);
    const uint32_t top = (1u << bits) - 1;
    uint32_t lo = 0, hi = top;
    if (auto_contrast) {
        const uint64_t total = static_cast<uint64_t>(img.width) * img.height;
        lo = percentile(h, total, 0.005, binShift(bits));
        // Moves from the lower edge of the bin to its last value: for 16 bits, bin 4000 gives
        // 64000 + 15 = 64015.
        hi = percentile(h, total, 0.995, binShift(bits)) + (1u << binShift(bits)) - 1;
        // A picture of one level has no range to stretch: it is shown as it is.
        if (hi <= lo) lo = 0, hi = top;
    }
    for (uint32_t v = 0; v < lut.size(); ++v) {
        const uint32_t c = std::min(std::max(v, lo), hi);
        // Adding half the range rounds to nearest: with lo 0 and hi 4095, 2048 becomes 128. hi is
        // above lo here, so the divisor is not zero.
        lut[v] = static_cast<uint8_t>((static_cast<uint64_t>(c - lo) * 255 + (hi - lo) / 2) / (hi - lo));
    }
    return lut;
}

}  // namespace

Histogram histogram(const GreyView &img) {
    Histogram h{};
    const uint32_t shift = binShift(clampBits(img.bits));
    const size_t n = static_cast<size_t>(img.width) * img.height;
    // Samples above the range that bits allows are counted in the last bin instead of past the
    // array.
    for (size_t i = 0; i < n; ++i) ++h[std::min<uint32_t>(img.samples[i] >> shift, 4095)];
    return h;
}

std::vector<uint32_t> foldHistogram(const Histogram &h, uint32_t bins) {
    std::vector<uint32_t> out(bins, 0);
    // 256 bins take 16 each. A count that does not divide 4096 would index past the end: 3 gives
    // 1365 each, and 4095 / 1365 is 3.
    const uint32_t per = static_cast<uint32_t>(h.size()) / bins;
    for (uint32_t b = 0; b < h.size(); ++b) out[b / per] += h[b];
    return out;
}

std::string encodeJpeg(const GreyView &img, const Histogram &h, const PreviewOptions &o) {
    if (img.samples == nullptr || img.width == 0 || img.height == 0) return {};
    // Rounded up so the result fits: a width of 2500 with a maximum of 1024 gives 3, hence 833
    // columns, and the one left over is dropped.
    const uint32_t factor = std::max<uint32_t>(1, (img.width + o.max_width - 1) / std::max<uint32_t>(1, o.max_width));
    const uint32_t w = std::max<uint32_t>(1, img.width / factor);
    const uint32_t hgt = std::max<uint32_t>(1, img.height / factor);
    const std::array<uint8_t, 65536> lut = toneTable(img, h, o.auto_contrast);
    std::vector<uint8_t> grey(static_cast<size_t>(w) * hgt);
    // Sums of factor * factor samples; 32 bits hold them at full 16-bit value up to a factor of
    // 256.
    std::vector<uint32_t> row(w);
    for (uint32_t y = 0; y < hgt; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (uint32_t dy = 0; dy < factor && y * factor + dy < img.height; ++dy) {
            const uint16_t *src = img.samples + static_cast<size_t>(y * factor + dy) * img.width;
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t dx = 0; dx < factor; ++dx) row[x] += src[x * factor + dx];
        }
        const uint32_t area = factor * factor;
        for (uint32_t x = 0; x < w; ++x)
            grey[static_cast<size_t>(y) * w + x] = lut[std::min<uint32_t>(row[x] / area, 65535)];
    }
    tjhandle tj = tjInitCompress();
    if (tj == nullptr) return {};
    // Left null so that TurboJPEG allocates the buffer itself, which is why tjFree releases it.
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    std::string out;
    if (tjCompress2(tj, grey.data(), static_cast<int>(w), 0, static_cast<int>(hgt), TJPF_GRAY, &jpeg, &size,
                    TJSAMP_GRAY, o.quality, TJFLAG_FASTDCT) == 0)
        out.assign(reinterpret_cast<const char *>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

std::string encodePng16(const GreyView &img) {
    std::string out;
    const bool ok = encodePng(img.samples, img.width, img.height, img.bits, [&out](const uint8_t *data, size_t size) {
        out.append(reinterpret_cast<const char *>(data), size);
        return true;
    });
    // The sink may have taken bytes before the failure, and a partial PNG must not be returned.
    if (!ok) out.clear();
    return out;
}

}  // namespace zyserve
