#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cdk {

using Md5Digest = std::array<std::uint8_t, 16>;

// MD5 of RFC 1321, in the shape of its reference code: four state words, the number of bits seen
// (low word first) and the bytes of an unfinished 64-byte block.
struct Md5Context
{
    std::array<std::uint32_t, 4> state{};
    std::array<std::uint32_t, 2> count{};
    std::array<std::uint8_t, 64> buffer{};
};

// Clears the context and loads the initial state words.
void Md5Init(Md5Context &context);
// Whole blocks are hashed straight from `data`; only a remainder is copied into the context.
void Md5Update(Md5Context &context, const void *data, std::size_t count);
// Pads, writes the digest and clears the context; Md5Init starts it again.
void Md5Final(Md5Digest &digest, Md5Context &context);

} // namespace cdk
