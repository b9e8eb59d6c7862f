/*
 * Tests the file-writing facility's single command, which takes a path and standard base64 data
 * and writes the decoded bytes only where a grant covers the path. Grants come from two places:
 * files or folders added at runtime through runtime_scope(), as after a dialog pick, and the allow
 * and deny patterns of the request's shell::Scope, where a deny pattern beats any grant. Each test
 * drives the command through write(), reads a refusal as the CommandError text, and then checks
 * the file system.
 */
#include "facilities/fs/fs_facility.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace kovra::facilities::fs {
namespace {

using nlohmann::json;
using testing::read_file;

class FsFacilityTest : public ::testing::Test {
 protected:
  // Runs the first command, the only one these tests use, with path and data as its JSON
  // arguments; the default Scope carries no patterns, so only runtime grants admit a path.
  json write(const std::string& path, const std::string& base64, const shell::Scope& scope = {}) {
    return facility.commands().at(0).run({{"path", path}, {"data", base64}}, scope);
  }

  // Turns the outcome into one string, the error message or a marker for success, so a test can
  // compare it with a single EXPECT_EQ.
  std::string rejection(const std::string& path, const std::string& base64, const shell::Scope& scope = {}) {
    try {
      write(path, base64, scope);
    } catch (const shell::CommandError& error) {
      return error.what();
    }
    return "<no rejection>";
  }

  testing::TempDir dir;
  FsFacility facility;
};

TEST_F(FsFacilityTest, WritesOnlyFilesPickedInADialog) {
  const std::string picked = dir / "download.bin";
  EXPECT_EQ(rejection(picked, "aGVsbG8="), "forbidden path: " + picked);
  EXPECT_FALSE(std::filesystem::exists(picked));

  // Granting the exact path admits it; the expected bytes hold a NUL, 0xFF and a newline, so the
  // data must reach the file as raw binary, length 5 included.
  facility.runtime_scope().allow_file(picked);
  EXPECT_EQ(write(picked, "AP8KaGk="), json(nullptr));
  EXPECT_EQ(read_file(picked), std::string("\0\xFF\nhi", 5));

  // Through a link the system would resolve ".." elsewhere; the checked path is the one written.
  std::filesystem::create_directories(dir.path() / "elsewhere/deep");
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere/deep", dir.path() / "link");
  write(dir / "link/../download.bin", "aGVsbG8=");
  EXPECT_EQ(read_file(picked), "hello");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere/download.bin"));

  // A sibling, a name that only extends the granted one, and a relative form of the same name are
  // all refused: the grant matches the exact absolute path, not a prefix or a bare file name.
  for (const std::string& other : {dir / "other.bin", dir / "download.bin.tmp", std::string("download.bin")})
    EXPECT_EQ(rejection(other, "aGVsbG8="), "forbidden path: " + other);
}

TEST_F(FsFacilityTest, APickedFolderAdmitsWhatLiesBeneathIt) {
  std::filesystem::create_directories(dir.path() / "picked/deep");
  // Paths are admitted only if, after folding "..", they still lie under picked/; pickedtwin
  // shares the text prefix yet is refused, so the match works on whole path components.
  facility.runtime_scope().allow_folder(dir / "picked/");
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {dir / "picked/a", true},          {dir / "picked/deep/b", true},
      {dir / "picked/../escape", false}, {dir / "picked/deep/../../escape", false},
      {dir / "pickedtwin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Empty data is enough, since only the verdict matters; a case counts as refused only when the
    // message is the forbidden-path one.
    EXPECT_EQ(rejection(c.path, "") == "forbidden path: " + c.path, !c.allowed);
  }
}

TEST_F(FsFacilityTest, ScopePatternsAllowAndDeniedPatternsWin) {
  const shell::Scope scope{{dir / "*"}, {"*.secret"}};
  EXPECT_EQ(write(dir / "by-pattern.txt", "eA==", scope), json(nullptr));
  EXPECT_EQ(rejection(dir / "../outside.txt", "eA==", scope), "forbidden path: " + (dir / "../outside.txt"));

  // Even an exact runtime grant for the file loses to the deny pattern.
  facility.runtime_scope().allow_file(dir / "picked.secret");
  EXPECT_EQ(rejection(dir / "picked.secret", "eA==", scope), "forbidden path: " + (dir / "picked.secret"));
}

// A second name for the old file shows whether its bytes were touched: a write in place would change it too,
// and a crash midway would leave the file cut.
TEST_F(FsFacilityTest, ReplacesAnExistingFileWholeButNotAReadOnlyOne) {
  const std::string picked = dir / "download.bin";
  facility.runtime_scope().allow_file(picked);
  testing::write_file(picked, "an earlier, longer download");
  // The hard link named witness shares the old file's inode, so it keeps the old text only if the
  // write made a new file and put it in place.
  ASSERT_EQ(::link(picked.c_str(), (dir / "witness").c_str()), 0);
  write(picked, "aGVsbG8=");
  EXPECT_EQ(read_file(picked), "hello");
  EXPECT_EQ(read_file(dir.path() / "witness"), "an earlier, longer download");

  // With only the owner's read bit left, the replacement is refused with the system's error text
  // and the earlier content stays.
  std::filesystem::permissions(picked, std::filesystem::perms::owner_read);
  EXPECT_EQ(rejection(picked, "aGk="), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(picked), "hello");
}

TEST_F(FsFacilityTest, BadDataAndFailedWritesReject) {
  const std::string picked = dir / "missing-folder/file";
  facility.runtime_scope().allow_file(picked);
  // Bad base64 is refused before any file system work, naming the argument and the command; only
  // valid data reaches the OS, whose error shows the missing parent folder is not created.
  EXPECT_EQ(rejection(picked, "not base64!"),
            "invalid args `data` for command `plugin:fs|write_file`: expected standard padded base64");
  EXPECT_EQ(rejection(picked, "aGVsbG8="), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kovra::facilities::fs
