#pragma once

#include "scan/Md5.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cdk {
namespace md5lanes {

inline constexpr int kLanes = 16;
// The four state words of every lane: words[0][j] is word A of lane j.
using Words = std::uint32_t[4][kLanes];
// Where each lane's next block lies.
using Blocks = const std::uint8_t *const[kLanes];

} // namespace md5lanes

// MD5 of many messages side by side. One message is a chain of dependent steps that keeps a core
// waiting on itself; sixteen messages, one per lane of a vector register, go through the same steps
// together, each step costing little more than one message's. Every kernel gives the digests of the
// scalar MD5.
//
// A lane holds one message at a time. The caller hands it the message's bytes in as many pieces as
// it likes; run() hashes all the lanes that have bytes until one of them needs the caller again,
// because it has used up its bytes (it is hungry) or finished its message. No thread is started.
//
//     Md5Lanes lanes;
//     lanes.feed(lane, block, size, last);      // in any free or hungry lane, as bytes come in
//     lanes.run();
//     if (lanes.state(lane) == Md5Lanes::State::Finished) digest = lanes.take(lane);
//
// The bytes are hashed where they lie: they must stay in place, unchanged, until their lane is no
// longer Working.
class Md5Lanes final
{
public:
    static constexpr int kLanes = md5lanes::kLanes;

    enum class Kernel {
        Portable, // the scalar MD5 of each lane in turn; runs on every processor
        Avx512,   // each state word of the sixteen lanes in one 512-bit register (AVX-512F)
    };
    // Whether this processor (and its operating system) can run `kernel`.
    static bool available(Kernel kernel);
    // The quickest kernel available here.
    static Kernel fastest();
    static const char *name(Kernel kernel);

    enum class State {
        Free,     // holds no message: feed() starts one
        Working,  // has bytes that run() has not hashed yet
        Hungry,   // has hashed every byte it was given and waits for more
        Finished, // its digest waits for take()
    };

    // Throws std::invalid_argument when `kernel` is not available here: a test or benchmark that asks
    // for a kernel must get that one, never a stand-in.
    explicit Md5Lanes(Kernel kernel = fastest());
    // A lane may be hashing from its own buffer, which a copy would not bring along.
    Md5Lanes(const Md5Lanes &) = delete;
    Md5Lanes &operator=(const Md5Lanes &) = delete;

    Kernel kernel() const { return m_kernel; }
    State state(int lane) const;
    // The first free lane, or -1 when every lane holds a message.
    int freeLane() const;

    // The next `count` bytes of the message in `lane`: a free lane starts a new message, a hungry one
    // goes on with its own. `last` says that no more bytes follow. Throws std::logic_error when the
    // lane is Working or Finished.
    void feed(int lane, const void *data, std::size_t count, bool last);

    // Hashes every working lane until at least one of them becomes hungry or finished. Returns at once
    // when no lane is working.
    void run();

    // The digest of a finished lane, which becomes free. Throws std::logic_error for any other lane.
    Md5Digest take(int lane);

private:
    enum class Phase {
        Free,
        Open,     // the message's bytes are coming in
        Padding,  // the last block, or two, with the padding and the length is being hashed
        Finished,
    };

    // Where each lane stands in its message.
    struct Lane
    {
        Phase phase = Phase::Free;
        // The whole blocks now being hashed: the caller's bytes, or `tail`.
        const std::uint8_t *next = nullptr;
        std::size_t blocks = 0;
        // The caller's bytes that come after them.
        const std::uint8_t *data = nullptr;
        std::size_t count = 0;
        bool last = false;
        // The message's length so far, for the padding.
        std::uint64_t length = 0;
        // The bytes of a block that was not whole when its piece ended (`held` of them), then the
        // padding; long enough for the two blocks that padding may take.
        std::size_t held = 0;
        std::array<std::uint8_t, 128> tail{};
        Md5Digest digest{};
    };

    void schedule(Lane &lane);
    const Lane &at(int lane) const;
    Lane &at(int lane);

    Kernel m_kernel;
    void (*m_run)(md5lanes::Words &, md5lanes::Blocks &, std::uint16_t, std::size_t);
    alignas(64) md5lanes::Words m_words = {};
    std::array<Lane, kLanes> m_lanes;
};

// The MD5 of each message in `messages`, into the digest of the same index, all lanes kept busy: a
// lane that finishes a message takes the next one. Throws std::invalid_argument unless there are as
// many digests as messages.
void Md5Messages(std::span<const std::span<const std::uint8_t>> messages, std::span<Md5Digest> digests,
                 Md5Lanes::Kernel kernel = Md5Lanes::fastest());

// The kernels behind Md5Lanes. Each runs `count` blocks of every lane in `active` (bit j for lane j),
// reading lane j's blocks one after the other from blocks[j]; the words of the other lanes are left
// as they are and their pointers are not read.
namespace md5lanes {

void RunPortable(Words &words, Blocks &blocks, std::uint16_t active, std::size_t count);
// Call only when HasAvx512().
bool HasAvx512();
void RunAvx512(Words &words, Blocks &blocks, std::uint16_t active, std::size_t count);

} // namespace md5lanes
} // namespace cdk
