#include "service_fixture.hpp"

namespace kovra::service::testing {
namespace {

class Authorisation : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ann = sign_in("Ann", "ann@example.com");
    bo = sign_in("Bo", "bo@example.com");
    acme = create_workspace(ann, "Acme");
  }

  httplib::Result send(const Account& who, const std::string& method, const std::string& path,
                       const json& body = json::object()) {
    if (method == "GET") return get(who, path);
    if (method == "POST") return post(who, path, body);
    if (method == "PUT") return put(who, path, body);
    return del(who, path);
  }

  Account ann, bo;
  Workspace acme;
};

TEST_F(Authorisation, AnOutsiderCanNeitherReadNorChangeAnotherOrganization) {
  const std::string org = "/organizations/" + acme.organization_id;
  const std::string team = "/teams/" + acme.team_id;
  const std::string project = "/projects/" + acme.project_id;
  struct Case {
    const char* method;
    std::string path;
    json body;
  };
  const Case cases[] = {
      {"GET", org, {}},
      {"PUT", org, {{"name", "Mine"}}},
      {"GET", org + "/users", {}},
      {"POST", org + "/members", {{"userId", bo.id}, {"role", "owner"}, {"encryptedOrganizationKey", "x"}}},
      {"GET", "/teams?organizationId=" + acme.organization_id, {}},
      {"POST",
       "/teams",
       {{"name", "T"}, {"organizationId", acme.organization_id}, {"encryptedKey", "k"}, {"userEncryptedKey", "k"}}},
      {"GET", team + "/members", {}},
      {"POST", team + "/members", {{"userId", bo.id}, {"encryptedTeamKey", "k"}, {"role", "member"}}},
      {"POST",
       "/projects",
       {{"name", "P"}, {"organizationId", acme.organization_id}, {"teamId", acme.team_id}, {"encryptedKey", "k"}}},
      {"GET", project, {}},
      {"PUT", project, {{"name", "Mine"}}},
      {"DELETE", project, {}},
      {"GET", project + "/config", {}},
      {"PUT", project + "/config", {{"items", json::array()}}},
      {"GET", project + "/teams", {}},
      {"GET", project + "/files", {}},
      {"GET", project + "/files-feks", {}},
      {"GET", project + "/rotation", {}},
      {"POST",
       project + "/rotation",
       {{"teamEncryptedKeys", json::array()}, {"reEncryptedConfigItems", json::array()}}},
      {"GET", project + "/secret-managers", {}},
      {"POST", project + "/secret-managers", {{"name", "G"}, {"encryptedKey", "k"}}},
  };
  for (const Case& c : cases) {
    auto answer = send(bo, c.method, c.path, c.body);
    EXPECT_EQ(answer->status, 403) << c.method << ' ' << c.path << ": " << answer->body;
  }
  EXPECT_TRUE(ok(get(bo, "/projects")).empty());
  EXPECT_TRUE(ok(get(bo, "/organizations")).empty());
  EXPECT_EQ(ok(get(ann, project))["name"], "Acme app") << "nothing was changed";
}

TEST_F(Authorisation, IdsOfAnotherOrganizationAreRefusedInsideOnesOwn) {
  Workspace bobs = create_workspace(bo, "Bobs");
  const std::string bobs_project = "/projects/" + bobs.project_id;
  EXPECT_EQ(post(bo, bobs_project + "/teams", {{"teamId", acme.team_id}, {"encryptedProjectKey", "k"}})->status, 404);
  EXPECT_EQ(
      post(bo, "/projects",
           {{"name", "P"}, {"organizationId", bobs.organization_id}, {"teamId", acme.team_id}, {"encryptedKey", "k"}})
          ->status,
      404);
  std::string file_id = ok(upload(ann, acme.project_id, "data"))["id"];
  EXPECT_EQ(get(bo, bobs_project + "/files/" + file_id)->status, 404);
  EXPECT_EQ(del(bo, bobs_project + "/files/" + file_id)->status, 404);
  EXPECT_EQ(del(bo, bobs_project + "/secret-managers/unknown")->status, 404);
  EXPECT_EQ(post(bo, bobs_project + "/rotation/unknown/approve", {{"verifiedDecryption", true}})->status, 404);
  EXPECT_EQ(ok(get(ann, "/projects/" + acme.project_id + "/files")).size(), 1u);
}

