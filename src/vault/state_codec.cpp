#include "vault/state_codec.hpp"

#include <limits>
#include <string>

namespace kovra::vault {
namespace {

constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void bytes(std::span<const std::uint8_t> b) {
    u64(b.size());
    out_.insert(out_.end(), b.begin(), b.end());
  }
  void raw(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

  void time(Clock::time_point t) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    if (since_epoch < 0) throw StateEncodeError("time lies before the Unix epoch");
    u64(static_cast<std::uint64_t>(since_epoch / kNanosPerSecond));
    u32(static_cast<std::uint32_t>(since_epoch % kNanosPerSecond));
  }
  void optional_time(const std::optional<Clock::time_point>& t) {
    u8(t ? 1 : 0);
    if (t) time(*t);
  }

  SecretBytes take() { return std::move(out_); }

 private:
  SecretBytes out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

  std::uint8_t u8() { return take(1)[0]; }
  std::uint32_t u32() {
    auto b = take(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | b[i];
    return v;
  }
  std::uint64_t u64() {
    auto b = take(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    return v;
  }
  // Bounded by the bytes actually present, so a forged length never reserves memory.
  std::span<const std::uint8_t> bytes() {
    const std::uint64_t length = u64();
    if (length > in_.size() - pos_) fail("byte string longer than the remaining data");
    return take(static_cast<std::size_t>(length));
  }
  std::span<const std::uint8_t> take(std::size_t n) {
    if (in_.size() - pos_ < n) fail("unexpected end of data");
    auto part = in_.subspan(pos_, n);
    pos_ += n;
    return part;
  }
  bool present() {
    switch (u8()) {
      case 0:
        return false;
      case 1:
        return true;
      default:
        fail("invalid tag of an optional value");
    }
  }

  Clock::time_point time() {
    const std::uint64_t seconds = u64();
    const std::uint32_t nanos = u32();
    if (nanos >= kNanosPerSecond) fail("nanoseconds out of range");
    constexpr auto kMaxNanos = std::numeric_limits<Clock::duration::rep>::max();
    const auto max_seconds = static_cast<std::uint64_t>(kMaxNanos / kNanosPerSecond);
    if (seconds > max_seconds || (seconds == max_seconds && nanos > kMaxNanos % kNanosPerSecond))
      fail("time too large to represent");
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * kNanosPerSecond + nanos))));
  }
  std::optional<Clock::time_point> optional_time() {
    if (!present()) return std::nullopt;
    return time();
  }
  StoredDuration duration() {
    StoredDuration d{u64(), u32()};
    if (d.nanos >= kNanosPerSecond) fail("nanoseconds out of range");
    return d;
  }

  bool at_end() const { return pos_ == in_.size(); }
  [[noreturn]] static void fail(const std::string& why) { throw StateDecodeError(why); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void encode_client(Writer& w, const ClientId& id, const RecordStore& store) {
  w.raw(id);
  w.u64(0);  // key map
  w.u64(0);  // vault map
  w.u64(store.records.size());
  for (const auto& [key, record] : store.records) {
    w.bytes(as_bytes(key));
    w.bytes(record.value);
    w.optional_time(record.expiry);
  }
  w.u8(store.sweep_interval ? 1 : 0);
  if (store.sweep_interval) {
    w.u64(store.sweep_interval->seconds);
    w.u32(store.sweep_interval->nanos);
  }
  w.time(store.created);
  w.optional_time(store.last_sweep);
}

RecordStore decode_client_body(Reader& r) {
  // This application never writes key or vault map entries; their layout is not ours to guess.
  if (r.u64() != 0) Reader::fail("unsupported non-empty key map");
  if (r.u64() != 0) Reader::fail("unsupported non-empty vault map");
  RecordStore store;
  for (std::uint64_t n = r.u64(); n > 0; --n) {
    auto key = r.bytes();
    auto value = r.bytes();
    Record record{SecretBytes(value.begin(), value.end()), r.optional_time()};
    store.records.insert_or_assign(std::string(key.begin(), key.end()), std::move(record));
  }
  if (r.present()) store.sweep_interval = r.duration();
  store.created = r.time();
  store.last_sweep = r.optional_time();
  return store;
}

}  // namespace

SecretBytes encode_state(const VaultState& state) {
  Writer w;
  w.u64(state.clients.size());
  for (const auto& [id, store] : state.clients) encode_client(w, id, store);
  return w.take();
}

VaultState decode_state(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  VaultState state;
  for (std::uint64_t n = r.u64(); n > 0; --n) {
    ClientId id;
    auto raw = r.take(id.size());
    std::copy(raw.begin(), raw.end(), id.begin());
    state.clients.insert_or_assign(id, decode_client_body(r));
  }
  if (!r.at_end()) Reader::fail("trailing bytes after the vault state");
  return state;
}

}  // namespace kovra::vault
