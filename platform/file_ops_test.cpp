/*
 * Tests the file operations against a fresh TempFolder per test: copying, moving, deleting,
 * creating folders, listing, and existence and size queries. Each test writes its inputs through
 * the fixture's Write helper and then calls one operation. It then checks both the returned Status
 * and what is left on disk. A Status is checked through its ok flag and through its reason, which
 * is compared with the reason Status::FromErrno gives for the expected errno.
 */
#include "platform/file_ops.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "platform/safe_file.h"
#include "test_support.h"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A failed read is recorded as a non-fatal failure naming the file, so the test goes on to report
// the content mismatch as well.
std::string ReadText(const fs::path& file) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(file, bytes)) << file;
  return bytes;
}

// Marks folders with a trailing '/', so one vector comparison checks order, names and folder flags
// together.
std::vector<std::string> Names(const FolderListing& listing) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : listing.entries) {
    names.push_back(entry.name.string() + (entry.is_folder ? "/" : ""));
  }
  return names;
}

class FileOpsTest : public ::testing::Test {
 protected:
  // A failed save is fatal only for this helper; the calling test body still runs its later
  // checks.
  void Write(const fs::path& name, std::string_view bytes) {
    ASSERT_TRUE(SaveFileSafely(scratch_ / name, bytes));
  }
  TempFolder scratch_;
};

TEST_F(FileOpsTest, CopyReplacesTheTargetWithBytesAndPermissions) {
  // The length is given because the bytes hold a NUL, where the C-string constructor would stop;
  // with CR LF and high bytes that makes 6+1+2+1+1+4 = 15.
  const std::string bytes("binary\0\r\n\x95\x5C end", 15);
  Write("from", bytes);
  // The old target is longer than the new bytes, so a copy that overwrote without truncating would
  // leave a tail and fail the comparison.
  Write("to", "old content that is longer than the new one");
  ASSERT_EQ(::chmod((scratch_ / "from").c_str(), 0751), 0);

  ASSERT_TRUE(CopyFile(scratch_ / "from", scratch_ / "to"));
  EXPECT_EQ(ReadText(scratch_ / "to"), bytes);
  struct stat info {};
  ASSERT_EQ(::stat((scratch_ / "to").c_str(), &info), 0);
  // The 07777 mask keeps permission and setuid/setgid/sticky bits and drops the file type bits, so
  // 0751 must have been carried over.
  EXPECT_EQ(info.st_mode & 07777, 0751u);
}

