/*
 * Tests stored-path handling with names built from two CP932 characters whose trail byte is 0x5C.
 * The tests cover splitting and joining, absolute forms, safe names and conversion to local paths.
 * A final test resolves paths on disk by case-insensitive matching, including a new file and an
 * ambiguous name.
 */
#include "platform/stored_path.h"

#include <gtest/gtest.h>

#include "core/text/utf8_literal.h"
#include "test_support.h"

namespace tarvik::platform {
namespace {

// "表" (0x95 0x5C) and "ソ" (0x83 0x5C) end in a backslash byte.
const std::string kHyou = "\x95\x5C";
const std::string kSo = "\x83\x5C";

TEST(SplitStoredPath, SplitsTheWindowsWayWithoutBreakingTrailBytes) {
  struct Case {
    std::string path;
    StoredPathParts parts;
  };
  // Each case is split, compared part by part and joined again to the same bytes, so Join undoes
  // Split for all of them.
  const Case cases[] = {
      {"D:\\NC\\part01.nc", {"D:", "\\NC\\", "part01", ".nc"}},
      {".\\data\\Tarvik.ini", {"", ".\\data\\", "Tarvik", ".ini"}},
      {"..\\a.b\\name", {"", "..\\a.b\\", "name", ""}},
      {"name.tar.gz", {"", "", "name.tar", ".gz"}},
      {kHyou + "\\" + kSo + ".nc", {"", kHyou + "\\", kSo, ".nc"}},
      {"C:" + kSo, {"C:", "", kSo, ""}},
      {"dir/" + kHyou, {"", "dir/", kHyou, ""}},
      {"", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    StoredPathParts parts = SplitStoredPath(c.path);
    EXPECT_EQ(parts.drive, c.parts.drive) << c.path;
    EXPECT_EQ(parts.folder, c.parts.folder) << c.path;
    EXPECT_EQ(parts.name, c.parts.name) << c.path;
    EXPECT_EQ(parts.extension, c.parts.extension) << c.path;
    EXPECT_EQ(JoinStoredPath(parts), c.path);
  }
  // A folder without a trailing separator gets a backslash added when joined.
  EXPECT_EQ(JoinStoredPath({"", "folder", "x", ".ini"}), "folder\\x.ini");
  EXPECT_EQ(JoinStoredPath({"", "dir" + kSo, "x", ""}), "dir" + kSo + "\\x") << "a trail byte is no separator";
}

TEST(StoredPath, AbsoluteFormsAndSafeNames) {
  EXPECT_TRUE(IsAbsoluteStoredPath("C:\\x"));
  EXPECT_TRUE(IsAbsoluteStoredPath("\\x"));
  EXPECT_TRUE(IsAbsoluteStoredPath("/x"));
  EXPECT_FALSE(IsAbsoluteStoredPath(".\\x"));
  // The first byte is a lead byte, not a separator, and the second byte is 0x5C, not ':'.
  EXPECT_FALSE(IsAbsoluteStoredPath(kSo + "x"));

  for (const std::string& good : {std::string("D10-R5"), kSo + kHyou, std::string("a.b")}) {
    EXPECT_TRUE(IsSafeFileName(good)) << good;
  }
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("a\\b"),
                                 std::string("a/b"), std::string("C:x"), std::string("x..y"), std::string("a\nb")}) {
    EXPECT_FALSE(IsSafeFileName(bad)) << bad;
  }
}

TEST(ToOsPath, ConvertsSeparatorsBytesAndDrives) {
  EXPECT_EQ(ToOsPath(".\\data\\" + kHyou + ".ini"), std::filesystem::path(text::FromU8(u8"./data/表.ini")));
  EXPECT_EQ(ToOsPath("D:\\NC\\a.nc"), std::filesystem::path("/NC/a.nc"));
  // The base is prepended and ".." is kept, not normalised.
  EXPECT_EQ(ToOsPath("..\\x", "/projects/p1"), std::filesystem::path("/projects/p1/../x"));
  // A path from the root ignores the base.
  EXPECT_EQ(ToOsPath("\\abs", "/projects"), std::filesystem::path("/abs"));
  EXPECT_EQ(FromOsPath(text::FromU8(u8"/w/表.ini")), "/w/" + kHyou + ".ini");
}

TEST(ResolveExisting, FallsBackToACaseInsensitiveMatch) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder / "Tools" / "Sub");
  testing::WriteBytes(folder / "Tools" / "Sub" / "Tarvik.TLD", "x");

  EXPECT_EQ(ResolveExisting(folder / "tools" / "SUB" / "tarvik.tld"), folder / "Tools" / "Sub" / "Tarvik.TLD");
  EXPECT_EQ(ResolveExisting(folder / "Tools" / "Sub" / "Tarvik.TLD"), folder / "Tools" / "Sub" / "Tarvik.TLD");
  // A file still to be created keeps its name in the matched folder.
  EXPECT_EQ(ResolveExisting(folder / "TOOLS" / "new.tld"), folder / "Tools" / "new.tld");
  EXPECT_EQ(ResolveExisting(folder / "none" / "x"), folder / "none" / "x");

  // Two names that differ only in case: no guess.
  testing::WriteBytes(folder / "a.ini", "1");
  testing::WriteBytes(folder / "A.INI", "2");
  // Both files match "a.Ini", so the path comes back unchanged.
  EXPECT_EQ(ResolveExisting(folder / "a.Ini"), folder / "a.Ini");
}

}  // namespace
}  // namespace tarvik::platform
