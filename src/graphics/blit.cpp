#include "graphics/blit.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VEXA_BLIT_SSE2 1
#else
#define VEXA_BLIT_SSE2 0
#endif

namespace vexa {

// blit_avx2.cpp, compiled for AVX2 on its own.
bool BlitAvx2Built();
int32_t BlitRowAlpha0Avx2(uint32_t* d, const uint32_t* s, const uint32_t* a, int32_t n);
void BlitRectAlpha0Avx2(uint32_t* d, ptrdiff_t dStride, const uint32_t* s, const uint32_t* a,
                        ptrdiff_t sStride, int32_t n, int32_t h);
void BlitRectAlpha0GreyAvx2(uint32_t* d, ptrdiff_t dStride, const uint32_t* s, const uint8_t* g,
                            ptrdiff_t sStride, int32_t n, int32_t h, bool topClear);
int32_t BlitRowAlphaLevelAvx2(uint32_t* d, const uint32_t* s, const uint32_t* a, int32_t n,
                              int32_t level);

namespace {

bool Avx2Usable() {
#if VEXA_BLIT_SSE2 && (defined(__GNUC__) || defined(__clang__))
    static const bool usable = BlitAvx2Built() && __builtin_cpu_supports("avx2");
    return usable;
#else
    return false;
#endif
}

BlitPath BestPath() {
    if (Avx2Usable()) return BlitPath::Avx2;
    return VEXA_BLIT_SSE2 ? BlitPath::Sse2 : BlitPath::Scalar;
}

std::atomic<BlitPath> g_path{BestPath()};
std::atomic<bool> g_gpuMode{false};

constexpr uint32_t kRgbMask = 0x00FFFFFFu;

// ---- scalar pixel arithmetic: the reference for every path ----

// s + ((d - s) * w >> 8) on one channel, the shift arithmetic.
inline uint32_t Mix(uint32_t s, uint32_t d, uint32_t w) {
    const int32_t si = static_cast<int32_t>(s);
    const int32_t di = static_cast<int32_t>(d);
    return static_cast<uint32_t>(si + (((di - si) * static_cast<int32_t>(w)) >> 8)) & 0xFFu;
}

inline uint32_t Ch(uint32_t p, int shift) {
    return (p >> shift) & 0xFFu;
}

// The level weight of one weight byte x.
inline uint32_t LevelWeight(uint32_t x, int32_t level) {
    const uint32_t w = x + (((255u - x) * static_cast<uint32_t>(level)) >> 8);
    return std::min(w, 255u);
}

// The weight word of an alpha pixel: bytes 0-2 weighted by the level, byte 3
// as the alpha pixel has it.
inline uint32_t LevelWeightWord(uint32_t a, int32_t level) {
    return (a & 0xFF000000u) | LevelWeight(Ch(a, 0), level) | (LevelWeight(Ch(a, 8), level) << 8) |
           (LevelWeight(Ch(a, 16), level) << 16);
}

inline int32_t ClampLevel(int32_t level) {
    return std::clamp(level, 0, 256);
}

// ---- SSE2 helpers ----
#if VEXA_BLIT_SSE2
inline __m128i Load(const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i Rgb() {
    return _mm_set1_epi32(static_cast<int>(kRgbMask));
}
// Per 16-bit lane: s + ((d - s) * w >> 8), the shift arithmetic.  `w2` holds
// 2w: (d - s) * 128 and 2w both fit 16 bits, and the high half of their
// product is (d - s) * w * 256 >> 16, the same floor.
inline __m128i Mix16(__m128i s, __m128i d, __m128i w2) {
    const __m128i diff = _mm_slli_epi16(_mm_sub_epi16(d, s), 7);
    return _mm_add_epi16(s, _mm_mulhi_epi16(diff, w2));
}
// Four pixels mixed by their weight words (byte 0 weighs red, byte 2 blue),
// the colour bytes 0 to 2 of the result; byte 3 is 0.  The channels are split
// by byte parity instead of widened by pixel: blue and red in the even bytes'
// 16-bit lanes, green in the odd ones, so no unpacking and packing (which
// all queue for the one shuffle unit).  Per lane, s + ((d - s) * w >> 8) is
// (s * 256 + (d - s) * w) >> 8, since s * 256 is a whole multiple; that sum
// lies between 0 and 255 * 256, so 16-bit products and sums, wrapping as they
// may, come to it exactly, and its high byte is the result.
// The mix by the lane weights `wEven` (blue, red) and `wOdd` (green, and
// byte 3); `oddBytes` keeps the odd lanes' results: green alone, or byte 3
// too.
inline __m128i MixLanes(__m128i s, __m128i d, __m128i wEven, __m128i wOdd,
                        __m128i oddBytes = _mm_set1_epi32(0x0000FF00)) {
    const __m128i even = _mm_set1_epi32(0x00FF00FF);
    const __m128i sEven = _mm_and_si128(s, even);
    const __m128i sumEven = _mm_add_epi16(
        _mm_slli_epi16(s, 8), _mm_mullo_epi16(_mm_sub_epi16(_mm_and_si128(d, even), sEven), wEven));
    const __m128i sumOdd = _mm_add_epi16(
        _mm_andnot_si128(even, s),
        _mm_mullo_epi16(_mm_sub_epi16(_mm_srli_epi16(d, 8), _mm_srli_epi16(s, 8)), wOdd));
    return _mm_or_si128(_mm_srli_epi16(sumEven, 8), _mm_and_si128(sumOdd, oddBytes));
}
inline __m128i MixWeightWords(__m128i s, __m128i d, __m128i a) {
    // The even lanes' weights: bytes 2 and 0 of each word, swapped by
    // turning the word by 16 bits.  Two word shuffles rather than two shifts
    // and an or: they run on the shuffle unit, which nothing else here uses,
    // and leave the shift units to the mix.
    const __m128i turned = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(2, 3, 0, 1)),
                                               _MM_SHUFFLE(2, 3, 0, 1));
    return MixLanes(s, d, _mm_and_si128(turned, _mm_set1_epi32(0x00FF00FF)), _mm_srli_epi16(a, 8));
}
// Lanes of two pixels' level weights from their alpha bytes.
inline __m128i LevelWeight16(__m128i a16, __m128i level16) {
    const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), a16);
    const __m128i w = _mm_add_epi16(a16, _mm_srli_epi16(_mm_mullo_epi16(inv, level16), 8));
    return _mm_min_epi16(w, _mm_set1_epi16(255));
}
// Blue lane takes weight byte 2 and red lane byte 0.
inline __m128i SwapRedBlue16(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)),
                               _MM_SHUFFLE(3, 0, 1, 2));
}
// Weight words (as LevelWeightWord) of four alpha pixels, and their 16-bit
// lanes for the low and high pixel pairs.
inline __m128i LevelWeight4(__m128i a, __m128i level16, __m128i& wlo, __m128i& whi) {
    const __m128i zero = _mm_setzero_si128();
    wlo = LevelWeight16(_mm_unpacklo_epi8(a, zero), level16);
    whi = LevelWeight16(_mm_unpackhi_epi8(a, zero), level16);
    const __m128i packed = _mm_packus_epi16(wlo, whi);
    return _mm_or_si128(_mm_and_si128(packed, Rgb()),
                        _mm_and_si128(a, _mm_set1_epi32(static_cast<int>(0xFF000000u))));
}
// `wlo` / `whi`: the doubled weights (see Mix16) of the low and high pixel pair.
inline __m128i MixPixels(__m128i s, __m128i d, __m128i wlo, __m128i whi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = Mix16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), wlo);
    const __m128i hi = Mix16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), whi);
    return _mm_and_si128(_mm_packus_epi16(lo, hi), Rgb());
}
// d * w >> 8 per channel (unsigned, fits 16 bits).
inline __m128i Scale16(__m128i d16, __m128i w) {
    return _mm_srli_epi16(_mm_mullo_epi16(d16, w), 8);
}
inline __m128i ScalePixels(__m128i d, __m128i wlo, __m128i whi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = Scale16(_mm_unpacklo_epi8(d, zero), wlo);
    const __m128i hi = Scale16(_mm_unpackhi_epi8(d, zero), whi);
    return _mm_and_si128(_mm_packus_epi16(lo, hi), Rgb());
}
// Lanes whose colour (low 24 bits) is not the key.
inline __m128i NotKey4(__m128i s, uint32_t key) {
    const __m128i isKey =
        _mm_cmpeq_epi32(_mm_and_si128(s, Rgb()), _mm_set1_epi32(static_cast<int>(key)));
    return _mm_xor_si128(isKey, _mm_set1_epi32(-1));
}
inline __m128i ColorBlend4(__m128i c0, __m128i c1, __m128i p) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mixed = MixPixels(c0, c1, _mm_slli_epi16(_mm_unpacklo_epi8(p, zero), 1),
                                    _mm_slli_epi16(_mm_unpackhi_epi8(p, zero), 1));
    const __m128i isOne = _mm_cmpeq_epi32(p, Rgb());
    const __m128i isZero = _mm_cmpeq_epi32(p, zero);
    return Select(isOne, c1, Select(isZero, c0, mixed));
}
#endif

