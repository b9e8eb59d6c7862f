#include "vault/secret_memory.hpp"

#include <sodium.h>

#include <new>
#include <stdexcept>
#include <utility>

namespace kovra::vault {

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

GuardedBuffer::GuardedBuffer(std::size_t size) : size_(size) {
  ensure_sodium();
  data_ = static_cast<std::uint8_t*>(sodium_malloc(size));
  if (data_ == nullptr) throw std::bad_alloc();
  sodium_memzero(data_, size);
  sodium_mprotect_noaccess(data_);
}

GuardedBuffer::~GuardedBuffer() {
  // sodium_free zeroes the pages itself, after lifting their protection.
  if (data_ != nullptr) sodium_free(data_);
}

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) sodium_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

GuardedBuffer::ReadAccess::ReadAccess(const GuardedBuffer& buffer) : buffer_(buffer) {
  sodium_mprotect_readonly(buffer_.data_);
}
GuardedBuffer::ReadAccess::~ReadAccess() { sodium_mprotect_noaccess(buffer_.data_); }
std::span<const std::uint8_t> GuardedBuffer::ReadAccess::bytes() const { return {buffer_.data_, buffer_.size_}; }

GuardedBuffer::WriteAccess::WriteAccess(GuardedBuffer& buffer) : buffer_(buffer) {
  sodium_mprotect_readwrite(buffer_.data_);
}
GuardedBuffer::WriteAccess::~WriteAccess() { sodium_mprotect_noaccess(buffer_.data_); }
std::span<std::uint8_t> GuardedBuffer::WriteAccess::bytes() const { return {buffer_.data_, buffer_.size_}; }

}  // namespace kovra::vault
