#include <algorithm>
#include <thread>
#include <vector>

#include "auth/tokens.hpp"
#include "service_fixture.hpp"

namespace kovra::service::testing {
namespace {

class Configuration : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ann = sign_in("Ann", "ann@example.com");
    acme = create_workspace(ann);
    path = "/projects/" + acme.project_id + "/config";
  }

  static json item(const std::string& id, const std::string& name, int position) {
    return {{"id", id}, {"name", name}, {"value", "enc(" + name + ")"}, {"sensitive", false}, {"position", position}};
  }
  std::string checksum() { return ok(get(ann, "/projects/" + acme.project_id))["configChecksum"]; }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const json& stored : ok(get(ann, path))) out.push_back(stored["name"]);
    return out;
  }

  Account ann;
  Workspace acme;
  std::string path;
};

TEST_F(Configuration, PutReplacesTheWholeListAndTheChecksumTracksIt) {
  const std::string empty = checksum();
  json linked = item("i3", "API_KEY", 0);
  linked["category"] = "Secrets";
  linked["secretManagerName"] = "api-key";
  linked["secretManagerConfigId"] = "cfg";
  linked["secretManagerVersion"] = "7";
  linked["secretManagerLastSyncAt"] = "2026-12-15T03:00:00.000Z";
  ok(put(ann, path, {{"items", {item("i1", "HOST", 2), item("i2", "PORT", 1), linked}}}));

  json stored = ok(get(ann, path));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(names(), (std::vector<std::string>{"API_KEY", "PORT", "HOST"})) << "in position order";
  EXPECT_EQ(stored[0]["secretManagerVersion"], "7");
  EXPECT_EQ(stored[0]["creator"], (json{{"name", "Ann"}, {"email", "ann@example.com"}}));
  EXPECT_EQ(stored[1]["projectId"], acme.project_id);
  EXPECT_TRUE(stored[1]["createdAt"].is_string());
  EXPECT_FALSE(stored[1].contains("category")) << "no value: left out, never null";
  const std::string filled = checksum();
  EXPECT_NE(filled, empty);

  // Sent back as received, service fields included: nothing changes.
  ok(put(ann, path, {{"items", stored}}));
  EXPECT_EQ(checksum(), filled);

  json unlinked = stored[0];
  for (const char* field :
       {"secretManagerName", "secretManagerConfigId", "secretManagerVersion", "secretManagerLastSyncAt"})
    unlinked.erase(field);
  json renamed = stored[2];
  renamed["name"] = "HOSTNAME";
  ok(put(ann, path, {{"items", {unlinked, renamed}}}));
  EXPECT_EQ(names(), (std::vector<std::string>{"API_KEY", "HOSTNAME"})) << "PORT was left out, so deleted";
  EXPECT_FALSE(ok(get(ann, path))[0].contains("secretManagerName"));
  EXPECT_NE(checksum(), filled);

  // A move alone is a change: the stored order follows it.
  const std::string unmoved = checksum();
  json moved = ok(get(ann, path));
  moved[0]["position"] = 3;
  ok(put(ann, path, {{"items", moved}}));
  EXPECT_EQ(names(), (std::vector<std::string>{"HOSTNAME", "API_KEY"}));
  EXPECT_NE(checksum(), unmoved);

  ok(put(ann, path, {{"items", json::array()}}));
  EXPECT_TRUE(ok(get(ann, path)).empty());
  EXPECT_EQ(checksum(), empty);
}

TEST_F(Configuration, OnlyTheItemsThatDifferGetTheSaverAndTheTime) {
  json linked = item("i2", "PORT", 1);
  linked["category"] = "Net";
  linked["secretManagerName"] = "port";
  ok(put(ann, path, {{"items", {item("i1", "HOST", 0), linked, item("i3", "USER", 2)}}}));
  const json before = ok(get(ann, path));

  const Account bob = sign_in("Bob", "bob@example.com");
  add_member(ann, acme, bob, "admin");
  advance_seconds(60);
  // One field changed per edited item, a null or missing optional field the same as before.
  json items = before;
  items[0]["value"] = "enc(other)";
  items[1]["category"] = nullptr;
  items[2]["secretManagerName"] = nullptr;
  ok(put(bob, path, {{"items", items}}));

  const json after = ok(get(ann, path));
  ASSERT_EQ(after.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(after[i]["updater"]["name"], "Bob") << i;
    EXPECT_NE(after[i]["updatedAt"], before[i]["updatedAt"]) << i;
    EXPECT_EQ(after[i]["createdAt"], before[i]["createdAt"]) << i;
  }
  EXPECT_FALSE(after[1].contains("category"));
  EXPECT_EQ(after[2]["updater"]["name"], "Ann") << "unchanged, so untouched";
  EXPECT_EQ(after[2]["updatedAt"], before[2]["updatedAt"]);

  // Bob again: his own item and Ann's get the new time, both with Bob as the updater.
  advance_seconds(60);
  items = after;
  items[0]["value"] = "enc(third)";
  items[2]["value"] = "enc(third)";
  ok(put(bob, path, {{"items", items}}));
  const json last = ok(get(ann, path));
  for (int i : {0, 2}) {
    EXPECT_EQ(last[i]["updater"]["name"], "Bob") << i;
    EXPECT_NE(last[i]["updatedAt"], after[i]["updatedAt"]) << i;
  }
  EXPECT_EQ(last[1]["updatedAt"], after[1]["updatedAt"]);
}