// ---- the pixel operations ----
// Each returns whether the pixel is written and the value; the SSE2 form does
// four pixels and returns a lane mask.  kSrc / kAlpha say what is read.

struct OpLevel {  // kind 1, 0 < w < 255
    static constexpr bool kSrc = true, kAlpha = false;
    uint32_t w;
    bool Pixel(uint32_t d, uint32_t s, uint32_t, uint32_t& r) const {
        r = (Mix(Ch(s, 16), Ch(d, 16), w) << 16) | (Mix(Ch(s, 8), Ch(d, 8), w) << 8) |
            Mix(Ch(s, 0), Ch(d, 0), w);
        return true;
    }
#if VEXA_BLIT_SSE2
    __m128i Pixel4(__m128i d, __m128i s, __m128i, __m128i& m) const {
        m = _mm_set1_epi32(-1);
        const __m128i w2 = _mm_set1_epi16(static_cast<int16_t>(w * 2));
        return MixPixels(s, d, w2, w2);
    }
#endif
};

struct OpCopy {  // kind 1 at level 0 (for the blend-through-weight form)
    static constexpr bool kSrc = true, kAlpha = false;
    bool Pixel(uint32_t, uint32_t s, uint32_t, uint32_t& r) const {
        r = s;
        return true;
    }
#if VEXA_BLIT_SSE2
    __m128i Pixel4(__m128i, __m128i s, __m128i, __m128i& m) const {
        m = _mm_set1_epi32(-1);
        return s;
    }
#endif
};

struct OpAlpha {  // kind 2
    static constexpr bool kSrc = true, kAlpha = true, kQuick = true;
    int32_t level;
    uint32_t w0;  // the level weight of a zero alpha byte: min(255 * L >> 8, 255)
    bool Pixel(uint32_t d, uint32_t s, uint32_t a, uint32_t& r) const {
        const uint32_t w = LevelWeightWord(a, level);
        if (w == kRgbMask) return false;
        if (w == 0) {
            r = s;
            return true;
        }
        // Red takes the weight's byte 0 and blue its byte 2.
        r = (Mix(Ch(s, 16), Ch(d, 16), Ch(w, 0)) << 16) | (Mix(Ch(s, 8), Ch(d, 8), Ch(w, 8)) << 8) |
            Mix(Ch(s, 0), Ch(d, 0), Ch(w, 16));
        return true;
    }
#if VEXA_BLIT_SSE2
    // White alpha keeps at every level; a block of zero alpha has the one
    // weight word w0 * 0x010101.
    void Quick4(__m128i a, int& keepBits, int& copyBits) const {
        const int zeroBits = _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128()));
        keepBits = _mm_movemask_epi8(_mm_cmpeq_epi32(a, Rgb()));
        if (w0 == 255 && zeroBits == 0xFFFF) keepBits = 0xFFFF;
        copyBits = w0 == 0 ? zeroBits : 0;
    }
    __m128i Pixel4(__m128i d, __m128i s, __m128i a, __m128i& m) const {
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) {
            m = w0 == 255 ? _mm_setzero_si128() : _mm_set1_epi32(-1);
            if (w0 == 0) return s;
            const __m128i w2 = _mm_set1_epi16(static_cast<int16_t>(w0 * 2));
            return MixPixels(s, d, w2, w2);
        }
        __m128i wlo, whi;
        const __m128i w = LevelWeight4(a, _mm_set1_epi16(static_cast<int16_t>(level)), wlo, whi);
        const __m128i keep = _mm_cmpeq_epi32(w, Rgb());
        const __m128i copy = _mm_cmpeq_epi32(w, _mm_setzero_si128());
        m = _mm_xor_si128(keep, _mm_set1_epi32(-1));
        return Select(copy, s, MixWeightWords(s, d, w));
    }
#endif
};

// Kind 2 at level 0, the compositor's usual case: the weight word is the
// alpha pixel itself.
struct OpAlpha0 {
    static constexpr bool kSrc = true, kAlpha = true, kQuick = true;
    bool Pixel(uint32_t d, uint32_t s, uint32_t a, uint32_t& r) const {
        return OpAlpha{0, 0}.Pixel(d, s, a, r);
    }
#if VEXA_BLIT_SSE2
    // Whole blocks that show nothing or everything skip the arithmetic.
    static void Quick4(__m128i a, int& keepBits, int& copyBits) {
        keepBits = _mm_movemask_epi8(_mm_cmpeq_epi32(a, Rgb()));
        copyBits = _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128()));
    }
    __m128i Pixel4(__m128i d, __m128i s, __m128i a, __m128i& m) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i keep = _mm_cmpeq_epi32(a, Rgb());
        const __m128i copy = _mm_cmpeq_epi32(a, zero);
        m = _mm_xor_si128(keep, _mm_set1_epi32(-1));
        return Select(copy, s, MixWeightWords(s, d, a));
    }
