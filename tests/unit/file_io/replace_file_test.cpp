#include "file_io/replace_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

// Every fsync of this test program, with what the file being replaced held at that moment: the order of
// the flushes and the rename is what makes a replacement survive a power loss, and nothing else shows it.
struct Flush {
  bool directory;
  ino_t inode;
  std::string target_held;
};
std::vector<Flush> flushes;
std::optional<std::filesystem::path> watched_target;

}  // namespace

extern "C" int fsync(int fd) {
  struct stat status {};
  if (watched_target && ::fstat(fd, &status) == 0)
    flushes.push_back({S_ISDIR(status.st_mode), status.st_ino, kovra::testing::read_file(*watched_target)});
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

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

ino_t inode_of(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_ino;
}

// The new content is flushed before the rename, and the directory after it, whatever the options.
TEST(AtomicReplace, FlushesTheFileThenTheDirectoryAfterTheRename) {
  struct Case {
    const char* name;
    ReplaceOptions options;
    bool through_link;
  } cases[] = {
      {"defaults", {}, false},
      {"a set mode", {.mode = 0600}, false},
      {"a locked temporary", {.mode = 0600, .lock = true}, false},
      {"read-only files refused", {.refuse_read_only = true}, false},
      {"through a symbolic link", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const fs::path target = dir.path() / "real/config.env";
    write_file(target, "OLD=1\n");
    fs::path path = target;
    if (c.through_link) fs::create_symlink(target, path = dir.path() / "link.env");

    flushes.clear();
    watched_target = target;
    replace_file_atomically(path, "NEW=2\n", c.options);
    watched_target.reset();

    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_FALSE(flushes[0].directory);
    EXPECT_EQ(flushes[0].target_held, "OLD=1\n");
    EXPECT_TRUE(flushes[1].directory);
    EXPECT_EQ(flushes[1].inode, inode_of(target.parent_path()));
    EXPECT_EQ(flushes[1].target_held, "NEW=2\n");
  }
}

}  // namespace
}  // namespace kovra::file_io