TEST_F(Configuration, RefusesAMalformedListAndKeepsTheStoredOne) {
  ok(put(ann, path, {{"items", {item("i1", "HOST", 0)}}}));
  const std::string before = checksum();
  json wrong_type = item("i2", "B", 1);
  wrong_type["sensitive"] = "yes";
  json no_value = item("i2", "B", 1);
  no_value.erase("value");
  json other_project = item("i2", "B", 1);
  other_project["projectId"] = "another";
  const json bad_lists[] = {
      {{"items", {item("i2", "A", 0), item("i2", "B", 1)}}},
      {{"items", {item("i2", "A", 0), wrong_type}}},
      {{"items", {item("i2", "A", 0), no_value}}},
      {{"items", {item("i2", "A", 0), other_project}}},
      {{"items", {item("i2", "A", 0), "not an object"}}},
      {{"items", "all"}},
      json::object(),
  };
  for (const json& body : bad_lists) EXPECT_EQ(put(ann, path, body)->status, 400) << body.dump();
  EXPECT_EQ(names(), std::vector<std::string>{"HOST"});
  EXPECT_EQ(checksum(), before);
}

// Checksums already stored must stay valid: the checksum is the SHA-256 of the JSON library's text
// of each item's fields in position, then id, order, whatever characters the texts hold; and the
// list's answer is the library's own text of its records.
TEST_F(Configuration, ChecksumAndListAreTheJsonLibrarysTextWhateverTheFieldsHold) {
  json escaped = item("q", "QUOTED", 1);
  escaped["value"] = "a\"b\\c/\n\t\b\f\r\x01\x1f\x7f é € 😀";
  escaped["category"] = "Ümlaut";
  json linked = item("p", "PLAIN", 0);
  linked["secretManagerName"] = "api-key";
  linked["secretManagerVersion"] = "3";
  json same_position = item("a", "SAME", 1);
  ok(put(ann, path, {{"items", {escaped, linked, same_position}}}));

  json fields = json::array();
  for (const json& f : {linked, same_position, escaped})
    fields.push_back({f["id"], f["name"], f["value"], f["sensitive"], f["position"], f.value("category", ""),
                      f.value("secretManagerName", ""), f.value("secretManagerConfigId", ""),
                      f.value("secretManagerVersion", ""), f.value("secretManagerLastSyncAt", "")});
  EXPECT_EQ(checksum(), sha256_hex(fields.dump()));

  const auto answer = get(ann, path);
  ASSERT_TRUE(answer);
  const json records = json::parse(answer->body);
  EXPECT_EQ(answer->body, records.dump());
  EXPECT_EQ(records[2]["value"], escaped["value"]);
  EXPECT_EQ(records[0]["secretManagerName"], "api-key");
}

TEST_F(Configuration, ConditionalPutRefusesAListReadBeforeSomeoneElseSaved) {
  const std::string read_at = checksum();
  ok(put(ann, path, {{"items", {item("i1", "HOST", 0)}}, {"expectedChecksum", read_at}}));
  const std::string after_first = checksum();

  // A second writer who read the empty list loses the race and stores nothing.
  auto stale = put(ann, path, {{"items", {item("i2", "PORT", 0)}}, {"expectedChecksum", read_at}});
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 409) << stale->body;
  EXPECT_TRUE(json::parse(stale->body)["error"].is_string());
  EXPECT_EQ(names(), std::vector<std::string>{"HOST"});
  EXPECT_EQ(checksum(), after_first);

  // A wrongly typed precondition is a bad request, not a silent overwrite.
  EXPECT_EQ(put(ann, path, {{"items", json::array()}, {"expectedChecksum", 7}})->status, 400);
  EXPECT_EQ(names(), std::vector<std::string>{"HOST"});

  // Without the field the list is replaced as before.
  ok(put(ann, path, {{"items", {item("i2", "PORT", 0)}}}));
  EXPECT_EQ(names(), std::vector<std::string>{"PORT"});
}

