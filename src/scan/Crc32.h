#pragma once

#include <cstddef>
#include <cstdint>

namespace cdk {

// CRC-32 of IEEE 802.3 (zlib's and PKZIP's), on the bit-reflected register.
// Advances `reg` over `count` bytes with the fastest kernel this processor has; every kernel gives
// exactly the result of the byte-at-a-time table. It neither presets nor inverts the register: the
// caller starts from 0xFFFFFFFF and inverts at the end. A null `data` or a `count` of 0 returns `reg`.
std::uint32_t Crc32Update(std::uint32_t reg, const void *data, std::size_t count);

// The kernels behind Crc32Update, callable one by one for tests and benchmarks. They take the same
// arguments and give the same results; `data` may be null only when `count` is 0.
namespace crc32 {

// One table look-up per byte: the definition of the result.
std::uint32_t UpdateTable(std::uint32_t reg, const void *data, std::size_t count);
// Sixteen bytes per step through sixteen derived tables; runs on every processor.
std::uint32_t UpdateSlicing(std::uint32_t reg, const void *data, std::size_t count);

// Folding with carry-less multiplication, x86-64 only. Call UpdateClmul only when HasClmul()
// (PCLMULQDQ, SSE4.1) and UpdateVpclmul only when HasVpclmul() (VPCLMULQDQ with AVX-512).
bool HasClmul();
std::uint32_t UpdateClmul(std::uint32_t reg, const void *data, std::size_t count);
bool HasVpclmul();
std::uint32_t UpdateVpclmul(std::uint32_t reg, const void *data, std::size_t count);

// The kernel Crc32Update runs: "vpclmul", "clmul" or "slicing".
const char *ActiveKernel();

} // namespace crc32
} // namespace cdk
