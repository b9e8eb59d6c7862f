/*
 * These tests exercise the master-key rotation endpoint for a user who holds organization keys
 * through ownership or admin rights and holds none as a plain member. The fixture builds that
 * state once. rotation() then varies only the organization-key list, while the device and team
 * keys stay complete. Refused requests must leave every copy (public key, organization keys, team
 * key and device key) as it was, and an accepted one must swap them together.
 */
#include "service_fixture.hpp"

namespace kovra::service::testing {
namespace {

// Ann owns Acme, is an admin of Bo's Beta and a plain member of Cy's Corp.
class MasterKeyRotation : public ServiceTest {
 protected:
  // The laptop device is registered with "old" as its sealed master key before key 'm' is
  // published. The tests later check that both survive refused rotations.
  void SetUp() override {
    ServiceTest::SetUp();
    ann = sign_in("Ann", "ann@example.com");
    Account bo = sign_in("Bo", "bo@example.com");
    Account cy = sign_in("Cy", "cy@example.com");
    acme = create_workspace(ann, "Acme");
    beta = create_workspace(bo, "Beta");
    corp = create_workspace(cy, "Corp");
    add_member(bo, beta, ann, "admin");
    add_member(cy, corp, ann, "member");
    laptop =
        ok(post(ann, "/devices", {{"name", "L"}, {"publicKey", key_text('a')}, {"encryptedMasterKey", "old"}}))["id"];
    ok(put(ann, "/me/public-key", {{"publicKey", key_text('m')}}));
  }

  // The body covers the one laptop device and the Acme team. Only the organization keys change
  // between tests, so a refusal can be traced to that list.
  json rotation(const json& organization_keys) const {
    return {{"newPublicKey", key_text('n')},
            {"identityKeys", {{laptop, "new-for-laptop"}}},
            {"teamKeys", {{acme.team_id, "new-team-key"}}},
            {"organizationKeys", organization_keys}};
  }
  static json sealed_for(const Workspace& workspace, const std::string& sealed) {
    return {{"organizationId", workspace.organization_id}, {"encryptedOrganizationKey", sealed}};
  }
  // value() gives a null json when the organization has no encryptedOrganizationKey for this user.
  // That is how Corp, where the user is a plain member, shows that it holds no key.
  json organization_key(const Workspace& workspace) {
    return ok(get(ann, "/organizations/" + workspace.organization_id)).value("encryptedOrganizationKey", json());
  }

  Account ann;
  Workspace acme, beta, corp;
  std::string laptop;
};

TEST_F(MasterKeyRotation, RefusesAnyOrganizationKeySetButExactlyTheHeldOnesAndChangesNothing) {
  // Both sets cover the wrong organizations, so each must get 409: the first leaves out Beta, and
  // the second adds Corp, where the user holds no key.
  const json refused[] = {
      json::array({sealed_for(acme, "new-acme")}),  // Beta left out
      json::array(
          {sealed_for(acme, "new-acme"), sealed_for(beta, "new-beta"), sealed_for(corp, "x")}),  // no key in Corp
  };
  for (const json& keys : refused) EXPECT_EQ(post(ann, "/me/rotate-master-key", rotation(keys))->status, 409) << keys;
  json without_field = rotation(json::array());
  without_field.erase("organizationKeys");
  EXPECT_EQ(post(ann, "/me/rotate-master-key", without_field)->status, 409) << "a missing list covers nothing";
  // Acme appears twice even though Acme and Beta are both covered. Duplicates get 400, not 409.
  json twice = json::array({sealed_for(acme, "a"), sealed_for(acme, "b"), sealed_for(beta, "c")});
  EXPECT_EQ(post(ann, "/me/rotate-master-key", rotation(twice))->status, 400);

  // The "sealed-org-key" values are the ones the fixture's workspace and membership helpers
  // stored.
  EXPECT_EQ(ok(get(ann, "/me"))["publicKey"], key_text('m'));
  EXPECT_EQ(organization_key(acme), "sealed-org-key");
  EXPECT_EQ(organization_key(beta), "sealed-org-key-for-" + ann.id);
  EXPECT_EQ(ok(get(ann, "/teams/my"))[0]["encryptedTeamKey"], "sealed-team-key");
  EXPECT_EQ(ok(get(ann, "/devices"))[0]["encryptedMasterKey"], "old");
}

TEST_F(MasterKeyRotation, SwapsTheOrganizationKeysWithTheRest) {
  json answer =
      ok(post(ann, "/me/rotate-master-key", rotation({sealed_for(acme, "new-acme"), sealed_for(beta, "new-beta")})));
  EXPECT_EQ(answer["masterKeyVersion"], 2);
  EXPECT_EQ(organization_key(acme), "new-acme");
  EXPECT_EQ(organization_key(beta), "new-beta");
  // A successful rotation must not create a key for Corp.
  EXPECT_TRUE(organization_key(corp).is_null()) << "a plain member still holds no key";
  EXPECT_EQ(ok(get(ann, "/teams/my"))[0]["encryptedTeamKey"], "new-team-key");
}

TEST_F(MasterKeyRotation, UserWithoutOrganizationKeysMayLeaveTheFieldOut) {
  Account dee = sign_in("Dee", "dee@example.com");
  std::string device = ok(post(dee, "/devices", {{"name", "D"}, {"publicKey", key_text('d')}}))["id"];
  // This user belongs to no organization, so leaving organizationKeys out is accepted. Leaving it
  // out is refused at 353 because that user holds keys.
  ok(post(dee, "/me/rotate-master-key",
          {{"newPublicKey", key_text('n')}, {"identityKeys", {{device, "new"}}}, {"teamKeys", json::object()}}));
  EXPECT_EQ(ok(get(dee, "/me"))["publicKey"], key_text('n'));
}

}  // namespace
}  // namespace kovra::service::testing