#endif
};

struct OpKey {  // kind 3
    static constexpr bool kSrc = true, kAlpha = false;
    uint32_t key;
    bool Pixel(uint32_t, uint32_t s, uint32_t, uint32_t& r) const {
        if ((s & kRgbMask) == key) return false;
        r = s;
        return true;
    }
#if VEXA_BLIT_SSE2
    __m128i Pixel4(__m128i, __m128i s, __m128i, __m128i& m) const {
        m = NotKey4(s, key);
        return s;
    }
#endif
};

struct OpAdd {  // kind 4
    static constexpr bool kSrc = true, kAlpha = true, kQuick = true;
#if VEXA_BLIT_SSE2
    static void Quick4(__m128i a, int& keepBits, int& copyBits) {
        OpAlpha0::Quick4(a, keepBits, copyBits);
    }
#endif
    bool Pixel(uint32_t d, uint32_t s, uint32_t a, uint32_t& r) const {
        if (a == kRgbMask) return false;
        if (a == 0) {
            r = s;
            return true;
        }
        r = (std::min(Ch(d, 16) + Ch(s, 16), 255u) << 16) |
            (std::min(Ch(d, 8) + Ch(s, 8), 255u) << 8) | std::min(Ch(d, 0) + Ch(s, 0), 255u);
        return true;
    }
#if VEXA_BLIT_SSE2
    __m128i Pixel4(__m128i d, __m128i s, __m128i a, __m128i& m) const {
        const __m128i keep = _mm_cmpeq_epi32(a, Rgb());
        const __m128i copy = _mm_cmpeq_epi32(a, _mm_setzero_si128());
        m = _mm_xor_si128(keep, _mm_set1_epi32(-1));
        const __m128i sum = _mm_and_si128(_mm_adds_epu8(d, s), Rgb());
        return Select(copy, s, sum);
    }
#endif
};

struct OpSub {  // kind 5
    static constexpr bool kSrc = true, kAlpha = true;
    bool Pixel(uint32_t d, uint32_t s, uint32_t a, uint32_t& r) const {
        const uint32_t am = a & kRgbMask;
        if (am == kRgbMask) return false;
        if (am == 0) {
            r = s;
            return true;
        }
        auto sub = [](uint32_t dc, uint32_t sc) {
            const int32_t v = static_cast<int32_t>(dc + sc) - 255;
            return static_cast<uint32_t>(std::max(v, 0));
        };
        r = (sub(Ch(d, 16), Ch(s, 16)) << 16) | (sub(Ch(d, 8), Ch(s, 8)) << 8) |
            sub(Ch(d, 0), Ch(s, 0));
        return true;
    }
#if VEXA_BLIT_SSE2
    __m128i Pixel4(__m128i d, __m128i s, __m128i a, __m128i& m) const {
        const __m128i am = _mm_and_si128(a, Rgb());
        const __m128i keep = _mm_cmpeq_epi32(am, Rgb());
        const __m128i copy = _mm_cmpeq_epi32(am, _mm_setzero_si128());
        m = _mm_xor_si128(keep, _mm_set1_epi32(-1));
        // d + s - 255 = d - (255 - s), floored at 0 by the saturation.
        const __m128i diff =
            _mm_and_si128(_mm_subs_epu8(d, _mm_xor_si128(s, _mm_set1_epi32(-1))), Rgb());
        return Select(copy, s, diff);
    }
#endif
};

struct OpMaskLevel {  // mask compose kind 1, w < 255
    static constexpr bool kSrc = false, kAlpha = false;
    uint32_t w;
    bool Pixel(uint32_t d, uint32_t, uint32_t, uint32_t& r) const {
        if (w == 0) {
            r = 0;
            return true;
        }
        r = (((Ch(d, 16) * w) >> 8) << 16) | (((Ch(d, 8) * w) >> 8) << 8) | ((Ch(d, 0) * w) >> 8);
        return true;
    }
#if VEXA_BLIT_SSE2
    __m128i Pixel4(__m128i d, __m128i, __m128i, __m128i& m) const {
        m = _mm_set1_epi32(-1);
        const __m128i w16 = _mm_set1_epi16(static_cast<int16_t>(w));
        return ScalePixels(d, w16, w16);  // w = 0 gives 0 by itself
    }
#endif
};

struct OpMaskAlpha {  // mask compose kind 2
    static constexpr bool kSrc = false, kAlpha = true;
    int32_t level;
    bool Pixel(uint32_t d, uint32_t, uint32_t a, uint32_t& r) const {
        const uint32_t w = LevelWeightWord(a, level);
        if (w == kRgbMask) return false;
        if (w == 0) {
            r = 0;
            return true;
        }
        r = (((Ch(d, 16) * Ch(w, 0)) >> 8) << 16) | (((Ch(d, 8) * Ch(w, 8)) >> 8) << 8) |
            ((Ch(d, 0) * Ch(w, 16)) >> 8);
        return true;
    }
#if VEXA_BLIT_SSE2
    __m128i Pixel4(__m128i d, __m128i, __m128i a, __m128i& m) const {
        __m128i wlo, whi;
        const __m128i w = LevelWeight4(a, _mm_set1_epi16(static_cast<int16_t>(level)), wlo, whi);
        m = _mm_xor_si128(_mm_cmpeq_epi32(w, Rgb()), _mm_set1_epi32(-1));
        // W = 0 scales to 0 as it is.
        return ScalePixels(d, SwapRedBlue16(wlo), SwapRedBlue16(whi));
    }
#endif
};

struct OpMaskKey {  // mask compose kind 3
    static constexpr bool kSrc = true, kAlpha = false;
    uint32_t key;
    bool Pixel(uint32_t, uint32_t s, uint32_t, uint32_t& r) const {
        if ((s & kRgbMask) == key) return false;
        r = 0;
        return true;
    }
#if VEXA_BLIT_SSE2
    __m128i Pixel4(__m128i, __m128i s, __m128i, __m128i& m) const {
        m = NotKey4(s, key);
        return _mm_setzero_si128();
    }
#endif
};

// ---- row drivers ----

// Operations with a static Quick4 (telling from the alpha pixels alone that a
// block keeps or copies everything) declare kQuick.
template <class Op, class = void>
struct HasQuick4 : std::false_type {};
template <class Op>
struct HasQuick4<Op, std::enable_if_t<Op::kQuick>> : std::true_type {};

