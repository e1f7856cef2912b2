#include "scan/Crc32.h"

#include <array>

namespace cdk {
namespace crc32 {
namespace {

using Table = std::array<std::uint32_t, 256>;

// Row 0 is the classic table of the reflected polynomial 0xEDB88320. Row k holds the effect of a
// byte followed by k zero bytes, which lets the slicing kernel look up sixteen bytes independently.
constexpr std::array<Table, 16> MakeTables()
{
    std::array<Table, 16> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
        tables[0][i] = reg;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::size_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    return tables;
}

constexpr std::array<Table, 16> kTables = MakeTables();
constexpr const Table &kTable = kTables[0];

static_assert(kTable[1] == 0x77073096u && kTable[2] == 0xEE0E612Cu && kTable[128] == 0xEDB88320u
              && kTable[255] == 0x2D02EF8Du);

// The register is little-endian by definition (its low byte meets the first data byte). Compilers
// turn this into one load on little-endian processors.
std::uint64_t LoadLe64(const std::uint8_t *p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

// Byte `shift / 8` of `word`, looked up in the row for a byte followed by `row` zero bytes.
constexpr std::uint32_t Look(std::size_t row, std::uint64_t word, int shift)
{
    return kTables[row][(word >> shift) & 0xFF];
}

using Kernel = std::uint32_t (*)(std::uint32_t, const void *, std::size_t);

struct Choice
{
    Kernel kernel;
    const char *name;
};

Choice Choose()
{
    if (HasVpclmul())
        return {UpdateVpclmul, "vpclmul"};
    if (HasClmul())
        return {UpdateClmul, "clmul"};
    return {UpdateSlicing, "slicing"};
}

const Choice &Active()
{
    static const Choice choice = Choose();
    return choice;
}

} // namespace

std::uint32_t UpdateTable(std::uint32_t reg, const void *data, std::size_t count)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    for (std::size_t i = 0; i < count; ++i)
        reg = kTable[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

std::uint32_t UpdateSlicing(std::uint32_t reg, const void *data, std::size_t count)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    for (; count >= 16; p += 16, count -= 16) {
        const std::uint64_t lo = LoadLe64(p);
        const std::uint64_t hi = LoadLe64(p + 8);
        // Only the first four bytes meet the register. The other twelve look-ups are summed apart, so
        // that they run while the previous step is still finishing and the chain from one register
        // value to the next is a single look-up deep.
        const std::uint32_t ahead = Look(11, lo, 32) ^ Look(10, lo, 40) ^ Look(9, lo, 48) ^ Look(8, lo, 56)
                                    ^ Look(7, hi, 0) ^ Look(6, hi, 8) ^ Look(5, hi, 16) ^ Look(4, hi, 24)
                                    ^ Look(3, hi, 32) ^ Look(2, hi, 40) ^ Look(1, hi, 48) ^ Look(0, hi, 56);
        const std::uint32_t first = static_cast<std::uint32_t>(lo) ^ reg;
        reg = ahead ^ ((Look(15, first, 0) ^ Look(14, first, 8)) ^ (Look(13, first, 16) ^ Look(12, first, 24)));
    }
    return UpdateTable(reg, p, count);
}

const char *ActiveKernel()
{
    return Active().name;
}

} // namespace crc32

std::uint32_t Crc32Update(std::uint32_t reg, const void *data, std::size_t count)
{
    if (data == nullptr || count == 0)
        return reg;
    return crc32::Active().kernel(reg, data, count);
}

} // namespace cdk
