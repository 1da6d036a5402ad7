#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Encode.h"
#include "Image.h"

namespace {

using zyserve::GreyView;

// A 12-bit ramp: left half dark (100..), right half bright (..3000).
std::vector<uint16_t> ramp(uint32_t w, uint32_t h, uint16_t lo, uint16_t hi) {
    std::vector<uint16_t> s(static_cast<size_t>(w) * h);
    // Every row is the same, from lo at x = 0 to hi at x = w - 1. With w = 256, lo = 100 and hi =
    // 400, x = 128 gives 100 + 300 * 128 / 255 = 250. The division needs w of at least 2, and the
    // unsigned arithmetic needs hi not below lo.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            s[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(lo + (hi - lo) * x / (w - 1));
    return s;
}

std::vector<uint8_t> decodeJpeg(const std::string &jpeg, int *w, int *h) {
    tjhandle tj = tjInitDecompress();
    int sub = 0, space = 0;
    // The header is read first because its width and height size the output buffer. The pitch of 0
    // in the next call means rows without padding, so out[y * w + x] is a pixel.
    EXPECT_EQ(
        tjDecompressHeader3(tj, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), w, h, &sub, &space),
        0);
    std::vector<uint8_t> out(static_cast<size_t>(*w) * *h);
    EXPECT_EQ(tjDecompress2(tj, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), out.data(), *w, 0,
                            *h, TJPF_GRAY, 0),
              0);
    tjDestroy(tj);
    return out;
}

// A read cursor over a string that it does not own; the string must outlive the decoding.
struct PngSource {
    const std::string *bytes;
    size_t at = 0;
    static void read(png_structp png, png_bytep out, png_size_t n) {
        auto *s = static_cast<PngSource *>(png_get_io_ptr(png));
        // png_error does not return: it jumps to the setjmp in decodePng16, so the copy below is
        // not reached when too few bytes are left.
        if (s->at + n > s->bytes->size()) png_error(png, "short");
        std::memcpy(out, s->bytes->data() + s->at, n);
        s->at += n;
    }
};

struct Png16 {
    uint32_t width = 0, height = 0;
    int depth = 0;
    int sbit = 0;  // 0: no sBIT chunk
    std::vector<uint16_t> samples;
};