TEST_F(Authorisation, ProjectsAreReachedThroughTeamsWithAccessOrTheOrganizationKey) {
  Account cara = sign_in("Cara", "cara@example.com");
  Account dan = sign_in("Dan", "dan@example.com");
  add_member(ann, acme, cara, "member");
  add_member(ann, acme, dan, "admin");
  const std::string project = "/projects/" + acme.project_id;

  EXPECT_EQ(get(cara, project)->status, 403) << "a member outside every team with access";
  EXPECT_TRUE(ok(get(cara, "/projects")).empty());
  EXPECT_EQ(
      post(cara, "/teams",
           {{"name", "T"}, {"organizationId", acme.organization_id}, {"encryptedKey", "k"}, {"userEncryptedKey", "k"}})
          ->status,
      403);
  EXPECT_EQ(post(cara, "/organizations/" + acme.organization_id + "/members", {{"userId", bo.id}, {"role", "member"}})
                ->status,
            403);
  EXPECT_FALSE(ok(get(cara, "/organizations/" + acme.organization_id)).contains("encryptedOrganizationKey"));

  ok(post(ann, "/teams/" + acme.team_id + "/members",
          {{"userId", cara.id}, {"encryptedTeamKey", "sealed-for-cara"}, {"role", "member"}}));
  json seen = ok(get(cara, project));
  EXPECT_EQ(seen["encryptedTeamKey"], "sealed-for-cara");
  EXPECT_EQ(seen["encryptedProjectKey"], "project-key-under-team-key");
  EXPECT_EQ(seen["canEdit"], false) << "a plain member reads and edits values but does not manage the project";
  EXPECT_EQ(ok(get(cara, "/projects")).size(), 1u);

  json through_org_key = ok(get(dan, project));
  EXPECT_EQ(through_org_key["canEdit"], true);
  EXPECT_FALSE(through_org_key.contains("encryptedTeamKey")) << "an admin outside the team opens it with the org key";
  EXPECT_EQ(through_org_key["teamId"], acme.team_id);
  EXPECT_EQ(ok(get(dan, "/organizations/" + acme.organization_id))["encryptedOrganizationKey"],
            "sealed-org-key-for-" + dan.id);
}

TEST_F(Authorisation, OrganizationRolesFollowTheirRules) {
  Account cara = sign_in("Cara", "cara@example.com");
  Account dan = sign_in("Dan", "dan@example.com");
  add_member(ann, acme, cara, "member");
  add_member(ann, acme, dan, "admin");
  const std::string members = "/organizations/" + acme.organization_id + "/members/";

  EXPECT_EQ(put(ann, members + cara.id, {{"role", "admin"}})->status, 400) << "a promotion brings the org key";
  EXPECT_EQ(put(dan, members + cara.id, {{"role", "owner"}, {"encryptedOrganizationKey", "k"}})->status, 403);
  EXPECT_EQ(put(dan, members + ann.id, {{"role", "member"}})->status, 403) << "admins cannot change owners";
  EXPECT_EQ(put(ann, members + ann.id, {{"role", "member"}})->status, 403) << "nobody changes themselves";
  EXPECT_EQ(del(ann, members + ann.id)->status, 403);
  EXPECT_EQ(post(ann, "/organizations/" + acme.organization_id + "/members", {{"userId", cara.id}, {"role", "member"}})
                ->status,
            409);

  ok(put(dan, members + cara.id, {{"role", "admin"}, {"encryptedOrganizationKey", "sealed-for-cara"}}));
  EXPECT_EQ(ok(get(cara, "/organizations/" + acme.organization_id))["encryptedOrganizationKey"], "sealed-for-cara");
  ok(put(dan, members + cara.id, {{"role", "member"}}));
  EXPECT_FALSE(ok(get(cara, "/organizations/" + acme.organization_id)).contains("encryptedOrganizationKey"))
      << "a demotion takes the org key away";

  ok(post(ann, "/teams/" + acme.team_id + "/members",
          {{"userId", cara.id}, {"encryptedTeamKey", "k"}, {"role", "member"}}));
  ok(del(dan, members + cara.id));
  for (const json& member : ok(get(ann, "/teams/" + acme.team_id + "/members"))) EXPECT_NE(member["userId"], cara.id);
  EXPECT_EQ(get(cara, "/projects/" + acme.project_id)->status, 403);

  json found = ok(get(bo, "/users/search?email=ANN%40example.com"));
  EXPECT_EQ(found["id"], ann.id);
  EXPECT_EQ(get(bo, "/users/search?email=ann%2Bx%40example.com")->status, 404) << "exact address only";
}

