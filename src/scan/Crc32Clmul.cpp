// Carry-less multiplication kernels. Each function carries its own target attribute so the rest of
// the program stays built for the generic processor; Crc32Update calls them only after the
// processor has said it has the instructions.
#include "scan/Crc32.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

namespace cdk::crc32 {
namespace {

// The polynomial arithmetic behind the constants, over GF(2) in normal bit order (bit i holds the
// coefficient of x^i). P is the CRC polynomial with its x^32 term.
constexpr std::uint64_t kPoly = 0x104C11DB7u;

// x^n mod P.
constexpr std::uint64_t XPowModP(unsigned n)
{
    std::uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (std::uint64_t{1} << 32))
            r ^= kPoly;
    }
    return r;
}

// floor(x^64 / P), the Barrett factor; degree 32.
constexpr std::uint64_t X64DivP()
{
    std::uint64_t quotient = 0;
    std::uint64_t rem = std::uint64_t{1} << 32; // the top 33 bits of the running remainder of x^64
    for (int shift = 32; shift >= 0; --shift) {
        if (rem & (std::uint64_t{1} << 32)) {
            quotient |= std::uint64_t{1} << shift;
            rem ^= kPoly;
        }
        rem <<= 1;
    }
    return quotient;
}

// The register and the data are bit-reflected: the highest power of x sits in the lowest bit. A
// constant of degree 32 or less is kept reflected over 33 bits, so that multiplying a w-bit
// reflected value by it gives a (w + 32)-bit reflected product starting at bit 0.
constexpr std::uint64_t Reflect33(std::uint64_t v)
{
    std::uint64_t r = 0;
    for (int i = 0; i <= 32; ++i)
        if (v & (std::uint64_t{1} << i))
            r |= std::uint64_t{1} << (32 - i);
    return r;
}

static_assert(Reflect33(kPoly) == 0x1DB710641u && Reflect33(X64DivP()) == 0x1F7011641u);

// A 128-bit lane holds H (low quadword) and L (high quadword) of 128 data bits, H first in the
// stream. Moving the lane `bits` further down the stream multiplies it by x^bits: H by x^(bits+64)
// and L by x^bits, each reduced mod P to a factor of 33 bits. A product of a 64-bit and a 33-bit
// reflected value, read as a 128-bit lane, carries an extra x^32, which the factors leave out.
struct FoldPair
{
    std::uint64_t low;
    std::uint64_t high;
};

constexpr FoldPair FoldBy(unsigned bits)
{
    return {Reflect33(XPowModP(bits + 32)), Reflect33(XPowModP(bits - 32))};
}

constexpr FoldPair kFold128 = FoldBy(128);
constexpr FoldPair kFold256 = FoldBy(256);
constexpr FoldPair kFold384 = FoldBy(384);
constexpr FoldPair kFold512 = FoldBy(512);
constexpr FoldPair kFold1024 = FoldBy(1024);
constexpr FoldPair kFold2048 = FoldBy(2048);
constexpr std::uint64_t kX96 = Reflect33(XPowModP(96));
constexpr std::uint64_t kX64 = Reflect33(XPowModP(64));
constexpr std::uint64_t kMu = Reflect33(X64DivP());
constexpr std::uint64_t kPolyReflected = Reflect33(kPoly);

#define CDK_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))
#define CDK_TARGET_VPCLMUL __attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq")))

CDK_TARGET_CLMUL inline __m128i Pair(FoldPair k)
{
    return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

CDK_TARGET_CLMUL inline __m128i Load(const std::uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// The lane `x`, moved down the stream by the distance of `k`, added to the lane found there.
CDK_TARGET_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i there)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                         there);
}

// The register value of the 128 data bits in `x`, that is (x * x^32) mod P, in three steps:
// 128 bits to 96, 96 to 64, and Barrett's reduction of 64 to 32.
CDK_TARGET_CLMUL inline std::uint32_t Reduce(__m128i x)
{
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i k = _mm_set_epi64x(static_cast<long long>(kX64), static_cast<long long>(kX96));
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(kPolyReflected), static_cast<long long>(kMu));
    __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_srli_si128(x, 8));
    v = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(v, low32), k, 0x10), _mm_srli_si128(v, 4));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(v, low32), barrett, 0x00);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x10);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(v, t), 1));
}

// Folds whole 16-byte lanes into `x` and finishes with the bytes that do not fill one.
CDK_TARGET_CLMUL inline std::uint32_t Finish(__m128i x, const std::uint8_t *p, std::size_t count)
{
    const __m128i k128 = Pair(kFold128);
    for (; count >= 16; p += 16, count -= 16)
        x = Fold(x, k128, Load(p));
    return UpdateSlicing(Reduce(x), p, count);
}

// Below this the set-up and the reduction cost more than table look-ups (measured: at 96 bytes the
// table is still a little quicker, at 128 it takes half as long again).
constexpr std::size_t kClmulMinimum = 128;
// The wide kernel needs four 64-byte registers' worth of data to start.
constexpr std::size_t kVpclmulMinimum = 256;

} // namespace

