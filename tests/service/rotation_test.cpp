/*
 * These tests cover a project's key rotation: submitting re-encrypted team keys, configuration
 * values, file keys and secret-manager keys, then committing at once or waiting for another
 * admin's approval. The fixture sets up a project at key version 1 with two items and one file,
 * and full_rotation() covers exactly that state. Any test that changes the project first builds
 * its body with current_rotation() instead. A pending rotation ends by approval, rejection,
 * cancellation, expiry, or staleness after a project change, and writes that name a retired key
 * version are refused.
 */
#include <functional>

#include "service_fixture.hpp"

namespace kovra::service::testing {
namespace {

class Rotation : public ServiceTest {
 protected:
  // The service is stopped and started again so the longer token lifetime takes effect before the
  // first sign-in.
  void SetUp() override {
    ServiceTest::SetUp();
    // Outlives a rotation's 7 days, so expiry can be watched with the same sign-in.
    stop();
    config_.access_token_seconds = 8 * 24 * 3600;
    start();
    ann = sign_in("Ann", "ann@example.com");
    acme = create_workspace(ann);
    project = "/projects/" + acme.project_id;
    ok(put(ann, project + "/config", {{"items", {item("i1", "HOST", "old-1"), item("i2", "PORT", "old-2")}}}));
    file_id = ok(upload(ann, acme.project_id, "ciphertext"))["id"];
  }

  // Every item is sensitive and has position 0. Only id, name and value differ.
  static json item(const std::string& id, const std::string& name, const std::string& value) {
    return {{"id", id}, {"name", name}, {"value", value}, {"sensitive", true}, {"position", 0}};
  }
  // The ids match what SetUp created: the Acme team, items i1 and i2, and the uploaded file. There
  // is no secret-manager list, because the project starts with none.
  json full_rotation() const {
    return {{"teamEncryptedKeys", {{{"teamId", acme.team_id}, {"encryptedProjectKey", "new-project-key"}}}},
            {"reEncryptedConfigItems", {{{"id", "i1"}, {"value", "new-1"}}, {{"id", "i2"}, {"value", "new-2"}}}},
            {"reEncryptedFileFEKs", {{{"id", file_id}, {"encryptedFek", "new-fek"}}}}};
  }
  // Covers the project as it is now.
  json current_rotation() {
    // A body is built from the project's current teams, items, files and secret managers, with
    // "new" for every value. operator[] creates reEncryptedSecretManagerKeys only when there is a
    // secret manager to push, so the field is absent when there are none.
    json body{{"teamEncryptedKeys", json::array()},
              {"reEncryptedConfigItems", json::array()},
              {"reEncryptedFileFEKs", json::array()}};
    json access = ok(get(ann, project + "/teams"));
    for (const json& team : access["teams"])
      body["teamEncryptedKeys"].push_back({{"teamId", team["id"]}, {"encryptedProjectKey", "new"}});
    for (const json& stored : ok(get(ann, project + "/config")))
      body["reEncryptedConfigItems"].push_back({{"id", stored["id"]}, {"value", "new"}});
    for (const json& file : ok(get(ann, project + "/files-feks")))
      body["reEncryptedFileFEKs"].push_back({{"id", file["id"]}, {"encryptedFek", "new"}});
    for (const json& config : ok(get(ann, project + "/secret-managers")))
      body["reEncryptedSecretManagerKeys"].push_back({{"id", config["id"]}, {"encryptedKey", "new"}});
    return body;
  }
  // Adding a second admin makes every new rotation need one approval, as the required-approvals
  // counts in the tests show.
  Account second_admin() {
    Account dan = sign_in("Dan", "dan@example.com");
    add_member(ann, acme, dan, "admin");
    return dan;
  }
  // The expected values are the ones full_rotation() sends, so this check holds only after
  // committing that body.
  void expect_committed() {
    json detail = ok(get(ann, project));
    EXPECT_EQ(detail["keyVersion"], 2);
    EXPECT_EQ(detail["encryptedProjectKey"], "new-project-key");
    json items = ok(get(ann, project + "/config"));
    EXPECT_EQ(items[0]["value"], "new-1");
    EXPECT_EQ(items[1]["value"], "new-2");
    EXPECT_EQ(ok(get(ann, project + "/files-feks"))[0]["encryptedFek"], "new-fek");
    EXPECT_FALSE(ok(get(ann, project + "/rotation")).contains("pending"));
  }
  std::string pending_id() { return ok(get(ann, project + "/rotation"))["pending"]["id"]; }

