#pragma once
// Memory for secrets: heap buffers that are zeroed when released, and libsodium guarded pages
// for long-lived keys (no access while idle, read-only while in use).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kovra::vault {

// Calls sodium_init once; every entry point that touches libsodium goes through it.
void ensure_sodium();

void wipe(void* data, std::size_t size);

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Growth reallocates through the allocator, so every superseded buffer is wiped too.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

template <std::size_t N>
struct SecretArray {
  std::array<std::uint8_t, N> bytes{};
  SecretArray() = default;
  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  SecretArray(SecretArray&& other) noexcept : bytes(other.bytes) { wipe(other.bytes.data(), N); }
  ~SecretArray() { wipe(bytes.data(), N); }
  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  static constexpr std::size_t size() { return N; }
};

// A fixed-size secret in sodium_malloc'd pages. Accesses must not overlap; the owner serialises them.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size);
  ~GuardedBuffer();
  GuardedBuffer(GuardedBuffer&& other) noexcept;
  GuardedBuffer& operator=(GuardedBuffer&& other) noexcept;
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  std::size_t size() const { return size_; }

  class ReadAccess {
   public:
    explicit ReadAccess(const GuardedBuffer& buffer);
    ~ReadAccess();
    ReadAccess(const ReadAccess&) = delete;
    ReadAccess& operator=(const ReadAccess&) = delete;
    std::span<const std::uint8_t> bytes() const;

   private:
    const GuardedBuffer& buffer_;
  };

  class WriteAccess {
   public:
    explicit WriteAccess(GuardedBuffer& buffer);
    ~WriteAccess();
    WriteAccess(const WriteAccess&) = delete;
    WriteAccess& operator=(const WriteAccess&) = delete;
    std::span<std::uint8_t> bytes() const;

   private:
    GuardedBuffer& buffer_;
  };

  [[nodiscard]] ReadAccess read() const { return ReadAccess(*this); }
  [[nodiscard]] WriteAccess write() { return WriteAccess(*this); }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kovra::vault