Png16 decodePng16(const std::string &bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngSource src{&bytes};
    Png16 out;
    // A libpng error comes back here with a non-zero value. The structures are freed and an empty
    // Png16 is returned, whose zero width then fails the caller's checks.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "PNG does not decode";
        return {};
    }
    png_set_read_fn(png, &src, &PngSource::read);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.depth = png_get_bit_depth(png, info);
    png_color_8p sig = nullptr;
    // The call returns 0 when the chunk is absent, and sbit then keeps its 0.
    if (png_get_sBIT(png, info, &sig) != 0) out.sbit = sig->gray;
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_GRAY);
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    for (uint32_t y = 0; y < out.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        // PNG stores the high byte of a 16-bit sample first: 0xAB, 0xC0 becomes 0xABC0. Two bytes
        // per pixel hold only for 16-bit grey.
        for (uint32_t x = 0; x < out.width; ++x)
            out.samples.push_back(static_cast<uint16_t>(row[2 * x] << 8 | row[2 * x + 1]));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

double mean(const std::vector<uint8_t> &v) {
    double s = 0;
    for (uint8_t b : v) s += b;
    return s / static_cast<double>(v.size());
}

TEST(Encode, HistogramCountsTwelveBitValues) {
    std::vector<uint16_t> s = {0, 1, 1, 4095, 4095, 4095, 2048, 9999};
    GreyView img{s.data(), 4, 2, 12};
    const zyserve::Histogram h = zyserve::histogram(img);
    EXPECT_EQ(h[0], 1u);
    EXPECT_EQ(h[1], 2u);
    EXPECT_EQ(h[2048], 1u);
    EXPECT_EQ(h[4095], 4u);  // a value above the range counts in the top bin
    // Folding 4096 bins into 256 adds up 16 neighbours: bins 0 and 1 (1 + 2 samples) land in bin
    // 0, and 2048 / 16 = 128.
    const std::vector<uint32_t> folded = zyserve::foldHistogram(h, 256);
    ASSERT_EQ(folded.size(), 256u);
    EXPECT_EQ(folded[0], 3u);
    EXPECT_EQ(folded[128], 1u);
    EXPECT_EQ(folded[255], 4u);
}

TEST(Encode, HistogramOfSixteenBitSamplesUsesTheTopTwelveBits) {
    // Dropping the low four bits gives 0xFFFF -> 4095, 0x0010 -> 1 and 0x000F -> 0.
    std::vector<uint16_t> s = {0xFFFF, 0x0010, 0x000F};
    GreyView img{s.data(), 3, 1, 16};
    const zyserve::Histogram h = zyserve::histogram(img);
    EXPECT_EQ(h[4095], 1u);
    EXPECT_EQ(h[1], 1u);
    EXPECT_EQ(h[0], 1u);
}

TEST(Encode, JpegKeepsTheTopBitsWithoutAutoContrast) {
    const uint32_t w = 64, h = 16;
    std::vector<uint16_t> s(w * h, 2048);  // half scale: 128 in 8 bits
    GreyView img{s.data(), w, h, 12};
    zyserve::PreviewOptions o;
    o.auto_contrast = false;
    const std::string jpeg = zyserve::encodeJpeg(img, zyserve::histogram(img), o);
    int dw = 0, dh = 0;
    const std::vector<uint8_t> px = decodeJpeg(jpeg, &dw, &dh);
    EXPECT_EQ(dw, 64);
    EXPECT_EQ(dh, 16);
    // The tolerance leaves room for JPEG's lossy coding.
    EXPECT_NEAR(mean(px), 128.0, 1.5);
}

TEST(Encode, AutoContrastStretchesADimPicture) {
    const uint32_t w = 256, h = 8;
    std::vector<uint16_t> s = ramp(w, h, 100, 400);  // a dim 12-bit picture
    GreyView img{s.data(), w, h, 12};
    zyserve::PreviewOptions o;
    o.auto_contrast = false;
    int dw = 0, dh = 0;
    const std::vector<uint8_t> plain = decodeJpeg(zyserve::encodeJpeg(img, zyserve::histogram(img), o), &dw, &dh);
    o.auto_contrast = true;
    const std::vector<uint8_t> stretched = decodeJpeg(zyserve::encodeJpeg(img, zyserve::histogram(img), o), &dw, &dh);
    // Unstretched, 100 to 400 of 4095 becomes about 6 to 25 in 8 bits, a mean near 16. Stretched
    // over 0 to 255, the same even ramp averages about 127.
    EXPECT_LT(mean(plain), 20.0);
    EXPECT_NEAR(mean(stretched), 127.0, 12.0);
    EXPECT_LT(stretched[0], 16);  // left edge near black, right edge near white
    EXPECT_GT(stretched[w - 1], 239);
}

// A picture of one level has no range to stretch: it keeps its brightness, saturated white
// staying white and black staying black, instead of all of it going black.
TEST(Encode, AutoContrastOfAFlatPictureKeepsItsLevel) {
    struct Case {
        uint16_t level;
        double low, high;  // bounds of the preview's mean
    };
    for (const Case c : {Case{4095, 250, 256}, Case{0, 0, 5}, Case{2048, 5, 250}}) {
        std::vector<uint16_t> s(64 * 16, c.level);
        GreyView img{s.data(), 64, 16, 12};
        zyserve::PreviewOptions o;
        o.auto_contrast = true;
        int dw = 0, dh = 0;
        const double m = mean(decodeJpeg(zyserve::encodeJpeg(img, zyserve::histogram(img), o), &dw, &dh));
        EXPECT_GE(m, c.low) << c.level;
        EXPECT_LE(m, c.high) << c.level;
    }
}

TEST(Encode, JpegOfAWidePictureIsScaledDownByAWholeFactor) {
    const uint32_t w = 5120, h = 40;
    std::vector<uint16_t> s(static_cast<size_t>(w) * h, 4095);
    GreyView img{s.data(), w, h, 12};
    zyserve::PreviewOptions o;
    o.auto_contrast = false;
    int dw = 0, dh = 0;
    const std::vector<uint8_t> px = decodeJpeg(zyserve::encodeJpeg(img, zyserve::histogram(img), o), &dw, &dh);
    // 5120 x 40 divided by 5 on both sides gives 1024 x 8.
    EXPECT_EQ(dw, 1024);
    EXPECT_EQ(dh, 8);
    EXPECT_GT(mean(px), 250.0);
}

TEST(Encode, EmptyPictureGivesNoBytes) {
    // The sample pointer is null, so the encoders must notice the zero size before they read a
    // pixel.
    GreyView img{nullptr, 0, 0, 12};
    EXPECT_TRUE(zyserve::encodeJpeg(img, zyserve::Histogram{}, {}).empty());
    EXPECT_TRUE(zyserve::encodePng16(img).empty());
}

// As zycam grab saves it: sBIT gives the sensor's bits and the samples fill the 16-bit range, so a
// viewer shows the frame at its brightness and a reader honouring sBIT gets the camera's values back.
TEST(Encode, PngScalesTheSamplesAndGivesTheirBitsInSbit) {
    const uint32_t w = 37, h = 5;
    for (uint32_t bits : {8u, 12u, 16u}) {
        std::vector<uint16_t> s = ramp(w, h, 0, static_cast<uint16_t>((1u << bits) - 1));
        // One sample breaks the ramp with an uneven bit pattern: 0xAB at 8 bits, 0xABC at 12 and
        // 16. The min keeps the shift count from wrapping below zero at 16 bits.
        s[3] = static_cast<uint16_t>(0xABCu >> (12 - std::min(bits, 12u)));
        GreyView img{s.data(), w, h, bits};
        const std::string png = zyserve::encodePng16(img);
        ASSERT_GT(png.size(), 8u) << bits;
        // The PNG signature has its letters at bytes 1 to 3, after one non-text byte.
        EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
        const Png16 back = decodePng16(png);
        EXPECT_EQ(back.width, w);
        EXPECT_EQ(back.height, h);
        EXPECT_EQ(back.depth, 16);
        EXPECT_EQ(back.sbit, static_cast<int>(bits));
        ASSERT_EQ(back.samples.size(), s.size()) << bits;
        const unsigned shift = 16 - bits;
        // The shift back comes from the sBIT read out of the file, not from bits, so a wrong chunk
        // also shows up as wrong camera values.
        const int recover = 16 - back.sbit;
        size_t unscaled = 0, wrong = 0;
        // Mismatches are counted so that a failure prints one line and not one per sample. At 12
        // bits, 0xABC must be stored as 0xABC0 and come back as 0xABC.
        for (size_t i = 0; i < s.size(); ++i) {
            unscaled += back.samples[i] != static_cast<uint16_t>(s[i] << shift);
            wrong += static_cast<uint16_t>(back.samples[i] >> recover) != s[i];
        }
        EXPECT_EQ(unscaled, 0u) << bits << " bits";
        EXPECT_EQ(wrong, 0u) << bits << " bits: camera values recovered by the shift";
    }
}

// A sink that refuses or throws ends the encoding with a failure, whatever part of the file it was given.
TEST(Encode, PngEncodingFailsWhenItsSinkDoes) {
    std::vector<uint16_t> s = ramp(64, 32, 0, 4095);
    size_t whole = 0;
    // A sink that takes everything measures the file, so that whole - 1 below refuses just the end
    // of it.
    ASSERT_TRUE(encodePng(s.data(), 64, 32, 12, [&](const uint8_t *, size_t n) {
        whole += n;
        return true;
    }));
    for (bool throws : {false, true})
        for (size_t room : {size_t{0}, size_t{8}, size_t{40}, whole - 1}) {
            // Room 0 refuses the first bytes, 8 holds just the PNG signature, and 40 reaches past
            // the signature and the IHDR chunk, which take 33 bytes.
            size_t taken = 0;
            const bool ok = encodePng(s.data(), 64, 32, 12, [&](const uint8_t *, size_t n) {
                if (taken + n > room) {
                    // The exception must not leave encodePng; it has to come back as false, like a
                    // refusal.
                    if (throws) throw std::bad_alloc();
                    return false;
                }
                taken += n;
                return true;
            });
            EXPECT_FALSE(ok) << "room " << room << (throws ? ", throwing" : "");
        }
}

}  // namespace
