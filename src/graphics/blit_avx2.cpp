// The AVX2 forms of the alpha-plane blit, the compositor's most used path
// (level 0 for a layer shown whole, other levels while it fades), eight
// pixels at a time.  This file is compiled for AVX2 as a
// whole (the pragmas below) and is only called after the processor was found
// to have it; everything in it stays in this file, so no AVX2 code can end
// up behind a function that other files share.  Its results are the scalar
// rule's bytes (the tests compare them).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEXA_BLIT_AVX2 1
#else
#define VEXA_BLIT_AVX2 0
#endif

#if VEXA_BLIT_AVX2
#include <immintrin.h>
#endif

namespace vexa {

// Outside the AVX2 region: called before anyone knows the processor has it.
bool BlitAvx2Built() {
    return VEXA_BLIT_AVX2 != 0;
}

}  // namespace vexa

#if VEXA_BLIT_AVX2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#endif

namespace vexa {

#if VEXA_BLIT_AVX2

namespace {

inline __m256i Select(__m256i mask, __m256i a, __m256i b) {
    return _mm256_blendv_epi8(b, a, mask);
}

// How far ahead of the loop the three planes are fetched: 4 KiB, one cache
// line of each per 16 pixels.  The loop is short enough per pixel that the
// processor's own fetching, which stops at page ends, falls behind on a
// picture that does not fit the caches.  A fetch beyond the plane is
// harmless (it never faults), so the address is formed as a number.
constexpr uintptr_t kFetchAhead = 4096;

// Forced inline: a function that only fetches has no effect the compiler
// must keep, and a call to it that is not inlined is dropped.  A grey plane
// (one byte a pixel) is fetched a quarter as far, the same pixels ahead.
__attribute__((always_inline)) inline void FetchAhead(const void* p,
                                                      uintptr_t ahead = kFetchAhead) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + ahead),
                 _MM_HINT_T0);
}

// The mix of eight pixels, the colour bytes 0 to 2 of the result; byte 3 is
// 0.  The channels are split by byte parity instead of widened by pixel:
// blue and red in the even bytes' 16-bit lanes, green (and the unused byte
// 3) in the odd ones, weighed by the lanes of `wEven` and `wOdd`; no
// unpacking or packing, which would all queue for the one shuffle unit.
// Per lane, s + ((d - s) * w >> 8) is (s * 256 + (d - s) * w) >> 8, since
// s * 256 is a whole multiple; that sum lies between 0 and 255 * 256, so
// 16-bit products and sums, wrapping as they may, come to it exactly, and
// its high byte is the result (already in place in the odd lanes).
// `oddBytes` keeps the odd lanes' results: green alone, or byte 3 too.
inline __m256i MixLanes(__m256i s, __m256i d, __m256i wEven, __m256i wOdd,
                        __m256i oddBytes = _mm256_set1_epi32(0x0000FF00)) {
    const __m256i even = _mm256_set1_epi32(0x00FF00FF);
    const __m256i sumEven = _mm256_add_epi16(
        _mm256_slli_epi16(s, 8),
        _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(d, even), _mm256_and_si256(s, even)),
                           wEven));
    const __m256i sumOdd = _mm256_add_epi16(
        _mm256_andnot_si256(even, s),
        _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(d, 8), _mm256_srli_epi16(s, 8)),
                           wOdd));
    return _mm256_or_si256(_mm256_srli_epi16(sumEven, 8), _mm256_and_si256(sumOdd, oddBytes));
}

// The mix by the weight words of `a` (byte 0 weighs red, byte 2 blue): one
// byte shuffle puts each even lane's weight in place.
inline __m256i MixWeightWords(__m256i s, __m256i d, __m256i a) {
    const __m256i order =
        _mm256_setr_epi8(2, -1, 0, -1, 6, -1, 4, -1, 10, -1, 8, -1, 14, -1, 12, -1, 2, -1, 0, -1, 6,
                         -1, 4, -1, 10, -1, 8, -1, 14, -1, 12, -1);
    return MixLanes(s, d, _mm256_shuffle_epi8(a, order), _mm256_srli_epi16(a, 8));
}

// The lanes of a row's last, partial block of `left` pixels: a masked load
// reads nothing and a masked store writes nothing in the others, so the row
// needs no scalar finish.
inline __m256i TailLanes(int32_t left) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

