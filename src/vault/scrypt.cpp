#include "vault/scrypt.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "vault/secret_memory.hpp"

namespace kovra::vault {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The working memory V of one run: one private anonymous mapping, aligned to the huge-page size
// so that the kernel can back all of it with huge pages where it offers them.
class ScryptMemory {
 public:
  explicit ScryptMemory(std::size_t words) : size_(words * sizeof(std::uint32_t)) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = (size_ + page - 1) / page * page;
    const bool align = size_ >= kHugePage;
    const std::size_t mapped = align ? size_ + kHugePage : size_;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    auto* begin = static_cast<std::uint8_t*>(base);
    if (align) {
      auto* aligned =
          reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(begin) + kHugePage - 1) & ~(kHugePage - 1));
      if (aligned != begin) munmap(begin, static_cast<std::size_t>(aligned - begin));
      const std::size_t tail = static_cast<std::size_t>(begin + mapped - (aligned + size_));
      if (tail != 0) munmap(aligned + size_, tail);
      begin = aligned;
      // Refused where the kernel has no transparent huge pages: the mapping then stays a plain one.
      madvise(begin, size_, MADV_HUGEPAGE);
    }
    data_ = reinterpret_cast<std::uint32_t*>(begin);
  }
  ~ScryptMemory() {
    wipe(data_, size_);
    munmap(data_, size_);
  }
  ScryptMemory(const ScryptMemory&) = delete;
  ScryptMemory& operator=(const ScryptMemory&) = delete;

  std::uint32_t* words() const { return data_; }

 private:
  std::uint32_t* data_ = nullptr;
  std::size_t size_;
};

// PBKDF2-HMAC-SHA256 with one iteration, the only count scrypt uses (RFC 7914, section 6).
void pbkdf2_sha256_once(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        std::span<std::uint8_t> out) {
  static const std::uint8_t kNothing = 0;
  crypto_auth_hmacsha256_state keyed;
  crypto_auth_hmacsha256_init(&keyed, password.empty() ? &kNothing : password.data(), password.size());
  crypto_auth_hmacsha256_update(&keyed, salt.empty() ? &kNothing : salt.data(), salt.size());
  std::uint8_t block[crypto_auth_hmacsha256_BYTES];
  for (std::size_t at = 0, index = 1; at < out.size(); at += sizeof block, ++index) {
    crypto_auth_hmacsha256_state state = keyed;
    const std::uint8_t counter[4] = {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
                                     static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    crypto_auth_hmacsha256_update(&state, counter, sizeof counter);
    crypto_auth_hmacsha256_final(&state, block);
    wipe(&state, sizeof state);
    std::memcpy(out.data() + at, block, std::min(sizeof block, out.size() - at));
  }
  wipe(block, sizeof block);
  wipe(&keyed, sizeof keyed);
}

std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// b = Salsa20/8(b ^ in). A plain scalar core: each round depends on the last, so the core is
// bound by latency and vector shuffles do not pay for themselves here.
inline void salsa20_8_xor(std::uint32_t* b, const std::uint32_t* in) {
  for (int i = 0; i < 16; ++i) b[i] ^= in[i];
  std::uint32_t x0 = b[0], x1 = b[1], x2 = b[2], x3 = b[3], x4 = b[4], x5 = b[5], x6 = b[6], x7 = b[7];
  std::uint32_t x8 = b[8], x9 = b[9], x10 = b[10], x11 = b[11], x12 = b[12], x13 = b[13], x14 = b[14], x15 = b[15];
  for (int round = 0; round < 8; round += 2) {
    x4 ^= rotl(x0 + x12, 7);
    x8 ^= rotl(x4 + x0, 9);
    x12 ^= rotl(x8 + x4, 13);
    x0 ^= rotl(x12 + x8, 18);
    x9 ^= rotl(x5 + x1, 7);
    x13 ^= rotl(x9 + x5, 9);
    x1 ^= rotl(x13 + x9, 13);
    x5 ^= rotl(x1 + x13, 18);
    x14 ^= rotl(x10 + x6, 7);
    x2 ^= rotl(x14 + x10, 9);
    x6 ^= rotl(x2 + x14, 13);
    x10 ^= rotl(x6 + x2, 18);
    x3 ^= rotl(x15 + x11, 7);
    x7 ^= rotl(x3 + x15, 9);
    x11 ^= rotl(x7 + x3, 13);
    x15 ^= rotl(x11 + x7, 18);
    x1 ^= rotl(x0 + x3, 7);
    x2 ^= rotl(x1 + x0, 9);
    x3 ^= rotl(x2 + x1, 13);
    x0 ^= rotl(x3 + x2, 18);
    x6 ^= rotl(x5 + x4, 7);
    x7 ^= rotl(x6 + x5, 9);
    x4 ^= rotl(x7 + x6, 13);
    x5 ^= rotl(x4 + x7, 18);
    x11 ^= rotl(x10 + x9, 7);
    x8 ^= rotl(x11 + x10, 9);
    x9 ^= rotl(x8 + x11, 13);
    x10 ^= rotl(x9 + x8, 18);
    x12 ^= rotl(x15 + x14, 7);
    x13 ^= rotl(x12 + x15, 9);
    x14 ^= rotl(x13 + x12, 13);
    x15 ^= rotl(x14 + x13, 18);
  }
  b[0] += x0;
  b[1] += x1;
  b[2] += x2;
  b[3] += x3;
  b[4] += x4;
  b[5] += x5;
  b[6] += x6;
  b[7] += x7;
  b[8] += x8;
  b[9] += x9;
  b[10] += x10;
  b[11] += x11;
  b[12] += x12;
  b[13] += x13;
  b[14] += x14;
  b[15] += x15;
}

// BlockMix_salsa20/8 of the 2r 64-byte blocks at in into out (RFC 7914, section 4); in ^ mix when
// mix is given, which folds ROMix's second-loop XOR into the same pass.
void block_mix(const std::uint32_t* in, const std::uint32_t* mix, std::uint32_t* out, std::size_t r) {
  std::uint32_t x[16];
  std::uint32_t block[16];
  const auto load = [&](std::size_t i, std::uint32_t* to) {
    if (mix == nullptr) {
      std::memcpy(to, in + i * 16, sizeof block);
    } else {
      for (int k = 0; k < 16; ++k) to[k] = in[i * 16 + k] ^ mix[i * 16 + k];
    }
  };
  if (mix != nullptr) {
    // ROMix's second loop reads V at random: ask for the whole block at once, so that its cache
    // misses overlap instead of following one another.
    for (std::size_t line = 0; line < 2 * r; ++line) __builtin_prefetch(mix + line * 16);
  }
  load(2 * r - 1, x);
  for (std::size_t i = 0; i < 2 * r; i += 2) {
    load(i, block);
    salsa20_8_xor(x, block);
    std::memcpy(out + (i / 2) * 16, x, sizeof x);
    load(i + 1, block);
    salsa20_8_xor(x, block);
    std::memcpy(out + (r + i / 2) * 16, x, sizeof x);
  }
  wipe(x, sizeof x);
  wipe(block, sizeof block);
}

std::uint64_t integerify(const std::uint32_t* x, std::size_t r) {
  const std::uint32_t* last = x + (2 * r - 1) * 16;
  return last[0] | (std::uint64_t{last[1]} << 32);
}

void load_le(const std::uint8_t* from, std::uint32_t* to, std::size_t words) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, from, words * 4);
  } else {
    for (std::size_t i = 0; i < words; ++i)
      to[i] = from[4 * i] | (from[4 * i + 1] << 8) | (from[4 * i + 2] << 16) | (std::uint32_t{from[4 * i + 3]} << 24);
  }
}

