#pragma once
// scrypt (RFC 7914) for the age layer. Its working memory is one anonymous mapping per run, offered
// to the kernel for transparent huge pages: with 4 KiB pages the run spends a large share of its
// time in page faults and TLB misses over the 128 * r * N bytes it touches.
#include <cstdint>
#include <span>

namespace kovra::vault {

// Derives out.size() bytes with N = 2^log2_n. Throws std::invalid_argument for parameters outside
// RFC 7914 (log2_n 1..62, r and p at least 1, r * p below 2^30, a nonempty output) and
// std::bad_alloc when the working memory cannot be mapped. Every buffer that held derived state
// is zeroed before it is released, on every path.
void scrypt(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, unsigned log2_n,
            std::uint32_t r, std::uint32_t p, std::span<std::uint8_t> out);

}  // namespace kovra::vault