inline __m256i LoadLanes(const uint32_t* p, __m256i lanes) {
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), lanes);
}

// One row at level 0.  `far`: fetch the planes 4 KiB ahead, for rows long
// enough to reach that far.
__attribute__((always_inline)) inline void RowAlpha0(uint32_t* d, const uint32_t* s,
                                                     const uint32_t* a, int32_t n, bool far) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (far && (i & 15) == 0) {
            FetchAhead(a + i);
            FetchAhead(s + i);
            FetchAhead(d + i);
        }
        const __m256i av = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i keep = _mm256_cmpeq_epi32(av, rgb);
        const __m256i copy = _mm256_cmpeq_epi32(av, zero);
        if (_mm256_movemask_epi8(keep) == -1) continue;
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_movemask_epi8(copy) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i mixed = MixWeightWords(sv, dv, av);
        const __m256i r = Select(keep, dv, Select(copy, sv, mixed));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), r);
    }
    if (i < n) {
        // Lanes past the end load zero alpha and colour, "copy" that zero,
        // and the masked store drops them.
        const __m256i lanes = TailLanes(n - i);
        const __m256i av = LoadLanes(a + i, lanes), sv = LoadLanes(s + i, lanes),
                      dv = LoadLanes(d + i, lanes);
        const __m256i keep = _mm256_cmpeq_epi32(av, rgb);
        const __m256i copy = _mm256_cmpeq_epi32(av, zero);
        const __m256i r = Select(keep, dv, Select(copy, sv, MixWeightWords(sv, dv, av)));
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), lanes, r);
    }
}

// The weights of eight pixels from their grey bytes: each pixel's word holds
// its byte in both 16-bit lanes, the weight of every lane MixLanes mixes
// (the odd lane of byte 3 is left out there).  The eight bytes are
// broadcast straight from memory, which the load unit does alone.  Written
// as an instruction of its own, since the compilers otherwise reuse the
// 64-bit word the row tested and move it over with two more instructions on
// the shuffle unit, the one this mix is shortest of (measured 8-20 % slower).
struct GreyBytes {
    uint8_t byte[8];
};
inline __m256i GreyWeights(const uint8_t* g) {
    const __m256i order = _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1,
                                           4, -1, 4, -1, 5, -1, 5, -1, 6, -1, 6, -1, 7, -1, 7, -1);
    __m256i bytes;
    asm("vpbroadcastq %1, %0" : "=x"(bytes) : "m"(*reinterpret_cast<const GreyBytes*>(g)));
    return _mm256_shuffle_epi8(bytes, order);
}

// Eight mixed pixels by grey weights `w`: 0x00FF00FF (byte 255) keeps, 0
// copies, as the alpha words 0x00FFFFFF and 0 do.
inline __m256i GreyMixed(__m256i sv, __m256i dv, __m256i w) {
    const __m256i keep = _mm256_cmpeq_epi32(w, _mm256_set1_epi32(0x00FF00FF));
    const __m256i copy = _mm256_cmpeq_epi32(w, _mm256_setzero_si256());
    return Select(keep, dv, Select(copy, sv, MixLanes(sv, dv, w, w)));
}

// GreyMixed without the selects, for a picture whose colour words have no
// byte 3 (SurfaceGreyAlpha::topClear).  A weight of 255 becomes 256, with
// which the mix itself gives the destination's bytes, as 0 gives the
// source's.  Byte 3 is mixed too, by 256 where the pixel keeps and 0
// elsewhere: it keeps the destination's byte 3 or takes the source's, which
// is the 0 a mix leaves.  Three vector instructions instead of the
// selects' four (six micro-operations).
inline __m256i GreyMixedTopClear(__m256i sv, __m256i dv, __m256i w) {
    const __m256i w9 = _mm256_sub_epi16(w, _mm256_cmpeq_epi16(w, _mm256_set1_epi16(255)));
    return MixLanes(sv, dv, w9, _mm256_and_si256(w9, _mm256_set1_epi32(0x0100FFFF)),
                    _mm256_set1_epi32(static_cast<int>(0xFF00FF00u)));
}

template <bool topClear>
inline __m256i GreyMixedOf(__m256i sv, __m256i dv, __m256i w) {
    return topClear ? GreyMixedTopClear(sv, dv, w) : GreyMixed(sv, dv, w);
}

