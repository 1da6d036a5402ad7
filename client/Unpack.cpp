#include "zyclient/Unpack.h"

#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ZY_UNPACK_X86 1
#endif

namespace zy {
namespace {

// Four pixels from one 8-byte little-endian load of six bytes; the last groups, whose load would read
// past the input, go pair by pair. The reference the vector kernels agree with, and their tail.
void unpack12Scalar(const uint8_t *__restrict in, uint16_t *__restrict out, size_t pixels) noexcept {
    size_t quads = pixels >= 8 ? (pixels - 4) / 4 : 0;
    for (size_t q = 0; q < quads; ++q) {
        uint64_t v;
        std::memcpy(&v, in + 6 * q, sizeof v);
        uint16_t *o = out + 4 * q;
        o[0] = static_cast<uint16_t>(v & 0xFFFu);
        o[1] = static_cast<uint16_t>((v >> 12) & 0xFFFu);
        o[2] = static_cast<uint16_t>((v >> 24) & 0xFFFu);
        o[3] = static_cast<uint16_t>((v >> 36) & 0xFFFu);
    }
    size_t pairs = pixels / 2;
    for (size_t i = 2 * quads; i < pairs; ++i) {
        uint32_t b0 = in[3 * i], b1 = in[3 * i + 1], b2 = in[3 * i + 2];
        out[2 * i] = static_cast<uint16_t>(b0 | ((b1 & 0x0Fu) << 8));
        out[2 * i + 1] = static_cast<uint16_t>((b1 >> 4) | (b2 << 4));
    }
    if (pixels % 2 != 0) {
        const uint8_t *g = in + 3 * pairs;
        out[pixels - 1] = static_cast<uint16_t>(g[0] | ((g[1] & 0x0Fu) << 8));
    }
}

#ifdef ZY_UNPACK_X86

// Each kernel does whole groups whose loads stay inside the input and returns the pixels done; the
// scalar code does the rest. Groups are even pixel counts, so the rest starts on a byte boundary.

// SSE2, every x86-64: two 6-byte groups in the two 64-bit lanes, each pixel shifted to its 16-bit lane.
size_t unpack12Sse2(const uint8_t *in, uint16_t *out, size_t pixels, size_t bytes) noexcept {
    const __m128i m0 = _mm_set1_epi64x(0xFFF), m1 = _mm_set1_epi64x(0xFFFll << 16);
    const __m128i m2 = _mm_set1_epi64x(0xFFFll << 32), m3 = _mm_set1_epi64x(0xFFFll << 48);
    size_t g = 0;
    for (; 8 * (g + 1) <= pixels && 12 * g + 14 <= bytes; ++g) {
        const uint8_t *p = in + 12 * g;
        __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 6)));
        __m128i t = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(v, m0), _mm_and_si128(_mm_slli_epi64(v, 4), m1)),
            _mm_or_si128(_mm_and_si128(_mm_slli_epi64(v, 8), m2), _mm_and_si128(_mm_slli_epi64(v, 12), m3)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8 * g), t);
    }
    return 8 * g;
}

// Byte pairs (3k, 3k+1) and (3k+1, 3k+2) into the 16-bit lanes of pixel pair k: the even lane keeps its
// low 12 bits, the odd one is shifted down by 4.
#define ZY_UNPACK_PAIRS 0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11

template <bool Stream>
__attribute__((target("avx2"))) size_t avx2Groups(const uint8_t *in, uint16_t *out, size_t pixels,
                                                  size_t bytes) noexcept {
    const __m256i pairs = _mm256_setr_epi8(ZY_UNPACK_PAIRS, ZY_UNPACK_PAIRS);
    const __m256i even = _mm256_set1_epi32(0x0FFF), odd = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    size_t g = 0;
    for (; 16 * (g + 1) <= pixels && 24 * g + 28 <= bytes; ++g) {
        const uint8_t *p = in + 24 * g;
        __m256i v =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12)), 1);
        v = _mm256_shuffle_epi8(v, pairs);
        v = _mm256_or_si256(_mm256_and_si256(v, even), _mm256_and_si256(_mm256_srli_epi16(v, 4), odd));
        if (Stream)
            _mm256_stream_si256(reinterpret_cast<__m256i *>(out + 16 * g), v);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 16 * g), v);
    }
    if (Stream) _mm_sfence();
    return 16 * g;
}

// An output beyond the caches goes to memory anyway: stored past them, it is not read first.
constexpr size_t kStreamBytes = size_t{16} << 20;

