// The administrator password that guards leaving general-user mode.
//
// The password file is "Tarvik.pas" in the system folder. Only its first
// line counts (CR LF or LF); it holds either
//
//   - the hashed form written by this program: an argon2id hash string as
//     libsodium's crypto_pwhash_str makes it, with its own random salt and
//     cost ("$argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>"); or
//   - the old plain form of earlier installations: the password itself, of
//     which only the bytes "!" (0x21) to "z" (0x7A) count, the others being
//     dropped.
//
// A first line that has no byte from "!" to "z", like a missing file, means
// there is no password. Lines after the first are not read (the program
// writes a comment there). Entries are compared in constant time, the hashed
// form by libsodium's verifier, the plain form by comparing digests of both
// texts, so neither the content nor the length of the password leaks through
// timing. Neither the password nor an entry is ever logged or stored in the
// clear; a file that exists but cannot be read accepts no entry.
//
// Passwords and entries are engine texts (CP932 bytes).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tarvik {

enum class AdminPasswordKind {
  kNone,        // no file, or a first line without a password byte
  kPlain,       // the old plain form
  kHashed,      // an argon2id hash
  kUnreadable,  // the file exists but cannot be read: no entry is accepted
};

// What the password file holds; `why` gets the reason for kUnreadable.
AdminPasswordKind ReadAdminPasswordKind(const std::filesystem::path& file, platform::Status* why = nullptr);

// True when leaving general-user mode needs the password.
bool AdminPasswordRequired(const std::filesystem::path& file);

// True when `entry` is the password, or when no password is set.
bool CheckAdminPassword(const std::filesystem::path& file, std::string_view entry);

// How much work a hash costs. kInteractive is what the program writes;
// kMinimum is for tests, which must be quick.
enum class PasswordHashCost { kInteractive, kMinimum };

// The hashed form of a password; empty when hashing failed (out of memory).
std::string HashAdminPassword(std::string_view password, PasswordHashCost cost = PasswordHashCost::kInteractive);

// Writes the hashed form of `password` to `file` through a safe save. An
// empty password is refused: deleting the file removes the password.
platform::Status WriteAdminPassword(const std::filesystem::path& file, std::string_view password,
                                    PasswordHashCost cost = PasswordHashCost::kInteractive);

}  // namespace tarvik
