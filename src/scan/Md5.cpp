#include "scan/Md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cdk {
namespace {

// MD5 reads and writes its words little-endian; compilers turn these into single loads and stores
// on little-endian processors.
std::uint32_t LoadLe32(const std::uint8_t *p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void StoreLe32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The four round functions, each written so that the term that waits for `b` (the word the
// previous step has just produced) is the last one added: the step chain is the limit of MD5, and
// everything that does not depend on `b` is computed while the previous step is still running.
template <int S>
inline void StepF(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  std::uint32_t t)
{
    a = std::rotl(a + x + t + (((c ^ d) & b) ^ d), S) + b;
}

template <int S>
inline void StepG(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  std::uint32_t t)
{
    // (b & d) | (c & ~d) has no carries between its two disjoint halves, so they may be added.
    a = std::rotl(a + x + t + (c & ~d) + (b & d), S) + b;
}

template <int S>
inline void StepH(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  std::uint32_t t)
{
    a = std::rotl(a + x + t + ((c ^ d) ^ b), S) + b;
}

template <int S>
inline void StepI(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  std::uint32_t t)
{
    a = std::rotl(a + x + t + (c ^ (b | ~d)), S) + b;
}

// Runs the compression function over `blocks` consecutive 64-byte blocks. The additive constants are
// the integer parts of 2^32 * |sin(i)| for i = 1 to 64.
void Transform(std::array<std::uint32_t, 4> &state, const std::uint8_t *p, std::size_t blocks)
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, p += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLe32(p + 4 * i);
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        StepF<7>(a, b, c, d, x[0], 0xD76AA478);
        StepF<12>(d, a, b, c, x[1], 0xE8C7B756);
        StepF<17>(c, d, a, b, x[2], 0x242070DB);
        StepF<22>(b, c, d, a, x[3], 0xC1BDCEEE);
        StepF<7>(a, b, c, d, x[4], 0xF57C0FAF);
        StepF<12>(d, a, b, c, x[5], 0x4787C62A);
        StepF<17>(c, d, a, b, x[6], 0xA8304613);
        StepF<22>(b, c, d, a, x[7], 0xFD469501);
        StepF<7>(a, b, c, d, x[8], 0x698098D8);
        StepF<12>(d, a, b, c, x[9], 0x8B44F7AF);
        StepF<17>(c, d, a, b, x[10], 0xFFFF5BB1);
        StepF<22>(b, c, d, a, x[11], 0x895CD7BE);
        StepF<7>(a, b, c, d, x[12], 0x6B901122);
        StepF<12>(d, a, b, c, x[13], 0xFD987193);
        StepF<17>(c, d, a, b, x[14], 0xA679438E);
        StepF<22>(b, c, d, a, x[15], 0x49B40821);

        StepG<5>(a, b, c, d, x[1], 0xF61E2562);
        StepG<9>(d, a, b, c, x[6], 0xC040B340);
        StepG<14>(c, d, a, b, x[11], 0x265E5A51);
        StepG<20>(b, c, d, a, x[0], 0xE9B6C7AA);
        StepG<5>(a, b, c, d, x[5], 0xD62F105D);
        StepG<9>(d, a, b, c, x[10], 0x02441453);
        StepG<14>(c, d, a, b, x[15], 0xD8A1E681);
        StepG<20>(b, c, d, a, x[4], 0xE7D3FBC8);
        StepG<5>(a, b, c, d, x[9], 0x21E1CDE6);
        StepG<9>(d, a, b, c, x[14], 0xC33707D6);
        StepG<14>(c, d, a, b, x[3], 0xF4D50D87);
        StepG<20>(b, c, d, a, x[8], 0x455A14ED);
        StepG<5>(a, b, c, d, x[13], 0xA9E3E905);
        StepG<9>(d, a, b, c, x[2], 0xFCEFA3F8);
        StepG<14>(c, d, a, b, x[7], 0x676F02D9);
        StepG<20>(b, c, d, a, x[12], 0x8D2A4C8A);

        StepH<4>(a, b, c, d, x[5], 0xFFFA3942);
        StepH<11>(d, a, b, c, x[8], 0x8771F681);
        StepH<16>(c, d, a, b, x[11], 0x6D9D6122);
        StepH<23>(b, c, d, a, x[14], 0xFDE5380C);
        StepH<4>(a, b, c, d, x[1], 0xA4BEEA44);
        StepH<11>(d, a, b, c, x[4], 0x4BDECFA9);
        StepH<16>(c, d, a, b, x[7], 0xF6BB4B60);
        StepH<23>(b, c, d, a, x[10], 0xBEBFBC70);
        StepH<4>(a, b, c, d, x[13], 0x289B7EC6);
        StepH<11>(d, a, b, c, x[0], 0xEAA127FA);
        StepH<16>(c, d, a, b, x[3], 0xD4EF3085);
        StepH<23>(b, c, d, a, x[6], 0x04881D05);
        StepH<4>(a, b, c, d, x[9], 0xD9D4D039);
        StepH<11>(d, a, b, c, x[12], 0xE6DB99E5);
        StepH<16>(c, d, a, b, x[15], 0x1FA27CF8);
        StepH<23>(b, c, d, a, x[2], 0xC4AC5665);

        StepI<6>(a, b, c, d, x[0], 0xF4292244);
        StepI<10>(d, a, b, c, x[7], 0x432AFF97);
        StepI<15>(c, d, a, b, x[14], 0xAB9423A7);
        StepI<21>(b, c, d, a, x[5], 0xFC93A039);
        StepI<6>(a, b, c, d, x[12], 0x655B59C3);
        StepI<10>(d, a, b, c, x[3], 0x8F0CCC92);
        StepI<15>(c, d, a, b, x[10], 0xFFEFF47D);
        StepI<21>(b, c, d, a, x[1], 0x85845DD1);
        StepI<6>(a, b, c, d, x[8], 0x6FA87E4F);
        StepI<10>(d, a, b, c, x[15], 0xFE2CE6E0);
        StepI<15>(c, d, a, b, x[6], 0xA3014314);
        StepI<21>(b, c, d, a, x[13], 0x4E0811A1);
        StepI<6>(a, b, c, d, x[4], 0xF7537E82);
        StepI<10>(d, a, b, c, x[11], 0xBD3AF235);
        StepI<15>(c, d, a, b, x[2], 0x2AD7D2BB);
        StepI<21>(b, c, d, a, x[9], 0xEB86D391);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state = {a, b, c, d};
}

} // namespace

void Md5Init(Md5Context &context)
{
    context = {};
    context.state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
}

void Md5Update(Md5Context &context, const void *data, std::size_t count)
{
    if (count == 0)
        return;
    const auto *p = static_cast<const std::uint8_t *>(data);
    std::size_t used = (context.count[0] >> 3) & 63;
    const std::uint64_t bits = (std::uint64_t{context.count[1]} << 32 | context.count[0]) + (std::uint64_t{count} << 3);
    context.count = {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};

    if (used != 0) {
        const std::size_t take = std::min(count, 64 - used);
        std::memcpy(context.buffer.data() + used, p, take);
        p += take;
        count -= take;
        used += take;
        if (used < 64)
            return;
        Transform(context.state, context.buffer.data(), 1);
    }
    Transform(context.state, p, count / 64);
    std::memcpy(context.buffer.data(), p + count / 64 * 64, count % 64);
}

void Md5Final(Md5Digest &digest, Md5Context &context)
{
    // The bit count goes in before the padding changes it.
    std::uint8_t length[8];
    StoreLe32(length, context.count[0]);
    StoreLe32(length + 4, context.count[1]);

    static constexpr std::uint8_t kPadding[64] = {0x80};
    const std::size_t used = (context.count[0] >> 3) & 63;
    Md5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    Md5Update(context, length, sizeof length);

    for (std::size_t i = 0; i < 4; ++i)
        StoreLe32(digest.data() + 4 * i, context.state[i]);
    context = {};
}

} // namespace cdk