  Account ann;
  Workspace acme;
  std::string project, file_id;
};

TEST_F(Rotation, CommitsAtOnceWhenNoOtherAdminExists) {
  json answer = ok(post(ann, project + "/rotation", full_rotation()));
  // With no other admin, nothing needs approval and the rotation is committed in the same call.
  EXPECT_EQ(answer, (json{{"committed", true}, {"requiredApprovals", 0}}));
  expect_committed();
}

TEST_F(Rotation, WaitsForTheOtherAdminsApproval) {
  Account dan = second_admin();
  json answer = ok(post(ann, project + "/rotation", full_rotation()));
  EXPECT_EQ(answer, (json{{"committed", false}, {"requiredApprovals", 1}}));
  // The second submit is refused while the first is still pending.
  EXPECT_EQ(post(ann, project + "/rotation", full_rotation())->status, 409) << "one pending rotation at a time";

  json status = ok(get(dan, project + "/rotation"));
  EXPECT_EQ(status["staleRotationExists"], false);
  json pending = status["pending"];
  EXPECT_EQ(pending["newVersion"], 2);
  EXPECT_EQ(pending["initiator"]["name"], "Ann");
  // The snapshots are stored as JSON text and are parsed here for comparison. With no secret
  // managers, that snapshot is the text "[]".
  EXPECT_EQ(json::parse(pending["encryptedConfigsSnapshot"].get<std::string>()),
            full_rotation()["reEncryptedConfigItems"]);
  EXPECT_EQ(json::parse(pending["teamEncryptedKeys"].get<std::string>()), full_rotation()["teamEncryptedKeys"]);
  EXPECT_EQ(json::parse(pending["encryptedFileKeysSnapshot"].get<std::string>()),
            full_rotation()["reEncryptedFileFEKs"])
      << "a verifier checks the file keys too";
  EXPECT_EQ(pending["encryptedSecretManagerKeysSnapshot"], "[]");
  EXPECT_EQ(ok(get(ann, project))["keyVersion"], 1) << "nothing changes before the approval";

  json awaiting = ok(get(dan, "/pending-rotations"))["pendingRotations"];
  ASSERT_EQ(awaiting.size(), 1u);
  EXPECT_EQ(awaiting[0]["project"]["name"], "Acme app");
  EXPECT_TRUE(ok(get(ann, "/pending-rotations"))["pendingRotations"].empty()) << "the initiator does not vote";

  const std::string vote = project + "/rotation/" + pending["id"].get<std::string>();
  // The initiator may not approve their own rotation. A second approval after the commit gets 409.
  EXPECT_EQ(post(ann, vote + "/approve", {{"verifiedDecryption", true}})->status, 403);
  EXPECT_EQ(ok(post(dan, vote + "/approve", {{"verifiedDecryption", true}})), (json{{"committed", true}}));
  expect_committed();
  EXPECT_EQ(post(dan, vote + "/approve", {{"verifiedDecryption", true}})->status, 409);
}

TEST_F(Rotation, BecomesStaleWhenTheConfigurationFilesTeamsOrSecretManagersChange) {
  Account dan = second_admin();
  // The last two changes use the secret manager that the fourth one created, so the order of the
  // list matters.
  const std::function<void()> changes[] = {
      [&] {
        ok(put(ann, project + "/config", {{"items", {item("i1", "HOST", "edited")}}}));
      },
      [&] { ok(upload(ann, acme.project_id, "another file")); },
      [&] {
        ok(post(ann, "/teams",
                {{"name", "Ops"},
                 {"organizationId", acme.organization_id},
                 {"encryptedKey", "k"},
                 {"userEncryptedKey", "k"}}));
        // The new Ops team is not yet granted to the project, so it is the first available team.
        std::string ops = ok(get(ann, project + "/teams"))["availableTeams"][0]["id"];
        ok(post(ann, project + "/teams", {{"teamId", ops}, {"encryptedProjectKey", "k"}}));
      },
      [&] {
        ok(post(ann, project + "/secret-managers", {{"name", "Google"}, {"encryptedKey", "k"}}));
      },
      [&] {
        std::string id = ok(get(ann, project + "/secret-managers"))[0]["id"];
        ok(put(ann, project + "/secret-managers/" + id, {{"name", "Google"}, {"encryptedKey", "other"}}));
      },
      [&] {
        std::string id = ok(get(ann, project + "/secret-managers"))[0]["id"];
        ok(del(ann, project + "/secret-managers/" + id));
      },
  };
  // Each round starts a new rotation from the project's current state, because the previous
  // round's change has made its rotation stale.
  for (std::size_t change = 0; change < std::size(changes); ++change) {
    ok(post(ann, project + "/rotation", current_rotation()));
    // The vote path is saved before the change, since afterwards the rotation no longer appears as
    // pending.
    const std::string vote = project + "/rotation/" + pending_id() + "/approve";
    changes[change]();
    json status = ok(get(dan, project + "/rotation"));
    EXPECT_FALSE(status.contains("pending")) << change;
    EXPECT_EQ(status["staleRotationExists"], true) << change;
    EXPECT_EQ(post(dan, vote, {{"verifiedDecryption", true}})->status, 409) << change;
    EXPECT_EQ(ok(get(ann, project))["keyVersion"], 1);
  }
  // A fresh rotation after all six changes is accepted and clears the stale notice.
  EXPECT_EQ(ok(post(ann, project + "/rotation", current_rotation()))["requiredApprovals"], 1);
  EXPECT_EQ(ok(get(ann, project + "/rotation"))["staleRotationExists"], false)
      << "a newer rotation replaces the notice";
}

TEST_F(Rotation, RefusesAnIncompleteRotationAndStoresNothing) {
  json missing_item = full_rotation();
  // erase(1) drops item i2, so the config list no longer covers the project.
  missing_item["reEncryptedConfigItems"].erase(1);
  json missing_files = full_rotation();
  missing_files.erase("reEncryptedFileFEKs");
  json unknown_team = full_rotation();
  unknown_team["teamEncryptedKeys"].push_back({{"teamId", "elsewhere"}, {"encryptedProjectKey", "k"}});
  json duplicate = full_rotation();
  duplicate["reEncryptedConfigItems"].push_back({{"id", "i1"}, {"value", "again"}});
  const std::pair<json, int> cases[] = {
      {missing_item, 409}, {missing_files, 409}, {unknown_team, 409}, {duplicate, 400}, {json::object(), 400}};
  for (const auto& [body, status] : cases)
    EXPECT_EQ(post(ann, project + "/rotation", body)->status, status) << body.dump();
  EXPECT_FALSE(ok(get(ann, project + "/rotation")).contains("pending"));
  EXPECT_EQ(ok(get(ann, project + "/config"))[0]["value"], "old-1");
}

TEST_F(Rotation, CoversSecretManagerCredentialsAndSwapsThemOnCommit) {
  json created = ok(post(ann, project + "/secret-managers", {{"name", "Google"}, {"encryptedKey", "old-credentials"}}));
  const std::string config_id = created["id"];
  json without = full_rotation();
  json unknown = full_rotation();
  unknown["reEncryptedSecretManagerKeys"] = {{{"id", "elsewhere"}, {"encryptedKey", "k"}}};
  json blank = full_rotation();
  blank["reEncryptedSecretManagerKeys"] = {{{"id", config_id}, {"encryptedKey", ""}}};
  // Without a secret-manager list, or with an unknown id, the credentials are not covered (409).
  // An empty encryptedKey is malformed (400).
  const std::pair<json, int> refused[] = {{without, 409}, {unknown, 409}, {blank, 400}};
  for (const auto& [body, status] : refused)
    EXPECT_EQ(post(ann, project + "/rotation", body)->status, status) << body.dump();

  // The second admin is added only after the refusals, so the complete rotation stays pending
  // until that admin approves.
  Account dan = second_admin();
  json complete = full_rotation();
  complete["reEncryptedSecretManagerKeys"] = {{{"id", config_id}, {"encryptedKey", "new-credentials"}}};
  ok(post(ann, project + "/rotation", complete));
  EXPECT_EQ(ok(get(ann, project + "/secret-managers"))[0]["encryptedKey"], "old-credentials")
      << "pending changes nothing";
  EXPECT_EQ(
      json::parse(
          ok(get(dan, project + "/rotation"))["pending"]["encryptedSecretManagerKeysSnapshot"].get<std::string>()),
      complete["reEncryptedSecretManagerKeys"]);
  ok(post(dan, project + "/rotation/" + pending_id() + "/approve", {{"verifiedDecryption", true}}));
  expect_committed();
  EXPECT_EQ(ok(get(ann, project + "/secret-managers"))[0]["encryptedKey"], "new-credentials");
}

TEST_F(Rotation, WritesMadeUnderARetiredKeyAreRefusedAndStoreNothing) {
  const std::string config_id =
      ok(post(ann, project + "/secret-managers", {{"name", "Google"}, {"encryptedKey", "old-credentials"}}))["id"];
  ok(post(
      ann, "/teams",
      {{"name", "Ops"}, {"organizationId", acme.organization_id}, {"encryptedKey", "k"}, {"userEncryptedKey", "k"}}));
  const std::string ops = ok(get(ann, project + "/teams"))["availableTeams"][0]["id"];
  // There is no other admin yet, so this rotation commits at once and the project moves to key
  // version 2.
  ok(post(ann, project + "/rotation", current_rotation()));
  ASSERT_EQ(ok(get(ann, project))["keyVersion"], 2);

  struct Write {
    const char* what;
    std::function<httplib::Result(const json& version)> send;
  };
  // keyVersion is added only when a version is given. A null version sends the body as it is.
  const auto with = [](json body, const json& version) {
    if (!version.is_null()) body["keyVersion"] = version;
    return body;
  };
  const Write writes[] = {
      {"file upload",
       [&](const json& v) { return upload(ann, acme.project_id, "bytes", "a.txt", v.is_null() ? "" : v.dump()); }},
      {"Secret Manager create",
       [&](const json& v) {
         return post(ann, project + "/secret-managers", with({{"name", "New"}, {"encryptedKey", "c"}}, v));
       }},
      {"Secret Manager update",
       [&](const json& v) {
         return put(ann, project + "/secret-managers/" + config_id,
                    with({{"name", "Google"}, {"encryptedKey", "c"}}, v));
       }},
      {"team grant",
       [&](const json& v) {
         return post(ann, project + "/teams", with({{"teamId", ops}, {"encryptedProjectKey", "k"}}, v));
       }},
      {"configuration",
       [&](const json& v) {
         return put(ann, project + "/config", with({{"items", {item("i9", "NEW", "v")}}}, v));
       }},
  };
  // This takes a snapshot of the file keys, secret managers, team access and config checksum, to
  // show that refused writes change none of them.
  const auto stored = [&] {
    return json{ok(get(ann, project + "/files-feks")), ok(get(ann, project + "/secret-managers")),
                ok(get(ann, project + "/teams")), ok(get(ann, project))["configChecksum"]};
  };
  const json before = stored();
  for (const Write& write : writes) {
    // Version 1 is retired, so the write gets 409 with an error that mentions "rotated". A version
    // given as the string "two" is malformed and gets 400.
    auto refused = write.send(1);
    EXPECT_EQ(refused->status, 409) << write.what;
    EXPECT_NE(json::parse(refused->body)["error"].get<std::string>().find("rotated"), std::string::npos) << write.what;
    EXPECT_EQ(write.send("two")->status, 400) << write.what;
  }
  EXPECT_EQ(stored(), before) << "a refused write stores nothing";
  // With version 2 every write succeeds. The upload adds the second file.
  for (const Write& write : writes) ok(write.send(2));
  EXPECT_EQ(ok(get(ann, project + "/files-feks")).size(), 2u);
  ok(upload(ann, acme.project_id, "bytes"));
  EXPECT_EQ(ok(get(ann, project + "/files-feks")).size(), 3u) << "a write that names no version is taken as before";
}

TEST_F(Rotation, EndsByRejectionCancellationOrExpiry) {
  Account dan = second_admin();
  ok(post(ann, project + "/rotation", full_rotation()));
  // The rejection is sent through the client directly, with "{}" as its body.
  ok(client().Post((project + "/rotation/" + pending_id() + "/reject").c_str(),
                   {{"Authorization", "Bearer " + dan.access_token}}, "{}", "application/json"));
  EXPECT_FALSE(ok(get(ann, project + "/rotation")).contains("pending"));

  ok(post(ann, project + "/rotation", full_rotation()));
  // The initiator cancels their own pending rotation by deleting it.
  ok(del(ann, project + "/rotation/" + pending_id()));
  EXPECT_FALSE(ok(get(ann, project + "/rotation")).contains("pending"));

  ok(post(ann, project + "/rotation", full_rotation()));
  const std::string vote = project + "/rotation/" + pending_id() + "/approve";
  // The clock moves forward by the full 7 days, which the 8-day tokens from SetUp outlive. The
  // expired rotation disappears without being counted as stale, and approving it then gets 409.
  advance_seconds(7 * 24 * 3600);
  json status = ok(get(dan, project + "/rotation"));
  EXPECT_FALSE(status.contains("pending"));
  EXPECT_EQ(status["staleRotationExists"], false);
  EXPECT_EQ(post(dan, vote, {{"verifiedDecryption", true}})->status, 409);
  EXPECT_EQ(ok(get(ann, project))["keyVersion"], 1);
}

}  // namespace
}  // namespace kovra::service::testing
