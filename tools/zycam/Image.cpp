#include "Image.h"

#include <cstdio>
#include <memory>

#if defined(ZYCAM_HAVE_PNG)
#include <png.h>
#endif

namespace {
struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
}  // namespace

bool decodePayload(const uint8_t *p, size_t bytes, uint32_t width, uint32_t height, uint32_t bits, GreyImage *out) {
    size_t pixels = static_cast<size_t>(width) * height;
    size_t needed = bits == 8 ? pixels : bits == 16 ? pixels * 2 : bits == 12 ? (pixels * 3 + 1) / 2 : 0;
    if (needed == 0 || needed > bytes) return false;
    out->width = width;
    out->height = height;
    out->bits = bits;
    out->samples.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        if (bits == 8) {
            out->samples[i] = p[i];
        } else if (bits == 16) {
            out->samples[i] = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        } else {
            const uint8_t *g = p + (i / 2) * 3;
            out->samples[i] = (i % 2 == 0) ? static_cast<uint16_t>(g[0] | ((g[1] & 0x0F) << 8))
                                           : static_cast<uint16_t>((g[1] >> 4) | (g[2] << 4));
        }
    }
    return true;
}

bool savePgm(const GreyImage &img, const std::string &path) {
    File f{std::fopen(path.c_str(), "wb")};
    if (!f) return false;
    uint32_t maxval = (1u << img.bits) - 1;
    std::fprintf(f.get(), "P5\n%u %u\n%u\n", img.width, img.height, maxval);
    for (uint16_t s : img.samples) {
        if (maxval > 255) std::fputc(s >> 8, f.get());
        std::fputc(s & 0xFF, f.get());
    }
    return std::fclose(f.release()) == 0;
}

bool saveRaw(const uint8_t *payload, size_t bytes, const std::string &path) {
    File f{std::fopen(path.c_str(), "wb")};
    if (!f) return false;
    if (std::fwrite(payload, 1, bytes, f.get()) != bytes) return false;
    return std::fclose(f.release()) == 0;
}

#if defined(ZYCAM_HAVE_PNG)
bool savePng(const GreyImage &img, const std::string &path) {
    File f{std::fopen(path.c_str(), "wb")};
    if (!f) return false;
    // Allocated before setjmp: a libpng error must not jump over a live C++ object's end.
    std::vector<uint8_t> row(static_cast<size_t>(img.width) * 2);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f.get());
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, img.width, img.height, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_8 sig{};
    sig.gray = static_cast<png_byte>(img.bits);
    png_set_sBIT(png, info, &sig);
    png_write_info(png, info);
    // Samples are scaled to the full 16-bit range so viewers show them at their brightness.
    unsigned shift = 16 - img.bits;
    for (uint32_t y = 0; y < img.height; ++y) {
        for (uint32_t x = 0; x < img.width; ++x) {
            uint16_t s = static_cast<uint16_t>(img.samples[static_cast<size_t>(y) * img.width + x] << shift);
            row[2 * x] = static_cast<uint8_t>(s >> 8);
            row[2 * x + 1] = static_cast<uint8_t>(s & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f.release()) == 0;
}
#else
bool savePng(const GreyImage &, const std::string &) { return false; }
#endif