TEST_F(Configuration, ConcurrentConditionalWritersWhoRetryOn409LoseNothing) {
  constexpr int kWriters = 16;
  constexpr int kItemsEach = 5;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([this, w] {
      for (int n = 0; n < kItemsEach; ++n) {
        // Read, add one item, write conditionally; on a conflict read again.
        for (;;) {
          auto project = client().Get(("/projects/" + acme.project_id).c_str(),
                                      httplib::Headers{{"Authorization", "Bearer " + ann.access_token}});
          auto list = client().Get(path.c_str(), httplib::Headers{{"Authorization", "Bearer " + ann.access_token}});
          if (!project || !list) continue;
          const std::string seen = json::parse(project->body)["configChecksum"];
          json items = json::parse(list->body);
          // The list may be newer than the checksum read before it; then the write is refused and retried.
          const std::string id = "w" + std::to_string(w) + "-" + std::to_string(n);
          // A write whose answer was lost under load may have been stored.
          if (std::any_of(items.begin(), items.end(), [&](const json& stored) { return stored["id"] == id; })) break;
          items.push_back(item(id, id, static_cast<int>(items.size())));
          auto answer = client().Put(path.c_str(), httplib::Headers{{"Authorization", "Bearer " + ann.access_token}},
                                     json{{"items", items}, {"expectedChecksum", seen}}.dump(), "application/json");
          if (answer && answer->status == 200) break;
          if (answer && answer->status != 409) {
            ADD_FAILURE() << "unexpected answer " << (answer ? answer->body : "none");
            return;
          }
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(names().size(), static_cast<std::size_t>(kWriters * kItemsEach)) << "every acknowledged item is kept";
}

// Readers that miss the cached answer together share one build of it; each must get the list just saved.
TEST_F(Configuration, ReadersArrivingTogetherAfterASaveAllGetTheNewList) {
  constexpr int kReaders = 8;
  json items = json::array();
  for (int i = 0; i < 200; ++i) items.push_back(item("id" + std::to_string(i), "NAME_" + std::to_string(i), i));
  for (int round = 0; round < 3; ++round) {
    items[0]["value"] = "enc(round " + std::to_string(round) + ")";
    ok(put(ann, path, {{"items", items}}));
    std::vector<json> seen(kReaders);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
      readers.emplace_back([&, r] {
        auto answer = get(ann, path);
        if (answer && answer->status == 200) seen[r] = json::parse(answer->body);
      });
    for (std::thread& reader : readers) reader.join();
    for (const json& list : seen) {
      ASSERT_EQ(list.size(), items.size()) << "round " << round;
      EXPECT_EQ(list[0]["value"], items[0]["value"]) << "round " << round;
    }
  }
}

// Compressing a large answer at brotli's top quality took most of a second; a client that offers
// br (Node's fetch does, WebKit does not) is answered like one that offers nothing, cached or not.
TEST_F(Configuration, AnswersAListTheSameWhateverEncodingTheClientOffers) {
  json items = json::array();
  for (int i = 0; i < 500; ++i) items.push_back(item("id" + std::to_string(i), "NAME_" + std::to_string(i), i));
  ok(put(ann, path, {{"items", items}}));
  const auto read = [&](const char* accept) {
    auto http = client();
    http.set_decompress(false);
    httplib::Headers headers{{"Authorization", "Bearer " + ann.access_token}};
    if (accept != nullptr) headers.emplace("Accept-Encoding", accept);
    return http.Get(path.c_str(), headers);
  };
  const auto plain = read("identity");
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->status, 200);
  EXPECT_EQ(json::parse(plain->body).size(), 500u);
  for (const char* accept : {"br", "gzip, deflate, br", "gzip, deflate"}) {
    for (int pass = 0; pass < 2; ++pass) {  // the first answer is built, the second comes from the cache
      SCOPED_TRACE(std::string(accept) + ", pass " + std::to_string(pass));
      const auto answer = read(accept);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200);
      EXPECT_FALSE(answer->has_header("Content-Encoding"));
      EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
      EXPECT_EQ(answer->body, plain->body);
    }
  }
}

}  // namespace
}  // namespace kovra::service::testing
