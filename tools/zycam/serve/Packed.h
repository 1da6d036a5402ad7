// Samples taken straight from a frame's packed payload (8, 12 or 16 bits, as
// zyclient/Unpack.h reads them), so the server unpacks only what it shows:
// every step-th sample for the preview, a window of rows for a full-resolution view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zyserve {

struct PackedImage {
    const uint8_t *data = nullptr;
    size_t bytes = 0;
    uint32_t bits = 12;
    uint32_t width = 0, height = 0;

    // False when the payload is shorter than the window or the width is not one of the three.
    bool whole() const;
};

// Step for a preview at most `max_width` wide: the least whole factor that fits.
uint32_t previewStep(uint32_t width, uint32_t max_width);

// The sample at the centre of each step x step block, row by row ((width / step) x (height / step),
// at least 1 x 1). `out` keeps its capacity from frame to frame.
bool decimate(const PackedImage &img, uint32_t step, std::vector<uint16_t> *out, uint32_t *out_width,
              uint32_t *out_height);

// The window x, y, w, h at full resolution into `out` (w * h samples); false when it leaves the image.
bool unpackWindow(const PackedImage &img, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t *out);

}  // namespace zyserve
