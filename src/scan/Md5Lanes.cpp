/*
 * Drives MD5 over sixteen lanes at once: feed() hands a lane its bytes, schedule() picks the whole
 * blocks it can hash next, run() passes every lane that has blocks to the chosen kernel and
 * reschedules it, and take() frees a finished lane. Each lane's state words live in one column of
 * the shared m_words, which is what lets the AVX-512 kernel load a word of all sixteen lanes at
 * once. Md5Messages keeps every lane busy over a list of whole messages.
 */
#include "scan/Md5Lanes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace cdk {

namespace md5lanes {

// Each active lane's column of words is gathered into a scalar state, hashed for `count` blocks by
// Md5Blocks and written back; inactive lanes' pointers are never read.
void RunPortable(Words &words, Blocks &blocks, std::uint16_t active, std::size_t count)
{
    for (int j = 0; j < kLanes; ++j) {
        if ((active >> j & 1) == 0)
            continue;
        std::array<std::uint32_t, 4> state = {words[0][j], words[1][j], words[2][j], words[3][j]};
        Md5Blocks(state, blocks[j], count);
        for (int w = 0; w < 4; ++w)
            words[w][j] = state[w];
    }
}

} // namespace md5lanes

bool Md5Lanes::available(Kernel kernel)
{
    return kernel == Kernel::Portable || md5lanes::HasAvx512();
}

Md5Lanes::Kernel Md5Lanes::fastest()
{
    // Decided once, on the first call, and reused after that.
    static const Kernel best = available(Kernel::Avx512) ? Kernel::Avx512 : Kernel::Portable;
    return best;
}

const char *Md5Lanes::name(Kernel kernel)
{
    return kernel == Kernel::Avx512 ? "avx512" : "portable";
}

Md5Lanes::Md5Lanes(Kernel kernel)
    : m_kernel(kernel), m_run(kernel == Kernel::Avx512 ? md5lanes::RunAvx512 : md5lanes::RunPortable)
{
    // Because the constructor throws here, no object can exist whose m_run is RunAvx512 on a
    // processor without AVX-512F.
    if (!available(kernel))
        throw std::invalid_argument(std::string("MD5 lanes: the ") + name(kernel)
                                    + " kernel cannot run on this processor");
}

const Md5Lanes::Lane &Md5Lanes::at(int lane) const
{
    if (lane < 0 || lane >= kLanes)
        throw std::out_of_range("MD5 lanes: no lane " + std::to_string(lane));
    return m_lanes[static_cast<std::size_t>(lane)];
}

Md5Lanes::Lane &Md5Lanes::at(int lane)
{
    // Shares the const overload's lane range check.
    return const_cast<Lane &>(std::as_const(*this).at(lane));
}

Md5Lanes::State Md5Lanes::state(int lane) const
{
    const Lane &l = at(lane);
    switch (l.phase) {
    case Phase::Free:
        return State::Free;
    case Phase::Finished:
        return State::Finished;
    default:
        // A lane that is Open or Padding is Working while blocks remain; an Open lane with none is
        // waiting for bytes.
        return l.blocks > 0 ? State::Working : State::Hungry;
    }
}

int Md5Lanes::freeLane() const
{
    for (int j = 0; j < kLanes; ++j)
        if (m_lanes[static_cast<std::size_t>(j)].phase == Phase::Free)
            return j;
    return -1;
}

void Md5Lanes::feed(int lane, const void *data, std::size_t count, bool last)
{
    Lane &l = at(lane);
    const State now = state(lane);
    if (now != State::Free && now != State::Hungry)
        throw std::logic_error("MD5 lanes: lane " + std::to_string(lane) + " is not ready for bytes");
    // A new message clears the lane's held bytes and length and loads the initial state into its
    // column; a hungry lane keeps both.
    if (now == State::Free) {
        l = Lane{};
        l.phase = Phase::Open;
        for (int w = 0; w < 4; ++w)
            m_words[w][lane] = md5::kInitialState[static_cast<std::size_t>(w)];
    }
    l.data = static_cast<const std::uint8_t *>(data);
    l.count = count;
    l.last = last;
    l.length += count;
    // A short piece that is not last may only go into `tail`, leaving the lane hungry straight
    // away.
    schedule(l);
}