// d := r where the operation writes.
template <class Op>
void RowStore(uint32_t* d, const uint32_t* s, const uint32_t* a, int32_t n, const Op& op,
              bool simd) {
    int32_t i = 0;
#if VEXA_BLIT_SSE2
    if (simd) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 4 <= n; i += 4) {
            const __m128i av = Op::kAlpha ? Load(a + i) : zero;
            if constexpr (HasQuick4<Op>::value) {
                int keepBits, copyBits;
                op.Quick4(av, keepBits, copyBits);
                if (keepBits == 0xFFFF) continue;
                if (copyBits == 0xFFFF) {
                    Store(d + i, Load(s + i));
                    continue;
                }
            }
            const __m128i dv = Load(d + i);
            const __m128i sv = Op::kSrc ? Load(s + i) : zero;
            __m128i m;
            const __m128i r = op.Pixel4(dv, sv, av, m);
            const int bits = _mm_movemask_epi8(m);
            if (bits == 0) continue;
            Store(d + i, bits == 0xFFFF ? r : Select(m, r, dv));
        }
    }
#else
    (void)simd;
#endif
    for (; i < n; ++i) {
        uint32_t r;
        if (op.Pixel(d[i], Op::kSrc ? s[i] : 0u, Op::kAlpha ? a[i] : 0u, r)) d[i] = r;
    }
}

#if VEXA_BLIT_SSE2
// Rows at least this wide fetch their planes ahead; a sprite's narrower rows
// would only fetch past their own ends.
constexpr int32_t kSse2FarRow = 256;
// How far ahead: 1 KiB, one cache line of each plane per 16 pixels.  With
// three planes read and one written, the processor's own fetching falls
// behind on a picture that does not fit the caches; nearer or further
// fetches measured no faster.
constexpr uintptr_t kSse2FetchAhead = 1024;

// Forced inline: a call to a function that only fetches, if not inlined, is
// dropped.  Addresses past the planes are harmless (a fetch never faults), so
// the address is formed as a number.
[[gnu::always_inline]] inline void Sse2FetchAhead(const void* p,
                                                  uintptr_t ahead = kSse2FetchAhead) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + ahead),
                 _MM_HINT_T0);
}

// Four pixels of OpAlpha0's rule where the block mixes: the selects keep and
// copy the lanes that ask for it.
inline __m128i Alpha0Mixed4(__m128i sv, __m128i dv, __m128i av, __m128i keep, __m128i copy) {
    return Select(keep, dv, Select(copy, sv, MixWeightWords(sv, dv, av)));
}

// The alpha blit at level 0 on one row, eight pixels at a time: OpAlpha0's
// rule with each pair of blocks tested once (the tests of both folded into
// one mask), eight pixels that keep or copy everything done without the
// arithmetic, and the selects made only when the blocks mix kinds; then one
// block of four.  Returns the pixels done (a multiple of 4).
int32_t RowAlpha0Sse2(uint32_t* d, const uint32_t* s, const uint32_t* a, int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb = Rgb();
    const bool far = n >= kSse2FarRow;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (far && (i & 15) == 0) {
            Sse2FetchAhead(a + i);
            Sse2FetchAhead(s + i);
            Sse2FetchAhead(d + i);
        }
        const __m128i a0 = Load(a + i), a1 = Load(a + i + 4);
        const __m128i k0 = _mm_cmpeq_epi32(a0, rgb), k1 = _mm_cmpeq_epi32(a1, rgb);
        const int keepBits = _mm_movemask_epi8(_mm_packs_epi32(k0, k1));
        if (keepBits == 0xFFFF) continue;
        const __m128i c0 = _mm_cmpeq_epi32(a0, zero), c1 = _mm_cmpeq_epi32(a1, zero);
        const int copyBits = _mm_movemask_epi8(_mm_packs_epi32(c0, c1));
        const __m128i s0 = Load(s + i), s1 = Load(s + i + 4);
        if (copyBits == 0xFFFF) {
            Store(d + i, s0);
            Store(d + i + 4, s1);
            continue;
        }
        const __m128i d0 = Load(d + i), d1 = Load(d + i + 4);
        if ((keepBits | copyBits) == 0) {
            Store(d + i, MixWeightWords(s0, d0, a0));
            Store(d + i + 4, MixWeightWords(s1, d1, a1));
        } else {
            Store(d + i, Alpha0Mixed4(s0, d0, a0, k0, c0));
            Store(d + i + 4, Alpha0Mixed4(s1, d1, a1, k1, c1));
        }
    }
    if (i + 4 <= n) {
        const __m128i av = Load(a + i), sv = Load(s + i), dv = Load(d + i);
        Store(d + i, Alpha0Mixed4(sv, dv, av, _mm_cmpeq_epi32(av, rgb), _mm_cmpeq_epi32(av, zero)));
        i += 4;
    }
    return i;
}

// Non-zero exactly when a byte of `v` is 0.  (A byte above a zero byte may
// be marked too, by the borrow, but only the whole word is tested.)
inline uint64_t ZeroBytes(uint64_t v) {
    return (v - 0x0101010101010101u) & ~v & 0x8080808080808080u;
}

// Four pixels by grey weights `w` (each word a byte in both 16-bit lanes):
// 0x00FF00FF keeps and 0 copies, as the alpha words 0x00FFFFFF and 0 do.
// `plain`: no weight is 0 or 255.  `topClear`: the picture's colour words
// have no byte 3, and the mix needs no selects: a weight of 255 becomes
// 256, with which it gives the destination's bytes, as 0 gives the
// source's; byte 3 is mixed by 256 where the pixel keeps and 0 elsewhere,
// so it keeps the destination's or takes the source's, the 0 a mix leaves.
inline __m128i GreyMixed4(__m128i sv, __m128i dv, __m128i w, bool plain, bool topClear) {
    if (topClear) {
        const __m128i w9 = _mm_sub_epi16(w, _mm_cmpeq_epi16(w, _mm_set1_epi16(255)));
        return MixLanes(sv, dv, w9, _mm_and_si128(w9, _mm_set1_epi32(0x0100FFFF)),
                        _mm_set1_epi32(static_cast<int>(0xFF00FF00u)));
    }
    const __m128i mixed = MixLanes(sv, dv, w, w);
    if (plain) return mixed;
    const __m128i keep = _mm_cmpeq_epi32(w, _mm_set1_epi32(0x00FF00FF));
    return Select(keep, dv, Select(_mm_cmpeq_epi32(w, _mm_setzero_si128()), sv, mixed));
}

