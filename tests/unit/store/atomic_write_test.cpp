#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "file_io/file_io.hpp"
#include "support/temp_dir.hpp"

namespace kovra::file_io {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A second name for the old file shows whether its bytes were ever touched: a write in place
// (truncate, then write) would change what that name reads too.
TEST(AtomicReplace, TheOldFileIsNeverWrittenInPlace) {
  TempDir dir;
  const std::string target = dir / "file-mappings.json";
  write_file(target, "{\n  \"old\": 1\n}");
  ::chmod(target.c_str(), 0640);
  ASSERT_EQ(::link(target.c_str(), (dir / "witness").c_str()), 0);

  replace_file_atomically(target, "{}");

  EXPECT_EQ(read_file(target), "{}");
  EXPECT_EQ(read_file(dir.path() / "witness"), "{\n  \"old\": 1\n}");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file-mappings.json", "witness"}));
}

TEST(AtomicReplace, WritesThroughASymbolicLink) {
  TempDir dir;
  fs::create_directory(dir.path() / "dotfiles");
  write_file(dir.path() / "dotfiles/mappings.json", "{}");
  fs::create_symlink("dotfiles/mappings.json", dir.path() / "file-mappings.json");

  replace_file_atomically(dir / "file-mappings.json", "{\n  \"a\": 1\n}");

  EXPECT_TRUE(fs::is_symlink(dir.path() / "file-mappings.json"));
  EXPECT_EQ(read_file(dir.path() / "dotfiles/mappings.json"), "{\n  \"a\": 1\n}");
  EXPECT_EQ(names_in(dir.path() / "dotfiles"), (std::vector<std::string>{"mappings.json"}));
}

TEST(AtomicReplace, AFailedReplaceLeavesNoTemporaryFile) {
  TempDir dir;
  fs::create_directories(dir.path() / "file-mappings.json" / "inside");
  try {
    replace_file_atomically(dir / "file-mappings.json", "{}");
    FAIL() << "replacing a folder succeeded";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "Is a directory (os error 21)");
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file-mappings.json"}));
}

}  // namespace
}  // namespace kovra::file_io
