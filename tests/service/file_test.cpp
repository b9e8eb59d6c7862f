/*
 * Exercises the project file routes over HTTP: a multipart upload followed by listing, download,
 * the key listing and delete, then the checks that refuse incomplete, malformed, non-form and
 * oversized uploads. SetUp signs in one account and creates a workspace, and upload_form posts a
 * raw form as that account, so single fields can be dropped or altered. The size limit is changed
 * by stopping the server, editing config_ and starting it again, so the new limit holds only after
 * the restart.
 */
#include "auth/tokens.hpp"
#include "service_fixture.hpp"

namespace kovra::service::testing {
namespace {

class Files : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ann = sign_in("Ann", "ann@example.com");
    acme = create_workspace(ann);
    files = "/projects/" + acme.project_id + "/files";
  }
  httplib::Result upload_form(const httplib::MultipartFormDataItems& form) {
    return client().Post(files.c_str(), {{"Authorization", "Bearer " + ann.access_token}}, form);
  }

  Account ann;
  Workspace acme;
  std::string files;
};

TEST_F(Files, UploadAndDownloadKeepEveryByte) {
  std::string bytes;
  // All 256 byte values, zero and high bytes included, so any text or encoding step that altered a
  // byte would fail the base64 comparison of the download.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  json uploaded = ok(upload(ann, acme.project_id, bytes, "résumé.pdf"));

  json listed = ok(get(ann, files));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], uploaded["id"]);
  EXPECT_EQ(listed[0]["name"], "résumé.pdf");
  EXPECT_EQ(listed[0]["sizeBytes"], 256);
  EXPECT_EQ(listed[0]["uploadedBy"]["name"], "Ann");

  const std::string file = files + "/" + uploaded["id"].get<std::string>();
  json download = ok(get(ann, file));
  EXPECT_EQ(base64_decode(download["data"].get<std::string>()), bytes);
  EXPECT_EQ(download["encryptedFek"], "fek-under-project-key");
  EXPECT_EQ(download["checksum"], std::string(64, 'a'));
  EXPECT_EQ(download["name"], "résumé.pdf");
  EXPECT_EQ(ok(get(ann, "/projects/" + acme.project_id + "/files-feks")),
            (json::array({{{"id", uploaded["id"]}, {"encryptedFek", "fek-under-project-key"}}})));

  ok(del(ann, file));
  EXPECT_EQ(get(ann, file)->status, 404);
}

TEST_F(Files, RefusesIncompleteOrOversizedUploads) {
  const httplib::MultipartFormDataItems complete{{"file", "data", "blob", "application/octet-stream"},
                                                 {"name", "a.txt", "", ""},
                                                 {"encryptedFek", "fek", "", ""},
                                                 {"checksum", std::string(64, 'b'), "", ""},
                                                 {"originalSize", "4", "", ""}};
  ok(upload_form(complete));
  // Drops each of the five fields in turn, so every one must be required; the failure message
  // names the field left out.
  for (std::size_t left_out = 0; left_out < complete.size(); ++left_out) {
    auto form = complete;
    form.erase(form.begin() + static_cast<long>(left_out));
    EXPECT_EQ(upload_form(form)->status, 400) << complete[left_out].name;
  }
  for (const auto& [field, value] : {std::pair{"checksum", "abc"}, std::pair{"originalSize", "4 bytes"}}) {
    auto form = complete;
    for (auto& part : form)
      if (part.name == field) part.content = value;
    EXPECT_EQ(upload_form(form)->status, 400) << field;
  }
  EXPECT_EQ(post(ann, files, {{"name", "a.txt"}})->status, 400) << "JSON instead of a form";

  stop();
  config_.max_upload_bytes = 1024;
  start();
  // One byte over the 1024-byte limit; exactly 1024 bytes is accepted at the end of the test, so
  // the limit is inclusive.
  EXPECT_EQ(upload(ann, acme.project_id, std::string(1025, 'x'))->status, 413);
  // Far larger than the limit and posted with an Origin header, so the test also sees the
  // cross-origin header and JSON error on this early refusal.
  httplib::MultipartFormDataItems huge{
      {"file", std::string(3u * 1024 * 1024, 'x'), "blob", "application/octet-stream"}};
  auto refused = client().Post(
      files.c_str(), {{"Authorization", "Bearer " + ann.access_token}, {"Origin", "kovra://localhost"}}, huge);
  EXPECT_EQ(refused->status, 413) << "refused while reading, before any handler";
  EXPECT_EQ(refused->get_header_value("Access-Control-Allow-Origin"), "kovra://localhost") << "the app can read why";
  EXPECT_EQ(json::parse(refused->body)["error"], "Request body too large");
  ok(upload(ann, acme.project_id, std::string(1024, 'x')));
  // The complete form from the start and the 1024-byte upload; none of the refused uploads left a
  // file behind.
  EXPECT_EQ(ok(get(ann, files)).size(), 2u);
}

}  // namespace
}  // namespace kovra::service::testing
