// The lanes against OpenSSL's MD5, for every kernel this processor can run.
#include "scan/Md5Lanes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace cdk {

void PrintTo(Md5Lanes::Kernel kernel, std::ostream *out)
{
    *out << Md5Lanes::name(kernel);
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kernel = Md5Lanes::Kernel;
using State = Md5Lanes::State;

Bytes RandomBytes(std::mt19937_64 &rng, std::size_t count)
{
    Bytes bytes(count);
    for (std::uint8_t &b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

Md5Digest OpenSslMd5(const std::uint8_t *data, std::size_t count)
{
    Md5Digest digest{};
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data, count, digest.data(), &size, EVP_md5(), nullptr), 1);
    return digest;
}

std::string Hex(const Md5Digest &digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

class Md5LanesTest : public testing::TestWithParam<Kernel>
{
protected:
    void SetUp() override
    {
        if (!Md5Lanes::available(GetParam()))
            GTEST_SKIP() << Md5Lanes::name(GetParam()) << " is not available on this processor";
    }

    // Random bytes from which the messages are cut, each at its own offset so that the lanes read
    // from every alignment.
    std::mt19937_64 m_rng{20240917};
    const Bytes m_pool = RandomBytes(m_rng, 200'000);

    const std::uint8_t *at(std::size_t offset) const { return m_pool.data() + offset % 4096; }
};

// Sixteen messages of one length end in every lane at once: one run() finishes them all.
TEST_P(Md5LanesTest, EveryLengthEndingInEveryLaneAtOnce)
{
    Md5Lanes lanes(GetParam());
    ASSERT_EQ(lanes.kernel(), GetParam());
    for (std::size_t length = 0; length <= 4096; ++length) {
        for (int lane = 0; lane < Md5Lanes::kLanes; ++lane)
            lanes.feed(lane, at(length * 16 + static_cast<std::size_t>(lane) * 67), length, true);
        lanes.run();
        for (int lane = 0; lane < Md5Lanes::kLanes; ++lane) {
            ASSERT_EQ(lanes.state(lane), State::Finished) << "length " << length << ", lane " << lane;
            ASSERT_EQ(Hex(lanes.take(lane)),
                      Hex(OpenSslMd5(at(length * 16 + static_cast<std::size_t>(lane) * 67), length)))
                << "length " << length << ", lane " << lane;
        }
    }
}

// Messages a block apart end one by one. Lanes that move together come back one per run(), the
// others still working; the portable kernel, lane after lane, may finish them all in one.
TEST_P(Md5LanesTest, EveryLengthEndingInOneLaneAfterAnother)
{
    Md5Lanes lanes(GetParam());
    for (std::size_t base = 0; base <= 4096; ++base) {
        // Lane j takes base + 64 j bytes, the lanes in a shuffled order so that the one that ends
        // next is not always the lowest.
        int order[Md5Lanes::kLanes];
        for (int j = 0; j < Md5Lanes::kLanes; ++j)
            order[j] = (j * 5 + static_cast<int>(base)) % Md5Lanes::kLanes;
        const auto length = [&](int rank) { return base + 64 * static_cast<std::size_t>(rank); };
        const auto data = [&](int rank) { return at(base * 3 + static_cast<std::size_t>(rank) * 131); };
        for (int rank = 0; rank < Md5Lanes::kLanes; ++rank)
            lanes.feed(order[rank], data(rank), length(rank), true);
        for (int rank = 0; rank < Md5Lanes::kLanes; ++rank) {
            lanes.run();
            for (int later = rank + 1; later < Md5Lanes::kLanes && GetParam() != Kernel::Portable; ++later)
                ASSERT_EQ(lanes.state(order[later]), State::Working) << "base " << base << ", rank " << later;
            ASSERT_EQ(lanes.state(order[rank]), State::Finished) << "base " << base << ", rank " << rank;
            ASSERT_EQ(Hex(lanes.take(order[rank])), Hex(OpenSslMd5(data(rank), length(rank))))
                << "base " << base << ", rank " << rank;
        }
    }
}

// Streams of random lengths, some of several megabytes, fed in pieces of every kind (empty, single
// bytes, whole blocks, blocks and a bit), some lanes left hungry while others work, each new stream
// taking the lane that the last one freed.
TEST_P(Md5LanesTest, StreamsFedInPiecesTakeFreedLanes)
{
    std::vector<Bytes> streams;
    for (int i = 0; i < 48; ++i) {
        const std::size_t size = i % 8 == 0 ? 1'000'000 + m_rng() % 3'000'000 : m_rng() % 20'000;
        streams.push_back(RandomBytes(m_rng, size));
    }
    const std::size_t pieces[] = {0, 1, 3, 63, 64, 65, 127, 128, 1000, 4096, 16'384, 100'000};

    Md5Lanes lanes(GetParam());
    struct Feed
    {
        int stream = -1;
        std::size_t done = 0;
    } feeds[Md5Lanes::kLanes];
    std::vector<Md5Digest> digests(streams.size());
    std::size_t next = 0, finished = 0;
    for (int turn = 0; finished < streams.size(); ++turn) {
        ASSERT_LT(turn, 1'000'000) << "the lanes stopped making progress";
        for (int lane = 0; lane < Md5Lanes::kLanes; ++lane) {
            Feed &feed = feeds[lane];
            const State state = lanes.state(lane);
            if (state == State::Finished) {
                digests[static_cast<std::size_t>(feed.stream)] = lanes.take(lane);
                feed = Feed{};
                ++finished;
            }
            if (lanes.state(lane) == State::Free && next < streams.size())
                feed = Feed{static_cast<int>(next++), 0};
            // A hungry lane is sometimes left waiting, as a stream whose next block is slow to come.
            const bool waits = state == State::Hungry && m_rng() % 3 == 0;
            if (feed.stream < 0 || lanes.state(lane) == State::Working || waits)
                continue;
            const Bytes &stream = streams[static_cast<std::size_t>(feed.stream)];
            const std::size_t piece = std::min(pieces[m_rng() % std::size(pieces)], stream.size() - feed.done);
            lanes.feed(lane, stream.data() + feed.done, piece, feed.done + piece == stream.size());
            feed.done += piece;
        }
        lanes.run();
    }
    for (std::size_t i = 0; i < streams.size(); ++i)
        EXPECT_EQ(Hex(digests[i]), Hex(OpenSslMd5(streams[i].data(), streams[i].size())))
            << "stream " << i << " of " << streams[i].size() << " bytes";
}

TEST_P(Md5LanesTest, ManyMessagesOfRandomLengths)
{
    // Short and long messages mixed, more of them than lanes, so lanes are refilled at every moment
    // and the last long ones run with most lanes idle.
    std::vector<Bytes> messages;
    for (int i = 0; i < 300; ++i)
        messages.push_back(RandomBytes(m_rng, i % 50 == 7 ? 2'000'000 + m_rng() % 100'000 : m_rng() % 9000));
    std::vector<std::span<const std::uint8_t>> spans(messages.begin(), messages.end());
    std::vector<Md5Digest> digests(messages.size());
    Md5Messages(spans, digests, GetParam());
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(Hex(digests[i]), Hex(OpenSslMd5(messages[i].data(), messages[i].size()))) << "message " << i;

    // One message, and none.
    Md5Digest one{};
    Md5Messages(std::span(spans.data(), 1), std::span(&one, 1), GetParam());
    EXPECT_EQ(Hex(one), Hex(OpenSslMd5(messages[0].data(), messages[0].size())));
    Md5Messages({}, {}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kernels, Md5LanesTest, testing::Values(Kernel::Portable, Kernel::Avx512),
                         [](const testing::TestParamInfo<Kernel> &info) {
                             return std::string(Md5Lanes::name(info.param));
                         });

// The kernels side by side on the same words and blocks: lanes outside the active set keep their
// words, and their block pointers (null here) are never read.
TEST(Md5LaneKernels, AgreeAndLeaveIdleLanesAlone)
{
    if (!md5lanes::HasAvx512())
        GTEST_SKIP() << "only the portable kernel runs on this processor";
    std::mt19937_64 rng(99);
    const Bytes pool = RandomBytes(rng, 16 * 64 * 40 + 64);
    for (int trial = 0; trial < 200; ++trial) {
        const auto active = static_cast<std::uint16_t>(trial == 0 ? 0xFFFF : trial == 1 ? 0x0001 : rng());
        const std::size_t count = 1 + rng() % 40;
        const std::uint8_t *blocks[Md5Lanes::kLanes] = {};
        for (int j = 0; j < Md5Lanes::kLanes; ++j)
            if (active >> j & 1)
                blocks[j] = pool.data() + rng() % (pool.size() - 64 * count + 1);
        alignas(64) md5lanes::Words portable;
        for (auto &word : portable)
            for (std::uint32_t &lane : word)
                lane = static_cast<std::uint32_t>(rng());
        alignas(64) md5lanes::Words avx512;
        std::copy(&portable[0][0], &portable[0][0] + 4 * Md5Lanes::kLanes, &avx512[0][0]);
        alignas(64) md5lanes::Words before;
        std::copy(&portable[0][0], &portable[0][0] + 4 * Md5Lanes::kLanes, &before[0][0]);

        md5lanes::RunPortable(portable, blocks, active, count);
        md5lanes::RunAvx512(avx512, blocks, active, count);
        for (int w = 0; w < 4; ++w)
            for (int j = 0; j < Md5Lanes::kLanes; ++j) {
                ASSERT_EQ(avx512[w][j], portable[w][j]) << "trial " << trial << ", word " << w << ", lane " << j;
                if ((active >> j & 1) == 0)
                    ASSERT_EQ(avx512[w][j], before[w][j]) << "idle lane " << j << " changed";
                else
                    ASSERT_NE(avx512[w][j], before[w][j]) << "active lane " << j << " kept its word " << w;
            }
    }
}

TEST(Md5LaneKernels, TheQuickestAvailableKernelIsChosen)
{
    EXPECT_EQ(Md5Lanes::fastest(), md5lanes::HasAvx512() ? Kernel::Avx512 : Kernel::Portable);
    EXPECT_EQ(Md5Lanes().kernel(), Md5Lanes::fastest());
    EXPECT_TRUE(Md5Lanes::available(Kernel::Portable));
}

TEST(Md5LaneKernels, MisuseIsRefused)
{
    Md5Lanes lanes;
    const std::uint8_t bytes[256] = {};
    EXPECT_THROW(lanes.take(0), std::logic_error);                    // free: no digest
    EXPECT_THROW(lanes.feed(Md5Lanes::kLanes, bytes, 1, true), std::out_of_range);
    EXPECT_THROW(lanes.state(-1), std::out_of_range);

    lanes.feed(0, bytes, 256, false);
    EXPECT_EQ(lanes.state(0), State::Working);
    EXPECT_THROW(lanes.feed(0, bytes, 1, true), std::logic_error); // its bytes are not hashed yet
    EXPECT_THROW(lanes.take(0), std::logic_error);
    lanes.run();
    EXPECT_EQ(lanes.state(0), State::Hungry);
    EXPECT_THROW(lanes.take(0), std::logic_error);
    lanes.feed(0, bytes, 0, true);
    EXPECT_EQ(lanes.state(0), State::Working); // the padding block
    lanes.run();
    ASSERT_EQ(lanes.state(0), State::Finished);
    EXPECT_THROW(lanes.feed(0, bytes, 1, true), std::logic_error); // its digest is not taken yet
    EXPECT_EQ(Hex(lanes.take(0)), Hex(OpenSslMd5(bytes, sizeof bytes)));
    EXPECT_EQ(lanes.state(0), State::Free);

    std::vector<std::span<const std::uint8_t>> two(2);
    std::vector<Md5Digest> one(1);
    EXPECT_THROW(Md5Messages(two, one), std::invalid_argument);
}

} // namespace
} // namespace cdk
