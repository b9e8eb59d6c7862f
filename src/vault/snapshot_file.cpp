#include "vault/snapshot_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "file_io/system_error.hpp"
#include "file_io/unique_fd.hpp"
#include "vault/age_format.hpp"
#include "vault/block_compression.hpp"
#include "vault/state_codec.hpp"

namespace kovra::vault {
namespace {

constexpr std::string_view kMagic = "PARTI";
constexpr std::uint8_t kVersion[2] = {0x03, 0x00};
constexpr std::size_t kContainerHeader = kMagic.size() + sizeof kVersion;
// Container header, a 150-byte age header and the payload nonce.
constexpr std::size_t kShortestSnapshot = kContainerHeader + 150 + 16;

[[noreturn]] void inner_error(const std::string& detail) {
  throw SnapshotError("inner error occurred(" + detail + ")");
}

void ensure_parent_directory(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return;
  const auto parent = path.parent_path();
  if (parent.empty()) throw SnapshotError("Parent directory of snapshot file does not exist");
  std::filesystem::create_directories(parent, ec);
  if (ec) throw SnapshotError("Could not create snapshot file");
}

std::string failed_step_text(file_io::ReplaceStep step) {
  switch (step) {
    case file_io::ReplaceStep::create_temporary:
      return "could not create temporary snapshot file: ";
    case file_io::ReplaceStep::write:
      return "could not write temporary snapshot file: ";
    case file_io::ReplaceStep::flush:
      return "could not flush temporary snapshot file: ";
    case file_io::ReplaceStep::replace:
      return "could not replace snapshot file: ";
    case file_io::ReplaceStep::close:
      return "could not close snapshot file: ";
    case file_io::ReplaceStep::flush_directory:
      return "could not flush the snapshot file's directory: ";
  }
  return "could not replace snapshot file: ";
}

[[noreturn]] void io_error(const std::string& text) { inner_error("I/O error: " + text); }
[[noreturn]] void io_error_from_errno() { io_error(file_io::system_error_text(errno)); }

std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO at the path cannot hold the open until a writer appears.
  const file_io::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) io_error_from_errno();
  const int fd = file.get();
  struct stat info {};
  if (::fstat(fd, &info) != 0) io_error_from_errno();
  if (S_ISDIR(info.st_mode)) io_error(file_io::system_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) io_error("not a regular file");
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) io_error_from_errno();
  if (static_cast<std::size_t>(info.st_size) < kShortestSnapshot) inner_error("invalid file not a snapshot");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) io_error_from_errno();
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);  // the file may have shrunk since fstat
  return bytes;
}

}  // namespace

void write_snapshot(const std::filesystem::path& path, const VaultState& state, const GuardedBuffer& snapshot_key,
                    const SnapshotWriteOptions& options) {
  ensure_parent_directory(path);
  std::vector<std::uint8_t> file;
  try {
    const SecretBytes compressed = compress(encode_state(state));
    const auto key = snapshot_key.read();
    const auto sealed = age_encrypt(compressed, key.bytes(), options.work_factor);
    file.reserve(kContainerHeader + sealed.size());
    file.insert(file.end(), kMagic.begin(), kMagic.end());
    file.insert(file.end(), std::begin(kVersion), std::end(kVersion));
    file.insert(file.end(), sealed.begin(), sealed.end());
  } catch (const StateEncodeError& e) {
    throw SnapshotError(std::string("could not encode the vault state: ") + e.what());
  }
  try {
    file_io::replace_file_atomically(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()),
                                     {.mode = 0600, .lock = true, .before_rename = options.before_rename});
  } catch (const file_io::ReplaceError& e) {
    throw SnapshotError(failed_step_text(e.step()) + e.what());
  } catch (const file_io::FileError& e) {
    throw SnapshotError(e.what());
  }
}

VaultState read_snapshot(const std::filesystem::path& path, const GuardedBuffer& snapshot_key) {
  return parse_snapshot(read_whole_file(path), snapshot_key);
}

VaultState parse_snapshot(std::span<const std::uint8_t> bytes, const GuardedBuffer& snapshot_key) {
  if (bytes.size() < kShortestSnapshot || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
    inner_error("invalid file not a snapshot");
  const std::uint8_t found[2] = {bytes[5], bytes[6]};
  if (found[0] != kVersion[0] || found[1] != kVersion[1])
    inner_error("invalid file unsupported version: expected [3, 0], found [" + std::to_string(found[0]) + ", " +
                std::to_string(found[1]) + "]");

  SecretBytes compressed;
  try {
    const auto key = snapshot_key.read();
    compressed = age_decrypt(bytes.subspan(kContainerHeader), key.bytes());
  } catch (const AgeFailure& e) {
    inner_error(std::string("invalid file failed to decode/decrypt age content ") + e.what());
  }
  SecretBytes encoded;
  try {
    encoded = decompress(compressed);
  } catch (const DecompressError& e) {
    inner_error(std::string("corrupted file: decompression failed: ") + e.what());
  }
  try {
    return decode_state(encoded);
  } catch (const StateDecodeError& e) {
    inner_error(std::string("corrupted file: ") + e.what());
  }
}

}  // namespace kovra::vault
