// A grey image as zycam saves it: 16-bit samples, row after row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct GreyImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 8;  // significant bits per sample
    std::vector<uint16_t> samples;
};

// Decodes a frame payload of 8, 12 (two pixels in three bytes, low bits first) or 16 bits per pixel.
bool decodePayload(const uint8_t *payload, size_t bytes, uint32_t width, uint32_t height, uint32_t bits,
                   GreyImage *out);

// Takes the encoder's bytes as they come; false when it cannot keep them, which ends the encoding.
using ByteSink = std::function<bool(const uint8_t *data, size_t size)>;

// PNG of 16-bit grey samples of which `bits` (1 to 16) are significant: sBIT gives `bits` and the samples
// are scaled to the full 16-bit range (value << (16 - bits)), so viewers show them at their brightness and
// a reader recovers the camera's values with >> (16 - sBIT). False when the image is empty, the encoder
// fails or `sink` refuses bytes.
bool encodePng(const uint16_t *samples, uint32_t width, uint32_t height, uint32_t bits, const ByteSink &sink);

// Write PNG (encodePng), PGM (maximum value from bits) or the raw payload into a temporary name beside
// `path` and rename it when complete: a failure leaves no partial file. False with the reason on failure.
bool savePng(const GreyImage &img, const std::string &path, std::string *reason);
bool savePgm(const GreyImage &img, const std::string &path, std::string *reason);
bool saveRaw(const uint8_t *payload, size_t bytes, const std::string &path, std::string *reason);
