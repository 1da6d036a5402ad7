/*
 * Turns camera payloads into grey samples and writes them as PGM, PNG or raw files.
 * decodePayload() fills a GreyImage, which savePgm() or savePng() takes, while saveRaw() stores
 * the payload as it came. All three go through saveWhole(), so a file appears under its final name
 * only once it is complete. encodePng() knows nothing of files and hands its bytes to a sink.
 */
#include "Image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(ZYCAM_HAVE_PNG)
#include <png.h>
#endif

#include "Portable.h"
#include "zyclient/Unpack.h"

namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens `path`.part, lets `write` fill it, and renames it to `path` when everything reached the disk.
template <typename Write>
bool saveWhole(const std::string &path, std::string *reason, Write write) {
    std::string part = path + ".part";
    File f{std::fopen(part.c_str(), "wb")};
    if (!f) {
        *reason = "cannot create " + part + ": " + std::strerror(errno);
        return false;
    }
    // Cleared so that an old error is not given as the reason for this failure.
    errno = 0;
    bool ok = write(f.get()) && std::fflush(f.get()) == 0 && !std::ferror(f.get());
    // Kept before fclose, which may change errno.
    int error = errno;
    // fclose stands first so that it runs even when writing failed, and its result counts because
    // it can report a late write error. release() keeps the deleter from closing the file twice.
    ok = std::fclose(f.release()) == 0 && ok;
    if (!ok) error = error != 0 ? error : errno;
    if (ok && !port::replaceFile(part, path)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        *reason = "cannot write " + path + ": " + (error != 0 ? std::strerror(error) : "write error");
        std::remove(part.c_str());
    }
    return ok;
}

}  // namespace

// Refuses an image without pixels. On failure out may already be changed, so its content counts
// only after true.
bool decodePayload(const uint8_t *p, size_t bytes, uint32_t width, uint32_t height, uint32_t bits, GreyImage *out) {
    size_t pixels = static_cast<size_t>(width) * height;
    if (pixels == 0) return false;
    out->width = width;
    out->height = height;
    out->bits = bits;
    out->samples.resize(pixels);
    return zy::unpack(p, bytes, bits, out->samples.data(), pixels);
}

bool savePgm(const GreyImage &img, const std::string &path, std::string *reason) {
    return saveWhole(path, reason, [&](FILE *f) {
        // 8 bits give 255 and 12 bits give 4095; the shift needs bits below 32.
        uint32_t maxval = (1u << img.bits) - 1;
        std::fprintf(f, "P5\n%u %u\n%u\n", img.width, img.height, maxval);
        std::vector<uint8_t> row(static_cast<size_t>(img.width) * 2);
        for (uint32_t y = 0; y < img.height; ++y) {
            size_t n = 0;
            for (uint32_t x = 0; x < img.width; ++x) {
                uint16_t s = img.samples[static_cast<size_t>(y) * img.width + x];
                // PGM stores a sample in two bytes, high byte first, once the maximum exceeds 255,
                // and in one byte otherwise.
                if (maxval > 255) row[n++] = static_cast<uint8_t>(s >> 8);
                row[n++] = static_cast<uint8_t>(s & 0xFF);
            }
            if (std::fwrite(row.data(), 1, n, f) != n) return false;
        }
        return true;
    });
}

bool saveRaw(const uint8_t *payload, size_t bytes, const std::string &path, std::string *reason) {
    return saveWhole(path, reason, [&](FILE *f) { return std::fwrite(payload, 1, bytes, f) == bytes; });
}

#if defined(ZYCAM_HAVE_PNG)
namespace {

// libpng's write callback: a sink that throws or refuses ends the encoding through libpng's error path,
// with the message libpng's own file writer gives (zycam grab has always shown it).
void writeToSink(png_structp png, png_bytep data, png_size_t size) {
    bool kept = false;
    try {
        kept = (*static_cast<const ByteSink *>(png_get_io_ptr(png)))(data, size);
    } catch (...) {
    }
    if (!kept) png_error(png, "Write Error");
}

// With a null flush callback libpng would use its own, which takes the io pointer for a FILE.
void flushNothing(png_structp) {}

}  // namespace

bool encodePng(const uint16_t *samples, uint32_t width, uint32_t height, uint32_t bits, const ByteSink &sink) {
    if (samples == nullptr || width == 0 || height == 0) return false;
    // Keeps the shift below within 0 to 15 and the sBIT value within what a 16-bit image allows.
    bits = bits < 1 ? 1 : bits > 16 ? 16 : bits;
    // Allocated before setjmp: a libpng error must not jump over a live C++ object's end.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 2);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error in any later call comes back here with a nonzero value, and both structures
    // are freed.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, const_cast<ByteSink *>(&sink), &writeToSink, &flushNothing);
    // The lowest level that still compresses, chosen for speed over size.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_8 sig{};
    // Tells a reader how many of the 16 bits carry data, so the original samples can be recovered.
    sig.gray = static_cast<png_byte>(bits);
    png_set_sBIT(png, info, &sig);
    png_write_info(png, info);
    // Samples are moved to the top of the 16 bits: with 12 bits the shift is 4 and 4095 becomes
    // 65520, stored as FF F0, high byte first as PNG wants.
    const unsigned shift = 16 - bits;
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t *src = samples + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint16_t s = static_cast<uint16_t>(src[x] << shift);
            row[2 * x] = static_cast<uint8_t>(s >> 8);
            row[2 * x + 1] = static_cast<uint8_t>(s & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool savePng(const GreyImage &img, const std::string &path, std::string *reason) {
    // A refused write makes encodePng() return false, and saveWhole() then removes the partial
    // file.
    return saveWhole(path, reason, [&](FILE *f) {
        return encodePng(img.samples.data(), img.width, img.height, img.bits,
                         [f](const uint8_t *data, size_t size) { return std::fwrite(data, 1, size, f) == size; });
    });
}
#else
bool encodePng(const uint16_t *, uint32_t, uint32_t, uint32_t, const ByteSink &) { return false; }

// Fails before any file is created.
bool savePng(const GreyImage &, const std::string &path, std::string *reason) {
    *reason = "cannot write " + path + ": this zycam was built without PNG support";
    return false;
}
#endif
