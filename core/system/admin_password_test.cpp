/*
 * Tests the password file at the path AdminPasswordFilePath gives in a temporary folder. The first
 * test writes old plain first lines and checks the kind, whether a password is required, and which
 * entries pass. The second test writes the hashed form and checks that the password never appears
 * in the clear. It then verifies right and wrong entries and a damaged hash.
 */
#include "core/system/admin_password.h"

#include <gtest/gtest.h>

#include "core/system/param_paths.h"
#include "test_support.h"

namespace tarvik {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

TEST(AdminPassword, OldPlainFirstLinesKeepTheirRule) {
  TempFolder folder;
  std::filesystem::path file = AdminPasswordFilePath(folder.path());
  EXPECT_EQ(ReadAdminPasswordKind(file), AdminPasswordKind::kNone) << "no file";
  EXPECT_TRUE(CheckAdminPassword(file, "anything")) << "no password: the mode changes at once";

  struct Case {
    const char* content;
    AdminPasswordKind kind;
    const char* right;
  };
  // In the second case, the blank and tab fall below '!' and "~{|}" above 'z', so the line has no
  // password byte.
  const Case cases[] = {
      {"", AdminPasswordKind::kNone, ""},
      {" \t~{|}\r\nsecond line\r\n", AdminPasswordKind::kNone, ""},  // nothing from "!" to "z"
      {"secret\r\n", AdminPasswordKind::kPlain, "secret"},
      {"se cr~et\n", AdminPasswordKind::kPlain, "secret"},  // blank and "~" dropped
      {"secret", AdminPasswordKind::kPlain, "secret"},      // no line end
      {"\nsecret\n", AdminPasswordKind::kNone, ""},         // only the first line counts
  };
  for (const Case& c : cases) {
    WriteBytes(file, c.content);
    EXPECT_EQ(ReadAdminPasswordKind(file), c.kind) << c.content;
    EXPECT_EQ(AdminPasswordRequired(file), c.kind != AdminPasswordKind::kNone) << c.content;
    if (c.kind == AdminPasswordKind::kPlain) {
      EXPECT_TRUE(CheckAdminPassword(file, c.right)) << c.content;
      // "se cr~et" fails even against the line "se cr~et\n", because entries are compared
      // unfiltered. "SECRET" shows that case counts.
      for (const char* wrong : {"", "secre", "secrets", "SECRET", "se cr~et"}) {
        EXPECT_FALSE(CheckAdminPassword(file, wrong)) << c.content << " / " << wrong;
      }
    }
  }
}

TEST(AdminPassword, HashedFormIsWrittenSafelyAndVerified) {
  TempFolder folder;
  std::filesystem::path file = AdminPasswordFilePath(folder.path());
  WriteBytes(file, "old\r\n");
  EXPECT_FALSE(WriteAdminPassword(file, "", PasswordHashCost::kMinimum)) << "an empty password is refused";
  EXPECT_EQ(ReadBytes(file), "old\r\n") << "and the old file stays";

  const std::string password = "管理者 Kq9!";  // CP932 bytes, a blank and all
  // kMinimum keeps argon2id fast enough for a test.
  ASSERT_TRUE(WriteAdminPassword(file, password, PasswordHashCost::kMinimum));
  std::string content = ReadBytes(file);
  EXPECT_EQ(content.rfind("$argon2id$", 0), 0u) << content;
  EXPECT_EQ(content.find("Kq9"), std::string::npos) << "never in the clear";
  EXPECT_EQ(ReadAdminPasswordKind(file), AdminPasswordKind::kHashed);
  EXPECT_TRUE(AdminPasswordRequired(file));
  EXPECT_TRUE(CheckAdminPassword(file, password));
  // The wrong entries are the password without its blank, the password with a trailing blank, and
  // the stored hash line itself cut at its '\r'.
  for (const std::string& wrong :
       {std::string(), std::string("管理者Kq9!"), password + " ", content.substr(0, content.find('\r'))}) {
    EXPECT_FALSE(CheckAdminPassword(file, wrong)) << wrong;
  }
  // Two hashes of one password differ (each has its own salt).
  EXPECT_NE(HashAdminPassword(password, PasswordHashCost::kMinimum),
            HashAdminPassword(password, PasswordHashCost::kMinimum));

  // The prefix alone makes the kind kHashed. libsodium's verifier rejects the malformed string, so
  // not even the line's own text passes.
  WriteBytes(file, "$argon2id$broken\r\n");
  EXPECT_EQ(ReadAdminPasswordKind(file), AdminPasswordKind::kHashed);
  EXPECT_FALSE(CheckAdminPassword(file, "$argon2id$broken")) << "a broken hash accepts nothing";
}

}  // namespace
}  // namespace tarvik
