#pragma once

#include "pictures/PictureSignature.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace cdk::pictures {

// A catalogued picture that a query found similar.
struct SimilarPicture
{
    std::int64_t file = 0;
    int distance = 0;
    int percent = 0;

    friend bool operator==(const SimilarPicture &, const SimilarPicture &) = default;
};

// Finds, among many stored signatures, those within a few bits of a query's hash, without
// comparing the query with each of them. Multi-index hashing: the 64 bits are cut into four
// blocks of 16, and each block keys a table of the stored hashes. Two hashes within r bits agree
// within r / 4 bits in at least one block, so a query looks up, in each table, only the block
// values within r / 4 bits of its own: at r = 10, 137 of 65,536 per block. Built once from the
// stored signatures; read-only afterwards, so several threads may query it at once.
class SimilarIndex final
{
public:
    struct Entry
    {
        std::int64_t file = 0;
        PictureSignature signature;
    };

    explicit SimilarIndex(std::vector<Entry> entries);

    std::size_t size() const { return m_entries.size(); }

    // Calls `found` once for every stored entry whose hash is within `maxDistance` bits of `hash`,
    // in no particular order.
    void forEachWithin(std::uint64_t hash, int maxDistance,
                       const std::function<void(const Entry &, int distance)> &found) const;
    // The stored pictures that are the same picture as `query` under the options, most similar first
    // (then by file number).
    std::vector<SimilarPicture> find(const PictureSignature &query, const SimilarityOptions &options) const;

private:
    static constexpr int kBlocks = 4;
    static constexpr int kBlockBits = 16;

    struct Table
    {
        // The stored hashes ordered by this block's value, and where each value's run begins:
        // the hashes whose block is v are hashes[start[v]] to hashes[start[v + 1] - 1].
        std::vector<std::uint32_t> start;
        std::vector<std::uint64_t> hashes;
        // The entry each of those hashes belongs to.
        std::vector<std::uint32_t> entries;
    };

    // The entries within `maxDistance` (0 to 64) bits of `hash`, with their distances.
    void scan(std::uint64_t hash, int maxDistance, std::vector<std::pair<std::uint32_t, int>> &found) const;

    std::vector<Entry> m_entries;
    std::array<Table, kBlocks> m_tables;
};

} // namespace cdk::pictures
