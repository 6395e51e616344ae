/*
 * Tests SettingsStore against a settings file in a fresh temporary folder whose config subfolder
 * does not exist yet. The tests cover the file's exact bytes, integer round trips, byte-exact
 * values and case-insensitive keys. They also check that invalid input is refused before anything
 * is created, that unreadable lines are dropped and that an unreadable file is never replaced. A
 * final test runs two forked processes that each add 100 keys at the same moment.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_ops.h"
#include "platform/safe_file.h"
#include "test_support.h"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::TempFolder;

// Lists the names in a folder, so the concurrency test can check that no temporary file is left
// behind.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : ListFolder(folder).entries) names.push_back(entry.name.string());
  return names;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  // scratch_ must be declared before file_, because file_'s initializer reads it and members are
  // initialized in declaration order.
  TempFolder scratch_;
  // In a folder that does not exist yet: the first change must create it.
  fs::path file_ = scratch_ / "config" / "settings.ini";
};

// The keys are written out of order, and the file holds them sorted without regard to case. The
// empty value becomes "Empty = " with its trailing blank. The expectation cuts off the header at
// its first CR LF.
TEST_F(SettingsStoreTest, WritesOneCrLfLineAValueSortedByKey) {
  SettingsStore store(file_);
  ASSERT_TRUE(store.SetString("Tiplet/NoOnePoint", "yes"));
  ASSERT_TRUE(store.SetInt("Tarvik/System", -42));
  ASSERT_TRUE(store.SetString("Empty", ""));

  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file_, bytes));
  ASSERT_EQ(bytes.front(), '#');
  EXPECT_EQ(bytes.substr(bytes.find("\r\n") + 2),
            "Empty = \r\nTarvik/System = -42\r\nTiplet/NoOnePoint = yes\r\n");
}

TEST_F(SettingsStoreTest, IntegersRoundTripAndTextIsNoInteger) {
  SettingsStore store(file_);
  // INT_MIN, the longest value at 11 characters, fits SetInt's 16-byte buffer. A new store reads
  // each value back from the file.
  for (int value : {0, 7, -1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(store.SetInt("Number", value));
    EXPECT_EQ(SettingsStore(file_).GetInt("Number"), value);
  }
  // Each text is stored as a string but is no integer. The empty one has no digits. "12abc", "1.5"
  // and "0x10" leave bytes unparsed. "99999999999" is out of int range, and "--1" does not parse.
  const char* not_integers[] = {"", "12abc", "1.5", "0x10", "99999999999", "--1"};
  for (const char* text : not_integers) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(store.SetString("Number", text));
    EXPECT_EQ(store.GetInt("Number"), std::nullopt);
    EXPECT_EQ(store.GetString("Number"), text);
  }
  EXPECT_EQ(store.GetInt("Absent"), std::nullopt);
  EXPECT_EQ(store.GetString("Absent"), std::nullopt);
}

TEST_F(SettingsStoreTest, ValuesComeBackByteForByte) {
  // These values test the parser. Two contain 0x5C trail bytes. One has blanks beyond the single
  // blank written after '='. Two hold extra '=' signs, and only the first '=' splits a line. One
  // has a '#' that is not a comment, and one has high bytes and a tab.
  const std::string values[] = {
      "\x95\x5C",                 // a CP932 character with a '\' trail byte
      "C:\\NC\\\x83\x5C\x83\x5C\\",  // ... within a stored path
      "  blanks around  ",
      "a = b = c",
      "# not a comment",
      "=",
      "\xFF\x80\x01\t",
  };
  SettingsStore writer(file_);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(writer.SetString("Value" + std::to_string(i), values[i]));
  }
  SettingsStore reader(file_);
  std::map<std::string, std::string> all = reader.All();
  // A size of exactly seven shows that every key was kept as its own entry.
  ASSERT_EQ(all.size(), std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reader.GetString("Value" + std::to_string(i)), values[i]);
    EXPECT_EQ(all["Value" + std::to_string(i)], values[i]);
  }
}

TEST_F(SettingsStoreTest, KeysIgnoreAsciiCaseAndKeepTheirFirstSpelling) {
  SettingsStore store(file_);
  ASSERT_TRUE(store.SetString("Tarvik/System", "1"));
  // A key that differs only in case updates the existing entry, which keeps its first spelling.
  ASSERT_TRUE(store.SetString("TARVIK/system", "2"));
  EXPECT_EQ(store.GetString("tarvik/SYSTEM"), "2");
  EXPECT_EQ(store.All(), (std::map<std::string, std::string>{{"Tarvik/System", "2"}}));
  ASSERT_TRUE(store.Remove("tarvik/system"));
  EXPECT_TRUE(store.All().empty());
}

TEST_F(SettingsStoreTest, RemoveDeletesOnlyTheOneKey) {
  SettingsStore store(file_);
  ASSERT_TRUE(store.SetString("Keep", "1"));
  ASSERT_TRUE(store.SetString("Drop", "2"));
  ASSERT_TRUE(store.Remove("Drop"));
  // Removing an absent key returns success without writing.
  EXPECT_TRUE(store.Remove("Drop"));  // already absent
  EXPECT_EQ(store.All(), (std::map<std::string, std::string>{{"Keep", "1"}}));
}

TEST_F(SettingsStoreTest, RefusesBadKeysAndValuesWithoutWriting) {
  SettingsStore store(file_);
  // The keys fail for being empty, for being 129 bytes (one over the limit), and for a blank, '=',
  // a backslash, non-ASCII bytes, a line feed or a tab.
  const std::string bad_keys[] = {
      "", std::string(129, 'k'), "two words", "a=b", "back\\slash", "\x95\x5C", "line\nbreak", "tab\t"};
  for (const std::string& key : bad_keys) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(store.SetString(key, "v").ok);
    EXPECT_FALSE(store.SetInt(key, 1).ok);
    EXPECT_FALSE(store.Remove(key).ok);
    EXPECT_EQ(store.GetString(key), std::nullopt);
  }
  const std::string bad_values[] = {"cr\rhere", "lf\nhere", "crlf\r\n", std::string("nul\0here", 8)};
  for (const std::string& value : bad_values) {
    EXPECT_FALSE(store.SetString("Key", value).ok);
  }
  // The missing folder shows that every refusal came before Change creates folders.
  EXPECT_FALSE(fs::exists(file_.parent_path()));

  // 128 bytes is the longest key accepted, and the second key uses every allowed sign.
  EXPECT_TRUE(store.SetString(std::string(128, 'k'), "longest key"));
  EXPECT_TRUE(store.SetString("Aa0_-./z", "every sign"));
}

TEST_F(SettingsStoreTest, SkipsWhatItCannotReadAndKeepsTheRest) {
  ASSERT_TRUE(CreateFolders(file_.parent_path()));
  // Only four lines survive. "Plain" is read with LF alone and no blanks. "Indented" has its key
  // trimmed but loses only one blank of its value, leaving " two". "Long" shows that a 1 MiB value
  // has no length limit, and "Last" is read without a line end. The lines with non-ASCII keys, no
  // '=', an empty key, a NUL in the value or a CR inside the key are skipped.
  std::string bytes =
      "# comment\n"
      "Plain=no blank\n"         // LF only, no blanks around '='
      "  Indented  =  two\r\n"   // the key is trimmed; one blank of the value goes
      "\x95\x5C\x83\x5C = x\n"   // not a key
      "no separator here\r\n"
      "\r\n"
      "\xFF\xFE\x00\x01 garbage\n"
      "Nul = a\0b\n"s;
  bytes += "Long = " + std::string(1 << 20, 'x') + "\n";
  bytes += "= no key\n"
           "Stray\rCR = v\n"
           "Last = no line end";
  // SaveFileSafely writes the raw bytes, bypassing the store's own validation.
  ASSERT_TRUE(SaveFileSafely(file_, bytes));

  SettingsStore store(file_);
  EXPECT_EQ(store.All(), (std::map<std::string, std::string>{{"Indented", " two"},
                                                            {"Last", "no line end"},
                                                            {"Long", std::string(1 << 20, 'x')},
                                                            {"Plain", "no blank"}}));
  // A change rewrites the file from what could be read.
  ASSERT_TRUE(store.SetString("New", "1"));
  // There are five entries: the four readable ones plus New. The skipped lines are gone from the
  // rewritten file.
  EXPECT_EQ(SettingsStore(file_).All().size(), 5u);
}

TEST_F(SettingsStoreTest, AnUnreadableFileIsNeverWrittenOver) {
  // A folder where the file should be: reading fails, so a change must too
  // (writing would replace whatever could not be read).
  ASSERT_TRUE(CreateFolders(file_));
  SettingsStore store(file_);
  EXPECT_FALSE(store.SetString("Key", "v").ok);
  EXPECT_EQ(store.GetString("Key"), std::nullopt);
  EXPECT_TRUE(FolderExists(file_));
}

TEST_F(SettingsStoreTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
  constexpr int kWriters = 2;
  constexpr int kKeysEach = 100;
  // Both writers wait on this pipe and start together when it is closed.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t writers[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    writers[w] = ::fork();
    if (writers[w] < 0) {
      ::close(start[1]);  // lets a writer already started run to its end
      FAIL() << "fork failed";
    }
    if (writers[w] == 0) {
      ::close(start[1]);
      char byte;
      // The read is retried when a signal interrupts it.
      while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
      }
      SettingsStore store(file_);
      for (int i = 0; i < kKeysEach; ++i) {
        std::string key = "Writer" + std::to_string(w) + "/Key" + std::to_string(i);
        // _exit ends the forked child without running exit handlers or flushing stdio buffers
        // inherited from the test process.
        if (!store.SetInt(key, w * 1000 + i)) ::_exit(1);
      }
      ::_exit(0);
    }
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  SettingsStore store(file_);
  // Every key is distinct. If one process's read-change-write ever overwrote the other's, fewer
  // than 200 entries would remain.
  EXPECT_EQ(store.All().size(), static_cast<std::size_t>(kWriters * kKeysEach));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kKeysEach; ++i) {
      std::string key = "Writer" + std::to_string(w) + "/Key" + std::to_string(i);
      EXPECT_EQ(store.GetInt(key), w * 1000 + i) << key;
    }
  }
  // Only the settings file and its lock file remain, with no temporary left behind.
  EXPECT_EQ(Names(file_.parent_path()), (std::vector<std::string>{"settings.ini", "settings.ini.lock"}));
}

}  // namespace
}  // namespace tarvik::platform