bool HasClmul()
{
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

bool HasVpclmul()
{
    return HasClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
}

// Eight lanes in flight hide the multiplier's latency; the loop moves 128 bytes per turn.
CDK_TARGET_CLMUL std::uint32_t UpdateClmul(std::uint32_t reg, const void *data, std::size_t count)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    if (count < kClmulMinimum)
        return UpdateSlicing(reg, p, count);

    // The register enters as the first 32 data bits: reg * x^n = (reg * x^(n-32)) * x^32.
    __m128i x[8] = {_mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)))};
    for (int i = 1; i < 8; ++i)
        x[i] = Load(p + 16 * i);
    p += 128;
    count -= 128;
    const __m128i k1024 = Pair(kFold1024);
    for (; count >= 128; p += 128, count -= 128) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            x[i] = Fold(x[i], k1024, Load(p + 16 * i));
    }
    // Halving: the first half folded onto the second, 64 bytes on, then 32, then 16.
    const __m128i k512 = Pair(kFold512), k256 = Pair(kFold256);
    for (int i = 0; i < 4; ++i)
        x[i] = Fold(x[i], k512, x[i + 4]);
    for (int i = 0; i < 2; ++i)
        x[i] = Fold(x[i], k256, x[i + 2]);
    return Finish(Fold(x[0], Pair(kFold128), x[1]), p, count);
}

namespace {

CDK_TARGET_VPCLMUL inline __m512i Load512(const std::uint8_t *p)
{
    return _mm512_loadu_si512(p);
}

// Four fold pairs, one per lane, the first pair in the lowest lane.
CDK_TARGET_VPCLMUL inline __m512i Pairs512(FoldPair k0, FoldPair k1, FoldPair k2, FoldPair k3)
{
    const auto ll = [](std::uint64_t v) { return static_cast<long long>(v); };
    return _mm512_set_epi64(ll(k3.high), ll(k3.low), ll(k2.high), ll(k2.low), ll(k1.high), ll(k1.low), ll(k0.high),
                            ll(k0.low));
}

CDK_TARGET_VPCLMUL inline __m512i Pair512(FoldPair k)
{
    return Pairs512(k, k, k, k);
}

// Four lanes at once; the three-way exclusive or is one instruction.
CDK_TARGET_VPCLMUL inline __m512i Fold512(__m512i x, __m512i k, __m512i there)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11),
                                     there, 0x96);
}

} // namespace

// Four 64-byte registers (sixteen lanes) in flight; the loop moves 256 bytes per turn.
CDK_TARGET_VPCLMUL std::uint32_t UpdateVpclmul(std::uint32_t reg, const void *data, std::size_t count)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    if (count < kVpclmulMinimum)
        return UpdateClmul(reg, p, count);
    // Loads that straddle two cache lines slow the loop down by a tenth when the data come from
    // memory, so the bytes before the first 64-byte boundary go through the table first.
    const std::size_t head = (64 - reinterpret_cast<std::uintptr_t>(p) % 64) % 64;
    if (count >= kVpclmulMinimum + head) {
        reg = UpdateSlicing(reg, p, head);
        p += head;
        count -= head;
    }

    __m512i z[4] = {_mm512_xor_si512(Load512(p), _mm512_maskz_set1_epi32(1, static_cast<int>(reg)))};
    for (int i = 1; i < 4; ++i)
        z[i] = Load512(p + 64 * i);
    p += 256;
    count -= 256;
    const __m512i k2048 = Pair512(kFold2048);
    for (; count >= 256; p += 256, count -= 256) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            z[i] = Fold512(z[i], k2048, Load512(p + 64 * i));
    }
    const __m512i k1024 = Pair512(kFold1024);
    for (int i = 0; i < 2; ++i)
        z[i] = Fold512(z[i], k1024, z[i + 2]);
    const __m512i k512 = Pair512(kFold512);
    __m512i z0 = Fold512(z[0], k512, z[1]);
    for (; count >= 64; p += 64, count -= 64)
        z0 = Fold512(z0, k512, Load512(p));

    // The four lanes of z0 lie 48, 32, 16 and 0 bytes before the end of its data: each is moved to
    // the last lane's place by its own distance (the last by none), and the four are added.
    const __m512i kLanes = Pairs512(kFold384, kFold256, kFold128, FoldPair{0, 0});
    const __m512i moved = _mm512_mask_mov_epi64(
        _mm512_xor_si512(_mm512_clmulepi64_epi128(z0, kLanes, 0x00), _mm512_clmulepi64_epi128(z0, kLanes, 0x11)),
        0xC0, z0);
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, moved);
    const __m128i x = _mm_xor_si128(_mm_xor_si128(lanes[0], lanes[1]), _mm_xor_si128(lanes[2], lanes[3]));
    return Finish(x, p, count);
}

} // namespace cdk::crc32

#else

// Other processors have the portable kernel only; these keep the kernel set the same everywhere.
namespace cdk::crc32 {

bool HasClmul()
{
    return false;
}

bool HasVpclmul()
{
    return false;
}

std::uint32_t UpdateClmul(std::uint32_t reg, const void *data, std::size_t count)
{
    return UpdateSlicing(reg, data, count);
}

std::uint32_t UpdateVpclmul(std::uint32_t reg, const void *data, std::size_t count)
{
    return UpdateSlicing(reg, data, count);
}

} // namespace cdk::crc32

#endif