TEST_F(FileOpsTest, FailedCopyKeepsTheOldTargetAndLeavesNoTemporary) {
  Write("to", "old");
  ASSERT_TRUE(CreateFolders(scratch_ / "folder"));
  const struct {
    const char* source;
    int error;
  } cases[] = {{"missing", ENOENT}, {"folder", EISDIR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Status status = CopyFile(scratch_ / c.source, scratch_ / "to");
    EXPECT_FALSE(status.ok);
    // Reasons are compared rather than errno values, since a Status carries only the ok flag and a
    // reason string.
    EXPECT_EQ(status.reason, Status::FromErrno(c.error).reason);
    EXPECT_EQ(ReadText(scratch_ / "to"), "old");
  }
  // A target in a missing folder cannot be written at all.
  Write("from", "new");
  EXPECT_FALSE(CopyFile(scratch_ / "from", scratch_ / "no-folder" / "to").ok);
  // Only the three entries made here remain, so none of the failed copies left a temporary file
  // behind.
  EXPECT_EQ(Names(ListFolder(scratch_.path())), (std::vector<std::string>{"folder/", "from", "to"}));
}

TEST_F(FileOpsTest, MoveRenamesFilesAndFolders) {
  Write("file", "moved");
  Write("target", "replaced");
  ASSERT_TRUE(CreateFolders(scratch_ / "folder" / "inner"));

  ASSERT_TRUE(MoveFile(scratch_ / "file", scratch_ / "target"));
  EXPECT_EQ(ReadText(scratch_ / "target"), "moved");
  EXPECT_FALSE(FileExists(scratch_ / "file"));

  ASSERT_TRUE(MoveFile(scratch_ / "folder", scratch_ / "renamed"));
  EXPECT_TRUE(FolderExists(scratch_ / "renamed" / "inner"));

  // "file" was moved away above, so moving it again must report ENOENT.
  Status missing = MoveFile(scratch_ / "file", scratch_ / "elsewhere");
  EXPECT_EQ(missing.reason, Status::FromErrno(ENOENT).reason);
}

TEST_F(FileOpsTest, DeleteRemovesOnlyExistingFiles) {
  Write("file", "x");
  ASSERT_TRUE(CreateFolders(scratch_ / "folder"));
  EXPECT_TRUE(DeleteFile(scratch_ / "file"));
  EXPECT_FALSE(FileExists(scratch_ / "file"));
  EXPECT_EQ(DeleteFile(scratch_ / "file").reason, Status::FromErrno(ENOENT).reason);
  // Deleting a folder counts as failure and leaves the folder in place.
  EXPECT_FALSE(DeleteFile(scratch_ / "folder").ok);
  EXPECT_TRUE(FolderExists(scratch_ / "folder"));
}

TEST_F(FileOpsTest, CreateFoldersMakesTheWholeChainOnce) {
  const fs::path deep = scratch_ / "a" / "b" / "c";
  EXPECT_TRUE(CreateFolders(deep));
  EXPECT_TRUE(FolderExists(deep));
  // Calling again on an existing chain is success, not an error.
  EXPECT_TRUE(CreateFolders(deep));  // existing: success

  Write("file", "x");
  EXPECT_FALSE(CreateFolders(scratch_ / "file").ok);
  // Fails both for a path that is a regular file and for a path below one.
  EXPECT_FALSE(CreateFolders(scratch_ / "file" / "below").ok);
}

TEST_F(FileOpsTest, ListFolderSortsByBytesAndMarksFolders) {
  // The names cover digits, upper and lower case, '_' and a name starting with a non-ASCII byte,
  // so byte order and locale order would differ.
  for (const char* name : {"b", "B", "a.txt", "\xE3\x81\x82.nc", "_", "10", "9"}) Write(name, "");
  ASSERT_TRUE(CreateFolders(scratch_ / "dir"));
  // A symlink to a folder must be listed as a folder.
  fs::create_directory_symlink(scratch_ / "dir", scratch_ / "link");

  FolderListing all = ListFolder(scratch_.path());
  ASSERT_TRUE(all.status);
  // Pure byte order: "10" before "9" since '1' < '9'; 'B' (0x42) < '_' (0x5F) < 'a'; the 0xE3 lead
  // byte comes last.
  EXPECT_EQ(Names(all), (std::vector<std::string>{"10", "9", "B", "_", "a.txt", "b", "dir/", "link/",
                                                  "\xE3\x81\x82.nc"}));

  // The predicate keeps entries for which it returns true.
  FolderListing folders = ListFolder(scratch_.path(), [](const FolderEntry& e) { return e.is_folder; });
  EXPECT_EQ(Names(folders), (std::vector<std::string>{"dir/", "link/"}));

  FolderListing missing = ListFolder(scratch_ / "missing");
  EXPECT_EQ(missing.status.reason, Status::FromErrno(ENOENT).reason);
  EXPECT_TRUE(missing.entries.empty());
}

TEST_F(FileOpsTest, ExistenceAndSize) {
  Write("empty", "");
  Write("five", "12345");
  ASSERT_TRUE(CreateFolders(scratch_ / "folder"));
  const struct {
    const char* name;
    bool file;
    bool folder;
    std::optional<std::uint64_t> size;
  } cases[] = {
      {"empty", true, false, 0},
      {"five", true, false, 5},
      {"folder", false, true, std::nullopt},
      {"missing", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExists(scratch_ / c.name), c.file);
    EXPECT_EQ(FolderExists(scratch_ / c.name), c.folder);
    // FileSize gives a value only for regular files: 0 for an empty one, nullopt for folders and
    // missing paths.
    EXPECT_EQ(FileSize(scratch_ / c.name), c.size);
  }
}

}  // namespace
}  // namespace tarvik::platform
