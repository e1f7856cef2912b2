/*
 * Checks SimilarIndex against a plain popcount scan and against fixed cases. The first test plants
 * stored hashes at known bit distances around random queries. It then compares what forEachWithin
 * reports with a scan of every entry, for many thresholds. The other tests check that find filters
 * by colour signature and by distance, orders its results, and handles an empty index and a
 * negative distance.
 */
#include "pictures/SimilarIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <tuple>
#include <vector>

using namespace cdk::pictures;

namespace {

using Found = std::vector<std::pair<std::int64_t, int>>;

// `hash` with `bits` of its bits, picked at random, turned over.
std::uint64_t Flipped(std::uint64_t hash, int bits, std::mt19937_64 &random)
{
    // A shuffled list of all 64 positions gives `bits` distinct positions, so the result lies
    // exactly `bits` bits away: with bits = 3, popcount(hash ^ result) is 3, never 1 from a
    // repeated position.
    std::vector<int> positions(64);
    for (int i = 0; i < 64; ++i)
        positions[i] = i;
    std::shuffle(positions.begin(), positions.end(), random);
    for (int i = 0; i < bits; ++i)
        hash ^= std::uint64_t(1) << positions[i];
    return hash;
}

// Sorting makes the comparison ignore report order but keep repeats, so a file reported twice
// through two blocks makes the lists differ.
Found Sorted(Found found)
{
    std::sort(found.begin(), found.end());
    return found;
}

// Stored colour signatures: a colour picture leaning one way, and a grey one.
const std::uint64_t kColour =
    ColourSignature{.colourfulness = 60, .blue = {20, 20, 20, 20}, .red = {-10, -10, -10, -10}}.pack();
const std::uint64_t kGrey = ColourSignature{}.pack();

} // namespace

TEST(SimilarIndex, FindsWhatAScanOfEveryHashFinds)
{
    std::mt19937_64 random(7);
    std::vector<SimilarIndex::Entry> entries;
    std::vector<std::uint64_t> queries;
    for (int i = 0; i < 4000; ++i)
        entries.push_back({std::int64_t(entries.size() + 1), PictureSignature{random(), 0}});
    // Around each query, stored hashes at every distance from 0 to 20 bits, some twice; many in one
    // block's bucket, so that a hash found through several blocks shows whether it is reported once.
    for (int q = 0; q < 30; ++q) {
        const std::uint64_t query = random();
        queries.push_back(query);
        for (int bits = 0; bits <= 20; ++bits)
            for (int copies = 0; copies < 1 + bits % 2; ++copies)
                entries.push_back(
                    {std::int64_t(entries.size() + 1), PictureSignature{Flipped(query, bits, random), 0}});
    }
    // This last query has no planted neighbours, only whatever the 4000 random hashes give.
    queries.push_back(random());
    const SimilarIndex index(entries);
    ASSERT_EQ(index.size(), entries.size());

    // A threshold of 64 covers every possible distance, so every entry must be reported.
    for (const int maxDistance : {0, 1, 3, 4, 5, 7, 8, 10, 11, 12, 15, 16, 20, 64}) {
        for (const std::uint64_t query : queries) {
            Found scanned;
            for (const SimilarIndex::Entry &entry : entries)
                if (const int distance = std::popcount(entry.signature.hash ^ query); distance <= maxDistance)
                    scanned.emplace_back(entry.file, distance);
            Found indexed;
            index.forEachWithin(query, maxDistance,
                                [&indexed](const SimilarIndex::Entry &entry, int distance) {
                                    indexed.emplace_back(entry.file, distance);
                                });
            ASSERT_EQ(Sorted(indexed), Sorted(scanned)) << "within " << maxDistance << " of " << query;
        }
    }
}

TEST(SimilarIndex, FindAppliesTheColourOptionsAndOrdersByLikeness)
{
    const std::uint64_t hash = 0x0123'4567'89AB'CDEFull;
    // Against `hash`, entries 10 and 20 are 1 bit away, 40 is 3 bits away and 50 is 64 bits away.
    // Entry 30 is an exact match with the grey signature.
    const SimilarIndex index({
        {40, PictureSignature{hash ^ 0b111, kColour}},
        {10, PictureSignature{hash ^ 0b1, kColour}},
        {30, PictureSignature{hash, kGrey}},
        {20, PictureSignature{hash ^ 0b1, kColour}},
        {50, PictureSignature{~hash, kColour}},
    });
    const PictureSignature query{hash, kColour};
    EXPECT_EQ(index.find(query, DefaultSimilarity(false, false)),
              (std::vector<SimilarPicture>{{10, 1, 98}, {20, 1, 98}, {40, 3, 95}}));
    EXPECT_EQ(index.find(query, DefaultSimilarity(true, false)),
              (std::vector<SimilarPicture>{{30, 0, 100}, {10, 1, 98}, {20, 1, 98}, {40, 3, 95}}));
    SimilarityOptions tight = DefaultSimilarity(false, false);
    tight.maxDistance = 2;
    // A limit of 2 drops entry 40 at distance 3.
    EXPECT_EQ(index.find(query, tight), (std::vector<SimilarPicture>{{10, 1, 98}, {20, 1, 98}}));
}

TEST(SimilarIndex, EmptyIndexAndNegativeDistance)
{
    const SimilarIndex empty({});
    EXPECT_TRUE(empty.find(PictureSignature{}, DefaultSimilarity(true, true)).empty());
    const SimilarIndex one({{1, PictureSignature{5, 0}}});
    int calls = 0;
    // A negative limit reports nothing, not even the exact match that limit 0 reports below.
    one.forEachWithin(5, -1, [&calls](const SimilarIndex::Entry &, int) { ++calls; });
    EXPECT_EQ(calls, 0);
    one.forEachWithin(5, 0, [&calls](const SimilarIndex::Entry &, int) { ++calls; });
    EXPECT_EQ(calls, 1);
}
