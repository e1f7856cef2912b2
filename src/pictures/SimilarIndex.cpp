/*
 * Builds four tables once, each sorting the stored hashes by one 16-bit block, and answers queries
 * from them. scan looks up, in each table, the block values within maxDistance / 4 bits of the
 * query's own block, checks the full 64-bit distance and reports each entry from the first block
 * that qualifies it. forEachWithin clamps the distance and passes results on; find keeps those
 * whose colours agree and sorts them.
 */
#include "pictures/SimilarIndex.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace cdk::pictures {

namespace {

// Every 16-bit mask, fewest bits first, and how many have at most k bits: the block values within
// k bits of a value v are v ^ masks[0] to v ^ masks[withinBits[k] - 1].
struct Masks
{
    std::vector<std::uint16_t> masks;
    std::array<std::uint32_t, 17> withinBits{};

    Masks()
    {
        masks.reserve(1 << 16);
        // Masks go in by popcount, so withinBits[k] counts those of at most k bits: withinBits[2]
        // = 1 + 16 + 120 = 137.
        for (int bits = 0; bits <= 16; ++bits) {
            for (std::uint32_t mask = 0; mask < (1u << 16); ++mask)
                if (std::popcount(mask) == bits)
                    masks.push_back(std::uint16_t(mask));
            withinBits[bits] = std::uint32_t(masks.size());
        }
    }
};

const Masks &TheMasks()
{
    // Built on first use; static initialisation runs once even when several threads query at the
    // same time.
    static const Masks masks;
    return masks;
}

} // namespace

SimilarIndex::SimilarIndex(std::vector<Entry> entries) : m_entries(std::move(entries))
{
    const std::size_t count = m_entries.size();
    for (int block = 0; block < kBlocks; ++block) {
        Table &table = m_tables[block];
        const int shift = block * kBlockBits;
        // A counting sort by the block's value.
        table.start.assign((1u << kBlockBits) + 1, 0);
        for (const Entry &entry : m_entries)
            ++table.start[((entry.signature.hash >> shift) & 0xffff) + 1];
        // Counts were stored one slot up, so after this prefix sum start[v] is where value v's run
        // begins and start[65536] is the entry count.
        for (std::size_t value = 1; value < table.start.size(); ++value)
            table.start[value] += table.start[value - 1];
        // A write cursor per value, starting at its run; placing entries in index order keeps each
        // run in index order.
        std::vector<std::uint32_t> next(table.start.begin(), table.start.end() - 1);
        table.hashes.resize(count);
        table.entries.resize(count);
        for (std::uint32_t index = 0; index < count; ++index) {
            const std::uint64_t hash = m_entries[index].signature.hash;
            const std::uint32_t slot = next[(hash >> shift) & 0xffff]++;
            table.hashes[slot] = hash;
            table.entries[slot] = index;
        }
    }
}

// Comparing hashes is most of a query's work: one instruction where the processor counts bits
// itself, a dozen where it does not, so the loop is built for both and picked at start.
#if defined(__x86_64__) && defined(__ELF__)
#define CDK_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define CDK_POPCOUNT_CLONES
#endif

CDK_POPCOUNT_CLONES void SimilarIndex::scan(std::uint64_t hash, int maxDistance,
                                            std::vector<std::pair<std::uint32_t, int>> &found) const
{
    // By pigeonhole a hash within maxDistance bits differs in at most maxDistance / 4 bits in some
    // block: at 10 that is 2, since four blocks each over 2 bits would total at least 12.
    const int blockDistance = std::min(maxDistance / kBlocks, kBlockBits);
    const Masks &masks = TheMasks();
    const std::uint32_t probes = masks.withinBits[blockDistance];
    for (int block = 0; block < kBlocks; ++block) {
        const Table &table = m_tables[block];
        const std::uint32_t own = std::uint32_t(hash >> (block * kBlockBits)) & 0xffff;
        for (std::uint32_t probe = 0; probe < probes; ++probe) {
            const std::uint32_t value = own ^ masks.masks[probe];
            for (std::uint32_t slot = table.start[value]; slot < table.start[value + 1]; ++slot) {
                const std::uint64_t difference = table.hashes[slot] ^ hash;
                const int distance = std::popcount(difference);
                if (distance > maxDistance)
                    continue;
                // Reported by the first block that finds it, so each entry once.
                bool foundBefore = false;
                // An earlier block's probes cover exactly the values within blockDistance bits, so
                // that block already reported this entry exactly when its part of the difference
                // has that few bits.
                for (int earlier = 0; earlier < block && !foundBefore; ++earlier)
                    foundBefore =
                        std::popcount((difference >> (earlier * kBlockBits)) & 0xffff) <= blockDistance;
                if (!foundBefore)
                    found.emplace_back(table.entries[slot], distance);
            }
        }
    }
}

void SimilarIndex::forEachWithin(std::uint64_t hash, int maxDistance,
                                 const std::function<void(const Entry &, int distance)> &found) const
{
    if (maxDistance < 0)
        return;
    std::vector<std::pair<std::uint32_t, int>> within;
    // Capping at 64 keeps blockDistance within the 0 to 16 that withinBits covers.
    scan(hash, std::min(maxDistance, kBlocks * kBlockBits), within);
    for (const auto &[entry, distance] : within)
        found(m_entries[entry], distance);
}

std::vector<SimilarPicture> SimilarIndex::find(const PictureSignature &query,
                                               const SimilarityOptions &options) const
{
    std::vector<SimilarPicture> similar;
    forEachWithin(query.hash, options.maxDistance, [&](const Entry &entry, int distance) {
        if (ColoursAgree(query.colour, entry.signature.colour, options))
            similar.push_back(SimilarPicture{
                .file = entry.file, .distance = distance, .percent = SimilarityPercent(distance)});
    });
    // Ties broken by file number, so the order does not depend on which block found an entry
    // first.
    std::sort(similar.begin(), similar.end(), [](const SimilarPicture &a, const SimilarPicture &b) {
        return std::tie(a.distance, a.file) < std::tie(b.distance, b.file);
    });
    return similar;
}

} // namespace cdk::pictures
