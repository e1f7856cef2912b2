#pragma once

#include <QByteArray>

#include <cstdint>

namespace cdk::test {

// `prefix` followed by four bytes chosen so that the whole has the CRC32 `wanted` (in its stored
// form): two different files of one size and one CRC32, as anyone can make them. The CRC is
// run backwards over the four bytes from the register the wanted value needs.
inline QByteArray ForgeCrc32(const QByteArray &prefix, std::int32_t wanted)
{
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    std::uint32_t state = 0xFFFFFFFFu;
    for (const char byte : prefix)
        state = (state >> 8) ^ table[(state ^ std::uint8_t(byte)) & 0xFF];
    std::uint32_t reg = std::uint32_t(wanted) ^ 0xFFFFFFFFu;
    for (int step = 0; step < 4; ++step) {
        std::uint32_t i = 0;
        while ((table[i] >> 24) != (reg >> 24))
            ++i;
        reg = ((reg ^ table[i]) << 8) | i;
    }
    const std::uint32_t tail = reg ^ state;
    QByteArray forged = prefix;
    for (int k = 0; k < 4; ++k)
        forged.append(char((tail >> (8 * k)) & 0xFF));
    return forged;
}

} // namespace cdk::test