// RowAlpha0 with the weights of a grey alpha plane, one byte a pixel: eight
// pixels are tested as one 64-bit word, and their weights take one shuffle
// instead of a shuffle and a shift.  `topClear`: as GreyMixedTopClear.
template <bool topClear>
__attribute__((always_inline)) inline void RowAlpha0Grey(uint32_t* d, const uint32_t* s,
                                                         const uint8_t* g, int32_t n, bool far) {
    auto block = [ d, s, g ](int32_t i) __attribute__((always_inline)) {
        uint64_t bytes;
        std::memcpy(&bytes, g + i, sizeof bytes);
        if (bytes == ~uint64_t{0}) return;
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (bytes == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
            return;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            GreyMixedOf<topClear>(sv, dv, GreyWeights(g + i)));
    };
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (far) {
            if ((i & 63) == 0) FetchAhead(g + i, kFetchAhead / 4);
            FetchAhead(s + i);
            FetchAhead(d + i);
        }
        block(i);
        block(i + 8);
    }
    if (i + 8 <= n) {
        block(i);
        i += 8;
    }
    if (i < n) {
        // The bytes past the end read as 0 ("copy" the zero that the masked
        // loads give), and the masked store drops those lanes.  A row of
        // eight pixels or more reads its last eight bytes and shifts out
        // those already drawn: stored byte by byte, the word would have to
        // wait for the stores (a quarter of the time of glyph sprites,
        // measured).
        const int32_t left = n - i;
        alignas(8) uint8_t last[8] = {};
        if (n >= 8) {
            uint64_t end;
            std::memcpy(&end, g + n - 8, sizeof end);
            end >>= 8 * (8 - left);
            std::memcpy(last, &end, sizeof end);
        } else {
            for (int32_t k = 0; k < left; ++k) last[k] = g[i + k];
        }
        const __m256i lanes = TailLanes(left);
        const __m256i sv = LoadLanes(s + i, lanes), dv = LoadLanes(d + i, lanes);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), lanes,
                               GreyMixedOf<topClear>(sv, dv, GreyWeights(last)));
    }
}

// The first and last line of a row of `bytes` bytes at p (forced inline, as
// FetchAhead).
__attribute__((always_inline)) inline void FetchRow(uintptr_t p, uintptr_t bytes) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + bytes - 1), _MM_HINT_T0);
}

// Rows narrower than this are a sprite's: fetching 4 KiB ahead lands outside
// them, so their next rows are fetched instead.
constexpr int32_t kNarrowRow = 256;
constexpr int32_t kRowsAhead = 2;

// A rectangle of h rows of n pixels, from the first row in memory upwards;
// rows of the target lie dStride words apart, those of the source's two
// planes sStride pixels.  One call for all rows: a glyph's rows are so short
// that the work around each row (the call, its pointers) weighed as much as
// the row, and the next rows of a narrow rectangle, which no fetching of the
// processor's own predicts (each starts a screen row further on), are
// fetched while this one is mixed.  `row(d, s, a, far)` draws one row; `A`
// is the alpha plane's pixel.
template <class A, class Row>
__attribute__((always_inline)) inline void WalkRect(uint32_t* d, ptrdiff_t dStride,
                                                    const uint32_t* s, const A* a,
                                                    ptrdiff_t sStride, int32_t n, int32_t h,
                                                    Row row) {
    const bool narrow = n < kNarrowRow;
    const uintptr_t bytes = static_cast<uintptr_t>(n) * 4;
    const uintptr_t dStep = static_cast<uintptr_t>(dStride) * 4;
    const uintptr_t sStep = static_cast<uintptr_t>(sStride) * 4;
    const uintptr_t aStep = static_cast<uintptr_t>(sStride) * sizeof(A);
    // Addresses to fetch are formed as numbers: they may lie past the planes.
    auto fetchRow = [&](int32_t k) __attribute__((always_inline)) {
        const uintptr_t at = static_cast<uintptr_t>(k);
        FetchRow(reinterpret_cast<uintptr_t>(d) + at * dStep, bytes);
        FetchRow(reinterpret_cast<uintptr_t>(s) + at * sStep, bytes);
        FetchRow(reinterpret_cast<uintptr_t>(a) + at * aStep,
                 static_cast<uintptr_t>(n) * sizeof(A));
    };
    if (narrow)
        for (int32_t k = 0; k < std::min(kRowsAhead, h); ++k) fetchRow(k);
    for (int32_t k = 0; k < h; ++k) {
        if (narrow) {
            if (k + kRowsAhead < h) fetchRow(kRowsAhead);
            row(d, s, a, false);
        } else {
            row(d, s, a, true);
        }
        if (k + 1 == h) break;
        d += dStride;
        s += sStride;
        a += sStride;
    }
}

}  // namespace