// RowAlpha0Sse2 with the weights of a grey alpha plane, one byte a pixel:
// eight pixels are tested as one 64-bit word (all 255 keep, all 0 copy, and
// no byte of either mixes without selects), and their weights take three
// byte unpacks.  The grey plane is fetched a quarter as far ahead, the same
// pixels.  `topClear`: as GreyMixed4.  Returns the pixels done (a multiple
// of 4).
template <bool topClear>
int32_t RowAlpha0GreySse2Of(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    const bool far = n >= kSse2FarRow;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (far && (i & 15) == 0) {
            if ((i & 63) == 0) Sse2FetchAhead(g + i, kSse2FetchAhead / 4);
            Sse2FetchAhead(s + i);
            Sse2FetchAhead(d + i);
        }
        uint64_t bytes;
        std::memcpy(&bytes, g + i, sizeof bytes);
        if (bytes == ~uint64_t{0}) continue;
        const __m128i s0 = Load(s + i), s1 = Load(s + i + 4);
        if (bytes == 0) {
            Store(d + i, s0);
            Store(d + i + 4, s1);
            continue;
        }
        const __m128i d0 = Load(d + i), d1 = Load(d + i + 4);
        const bool plain = !topClear && (ZeroBytes(bytes) | ZeroBytes(~bytes)) == 0;
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g + i));
        const __m128i w = _mm_unpacklo_epi8(x, x);
        Store(d + i, GreyMixed4(s0, d0, _mm_unpacklo_epi8(w, zero), plain, topClear));
        Store(d + i + 4, GreyMixed4(s1, d1, _mm_unpackhi_epi8(w, zero), plain, topClear));
    }
    if (i + 4 <= n) {
        uint32_t bytes;
        std::memcpy(&bytes, g + i, sizeof bytes);
        const __m128i x = _mm_cvtsi32_si128(static_cast<int>(bytes));
        const __m128i w = _mm_unpacklo_epi8(_mm_unpacklo_epi8(x, x), zero);
        Store(d + i, GreyMixed4(Load(s + i), Load(d + i), w, false, topClear));
        i += 4;
    }
    return i;
}
int32_t RowAlpha0GreySse2(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n,
                          bool topClear) {
    return topClear ? RowAlpha0GreySse2Of<true>(d, s, g, n)
                    : RowAlpha0GreySse2Of<false>(d, s, g, n);
}
#endif

// d := ColorBlend(d, r, p) where the operation writes.
template <class Op>
void RowBlend(uint32_t* d, const uint32_t* s, const uint32_t* a, const uint32_t* p, int32_t n,
              const Op& op, bool simd) {
    int32_t i = 0;
#if VEXA_BLIT_SSE2
    if (simd) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 4 <= n; i += 4) {
            const __m128i dv = Load(d + i);
            const __m128i sv = Op::kSrc ? Load(s + i) : zero;
            const __m128i av = Op::kAlpha ? Load(a + i) : zero;
            __m128i m;
            const __m128i r = op.Pixel4(dv, sv, av, m);
            if (_mm_movemask_epi8(m) == 0) continue;
            Store(d + i, Select(m, ColorBlend4(dv, r, Load(p + i)), dv));
        }
    }
#else
    (void)simd;
#endif
    for (; i < n; ++i) {
        uint32_t r;
        if (op.Pixel(d[i], Op::kSrc ? s[i] : 0u, Op::kAlpha ? a[i] : 0u, r)) {
            d[i] = ColorBlend(d[i], r, p + i);
        }
    }
}

// ---- clipping ----

struct Clip {
    int32_t sx = 0, sy = 0;  // source picture position
    int32_t dx = 0, dy = 0;  // destination picture position
    int32_t w = 0, h = 0;
};

// The shared clipping rule; false when nothing is left to draw.  Worked in 64
// bits so that extreme arguments cannot wrap.
bool ClipBlit(const Surface& dst, int64_t dx, int64_t dy, const Surface& src, int64_t left,
              int64_t top, int64_t right, int64_t bottom, Clip& out) {
    if (dx < 0) {
        left -= dx;
        dx = 0;
    }
    if (dy < 0) {
        top -= dy;
        dy = 0;
    }
    if (left < 0) {
        dx -= left;
        left = 0;
    }
    if (top < 0) {
        dy -= top;
        top = 0;
    }
    right = std::min<int64_t>(right, src.width);
    bottom = std::min<int64_t>(bottom, src.height);
    if (dx - left + right > dst.width) right = dst.width - dx + left;
    if (dy - top + bottom > dst.height) bottom = dst.height - dy + top;
    if (left >= right || top >= bottom) return false;
    out.sx = static_cast<int32_t>(left);
    out.sy = static_cast<int32_t>(top);
    out.dx = static_cast<int32_t>(dx);
    out.dy = static_cast<int32_t>(dy);
    out.w = static_cast<int32_t>(right - left);
    out.h = static_cast<int32_t>(bottom - top);
    return true;
}

// The clip wrappers' rule: intersect the destination rectangle with `clip` and
// move each source edge with its destination edge.
void ClipToRect(int32_t& dx, int32_t& dy, int32_t& left, int32_t& top, int32_t& right,
                int32_t& bottom, const SurfaceRect& clip) {
    const int64_t dRight = int64_t{dx} - left + right;
    const int64_t dBottom = int64_t{dy} - top + bottom;
    const int64_t nx = std::max<int64_t>(dx, clip.left);
    const int64_t ny = std::max<int64_t>(dy, clip.top);
    const int64_t nRight = std::min<int64_t>(dRight, clip.right);
    const int64_t nBottom = std::min<int64_t>(dBottom, clip.bottom);
    auto narrow = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const int64_t nLeft = int64_t{left} + (nx - dx);
    const int64_t nTop = int64_t{top} + (ny - dy);
    const int64_t nr = int64_t{right} - (dRight - nRight);
    const int64_t nb = int64_t{bottom} - (dBottom - nBottom);
    dx = narrow(nx);
    dy = narrow(ny);
    left = narrow(nLeft);
    top = narrow(nTop);
    right = narrow(nr);
    bottom = narrow(nb);
}

inline size_t MemRow(const Surface& s, int32_t pictureRow) {
    return static_cast<size_t>(s.height - 1 - pictureRow) * static_cast<size_t>(s.width);
}

// The j-th row of the clipped rectangle to visit.  Picture rows run downwards
// in memory, so walking them from the bottom makes every plane one rising
// stream of addresses, which the processor fetches ahead of the loop; from
// the top, each row would start a new stream and the fetching would start
// again.  A Surface drawn into itself keeps the top-first order, since there
// the order decides what an overlapping rectangle reads.
inline int32_t RowAt(const Clip& c, bool bottomFirst, int32_t j) {
    return bottomFirst ? c.h - 1 - j : j;
}

