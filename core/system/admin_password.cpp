/*
 * Reads, checks and writes the administrator password file. Each path reads the first line through
 * ReadFirstLine into a Secret, which wipes its bytes when destroyed. IsHashedForm then chooses
 * between libsodium's password verifier and the plain rule. Under the plain rule,
 * KeepPasswordBytes filters the line and Digest compares hashes of both texts. Writing hashes the
 * password with argon2id and saves it with a comment line below it.
 */
#include "core/system/admin_password.h"

#include <sodium.h>

#include <array>

#include "platform/file_ops.h"
#include "platform/safe_file.h"
#include "platform/stored_path.h"

namespace tarvik {
namespace {

constexpr std::string_view kComment = "# Administrator password (argon2id hash). Delete this file to remove the password.";

// The static is set on the first call only. sodium_init returns a negative value on failure, so a
// failed start is remembered and each later check or hash fails.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// A string that is wiped when it goes away: it holds a password.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text) : text_(text) {}
  ~Secret() {
    if (!text_.empty()) sodium_memzero(text_.data(), text_.size());
  }
  // A Secret cannot be copied or moved, so its bytes live in one string that is wiped.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  std::string& text() { return text_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

bool IsHashedForm(std::string_view line) {
  return line.starts_with("$argon2id$") || line.starts_with("$argon2i$");
}

// The first line of the file, or none (with the reason) when it cannot be read.
bool ReadFirstLine(const std::filesystem::path& file, Secret& line, platform::Status* why, bool& exists) {
  // `exists` is set before any read, so a caller can tell a missing file (false, exists false)
  // from an unreadable one (false, exists true).
  std::filesystem::path path = platform::ResolveExisting(file);
  exists = platform::FileExists(path);
  if (!exists) return false;
  // The whole file goes into a Secret, so the bytes past the first line are wiped as well.
  Secret bytes;
  platform::Status read = platform::ReadFileBytes(path, bytes.text());
  if (!read) {
    if (why != nullptr) *why = read;
    return false;
  }
  // With no '\n', find gives npos and the assign copies the whole file. A CR before the LF is
  // dropped, so "secret\r\n" and "secret\n" give the same line.
  std::size_t end = bytes.text().find('\n');
  line.text().assign(bytes.text(), 0, end);
  if (!line.text().empty() && line.text().back() == '\r') line.text().pop_back();
  return true;
}

// The old rule: only the bytes "!" to "z" of the line count.
void KeepPasswordBytes(const std::string& line, Secret& kept) {
  // "se cr~et" keeps "secret": the blank is below '!' and '~' is above 'z'.
  for (char c : line) {
    if (c >= '!' && c <= 'z') kept.text().push_back(c);
  }
}

// A keyless libsodium generic hash. Every text maps to a digest of one fixed length, so the
// comparison below takes the same time whatever the entry's length.
std::array<unsigned char, crypto_generichash_BYTES> Digest(std::string_view text) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     nullptr, 0);
  return digest;
}

}  // namespace

AdminPasswordKind ReadAdminPasswordKind(const std::filesystem::path& file, platform::Status* why) {
  Secret line;
  bool exists = false;
  // An existing file that cannot be read is kUnreadable; a missing file is kNone.
  if (!ReadFirstLine(file, line, why, exists)) return exists ? AdminPasswordKind::kUnreadable : AdminPasswordKind::kNone;
  // The prefix alone decides, so a damaged hash line still counts as kHashed.
  if (IsHashedForm(line.text())) return AdminPasswordKind::kHashed;
  Secret kept;
  KeepPasswordBytes(line.text(), kept);
  return kept.text().empty() ? AdminPasswordKind::kNone : AdminPasswordKind::kPlain;
}

bool AdminPasswordRequired(const std::filesystem::path& file) {
  return ReadAdminPasswordKind(file) != AdminPasswordKind::kNone;
}

bool CheckAdminPassword(const std::filesystem::path& file, std::string_view entry) {
  Secret line;
  bool exists = false;
  // With no file the check passes, since there is no password. An unreadable file passes nothing.
  if (!ReadFirstLine(file, line, nullptr, exists)) return !exists;
  if (!SodiumReady()) return false;
  if (IsHashedForm(line.text())) {
    // The verifier wants a terminated string: `line` is one.
    return crypto_pwhash_str_verify(line.text().c_str(), entry.data(), entry.size()) == 0;
  }
  Secret kept;
  KeepPasswordBytes(line.text(), kept);
  // A first line with no password byte means no password, so any entry passes.
  if (kept.text().empty()) return true;
  auto expected = Digest(kept.text());
  // The entry is hashed as given, not filtered. Typing the stored line "se cr~et" therefore fails
  // where "secret" passes.
  auto given = Digest(entry);
  bool same = sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
  // The result is taken first; then both digests are wiped.
  sodium_memzero(expected.data(), expected.size());
  sodium_memzero(given.data(), given.size());
  return same;
}

std::string HashAdminPassword(std::string_view password, PasswordHashCost cost) {
  if (!SodiumReady()) return {};
  // crypto_pwhash_str_alg writes a NUL-terminated string into this buffer, and std::string(hashed)
  // copies it up to the NUL.
  char hashed[crypto_pwhash_STRBYTES] = {};
  unsigned long long operations =
      cost == PasswordHashCost::kMinimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  std::size_t memory = cost == PasswordHashCost::kMinimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str_alg(hashed, password.data(), password.size(), operations, memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    // Any failure of the hash gives the empty string.
    return {};
  }
  return std::string(hashed);
}

platform::Status WriteAdminPassword(const std::filesystem::path& file, std::string_view password,
                                    PasswordHashCost cost) {
  // Refused before any hashing, so the file on disk is left as it was.
  if (password.empty()) return platform::Status::Fail("an empty password is not accepted");
  std::string hashed = HashAdminPassword(password, cost);
  if (hashed.empty()) return platform::Status::Fail("the password could not be hashed (out of memory)");
  // The hash is the first line and the comment the second. Readers stop at the first line end, so
  // the comment never counts.
  std::string content = hashed + "\r\n" + std::string(kComment) + "\r\n";
  return platform::SaveFileSafely(platform::ResolveExisting(file), content);
}

}  // namespace tarvik