TEST_F(Authorisation, OnlyOwnersAndAdminsManageAProject) {
  Account cara = sign_in("Cara", "cara@example.com");
  Account dan = sign_in("Dan", "dan@example.com");
  add_member(ann, acme, cara, "member");
  add_member(ann, acme, dan, "admin");
  ok(post(ann, "/teams/" + acme.team_id + "/members",
          {{"userId", cara.id}, {"encryptedTeamKey", "k"}, {"role", "member"}}));
  ok(post(
      ann, "/teams",
      {{"name", "Ops"}, {"organizationId", acme.organization_id}, {"encryptedKey", "k"}, {"userEncryptedKey", "k"}}));
  const std::string project = "/projects/" + acme.project_id;
  const std::string ops = ok(get(ann, project + "/teams"))["availableTeams"][0]["id"];
  const std::string file = project + "/files/" + ok(upload(ann, acme.project_id, "data"))["id"].get<std::string>();
  EXPECT_EQ(ok(get(ann, project))["canEdit"], true);

  // A plain member with access keeps the configuration open...
  ok(put(cara, project + "/config",
         {{"items",
           json::array({{{"id", "i1"}, {"name", "HOST"}, {"value", "v"}, {"sensitive", false}, {"position", 0}}})}}));
  ok(post(cara, project + "/secret-managers", {{"name", "G"}, {"encryptedKey", "k"}}));
  EXPECT_EQ(ok(get(cara, file))["name"], "notes.txt");

  // ...and is refused every managing action, which changes nothing.
  const json rotation{{"teamEncryptedKeys", {{{"teamId", acme.team_id}, {"encryptedProjectKey", "new"}}}},
                      {"reEncryptedConfigItems", {{{"id", "i1"}, {"value", "new"}}}},
                      {"reEncryptedFileFEKs", {{{"id", file.substr(file.rfind('/') + 1)}, {"encryptedFek", "new"}}}},
                      {"reEncryptedSecretManagerKeys",
                       {{{"id", ok(get(ann, project + "/secret-managers"))[0]["id"]}, {"encryptedKey", "new"}}}}};
  EXPECT_EQ(put(cara, project, {{"name", "Mine"}})->status, 403);
  EXPECT_EQ(del(cara, project)->status, 403);
  EXPECT_EQ(post(cara, project + "/teams", {{"teamId", ops}, {"encryptedProjectKey", "k"}})->status, 403);
  EXPECT_EQ(upload(cara, acme.project_id, "more")->status, 403);
  EXPECT_EQ(del(cara, file)->status, 403);
  EXPECT_EQ(post(cara, project + "/rotation", rotation)->status, 403);
  json after = ok(get(ann, project));
  EXPECT_EQ(after["name"], "Acme app");
  EXPECT_EQ(after["keyVersion"], 1);
  EXPECT_EQ(ok(get(ann, project + "/files")).size(), 1u);
  EXPECT_EQ(ok(get(ann, project + "/teams"))["teams"].size(), 1u);

  // An admin's rotation waits for the owner; the member may not vote on it.
  EXPECT_EQ(ok(post(dan, project + "/rotation", rotation))["requiredApprovals"], 1);
  const std::string vote =
      project + "/rotation/" + ok(get(cara, project + "/rotation"))["pending"]["id"].get<std::string>();
  EXPECT_EQ(post(cara, vote + "/approve", {{"verifiedDecryption", true}})->status, 403);
  EXPECT_EQ(post(cara, vote + "/reject", json::object())->status, 403);
  EXPECT_EQ(ok(post(ann, vote + "/approve", {{"verifiedDecryption", true}})), (json{{"committed", true}}));

  // Admins manage as owners do.
  ok(post(dan, project + "/teams", {{"teamId", ops}, {"encryptedProjectKey", "k"}}));
  ok(del(dan, file));
  ok(put(dan, project, {{"name", "Renamed"}}));
  ok(del(dan, project));
  EXPECT_EQ(get(ann, project)->status, 404);
}

}  // namespace
}  // namespace kovra::service::testing
