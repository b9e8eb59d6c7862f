#include "vault/state_codec.hpp"

#include <gtest/gtest.h>

#include "support/vault_test_support.hpp"

namespace kovra::vault {
namespace {

using testing::hex;

VaultState state_with(std::map<std::string, std::string> records) {
  RecordStore store{{},
                    std::nullopt,
                    Clock::time_point(std::chrono::seconds(1700000000) + std::chrono::nanoseconds(5)),
                    std::nullopt};
  for (const auto& [key, value] : records)
    store.records.emplace(key, Record{SecretBytes(value.begin(), value.end()), {}});
  VaultState state;
  state.clients.emplace(client_id("primary"), std::move(store));
  return state;
}

TEST(ClientId, PrimaryIsFixed) {
  EXPECT_EQ(hex(client_id("primary")), "a863d5a150940e570a85be36855267a1527766022177cd92");
  EXPECT_NE(client_id("primary"), client_id("Primary"));
}

TEST(StateCodec, OneClientWithoutRecordsIs70Bytes) {
  const auto encoded = encode_state(state_with({}));
  ASSERT_EQ(encoded.size(), 70u);
  EXPECT_EQ(hex(std::span(encoded).first(8)), "0100000000000000");
  EXPECT_EQ(hex(std::span(encoded).subspan(8, 24)), hex(client_id("primary")));
  // creation time: seconds then nanoseconds, after the absent sweep interval
  EXPECT_EQ(hex(std::span(encoded).subspan(56, 1 + 12 + 1)),
            "00"
            "00f1536500000000"
            "05000000"
            "00");
}

TEST(StateCodec, RoundTripsRecordsAndOptionalFields) {
  auto state = state_with({{"keypair", R"({"privateKey":"a","publicKey":"b"})"}, {"refresh_token", ""}});
  auto& store = state.clients.begin()->second;
  store.sweep_interval = StoredDuration{60, 7};
  store.last_sweep = Clock::time_point(std::chrono::seconds(42));
  store.records.at("keypair").expiry = Clock::time_point(std::chrono::seconds(1800000000));
  const auto decoded = decode_state(encode_state(state));
  ASSERT_EQ(decoded.clients.size(), 1u);
  const auto& got = decoded.clients.at(client_id("primary"));
  EXPECT_EQ(got.created, store.created);
  EXPECT_EQ(got.sweep_interval->seconds, 60u);
  EXPECT_EQ(got.sweep_interval->nanos, 7u);
  EXPECT_EQ(got.last_sweep, store.last_sweep);
  ASSERT_EQ(got.records.size(), 2u);
  EXPECT_EQ(got.records.at("keypair").expiry, store.records.at("keypair").expiry);
  EXPECT_TRUE(got.records.at("refresh_token").value.empty());
  EXPECT_EQ(encode_state(decoded), encode_state(state));
}

TEST(StateCodec, EveryTruncationFails) {
  const auto encoded = encode_state(state_with({{"master_key", "secret"}}));
  for (std::size_t n = 0; n < encoded.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(decode_state(std::span(encoded).first(n)), StateDecodeError);
  }
}

TEST(StateCodec, RejectsHostileLayouts) {
  auto patched = [](std::size_t at, std::vector<std::uint8_t> bytes) {
    auto encoded = encode_state(state_with({{"k", "v"}}));
    std::vector<std::uint8_t> out(encoded.begin(), encoded.end());
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  };
  constexpr std::size_t kRecordCount = 8 + 24 + 16;
  constexpr std::size_t kKeyLength = kRecordCount + 8;
  constexpr std::size_t kCreated = kKeyLength + 8 + 1 + 8 + 1 + 1 + 1;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases = {
      // Counts this large must fail at the end of the data, not reserve memory for them.
      {"client count 2^62", patched(0, {0, 0, 0, 0, 0, 0, 0, 0x40})},
      {"record count 2^62", patched(kRecordCount, {0, 0, 0, 0, 0, 0, 0, 0x40})},
      {"key length past the end", patched(kKeyLength, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {"non-empty key map", patched(8 + 24, {1})},
      {"non-empty vault map", patched(8 + 24 + 8, {1})},
      {"optional tag 2", patched(kCreated - 1, {2})},
      {"nanoseconds of a second or more", patched(kCreated + 8, {0x00, 0xca, 0x9a, 0x3b})},
      {"time too large to represent", patched(kCreated, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
  };
  auto trailing = patched(0, {});
  trailing.push_back(0);
  cases.push_back({"trailing byte", trailing});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(decode_state(c.bytes), StateDecodeError);
  }
}

TEST(StateCodec, TimeBeforeEpochFailsEncoding) {
  auto state = state_with({});
  state.clients.begin()->second.created = Clock::time_point(std::chrono::seconds(-1));
  EXPECT_THROW(encode_state(state), StateEncodeError);
}

}  // namespace
}  // namespace kovra::vault
