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

// The parts of MD5 that every way of computing it shares.
namespace md5 {

inline constexpr std::array<std::uint32_t, 4> kInitialState = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// One of the 64 steps of the compression function: the message word it adds, how far it rotates and
// its additive constant (the integer part of 2^32 * |sin(i)| for step i, counted from 1).
struct Step
{
    std::uint8_t word;
    std::uint8_t shift;
    std::uint32_t sine;
};

inline constexpr std::array<Step, 64> kSteps = {{
    {0, 7, 0xD76AA478}, {1, 12, 0xE8C7B756}, {2, 17, 0x242070DB}, {3, 22, 0xC1BDCEEE},
    {4, 7, 0xF57C0FAF}, {5, 12, 0x4787C62A}, {6, 17, 0xA8304613}, {7, 22, 0xFD469501},
    {8, 7, 0x698098D8}, {9, 12, 0x8B44F7AF}, {10, 17, 0xFFFF5BB1}, {11, 22, 0x895CD7BE},
    {12, 7, 0x6B901122}, {13, 12, 0xFD987193}, {14, 17, 0xA679438E}, {15, 22, 0x49B40821},
    {1, 5, 0xF61E2562}, {6, 9, 0xC040B340}, {11, 14, 0x265E5A51}, {0, 20, 0xE9B6C7AA},
    {5, 5, 0xD62F105D}, {10, 9, 0x02441453}, {15, 14, 0xD8A1E681}, {4, 20, 0xE7D3FBC8},
    {9, 5, 0x21E1CDE6}, {14, 9, 0xC33707D6}, {3, 14, 0xF4D50D87}, {8, 20, 0x455A14ED},
    {13, 5, 0xA9E3E905}, {2, 9, 0xFCEFA3F8}, {7, 14, 0x676F02D9}, {12, 20, 0x8D2A4C8A},
    {5, 4, 0xFFFA3942}, {8, 11, 0x8771F681}, {11, 16, 0x6D9D6122}, {14, 23, 0xFDE5380C},
    {1, 4, 0xA4BEEA44}, {4, 11, 0x4BDECFA9}, {7, 16, 0xF6BB4B60}, {10, 23, 0xBEBFBC70},
    {13, 4, 0x289B7EC6}, {0, 11, 0xEAA127FA}, {3, 16, 0xD4EF3085}, {6, 23, 0x04881D05},
    {9, 4, 0xD9D4D039}, {12, 11, 0xE6DB99E5}, {15, 16, 0x1FA27CF8}, {2, 23, 0xC4AC5665},
    {0, 6, 0xF4292244}, {7, 10, 0x432AFF97}, {14, 15, 0xAB9423A7}, {5, 21, 0xFC93A039},
    {12, 6, 0x655B59C3}, {3, 10, 0x8F0CCC92}, {10, 15, 0xFFEFF47D}, {1, 21, 0x85845DD1},
    {8, 6, 0x6FA87E4F}, {15, 10, 0xFE2CE6E0}, {6, 15, 0xA3014314}, {13, 21, 0x4E0811A1},
    {4, 6, 0xF7537E82}, {11, 10, 0xBD3AF235}, {2, 15, 0x2AD7D2BB}, {9, 21, 0xEB86D391},
}};

// The state word (0 to 3 for A to D) that step `i` replaces: A, D, C, B in turn. The other three, in
// the order the round function takes them, follow it cyclically.
constexpr std::size_t Target(std::size_t i)
{
    return (4 - i % 4) % 4;
}

} // namespace md5

// Runs the compression function over `blocks` consecutive 64-byte blocks.
void Md5Blocks(std::array<std::uint32_t, 4> &state, const std::uint8_t *data, std::size_t blocks);

// Clears the context and loads the initial state words.
void Md5Init(Md5Context &context);
// Whole blocks are hashed straight from `data`; only a remainder is copied into the context.
void Md5Update(Md5Context &context, const void *data, std::size_t count);
// Pads, writes the digest and clears the context; Md5Init starts it again.
void Md5Final(Md5Digest &digest, Md5Context &context);

} // namespace cdk