// Picks the next whole blocks of an open lane whose blocks are all hashed: a block completed from
// held bytes, the caller's whole blocks in place, or the padding once the last bytes are in. Leaves
// the lane hungry when none of these can be had yet.
void Md5Lanes::schedule(Lane &lane)
{
    // For example, with 20 bytes held and a 100-byte piece, 44 bytes complete a block in `tail`;
    // the other 56 are held once that block is hashed.
    if (lane.held > 0 && lane.count > 0) {
        const std::size_t take = std::min(lane.count, 64 - lane.held);
        std::memcpy(lane.tail.data() + lane.held, lane.data, take);
        lane.held += take;
        lane.data += take;
        lane.count -= take;
        if (lane.held == 64) {
            lane.next = lane.tail.data();
            lane.blocks = 1;
            lane.held = 0;
            return;
        }
    }
    // Here either nothing is held or the caller's bytes are used up.
    if (lane.count >= 64) {
        // These blocks are read from the caller's buffer, which is why it must not move while the
        // lane is Working.
        lane.next = lane.data;
        lane.blocks = lane.count / 64;
        lane.data += lane.blocks * 64;
        lane.count %= 64;
        return;
    }
    if (lane.count > 0) {
        std::memcpy(lane.tail.data() + lane.held, lane.data, lane.count);
        lane.held += lane.count;
        lane.count = 0;
    }
    if (!lane.last)
        return;

    // RFC 1321's padding: a one bit, zeros up to 8 bytes before a block's end, the length in bits.
    const std::size_t blocks = lane.held < 56 ? 1 : 2;
    std::uint8_t *const end = lane.tail.data() + 64 * blocks;
    lane.tail[lane.held] = 0x80;
    std::fill(lane.tail.data() + lane.held + 1, end - 8, std::uint8_t{0});
    const std::uint64_t bits = lane.length * 8;
    for (int i = 0; i < 8; ++i)
        end[i - 8] = static_cast<std::uint8_t>(bits >> (8 * i));
    lane.next = lane.tail.data();
    lane.blocks = blocks;
    lane.held = 0;
    lane.phase = Phase::Padding;
}

void Md5Lanes::run()
{
    // The lanes of a vector move together, each by the fewest blocks any working lane has left. The
    // portable kernel takes one lane after the other, so each lane runs all its blocks in one go.
    const bool together = m_kernel != Kernel::Portable;
    for (;;) {
        std::uint16_t active = 0;
        // Under a vector kernel, every active lane advances by the smallest count: with lanes
        // holding 3 and 5 blocks, both move 3 and the second keeps 2 for the next pass.
        std::size_t step = std::numeric_limits<std::size_t>::max();
        const std::uint8_t *blocks[kLanes] = {};
        for (int j = 0; j < kLanes; ++j) {
            const Lane &lane = m_lanes[static_cast<std::size_t>(j)];
            if (lane.blocks == 0)
                continue;
            active |= static_cast<std::uint16_t>(1u << j);
            step = std::min(step, lane.blocks);
            blocks[j] = lane.next;
        }
        if (active == 0)
            return;
        if (together)
            m_run(m_words, blocks, active, step);

        bool wanted = false;
        for (int j = 0; j < kLanes; ++j) {
            Lane &lane = m_lanes[static_cast<std::size_t>(j)];
            if ((active >> j & 1) == 0)
                continue;
            // The portable kernel is given one lane's bit, so it hashes all of that lane's blocks
            // in a single call.
            if (!together)
                m_run(m_words, blocks, static_cast<std::uint16_t>(1u << j), lane.blocks);
            const std::size_t done = together ? step : lane.blocks;
            lane.next += done * 64;
            lane.blocks -= done;
            if (lane.blocks > 0)
                continue;
            if (lane.phase == Phase::Padding) {
                // The digest is the four state words, each written least significant byte first.
                for (int w = 0; w < 4; ++w)
                    for (int i = 0; i < 4; ++i)
                        lane.digest[static_cast<std::size_t>(4 * w + i)] =
                            static_cast<std::uint8_t>(m_words[w][j] >> (8 * i));
                lane.phase = Phase::Finished;
                wanted = true;
                continue;
            }
            schedule(lane);
            // Rescheduling may hand the lane more blocks, such as its padding; only a lane left
            // with none sends control back to the caller.
            wanted = wanted || lane.blocks == 0;
        }
        if (wanted)
            return;
    }
}

Md5Digest Md5Lanes::take(int lane)
{
    Lane &l = at(lane);
    if (l.phase != Phase::Finished)
        throw std::logic_error("MD5 lanes: lane " + std::to_string(lane) + " has no digest");
    l.phase = Phase::Free;
    return l.digest;
}

void Md5Messages(std::span<const std::span<const std::uint8_t>> messages, std::span<Md5Digest> digests,
                 Md5Lanes::Kernel kernel)
{
    if (messages.size() != digests.size())
        throw std::invalid_argument("MD5 lanes: a digest is needed for each message");
    Md5Lanes lanes(kernel);
    // Maps each lane to the index of the message it is hashing, so its digest goes to the right
    // slot.
    std::size_t owner[Md5Lanes::kLanes] = {};
    std::size_t next = 0;
    for (;;) {
        for (int lane = lanes.freeLane(); lane >= 0 && next < messages.size(); lane = lanes.freeLane()) {
            // Each message is fed whole with `last` set, so a lane never becomes hungry and run()
            // returns only when a message finishes.
            lanes.feed(lane, messages[next].data(), messages[next].size(), true);
            owner[lane] = next++;
        }
        lanes.run();
        bool busy = false;
        for (int lane = 0; lane < Md5Lanes::kLanes; ++lane) {
            const Md5Lanes::State state = lanes.state(lane);
            if (state == Md5Lanes::State::Finished)
                digests[owner[lane]] = lanes.take(lane);
            else if (state != Md5Lanes::State::Free)
                busy = true;
        }
        // With no messages at all, this returns on the first pass, after a run() that finds
        // nothing to hash.
        if (!busy && next == messages.size())
            return;
    }
}

} // namespace cdk
