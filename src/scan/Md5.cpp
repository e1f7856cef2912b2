#include "scan/Md5.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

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
template <std::size_t Round>
inline std::uint32_t Mix(std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    if constexpr (Round == 0)
        return ((c ^ d) & b) ^ d;
    else if constexpr (Round == 1)
        // (b & d) | (c & ~d) has no carries between its two disjoint halves, so they may be added.
        return (c & ~d) + (b & d);
    else if constexpr (Round == 2)
        return (c ^ d) ^ b;
    else
        return c ^ (b | ~d);
}

template <std::size_t I>
inline void Step(std::uint32_t (&v)[4], const std::uint32_t (&x)[16])
{
    constexpr md5::Step step = md5::kSteps[I];
    constexpr std::size_t t = md5::Target(I);
    const std::uint32_t b = v[(t + 1) % 4], c = v[(t + 2) % 4], d = v[(t + 3) % 4];
    v[t] = std::rotl(v[t] + x[step.word] + step.sine + Mix<I / 16>(b, c, d), step.shift) + b;
}

template <std::size_t... I>
inline void Steps(std::uint32_t (&v)[4], const std::uint32_t (&x)[16], std::index_sequence<I...>)
{
    (Step<I>(v, x), ...);
}

} // namespace

void Md5Blocks(std::array<std::uint32_t, 4> &state, const std::uint8_t *p, std::size_t blocks)
{
    std::uint32_t v[4] = {state[0], state[1], state[2], state[3]};
    for (; blocks > 0; --blocks, p += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLe32(p + 4 * i);
        const std::uint32_t start[4] = {v[0], v[1], v[2], v[3]};
        Steps(v, x, std::make_index_sequence<64>());
        for (int i = 0; i < 4; ++i)
            v[i] += start[i];
    }
    state = {v[0], v[1], v[2], v[3]};
}

void Md5Init(Md5Context &context)
{
    context = {};
    context.state = md5::kInitialState;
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
        Md5Blocks(context.state, context.buffer.data(), 1);
    }
    Md5Blocks(context.state, p, count / 64);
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
