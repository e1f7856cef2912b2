#include "store/SegmentFilters.h"

#include <gtest/gtest.h>

#include <random>

using cdk::KeyFilter;

// A filter never says "no" for a key it was given, and says "perhaps" for few others; as stored and
// read back it answers the same; a blob that is no filter lets every key through, so a damaged
// catalogue costs seeks and never a twin.
TEST(SegmentFilters, AKeyFilterKeepsEveryKeyAndLetsFewOthersThrough)
{
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> kept;
    for (int i = 0; i < 20000; ++i)
        kept.push_back(cdk::ChecksumKey(std::int32_t(random()), std::int64_t(random() % 100000)));
    KeyFilter filter(kept.size());
    for (const std::uint64_t key : kept)
        filter.add(key);
    const KeyFilter read = KeyFilter::FromBytes(filter.toBytes());
    for (const std::uint64_t key : kept) {
        ASSERT_TRUE(filter.mayHold(key));
        ASSERT_TRUE(read.mayHold(key));
    }

    int through = 0;
    int readThrough = 0;
    constexpr int kOthers = 20000;
    for (int i = 0; i < kOthers; ++i) {
        const std::uint64_t other = cdk::SizeKey(std::int64_t(random()));
        through += filter.mayHold(other);
        readThrough += read.mayHold(other);
    }
    EXPECT_EQ(through, readThrough);
    EXPECT_LT(through, kOthers / 40) << "about one in a hundred, by its size";

    // The same numbers as a checksum pair and as sizes are different keys.
    EXPECT_NE(cdk::SizeKey(5), cdk::SizeWithMd5Key(5));
    EXPECT_NE(cdk::ChecksumKey(0, 5), cdk::SizeKey(5));

    for (const QByteArray &damaged : {QByteArray(), QByteArray(7, '\0'), QByteArray(4 << 20, '\0')}) {
        const KeyFilter open = KeyFilter::FromBytes(damaged);
        EXPECT_TRUE(open.mayHold(kept.front()) && open.mayHold(cdk::SizeKey(1))) << damaged.size();
    }
}