void store_le(const std::uint32_t* from, std::uint8_t* to, std::size_t words) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, from, words * 4);
  } else {
    for (std::size_t i = 0; i < words; ++i)
      for (int k = 0; k < 4; ++k) to[4 * i + k] = static_cast<std::uint8_t>(from[i] >> (8 * k));
  }
}

// ROMix (RFC 7914, section 5) of one 128 * r byte block, in place. v holds N + 2 blocks: V
// itself and the two blocks X and Y that the second loop alternates between.
void ro_mix(std::uint8_t* block, std::uint64_t n, std::size_t r, std::uint32_t* v) {
  const std::size_t words = 32 * r;
  std::uint32_t* x = v + n * words;
  std::uint32_t* y = x + words;
  load_le(block, v, words);
  for (std::uint64_t i = 0; i + 1 < n; ++i) block_mix(v + i * words, nullptr, v + (i + 1) * words, r);
  block_mix(v + (n - 1) * words, nullptr, x, r);
  for (std::uint64_t i = 0; i < n; i += 2) {
    block_mix(x, v + (integerify(x, r) & (n - 1)) * words, y, r);
    block_mix(y, v + (integerify(y, r) & (n - 1)) * words, x, r);
  }
  store_le(x, block, words);
}

}  // namespace

void scrypt(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, unsigned log2_n,
            std::uint32_t r, std::uint32_t p, std::span<std::uint8_t> out) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  if (log2_n < 1 || log2_n > 62 || r < 1 || p < 1 || std::uint64_t{r} * p >= (std::uint64_t{1} << 30) || out.empty() ||
      out.size() > std::uint64_t{32} * 0xffffffffu)
    throw std::invalid_argument("scrypt parameters out of range");
  const std::uint64_t n = std::uint64_t{1} << log2_n;
  const std::size_t block_words = std::size_t{32} * r;
  if (n + 2 > kMax / sizeof(std::uint32_t) / block_words) throw std::bad_alloc();
  ensure_sodium();

  SecretBytes blocks(std::size_t{128} * r * p);
  pbkdf2_sha256_once(password, salt, blocks);
  {
    const ScryptMemory memory((n + 2) * block_words);
    for (std::uint32_t i = 0; i < p; ++i) ro_mix(blocks.data() + std::size_t{128} * r * i, n, r, memory.words());
  }
  pbkdf2_sha256_once(password, blocks, out);
}

}  // namespace kovra::vault