// Runs `op` over the clipped rectangle, storing or blending through `weight`.
template <class Op>
void RunRows(Surface& dst, const Surface& src, const Clip& c, const Op& op, const Surface* weight) {
    const BlitPath path = g_path.load(std::memory_order_relaxed);
    const bool simd = path != BlitPath::Scalar;
    constexpr bool kAvx2Form = std::is_same_v<Op, OpAlpha0> || std::is_same_v<Op, OpAlpha>;
    const bool avx2 = kAvx2Form && weight == nullptr && path == BlitPath::Avx2;
    const bool bottomFirst = &dst != &src;
    if constexpr (std::is_same_v<Op, OpAlpha0>) {
        if (avx2 && bottomFirst) {
            // The AVX2 form walks the rows itself, from the first in memory.
            const int32_t j = RowAt(c, true, 0);
            const size_t drow = MemRow(dst, c.dy + j) + static_cast<size_t>(c.dx);
            const size_t srow = MemRow(src, c.sy + j) + static_cast<size_t>(c.sx);
            BlitRectAlpha0Avx2(dst.color.data() + drow, dst.width, src.color.data() + srow,
                               src.alpha.data() + srow, src.width, c.w, c.h);
            SurfaceTouch(dst);
            return;
        }
    }
    for (int32_t k = 0; k < c.h; ++k) {
        const int32_t j = RowAt(c, bottomFirst, k);
        const size_t drow = MemRow(dst, c.dy + j) + static_cast<size_t>(c.dx);
        const size_t srow = MemRow(src, c.sy + j) + static_cast<size_t>(c.sx);
        uint32_t* d = dst.color.data() + drow;
        const uint32_t* s = Op::kSrc ? src.color.data() + srow : nullptr;
        const uint32_t* a = Op::kAlpha ? src.alpha.data() + srow : nullptr;
        if (weight != nullptr) {
            RowBlend(d, s, a, weight->color.data() + drow, c.w, op, simd);
        } else if (avx2) {
            int32_t done = 0;
            if constexpr (std::is_same_v<Op, OpAlpha>) {
                done = BlitRowAlphaLevelAvx2(d, s, a, c.w, op.level);
            } else {
                done = BlitRowAlpha0Avx2(d, s, a, c.w);
            }
            RowStore(d + done, s + done, a + done, c.w - done, op, simd);
#if VEXA_BLIT_SSE2
        } else if (std::is_same_v<Op, OpAlpha0> && simd) {
            const int32_t done = RowAlpha0Sse2(d, s, a, c.w);
            RowStore(d + done, s + done, a + done, c.w - done, op, false);
#endif
        } else {
            RowStore(d, s, a, c.w, op, simd);
        }
    }
    SurfaceTouch(dst);
}

void CopyRows(Surface& dst, const Surface& src, const Clip& c) {
    const bool bottomFirst = &dst != &src;
    for (int32_t k = 0; k < c.h; ++k) {
        const int32_t j = RowAt(c, bottomFirst, k);
        uint32_t* d = dst.color.data() + MemRow(dst, c.dy + j) + c.dx;
        const uint32_t* s = src.color.data() + MemRow(src, c.sy + j) + c.sx;
        std::memmove(d, s, static_cast<size_t>(c.w) * sizeof(uint32_t));
    }
    SurfaceTouch(dst);
}

bool NeedsAlpha(int32_t kind) {
    return kind == kSurfaceAlpha || kind == kSurfaceAdditive || kind == kSurfaceSubtractive;
}

// Common entry checks: both colour planes, the alpha plane where the kind
// reads it.
bool Drawable(const Surface& dst, const Surface& src) {
    if (!SurfaceHasColor(dst) || !SurfaceHasColor(src)) return false;
    if (NeedsAlpha(src.kind) && !SurfaceHasAlpha(src)) return false;
    return true;
}

void BlitImpl(Surface& dst, int32_t dx, int32_t dy, const Surface& src, int32_t left, int32_t top,
              int32_t right, int32_t bottom, int32_t level, const Surface* weight) {
    if (src.kind < kSurfaceColor || src.kind > kSurfaceSubtractive) return;
    if (weight != nullptr && src.kind > kSurfaceColorKey) return;
    if (!Drawable(dst, src)) return;
    Clip c;
    if (!ClipBlit(dst, dx, dy, src, left, top, right, bottom, c)) return;
    level = ClampLevel(level);
    switch (src.kind) {
        case kSurfaceColor: {
            const uint32_t w = std::min((255u * static_cast<uint32_t>(level)) >> 8, 255u);
            if (level == 0) {
                if (weight != nullptr) {
                    RunRows(dst, src, c, OpCopy{}, weight);
                } else {
                    CopyRows(dst, src, c);
                }
            } else if (w != 255) {
                RunRows(dst, src, c, OpLevel{w}, weight);
            }
            break;
        }
        case kSurfaceAlpha:
            if (level == 0) {
                RunRows(dst, src, c, OpAlpha0{}, weight);
            } else {
                RunRows(dst, src, c,
                        OpAlpha{level, std::min((255u * static_cast<uint32_t>(level)) >> 8, 255u)},
                        weight);
            }
            break;
        case kSurfaceColorKey:
            RunRows(dst, src, c, OpKey{src.color[0] & kRgbMask}, weight);
            break;
        case kSurfaceAdditive:
            RunRows(dst, src, c, OpAdd{}, weight);
            break;
        case kSurfaceSubtractive:
            RunRows(dst, src, c, OpSub{}, weight);
            break;
        default:
            break;
    }
}

using FilterFn = void (*)(uint32_t& p);

bool FilterRect(Surface& s, const SurfaceRect& rect, FilterFn fn) {
    if (g_gpuMode.load()) return false;
    if (!SurfaceHasColor(s)) return false;
    const int32_t left = std::max(rect.left, 0);
    const int32_t top = std::max(rect.top, 0);
    const int32_t right = std::min(rect.right, s.width);
    const int32_t bottom = std::min(rect.bottom, s.height);
    for (int32_t y = top; y < bottom; ++y) {
        uint32_t* row = s.color.data() + MemRow(s, y);
        for (int32_t x = left; x < right; ++x) fn(row[x]);
    }
    SurfaceTouch(s);
    return true;
}

// Single precision throughout; each step is its own statement so nothing is
// fused or kept wider.
uint32_t SepiaChannel(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    const float scaled = v * 255.0f;
    return static_cast<uint32_t>(scaled);
}

void SepiaPixel(uint32_t& p) {
    const float r = static_cast<float>(Ch(p, 16)) / 255.0f;
    const float g = static_cast<float>(Ch(p, 8)) / 255.0f;
    const float b = static_cast<float>(Ch(p, 0)) / 255.0f;
    float y = g * 0.587f;
    const float yr = r * 0.299f;
    y = y + yr;
    const float yb = b * 0.114f;
    y = y + yb;
    const float rr = y + 0.078512f;
    float gg = y + 0.031304f;
    gg = gg - 0.039984f;
    const float bb = y - 0.161252f;
    p = (p & 0xFF000000u) | (SepiaChannel(rr) << 16) | (SepiaChannel(gg) << 8) | SepiaChannel(bb);
}

