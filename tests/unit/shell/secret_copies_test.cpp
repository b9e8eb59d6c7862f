// A vault unlock, a record's round trip and a linked file's write and read over the bridge, from the
// page's message to the reply the page receives, must leave no copy of the password, of the record's
// bytes or of the file's values in memory the app releases.
// Every block released through operator delete is searched before it goes back to malloc.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

#include "app/command_dispatcher.hpp"
#include "facilities/vault/vault_facility.hpp"
#include "shell/bridge.hpp"
#include "shell/script_message.hpp"
#include "shell/worker_pool.hpp"
#include "vault/key_derivation.hpp"

namespace {

constexpr char kPassword[] = "correct horse battery staple 7f3c9e1a";
constexpr unsigned char kRecord[] = {201, 17, 233, 42, 160, 99, 7, 250, 133, 64, 18, 222};
constexpr char kRecordText[] = "201,17,233,42,160,99,7,250,133,64,18,222";  // as JSON writes the bytes

std::atomic<bool> watching{false};
std::atomic<int> copies_found{0};

bool holds(const unsigned char* block, std::size_t size, const void* secret, std::size_t secret_size) {
  return memmem(block, size, secret, secret_size) != nullptr;
}

// A JSON array keeps each byte as a 64-bit number in a node of sizeof(nlohmann::json) bytes.
bool holds_as_json_numbers(const unsigned char* block, std::size_t size) {
  constexpr std::size_t stride = sizeof(nlohmann::json);
  constexpr std::size_t count = sizeof kRecord;
  for (std::size_t at = 0; at + (count - 1) * stride + 8 <= size; at += 8) {
    std::size_t matched = 0;
    for (; matched < count; ++matched) {
      std::uint64_t number;
      std::memcpy(&number, block + at + matched * stride, sizeof number);
      if (number != kRecord[matched]) break;
    }
    if (matched == count) return true;
  }
  return false;
}

void inspect(void* pointer) {
  if (!pointer || !watching.load(std::memory_order_relaxed)) return;
  const auto* block = static_cast<const unsigned char*>(pointer);
  const std::size_t size = malloc_usable_size(pointer);
  if (holds(block, size, kPassword, sizeof kPassword - 1) || holds(block, size, kRecord, sizeof kRecord) ||
      holds(block, size, kRecordText, sizeof kRecordText - 1) || holds_as_json_numbers(block, size))
    copies_found.fetch_add(1);
}

}  // namespace

// GCC cannot see that these allocate with malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept {
  inspect(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }

namespace kovra::shell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kKey = "0123456789ABCDEFGHIJ";

// Holds the reply the page would receive, as a JavaScript value.
class ReplyHolder final : public Responder {
 public:
  explicit ReplyHolder(JSCContext* context) : context_(context) {}
  void resolve(const json& value) override { reply = resolved_reply(context_, value); }
  void reject(const std::string& text) override { reply = rejected_reply(context_, text); }
  GObjectPtr<JSCValue> reply;

 private:
  JSCContext* context_;
};

class SecretCopiesTest : public ::testing::Test {
 protected:
  SecretCopiesTest()
      : dir(fs::temp_directory_path() / ("kovra-secret-copies-" + std::to_string(::getpid()))),
        context(jsc_context_new()),
        bridge(
            kKey, [](std::string_view, std::string_view, bool) { return Scope{}; }, workers,
            [this](std::function<void()> task) {
              std::lock_guard lock(mutex);
              answers.push_back(std::move(task));
              answered.notify_one();
            }) {
    fs::create_directories(dir);
    bridge.add_facility(facilities::make_vault_facility(vault::salt_file_key_derivation(dir / "salt.txt")));
    bridge.set_native_handler([this](std::string_view name, const json& args) {
      return app::command_dispatcher(name, args, [this] { return dir; });
    });
  }
  ~SecretCopiesTest() override { fs::remove_all(dir); }

  // Sends one message as the page does and answers the reply as the page would read it.
  GObjectPtr<JSCValue> send(const std::string& message_source) {
    auto reply = std::make_shared<ReplyHolder>(context.get());
    {
      GObjectPtr<JSCValue> message(jsc_context_evaluate(context.get(), message_source.c_str(), -1));
      auto request = request_from_message(message.get(), true);
      if (!request) throw std::logic_error("not a request");
      bridge.handle(std::move(*request), reply);
    }
    if (reply->reply) return std::move(reply->reply);  // a native command answers at once
    std::function<void()> answer;
    {
      std::unique_lock lock(mutex);
      answered.wait(lock, [&] { return !answers.empty(); });
      answer = std::move(answers.front());
      answers.pop_front();
    }
    answer();
    answer = nullptr;
    return std::move(reply->reply);
  }

  static json as_page_reads_it(JSCValue* reply) {
    char* text = jsc_value_to_json(reply, 0);
    auto parsed = json::parse(text);
    g_free(text);
    return parsed;
  }

  fs::path dir;
  GObjectPtr<JSCContext> context;
  WorkerPool workers{2};
  std::mutex mutex;
  std::condition_variable answered;
  std::deque<std::function<void()>> answers;
  Bridge bridge;
};

TEST_F(SecretCopiesTest, UnlockAndRecordRoundTripLeaveNoCopyBehind) {
  // The search itself finds a copy that is released as it was made.
  watching = true;
  { std::string copy(kPassword); }
  watching = false;
  ASSERT_EQ(copies_found.exchange(0), 1);

  const std::string path = (dir / "vault_u1.hold").string();
  const std::string message_head = "({ cmd: 'plugin:vault|";
  const std::string message_tail = "', key: '" + std::string(kKey) + "', args: { snapshotPath: '" + path + "'";
  const std::string unlock = message_head + "initialize" + message_tail + ", password: '" + kPassword + "' } })";
  const std::string create = message_head + "create_client" + message_tail + ", client: 'primary' } })";
  const std::string save = message_head + "save_store_record" + message_tail +
                           ", client: 'primary', key: 'keypair', value: [" + kRecordText + "] } })";
  const std::string get = message_head + "get_store_record" + message_tail + ", client: 'primary', key: 'keypair' } })";

  const std::string env_path = (dir / ".env").string();
  const std::string native_tail = "', key: '" + std::string(kKey) + "', args: { path: '" + env_path + "'";
  const std::string write_env =
      "({ cmd: 'write_text_file_absolute" + native_tail + ", contents: 'TOKEN=" + kPassword + "\\n' } })";
  const std::string read_env = "({ cmd: 'read_text_file_absolute" + native_tail + " } })";

  watching = true;
  auto unlocked = send(unlock);
  auto created = send(create);
  auto saved = send(save);
  auto read_back = send(get);
  auto written = send(write_env);
  auto file_text = send(read_env);
  watching = false;

  EXPECT_EQ(copies_found.load(), 0) << "released memory still held the password or the record's bytes";
  EXPECT_EQ(as_page_reads_it(unlocked.get()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(as_page_reads_it(created.get()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(as_page_reads_it(saved.get()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(as_page_reads_it(read_back.get()),
            (json{{"ok", true}, {"value", json::array({201, 17, 233, 42, 160, 99, 7, 250, 133, 64, 18, 222})}}));
  EXPECT_EQ(as_page_reads_it(written.get()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(as_page_reads_it(file_text.get()),
            (json{{"ok", true}, {"value", "TOKEN=" + std::string(kPassword) + "\n"}}));
}

}  // namespace
}  // namespace kovra::shell
