// The sixteen-lane kernel. Each function carries its own target attribute so the rest of the program
// stays built for the generic processor; Md5Lanes runs it only after the processor has said it has
// the instructions.
#include "scan/Md5Lanes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// GCC 12's intrinsics fill the unused source of their masked forms with a self-initialised value,
// which its own uninitialised-use check then reports at every call (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <utility>

namespace cdk::md5lanes {
namespace {

#define CDK_TARGET_AVX512 __attribute__((target("avx512f")))
#define CDK_INLINE_AVX512 __attribute__((target("avx512f"), always_inline)) inline

// The immediate of vpternlogd that computes `f` of its three operands, bit by bit.
constexpr int TruthTable(bool (*f)(bool, bool, bool))
{
    int table = 0;
    for (int i = 0; i < 8; ++i)
        if (f((i & 4) != 0, (i & 2) != 0, (i & 1) != 0))
            table |= 1 << i;
    return table;
}

// The round functions of the four rounds, each one instruction.
constexpr int kMix[4] = {
    TruthTable([](bool b, bool c, bool d) { return b ? c : d; }),
    TruthTable([](bool b, bool c, bool d) { return d ? b : c; }),
    TruthTable([](bool b, bool c, bool d) { return (b != c) != d; }),
    TruthTable([](bool b, bool c, bool d) { return c != (b || !d); }),
};

template <std::size_t I>
CDK_INLINE_AVX512 void Step(__m512i (&v)[4], const __m512i (&x)[16])
{
    constexpr md5::Step step = md5::kSteps[I];
    constexpr std::size_t t = md5::Target(I);
    const __m512i b = v[(t + 1) % 4];
    // Everything but the round function waits on older words, so only it, the sum, the rotation and
    // the last addition lie on the chain from one step to the next.
    const __m512i early = _mm512_add_epi32(v[t], _mm512_add_epi32(x[step.word], _mm512_set1_epi32(static_cast<int>(step.sine))));
    const __m512i mix = _mm512_ternarylogic_epi32(b, v[(t + 2) % 4], v[(t + 3) % 4], kMix[I / 16]);
    v[t] = _mm512_add_epi32(_mm512_rol_epi32(_mm512_add_epi32(early, mix), step.shift), b);
}

template <std::size_t... I>
CDK_INLINE_AVX512 void Steps(__m512i (&v)[4], const __m512i (&x)[16], std::index_sequence<I...>)
{
    (Step<I>(v, x), ...);
}

// Loads one 64-byte block of each lane and turns the sixteen rows around, so that x[i] holds message
// word i of every lane (lane j in element j).
CDK_INLINE_AVX512 void LoadWords(const std::uint8_t *const (&p)[kLanes], __m512i (&x)[16])
{
    __m512i r[16];
    for (int j = 0; j < 16; ++j)
        r[j] = _mm512_loadu_si512(p[j]);
    // Within each 128-bit quarter, each group of four rows is a 4 x 4 transposition: afterwards u[4g + m]
    // holds, in quarter k, word 4k + m of lanes 4g to 4g + 3.
    __m512i u[16];
    for (int g = 0; g < 4; ++g) {
        const __m512i *row = r + 4 * g;
        const __m512i t0 = _mm512_unpacklo_epi32(row[0], row[1]);
        const __m512i t1 = _mm512_unpackhi_epi32(row[0], row[1]);
        const __m512i t2 = _mm512_unpacklo_epi32(row[2], row[3]);
        const __m512i t3 = _mm512_unpackhi_epi32(row[2], row[3]);
        u[4 * g + 0] = _mm512_unpacklo_epi64(t0, t2);
        u[4 * g + 1] = _mm512_unpackhi_epi64(t0, t2);
        u[4 * g + 2] = _mm512_unpacklo_epi64(t1, t3);
        u[4 * g + 3] = _mm512_unpackhi_epi64(t1, t3);
    }
    // Then the quarters are transposed across the four groups: word 4k + m of lanes 4g to 4g + 3
    // moves to quarter g of x[4k + m].
    for (int m = 0; m < 4; ++m) {
        const __m512i v0 = _mm512_shuffle_i32x4(u[m], u[4 + m], 0x44);
        const __m512i v1 = _mm512_shuffle_i32x4(u[m], u[4 + m], 0xEE);
        const __m512i v2 = _mm512_shuffle_i32x4(u[8 + m], u[12 + m], 0x44);
        const __m512i v3 = _mm512_shuffle_i32x4(u[8 + m], u[12 + m], 0xEE);
        x[m] = _mm512_shuffle_i32x4(v0, v2, 0x88);
        x[4 + m] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
        x[8 + m] = _mm512_shuffle_i32x4(v1, v3, 0x88);
        x[12 + m] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
    }
}

} // namespace

bool HasAvx512()
{
    return __builtin_cpu_supports("avx512f");
}

CDK_TARGET_AVX512 void RunAvx512(Words &words, Blocks &blocks, std::uint16_t active, std::size_t count)
{
    // An idle lane reads this block over and over; its words are put back after every block.
    alignas(64) static const std::uint8_t kIdle[64] = {};
    const std::uint8_t *p[kLanes];
    std::size_t stride[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        const bool on = (active >> j & 1) != 0;
        p[j] = on ? blocks[j] : kIdle;
        stride[j] = on ? 64 : 0;
    }
    const __mmask16 keep = static_cast<__mmask16>(active);
    __m512i v[4];
    for (int w = 0; w < 4; ++w)
        v[w] = _mm512_loadu_si512(words[w]);
    for (; count > 0; --count) {
        __m512i x[16];
        LoadWords(p, x);
        for (int j = 0; j < kLanes; ++j)
            p[j] += stride[j];
        const __m512i start[4] = {v[0], v[1], v[2], v[3]};
        Steps(v, x, std::make_index_sequence<64>());
        for (int w = 0; w < 4; ++w)
            v[w] = _mm512_mask_add_epi32(start[w], keep, v[w], start[w]);
    }
    for (int w = 0; w < 4; ++w)
        _mm512_storeu_si512(words[w], v[w]);
}

} // namespace cdk::md5lanes

#else

// Other processors have the portable kernel only; these keep the kernel set the same everywhere.
namespace cdk::md5lanes {

bool HasAvx512()
{
    return false;
}

void RunAvx512(Words &words, Blocks &blocks, std::uint16_t active, std::size_t count)
{
    RunPortable(words, blocks, active, count);
}

} // namespace cdk::md5lanes

#endif