__attribute__((target("avx2"))) size_t unpack12Avx2(const uint8_t *in, uint16_t *out, size_t pixels,
                                                    size_t bytes) noexcept {
    // Streaming stores want 32-byte aligned output, reached by an even number of pixels done first.
    const size_t misaligned = reinterpret_cast<uintptr_t>(out) % 32;
    const size_t lead = misaligned == 0 ? 0 : (32 - misaligned) / 2;
    if (2 * pixels < kStreamBytes || misaligned % 2 != 0 || lead % 2 != 0)
        return avx2Groups<false>(in, out, pixels, bytes);
    unpack12Scalar(in, out, lead);
    return lead + avx2Groups<true>(in + lead / 2 * 3, out + lead, pixels - lead, bytes - lead / 2 * 3);
}

__attribute__((target("ssse3"))) size_t unpack12Ssse3(const uint8_t *in, uint16_t *out, size_t pixels,
                                                      size_t bytes) noexcept {
    const __m128i pairs = _mm_setr_epi8(ZY_UNPACK_PAIRS);
    const __m128i even = _mm_set1_epi32(0x0FFF), odd = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    size_t g = 0;
    for (; 8 * (g + 1) <= pixels && 12 * g + 16 <= bytes; ++g) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 12 * g));
        v = _mm_shuffle_epi8(v, pairs);
        v = _mm_or_si128(_mm_and_si128(v, even), _mm_and_si128(_mm_srli_epi16(v, 4), odd));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8 * g), v);
    }
    return 8 * g;
}

using Kernel = size_t (*)(const uint8_t *, uint16_t *, size_t, size_t) noexcept;

// SSE2 is all that x86-64 promises; the byte shuffle of SSSE3 and AVX2 is taken where the CPU has it.
Kernel chooseKernel() noexcept {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return unpack12Avx2;
    if (__builtin_cpu_supports("ssse3")) return unpack12Ssse3;
    return unpack12Sse2;
}

#endif

}  // namespace

size_t packedBytes(size_t pixels, uint32_t bits) noexcept {
    switch (bits) {
    case 8: return pixels;
    // Rounds up for an odd count: 5 pixels take (15 + 1) / 2 = 8 bytes.
    case 12: return (pixels * 3 + 1) / 2;
    case 16: return pixels * 2;
    default: return 0;
    }
}

void unpack12(const uint8_t *__restrict in, uint16_t *__restrict out, size_t pixels) noexcept {
    size_t done = 0;
#ifdef ZY_UNPACK_X86
    static const Kernel kernel = chooseKernel();
    done = kernel(in, out, pixels, packedBytes(pixels, 12));
#endif
    unpack12Scalar(in + done / 2 * 3, out + done, pixels - done);
}

const char *kernelName(Unpack12Kernel k) noexcept {
    switch (k) {
    case Unpack12Kernel::Scalar: return "scalar";
    case Unpack12Kernel::Sse2: return "sse2";
    case Unpack12Kernel::Ssse3: return "ssse3";
    case Unpack12Kernel::Avx2: return "avx2";
    }
    return "?";
}

bool unpack12With(Unpack12Kernel k, const uint8_t *in, uint16_t *out, size_t pixels) noexcept {
    size_t done = 0;
    switch (k) {
    case Unpack12Kernel::Scalar: break;
#ifdef ZY_UNPACK_X86
    case Unpack12Kernel::Sse2: done = unpack12Sse2(in, out, pixels, packedBytes(pixels, 12)); break;
    case Unpack12Kernel::Ssse3:
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("ssse3")) return false;
        done = unpack12Ssse3(in, out, pixels, packedBytes(pixels, 12));
        break;
    case Unpack12Kernel::Avx2:
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2")) return false;
        done = unpack12Avx2(in, out, pixels, packedBytes(pixels, 12));
        break;
#endif
    default: return false;
    }
    unpack12Scalar(in + done / 2 * 3, out + done, pixels - done);
    return true;
}

bool unpack(const uint8_t *in, size_t in_bytes, uint32_t bits, uint16_t *out, size_t pixels) noexcept {
    size_t need = packedBytes(pixels, bits);
    if ((need == 0 && pixels != 0) || need > in_bytes) return false;
    if (bits == 12) {
        unpack12(in, out, pixels);
    } else if (bits == 8) {
        for (size_t i = 0; i < pixels; ++i) out[i] = in[i];
    } else {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (pixels != 0) std::memcpy(out, in, 2 * pixels);
#else
        for (size_t i = 0; i < pixels; ++i) out[i] = static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8));
#endif
    }
    return true;
}

}  // namespace zy
