#include "app/command_dispatcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/facility.hpp"
#include "support/temp_dir.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class NativeCommands : public ::testing::Test {
 protected:
  // Fixture entries: a name ending in "/" is a folder, "name->target" a symbolic link.
  void lay_out(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
      auto arrow = entry.find("->");
      if (arrow != std::string::npos)
        fs::create_symlink(entry.substr(arrow + 2), dir.path() / entry.substr(0, arrow));
      else if (entry.back() == '/')
        fs::create_directory(dir.path() / entry);
      else
        write_file(dir.path() / entry, "x");
    }
  }

  std::vector<std::string> left_in_dir() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir.path())) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  json run(std::string_view name, const json& args) {
    auto reply = command_dispatcher(name, args, resolver);
    if (!reply) throw std::logic_error("command not handled: " + std::string(name));
    return *reply;
  }

  std::string rejection(std::string_view name, const json& args) {
    try {
      run(name, args);
    } catch (const shell::CommandError& error) {
      return error.what();
    }
    return "<no rejection>";
  }

  TempDir dir;
  int resolver_calls = 0;
  file_io::AppDataDirResolver resolver = [this] {
    ++resolver_calls;
    return dir.path();
  };
};

TEST_F(NativeCommands, CheckVaultExistsTable) {
  struct Case {
    std::vector<std::string> files;
    std::string user_id;
    bool exists;
  } cases[] = {
      {{}, "alice", false},
      {{"vault_alice.hold"}, "alice", true},
      {{"vault.hold"}, "alice", false},
      {{"vault.hold"}, "", true},
      {{"vault.hold"}, "legacy", true},
      {{"snapshot.hold"}, "legacy", true},
      {{"snapshot.hold"}, "Legacy", false},
      {{"vault_.hold"}, "", true},
      {{"vault_alice.hold/"}, "alice", true},
      {{"vault_alice.hold->missing"}, "alice", false},
      {{"salt.txt"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "files " << ::testing::PrintToString(c.files) << ", userId '" << c.user_id
                                      << "'");
    for (const auto& item : fs::directory_iterator(dir.path())) fs::remove_all(item.path());
    lay_out(c.files);
    EXPECT_EQ(run("check_vault_exists", {{"userId", c.user_id}}), json(c.exists));
  }
}

TEST_F(NativeCommands, NukeVaultRemovesOnlyTheFilesOfThatId) {
  struct Case {
    std::string user_id;
    std::vector<std::string> left;
  } cases[] = {
      {"alice", {"salt.txt", "snapshot.hold", "vault.hold", "vault_bob.hold", "vault_legacy.hold"}},
      {"legacy", {"salt.txt", "vault_alice.hold", "vault_bob.hold"}},
      {"", {"salt.txt", "vault_alice.hold", "vault_bob.hold", "vault_legacy.hold"}},
      {"nobody",
       {"salt.txt", "snapshot.hold", "vault.hold", "vault_alice.hold", "vault_bob.hold", "vault_legacy.hold"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("userId '" + c.user_id + "'");
    for (const auto& item : fs::directory_iterator(dir.path())) fs::remove_all(item.path());
    lay_out({"salt.txt", "snapshot.hold", "vault.hold", "vault_alice.hold", "vault_bob.hold", "vault_legacy.hold"});
    EXPECT_EQ(run("nuke_vault", {{"userId", c.user_id}}), json(nullptr));
    EXPECT_EQ(left_in_dir(), c.left);
  }
}

TEST_F(NativeCommands, NukeVaultStopsAtTheFirstFileItCannotRemove) {
  lay_out({"vault_alice.hold/"});
  EXPECT_EQ(rejection("nuke_vault", {{"userId", "alice"}}), "Is a directory (os error 21)");

  lay_out({"vault_legacy.hold", "vault.hold/", "snapshot.hold"});
  EXPECT_EQ(rejection("nuke_vault", {{"userId", "legacy"}}), "Is a directory (os error 21)");
  EXPECT_EQ(left_in_dir(), (std::vector<std::string>{"snapshot.hold", "vault.hold", "vault_alice.hold"}));
}

TEST_F(NativeCommands, UserIdsThatCouldLeaveTheDataDirAreRefusedBeforeAnyLookUp) {
  const std::string ids[] = {"..", ".", "../alice", "a/b", "/etc/passwd", "a\\b", std::string("a\0b", 3)};
  for (const auto& id : ids) {
    for (const char* command : {"check_vault_exists", "nuke_vault"}) {
      SCOPED_TRACE(std::string(command) + " with '" + id + "'");
      EXPECT_EQ(rejection(command, {{"userId", id}}),
                "invalid user id: it must not contain \"/\", \"\\\" or a NUL character, nor be \".\" or \"..\"");
    }
  }
  EXPECT_EQ(resolver_calls, 0);
  // Dots inside an id are fine: only whole "." and ".." are path steps.
  EXPECT_EQ(run("check_vault_exists", {{"userId", "a..b"}}), json(false));
}

TEST_F(NativeCommands, VaultCommandsPassOnTheResolverError) {
  resolver = []() -> fs::path { throw file_io::AppDataDirError("no home"); };
  EXPECT_EQ(rejection("check_vault_exists", {{"userId", "alice"}}), "no home");
  EXPECT_EQ(rejection("nuke_vault", {{"userId", ""}}), "no home");
}

TEST_F(NativeCommands, ReadTextFileTable) {
  struct Case {
    std::string bytes;
    std::string reply_or_rejection;
    bool rejected;
  } cases[] = {
      {"", "", false},
      {"\xEF\xBB\xBFKEY=1\r\nB=\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n",
       "\xEF\xBB\xBFKEY=1\r\nB=\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n", false},
      {"A=\xFF", "Failed to read file: stream did not contain valid UTF-8", true},
      {"\xC0\xAF", "Failed to read file: stream did not contain valid UTF-8", true},          // overlong "/"
      {"\xED\xA0\x80", "Failed to read file: stream did not contain valid UTF-8", true},      // surrogate
      {"\xF4\x90\x80\x80", "Failed to read file: stream did not contain valid UTF-8", true},  // above U+10FFFF
      {"end \xE2\x82", "Failed to read file: stream did not contain valid UTF-8", true},      // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    write_file(dir.path() / ".env", c.bytes);
    if (c.rejected)
      EXPECT_EQ(rejection("read_text_file_absolute", {{"path", dir / ".env"}}), c.reply_or_rejection);
    else
      EXPECT_EQ(run("read_text_file_absolute", {{"path", dir / ".env"}}), json(c.reply_or_rejection));
  }
}

TEST_F(NativeCommands, ReadTextFileReportsTheSystemError) {
  EXPECT_EQ(rejection("read_text_file_absolute", {{"path", dir / "missing.env"}}),
            "Failed to read file: No such file or directory (os error 2)");
  EXPECT_EQ(rejection("read_text_file_absolute", {{"path", dir.path().string()}}),
            "Failed to read file: Is a directory (os error 21)");
}

// A linked .env path replaced by a FIFO once held open() (and with it the app) until a writer appeared; each call
// here would hang for good without the regular-file rule.
TEST_F(NativeCommands, ReadAndWriteTakeOnlyRegularFilesAndNeverBlockOnOthers) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  lay_out({"folder/", "via-link->fifo", "regular.env", "to-regular->regular.env"});
  struct Case {
    std::string path;
    std::string error_text;  // after "Failed to read file: " / "Failed to write file: "
  };
  const Case refused[] = {
      {dir / "fifo", "not a regular file"},
      {dir / "via-link", "not a regular file"},
      {dir / "folder", "Is a directory (os error 21)"},
      {"/dev/null", "not a regular file"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(rejection("read_text_file_absolute", {{"path", c.path}}), "Failed to read file: " + c.error_text)
        << c.path;
    EXPECT_EQ(rejection("write_text_file_absolute", {{"path", c.path}, {"contents", "A=1\n"}}),
              "Failed to write file: " + c.error_text)
        << c.path;
  }
  EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo")) << "the FIFO is left as it was, not replaced";
  EXPECT_EQ(run("read_text_file_absolute", {{"path", dir / "to-regular"}}), json("x"));
  run("write_text_file_absolute", {{"path", dir / "to-regular"}, {"contents", "B=2\n"}});
  EXPECT_EQ(read_file(dir.path() / "regular.env"), "B=2\n");
}

TEST_F(NativeCommands, WriteTextFileReplacesTheWholeFileAndKeepsItsMode) {
  const std::string path = dir / ".env";
  write_file(path, "a much longer previous content\n");
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(run("write_text_file_absolute", {{"path", path}, {"contents", "A=1\n"}}), json(nullptr));
  EXPECT_EQ(read_file(path), "A=1\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  run("write_text_file_absolute", {{"path", path}, {"contents", ""}});
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(read_file(path), "");
}

// A second hard link to the old file shows whether its bytes were touched: a write in place would
// change what that name reads too, and a crash midway would leave the user's .env cut.
TEST_F(NativeCommands, WriteTextFileReplacesTheFileWithoutWritingItInPlace) {
  const std::string path = dir / ".env";
  write_file(path, "OLD=1\n");
  ASSERT_EQ(::link(path.c_str(), (dir / "witness").c_str()), 0);

  run("write_text_file_absolute", {{"path", path}, {"contents", "NEW=2\n"}});

  EXPECT_EQ(read_file(path), "NEW=2\n");
  EXPECT_EQ(read_file(dir.path() / "witness"), "OLD=1\n");
  EXPECT_EQ(left_in_dir(), (std::vector<std::string>{".env", "witness"}));
}

TEST_F(NativeCommands, WriteTextFileWritesThroughASymbolicLink) {
  lay_out({"dotfiles/", "dotfiles/app.env", ".env->dotfiles/app.env"});
  ::chmod((dir / "dotfiles/app.env").c_str(), 0640);

  run("write_text_file_absolute", {{"path", dir / ".env"}, {"contents", "A=1\n"}});

  EXPECT_TRUE(fs::is_symlink(dir.path() / ".env"));
  EXPECT_EQ(read_file(dir.path() / "dotfiles/app.env"), "A=1\n");
  EXPECT_EQ(fs::status(dir.path() / "dotfiles/app.env").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(left_in_dir(), (std::vector<std::string>{".env", "dotfiles"}));
}

// The tests run as root, which may write any file: a file with no write bit must still be refused.
TEST_F(NativeCommands, WriteTextFileLeavesAReadOnlyFileAsItIs) {
  const std::string path = dir / ".env";
  for (mode_t mode : {0444, 0400, 0000, 0555}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    write_file(path, "LOCAL_ONLY=keep\n");
    ::chmod(path.c_str(), mode);
    EXPECT_EQ(rejection("write_text_file_absolute", {{"path", path}, {"contents", "A=1\n"}}),
              "Failed to write file: Permission denied (os error 13)");
    EXPECT_EQ(read_file(path), "LOCAL_ONLY=keep\n");
    EXPECT_EQ(static_cast<mode_t>(fs::status(path).permissions() & fs::perms::all), mode);
    EXPECT_EQ(left_in_dir(), (std::vector<std::string>{".env"}));
    ::chmod(path.c_str(), 0600);
  }
  // A write bit for anyone is the user's leave to write.
  ::chmod(path.c_str(), 0264);
  EXPECT_EQ(run("write_text_file_absolute", {{"path", path}, {"contents", "A=1\n"}}), json(nullptr));
  EXPECT_EQ(read_file(path), "A=1\n");
}

TEST_F(NativeCommands, WriteTextFileCreatesAMissingFileForItsOwnerOnly) {
  const mode_t previous = ::umask(0);
  run("write_text_file_absolute", {{"path", dir / ".env"}, {"contents", "SECRET=1\n"}});
  ::umask(previous);
  EXPECT_EQ(read_file(dir.path() / ".env"), "SECRET=1\n");
  EXPECT_EQ(fs::status(dir.path() / ".env").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(NativeCommands, WriteTextFileLeavesADirectoryAtThePathInPlace) {
  lay_out({"linked.env/", "linked.env/keep"});
  EXPECT_EQ(rejection("write_text_file_absolute", {{"path", dir / "linked.env"}, {"contents", "A=1\n"}})
                .rfind("Failed to write file: ", 0),
            0u);
  EXPECT_TRUE(fs::is_directory(dir.path() / "linked.env"));
  EXPECT_EQ(left_in_dir(), (std::vector<std::string>{"linked.env"}));
}

TEST_F(NativeCommands, WriteTextFileCreatesNoFolder) {
  EXPECT_EQ(rejection("write_text_file_absolute", {{"path", dir / "no-such-folder/.env"}, {"contents", "A=1"}}),
            "Failed to write file: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path() / "no-such-folder"));
}

TEST_F(NativeCommands, PathsWithANulByteNameNoFile) {
  write_file(dir.path() / "a", "secret");
  const std::string cut = dir / std::string("a\0.env", 6);
  EXPECT_EQ(rejection("read_text_file_absolute", {{"path", cut}}), "Failed to read file: path contains a NUL byte");
  EXPECT_EQ(rejection("write_text_file_absolute", {{"path", cut}, {"contents", ""}}),
            "Failed to write file: path contains a NUL byte");
  EXPECT_EQ(run("file_exists_absolute", {{"path", cut}}), json(false));
  EXPECT_EQ(read_file(dir.path() / "a"), "secret");
}

TEST_F(NativeCommands, FileExistsFollowsSymbolicLinks) {
  lay_out({"file", "folder/", "dangling->missing", "link->file"});
  struct Case {
    std::string name;
    bool exists;
  } cases[] = {{"file", true},     {"folder", true},         {"dangling", false},  {"link", true},
               {"missing", false}, {"missing/child", false}, {"file/child", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run("file_exists_absolute", {{"path", dir / c.name}}), json(c.exists));
  }
}

TEST_F(NativeCommands, BadArgumentsRejectBeforeAnythingHappens) {
  struct Case {
    std::string command;
    json args;
    std::string rejection;
  } cases[] = {
      {"check_vault_exists", json::object(),
       "invalid args `userId` for command `check_vault_exists`: command check_vault_exists missing required key "
       "userId"},
      {"nuke_vault",
       {{"userId", 7}},
       "invalid args `userId` for command `nuke_vault`: invalid type: expected a string"},
      {"nuke_vault",
       {{"user_id", "alice"}},
       "invalid args `userId` for command `nuke_vault`: command nuke_vault missing required key userId"},
      {"read_text_file_absolute", json::array(),
       "invalid args `path` for command `read_text_file_absolute`: command arguments must be an object"},
      {"write_text_file_absolute",
       {{"contents", "A=1"}},
       "invalid args `path` for command `write_text_file_absolute`: command write_text_file_absolute missing required "
       "key path"},
      {"write_text_file_absolute",
       {{"path", "/nonexistent/x"}, {"contents", nullptr}},
       "invalid args `contents` for command `write_text_file_absolute`: command write_text_file_absolute missing "
       "required key contents"},
      {"file_exists_absolute",
       {{"path", false}},
       "invalid args `path` for command `file_exists_absolute`: invalid type: expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(rejection(c.command, c.args), c.rejection);
  }
  EXPECT_EQ(resolver_calls, 0);
}

TEST_F(NativeCommands, OnlyTheExactNamesAreHandled) {
  for (const char* name :
       {"Check_vault_exists", "NUKE_VAULT", "nuke_vault ", "file_exists", "", "plugin:fs|write_file"})
    EXPECT_FALSE(command_dispatcher(name, {{"userId", "a"}, {"path", "/"}}, resolver).has_value()) << name;
  EXPECT_EQ(resolver_calls, 0);
}

}  // namespace
}  // namespace kovra::app