// The whole row, its last partial block through masked loads and stores.
int32_t BlitRowAlpha0Avx2(uint32_t* d, const uint32_t* s, const uint32_t* a, int32_t n) {
    RowAlpha0(d, s, a, n, true);
    return n;
}

void BlitRectAlpha0Avx2(uint32_t* d, ptrdiff_t dStride, const uint32_t* s, const uint32_t* a,
                        ptrdiff_t sStride, int32_t n, int32_t h) {
    WalkRect(
        d, dStride, s, a, sStride, n, h,
        [n](uint32_t * dr, const uint32_t* sr, const uint32_t* ar, bool far)
            __attribute__((always_inline)) { RowAlpha0(dr, sr, ar, n, far); });
}

// The same with the weights of a grey alpha plane, one byte a pixel.
void BlitRectAlpha0GreyAvx2(uint32_t* d, ptrdiff_t dStride, const uint32_t* s, const uint8_t* g,
                            ptrdiff_t sStride, int32_t n, int32_t h, bool topClear) {
    if (topClear)
        WalkRect(
            d, dStride, s, g, sStride, n, h,
            [n](uint32_t * dr, const uint32_t* sr, const uint8_t* gr, bool far)
                __attribute__((always_inline)) { RowAlpha0Grey<true>(dr, sr, gr, n, far); });
    else
        WalkRect(
            d, dStride, s, g, sStride, n, h,
            [n](uint32_t * dr, const uint32_t* sr, const uint8_t* gr, bool far)
                __attribute__((always_inline)) { RowAlpha0Grey<false>(dr, sr, gr, n, far); });
}

// The same at a level L from 1 to 256: each weight byte x becomes
// min(x + ((255 - x) * L >> 8), 255), byte 3 of the weight word stays the
// alpha pixel's; white alpha keeps at every level.
int32_t BlitRowAlphaLevelAvx2(uint32_t* d, const uint32_t* s, const uint32_t* a, int32_t n,
                              int32_t level) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i level16 = _mm256_set1_epi16(static_cast<int16_t>(level));
    auto weights = [&](__m256i a16) {
        // (255 - x) * L fits 16 bits unsigned for L <= 256.
        const __m256i add =
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(full, a16), level16), 8);
        return _mm256_min_epi16(_mm256_add_epi16(a16, add), full);
    };
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if ((i & 15) == 0) {
            FetchAhead(a + i);
            FetchAhead(s + i);
            FetchAhead(d + i);
        }
        const __m256i av = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(av, rgb)) == -1) continue;
        const __m256i wlo = weights(_mm256_unpacklo_epi8(av, zero));
        const __m256i whi = weights(_mm256_unpackhi_epi8(av, zero));
        const __m256i w = _mm256_or_si256(_mm256_and_si256(_mm256_packus_epi16(wlo, whi), rgb),
                                          _mm256_and_si256(av, top));
        const __m256i keep = _mm256_cmpeq_epi32(w, rgb);
        if (_mm256_movemask_epi8(keep) == -1) continue;
        const __m256i copy = _mm256_cmpeq_epi32(w, zero);
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_movemask_epi8(copy) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i mixed = MixWeightWords(sv, dv, w);
        const __m256i r = Select(keep, dv, Select(copy, sv, mixed));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), r);
    }
    return i;
}

#else

int32_t BlitRowAlpha0Avx2(uint32_t*, const uint32_t*, const uint32_t*, int32_t) {
    return 0;
}

void BlitRectAlpha0Avx2(uint32_t*, ptrdiff_t, const uint32_t*, const uint32_t*, ptrdiff_t, int32_t,
                        int32_t) {}

void BlitRectAlpha0GreyAvx2(uint32_t*, ptrdiff_t, const uint32_t*, const uint8_t*, ptrdiff_t,
                            int32_t, int32_t, bool) {}

int32_t BlitRowAlphaLevelAvx2(uint32_t*, const uint32_t*, const uint32_t*, int32_t, int32_t) {
    return 0;
}

#endif

}  // namespace vexa

#if VEXA_BLIT_AVX2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
