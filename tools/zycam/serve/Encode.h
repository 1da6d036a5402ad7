// Pictures for the browser: 8-bit JPEG previews and 16-bit PNG snapshots of
// grey frames, and the histogram the preview's contrast is taken from.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zyserve {

// A grey frame as the camera delivered it, widened to 16 bits per sample.
struct GreyView {
    const uint16_t *samples = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 12;  // significant bits per sample, 8 to 16
};

// Counts of the sample values, 4096 bins over the full range of `bits`.
using Histogram = std::array<uint32_t, 4096>;
Histogram histogram(const GreyView &img);
// The histogram folded into `bins` equal bins (bins divides 4096).
std::vector<uint32_t> foldHistogram(const Histogram &h, uint32_t bins);

struct PreviewOptions {
    bool auto_contrast = true;  // stretch the 0.5 %..99.5 % range, else keep the top 8 bits
    uint32_t max_width = 1024;  // averaged down by a whole factor until it fits
    int quality = 80;
};

// JPEG bytes, or empty when the image is empty or the encoder fails.
std::string encodeJpeg(const GreyView &img, const Histogram &h, const PreviewOptions &o);
// 16-bit grey PNG bytes as zycam grab saves them (encodePng: samples scaled, sBIT = bits), or empty on failure.
std::string encodePng16(const GreyView &img);

}  // namespace zyserve