void MonochromePixel(uint32_t& p) {
    const uint32_t grey = (3 * Ch(p, 16) + 6 * Ch(p, 8) + Ch(p, 0)) / 10;
    p = (p & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
}

void NegaposiPixel(uint32_t& p) {
    p ^= kRgbMask;
}

// ---- grey alpha planes ----

// Pictures smaller than this are drawn from their alpha plane: what their
// copy would save is less than keeping it costs.
constexpr size_t kGreyAlphaMinPixels = 256;

// The one-byte copy of the alpha plane of `s`; false when a word is not
// grey, or the colour plane is not the alpha plane's size.  Tested in
// chunks, so that a plane that is not grey is left early.  `topClear`: no
// colour word has a byte 3.
bool GreyPlaneBuild(const Surface& s, std::vector<uint8_t>& plane, bool& topClear) {
    const std::vector<uint32_t>& alpha = s.alpha;
    if (s.color.size() != alpha.size()) return false;
    try {
        plane.resize(alpha.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint32_t* color = s.color.data();
    uint32_t top = 0;
    constexpr size_t kChunk = 1024;
    for (size_t at = 0; at < alpha.size(); at += kChunk) {
        const size_t end = std::min(alpha.size(), at + kChunk);
        uint32_t notGrey = 0;
        for (size_t i = at; i < end; ++i) {
            const uint32_t a = alpha[i], g = a & 0xFFu;
            notGrey |= a ^ (g * 0x010101u);
            plane[i] = static_cast<uint8_t>(g);
            top |= color[i];
        }
        if (notGrey != 0) return false;
    }
    topClear = (top & ~kRgbMask) == 0;
    return true;
}

// Whether the copy stands for the alpha plane as it is now.
bool GreyAlphaCurrent(const Surface& s, const uint8_t* grey) {
    const SurfaceGreyAlpha& g = s.greyAlpha;
    return grey != nullptr && g.state == SurfaceGreyAlpha::kBuilt && grey == g.plane.data() &&
           g.change == s.changeCount && g.from == s.alpha.data() && g.colorFrom == s.color.data() &&
           g.plane.size() == s.alpha.size() && s.color.size() == s.alpha.size();
}

// OpAlpha0 on pixels whose alpha words are g * 0x010101.
void GreyRowScalar(uint32_t* d, const uint32_t* s, const uint8_t* g, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint32_t r;
        if (OpAlpha0{}.Pixel(d[i], s[i], g[i] * 0x010101u, r)) d[i] = r;
    }
}

}  // namespace

BlitPath BlitPathGet() {
    return g_path.load();
}

bool BlitPathAvailable(BlitPath path) {
    switch (path) {
        case BlitPath::Scalar:
            return true;
        case BlitPath::Sse2:
            return VEXA_BLIT_SSE2 != 0;
        case BlitPath::Avx2:
            return Avx2Usable();
    }
    return false;
}

bool BlitPathSet(BlitPath path) {
    if (!BlitPathAvailable(path)) return false;
    g_path.store(path);
    return true;
}

uint32_t ColorBlend(uint32_t c0, uint32_t c1, const uint32_t* weight) {
    const uint32_t p = *weight;
    if (p == kRgbMask) return c1;
    if (p == 0) return c0;
    return (Mix(Ch(c0, 16), Ch(c1, 16), Ch(p, 16)) << 16) |
           (Mix(Ch(c0, 8), Ch(c1, 8), Ch(p, 8)) << 8) | Mix(Ch(c0, 0), Ch(c1, 0), Ch(p, 0));
}

void SurfaceBlit(Surface& dst, int32_t dx, int32_t dy, const Surface& src, int32_t left,
                 int32_t top, int32_t right, int32_t bottom, int32_t level) {
    BlitImpl(dst, dx, dy, src, left, top, right, bottom, level, nullptr);
}

void SurfaceBlitClipped(Surface& dst, int32_t dx, int32_t dy, const Surface& src, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, const SurfaceRect& clip,
                        int32_t level) {
    ClipToRect(dx, dy, left, top, right, bottom, clip);
    SurfaceBlit(dst, dx, dy, src, left, top, right, bottom, level);
}

const uint8_t* SurfaceGreyAlphaFor(Surface& s) {
    SurfaceGreyAlpha& g = s.greyAlpha;
    if (s.kind != kSurfaceAlpha || !SurfaceHasAlpha(s) || s.alpha.size() < kGreyAlphaMinPixels ||
        g_path.load(std::memory_order_relaxed) == BlitPath::Scalar)
        return nullptr;
    if (g.change != s.changeCount || g.from != s.alpha.data() || g.colorFrom != s.color.data()) {
        // New or changed since it was last asked for: a picture drawn once
        // is not worth the copy, so it waits for the next ask.
        g.change = s.changeCount;
        g.from = s.alpha.data();
        g.colorFrom = s.color.data();
        g.state = SurfaceGreyAlpha::kSeen;
        return nullptr;
    }
    if (g.state == SurfaceGreyAlpha::kSeen) {
        if (GreyPlaneBuild(s, g.plane, g.topClear)) {
            g.state = SurfaceGreyAlpha::kBuilt;
        } else {
            g.state = SurfaceGreyAlpha::kNotGrey;
            std::vector<uint8_t>().swap(g.plane);
        }
    }
    return g.state == SurfaceGreyAlpha::kBuilt ? g.plane.data() : nullptr;
}

void SurfaceBlitGreyClipped(Surface& dst, int32_t dx, int32_t dy, const Surface& src,
                            const uint8_t* grey, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, const SurfaceRect& clip) {
    // A copy that no longer stands for the plane, or a picture drawn into
    // itself (whose rows must go from the top), takes the plane.
    if (!GreyAlphaCurrent(src, grey) || &dst == &src || src.kind != kSurfaceAlpha) {
        SurfaceBlitClipped(dst, dx, dy, src, left, top, right, bottom, clip, 0);
        return;
    }
    ClipToRect(dx, dy, left, top, right, bottom, clip);
    if (!Drawable(dst, src)) return;
    Clip c;
    if (!ClipBlit(dst, dx, dy, src, left, top, right, bottom, c)) return;
    // From the first row in memory up, as every blit between two Surfaces.
    const int32_t j = RowAt(c, true, 0);
    const size_t drow = MemRow(dst, c.dy + j) + static_cast<size_t>(c.dx);
    const size_t srow = MemRow(src, c.sy + j) + static_cast<size_t>(c.sx);
    uint32_t* d = dst.color.data() + drow;
    const uint32_t* s = src.color.data() + srow;
    const uint8_t* g = grey + srow;
    const bool topClear = src.greyAlpha.topClear;
    const BlitPath path = g_path.load(std::memory_order_relaxed);
    if (path == BlitPath::Avx2) {
        BlitRectAlpha0GreyAvx2(d, dst.width, s, g, src.width, c.w, c.h, topClear);
    } else {
        for (int32_t k = 0; k < c.h; ++k) {
            int32_t done = 0;
#if VEXA_BLIT_SSE2
            if (path == BlitPath::Sse2) done = RowAlpha0GreySse2(d, s, g, c.w, topClear);
#endif
            GreyRowScalar(d + done, s + done, g + done, c.w - done);
            d += dst.width;
            s += src.width;
            g += src.width;
        }
    }
    SurfaceTouch(dst);
}

void SurfaceBlendBlt(Surface& dst, int32_t dx, int32_t dy, const Surface& src, int32_t left,
                     int32_t top, int32_t right, int32_t bottom, int32_t level,
                     const Surface& weight) {
    // The weight is read at the destination's memory positions, so it must
    // cover the whole destination plane.
    if (!SurfaceHasColor(weight) || !SurfaceHasColor(dst)) return;
    if (weight.width != dst.width || weight.height < dst.height) return;
    BlitImpl(dst, dx, dy, src, left, top, right, bottom, level, &weight);
}

void SurfaceMaskCompose(Surface& dst, int32_t dx, int32_t dy, const Surface& src, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, int32_t level) {
    if (src.kind < kSurfaceColor || src.kind > kSurfaceColorKey) return;
    if (!Drawable(dst, src)) return;
    Clip c;
    if (!ClipBlit(dst, dx, dy, src, left, top, right, bottom, c)) return;
    level = ClampLevel(level);
    switch (src.kind) {
        case kSurfaceColor: {
            const uint32_t w = std::min((255u * static_cast<uint32_t>(level)) >> 8, 255u);
            if (w != 255) RunRows(dst, src, c, OpMaskLevel{w}, nullptr);
            break;
        }
        case kSurfaceAlpha:
            RunRows(dst, src, c, OpMaskAlpha{level}, nullptr);
            break;
        case kSurfaceColorKey:
            RunRows(dst, src, c, OpMaskKey{src.color[0] & kRgbMask}, nullptr);
            break;
        default:
            break;
    }
}

void SurfaceMaskComposeClipped(Surface& dst, int32_t dx, int32_t dy, const Surface& src,
                               int32_t left, int32_t top, int32_t right, int32_t bottom,
                               const SurfaceRect& clip, int32_t level) {
    ClipToRect(dx, dy, left, top, right, bottom, clip);
    SurfaceMaskCompose(dst, dx, dy, src, left, top, right, bottom, level);
}

bool SurfaceStretchBlit(Surface& dst, int32_t x, int32_t y, int32_t width, int32_t height,
                        const Surface& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    if (sx > src.width || sy > src.height) return false;
    if (src.kind != kSurfaceColor) return false;
    if (!SurfaceHasColor(src) || !SurfaceHasColor(dst)) return false;
    if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0 || sx < 0 || sy < 0) return false;
    if (int64_t{sx} + sw > src.width || int64_t{sy} + sh > src.height) return false;
    if (width > kSurfaceMaxSide || height > kSurfaceMaxSide) return false;

    // Area averaging: destination pixel X covers source span [X*sw, (X+1)*sw)
    // in units where one source pixel is `width` long.  Horizontal pass into
    // channel sums scaled by 256, then the vertical pass.
    struct Span {
        int32_t first;
        int32_t count;
    };
    auto spans = [](int32_t dstLen, int32_t srcLen, std::vector<Span>& out,
                    std::vector<uint32_t>& cover) {
        out.resize(dstLen);
        cover.clear();
        for (int32_t X = 0; X < dstLen; ++X) {
            const int64_t from = int64_t{X} * srcLen;
            const int64_t to = from + srcLen;
            const int32_t i0 = static_cast<int32_t>(from / dstLen);
            const int32_t i1 = static_cast<int32_t>((to - 1) / dstLen);
            out[X] = {i0, i1 - i0 + 1};
            for (int32_t i = i0; i <= i1; ++i) {
                const int64_t a = std::max<int64_t>(from, int64_t{i} * dstLen);
                const int64_t b = std::min<int64_t>(to, int64_t{i + 1} * dstLen);
                cover.push_back(static_cast<uint32_t>(b - a));
            }
        }
    };
    std::vector<Span> hs, vs;
    std::vector<uint32_t> hc, vc;
    spans(width, sw, hs, hc);
    spans(height, sh, vs, vc);

    // Horizontal pass over the source rows in use (picture order).
    std::vector<uint32_t> mid(static_cast<size_t>(width) * sh * 3);
    for (int32_t row = 0; row < sh; ++row) {
        const uint32_t* s = src.color.data() + MemRow(src, sy + row) + sx;
        size_t ci = 0;
        for (int32_t X = 0; X < width; ++X) {
            uint64_t r = 0, g = 0, b = 0;
            for (int32_t k = 0; k < hs[X].count; ++k) {
                const uint32_t p = s[hs[X].first + k];
                const uint64_t cov = hc[ci++];
                r += cov * Ch(p, 16);
                g += cov * Ch(p, 8);
                b += cov * Ch(p, 0);
            }
            uint32_t* m = mid.data() + (static_cast<size_t>(row) * width + X) * 3;
            m[0] = static_cast<uint32_t>((r * 256 + sw / 2) / sw);
            m[1] = static_cast<uint32_t>((g * 256 + sw / 2) / sw);
            m[2] = static_cast<uint32_t>((b * 256 + sw / 2) / sw);
        }
    }
    size_t ci = 0;
    bool drawn = false;
    for (int32_t Y = 0; Y < height; ++Y) {
        const int32_t ty = y + Y;
        const bool rowIn = ty >= 0 && ty < dst.height;
        uint32_t* d = rowIn ? dst.color.data() + MemRow(dst, ty) : nullptr;
        const size_t ciRow = ci;
        for (int32_t X = 0; X < width; ++X) {
            ci = ciRow;
            const int32_t tx = x + X;
            if (!rowIn || tx < 0 || tx >= dst.width) continue;
            uint64_t r = 0, g = 0, b = 0;
            for (int32_t k = 0; k < vs[Y].count; ++k) {
                const uint64_t cov = vc[ci++];
                const uint32_t* m =
                    mid.data() + (static_cast<size_t>(vs[Y].first + k) * width + X) * 3;
                r += cov * m[0];
                g += cov * m[1];
                b += cov * m[2];
            }
            const uint64_t div = uint64_t{256} * sh;
            d[tx] = static_cast<uint32_t>(((r + div / 2) / div) << 16 | ((g + div / 2) / div) << 8 |
                                          ((b + div / 2) / div));
            drawn = true;
        }
        ci = ciRow + static_cast<size_t>(vs[Y].count);
    }
    if (drawn) SurfaceTouch(dst);
    return true;
}

bool SurfaceSepia(Surface& s, const SurfaceRect& rect) {
    return FilterRect(s, rect, SepiaPixel);
}

bool SurfaceMonochrome(Surface& s, const SurfaceRect& rect) {
    return FilterRect(s, rect, MonochromePixel);
}

bool SurfaceNegaposi(Surface& s, const SurfaceRect& rect) {
    return FilterRect(s, rect, NegaposiPixel);
}

void SurfaceFiltersSetGpuMode(bool gpuInUse) {
    g_gpuMode.store(gpuInUse);
}

bool SurfaceFiltersGpuMode() {
    return g_gpuMode.load();
}

}  // namespace vexa
