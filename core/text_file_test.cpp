/*
 * Checks KtTextFile byte for byte on disk: each form's layout, CR LF line ends, the formatting of
 * reals, headers, percent collapsing, behaviour with nothing open, appending and reading,
 * stored-path resolution and independence from the locale. The last two tests force a save to
 * fail, once through a file-size limit in a child process and once through a read-only folder.
 * Both then check that the previous file and the folder's contents are left as they were.
 */
#include "core/text_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/param_line_reader.h"
#include "test_support.h"

namespace tarvik {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Gives each test its own temporary folder.
class KtTextFileTest : public ::testing::Test {
 protected:
  // Writes with `write` in the given form and returns the bytes on disk.
  template <class Fn>
  std::string Written(int form, Fn write) {
    // The writer is scoped so that it is destroyed before the bytes are read back; Close must
    // return true, so any failed write fails the test.
    std::filesystem::path file = folder_ / "out.txt";
    {
      KtTextFile out(OsPath{file}, KtTextFile::kWrite);
      EXPECT_TRUE(out.IsOpen());
      out.SetForm(form);
      write(out);
      EXPECT_TRUE(out.Close());
    }
    return ReadBytes(file);
  }

  TempFolder folder_;
};

TEST_F(KtTextFileTest, ParameterFormIsByteExact) {
  std::string bytes = Written(KtTextFile::kParamForm, [](KtTextFile& out) {
    // Raw non-ASCII bytes pass through unchanged, with no encoding conversion.
    out.WriteString("NAME", "D10\x95\x5C");
    out.WriteString("EMPTY", "");
    out.WriteInt("COUNT", -3);
    out.WriteDouble("ZERO", 0.0);
    // As the expected bytes show, 0.001 and the smaller nonzero magnitudes here come out in
    // exponent form, while 0.0011 stays fixed with six decimals.
    out.WriteDouble("SMALL", 0.001);
    out.WriteDouble("NEG", -0.0005);
    out.WriteDouble("JUST", 0.0011);
    out.WriteDouble("MINUS", -2);
    out.WriteText("SEGMENT CALC\n");
    out.WriteIntRow("ROW", {1, -2});
    out.WriteDoubleRow("REAL", {0.5, 0.0001});
    out.WriteStringRow("CELLS", {"A", "", "C"});
    // WriteSpace(2) adds no line end, so its two blanks lead the next line as "  SEGMENT END";
    // WriteSpace(0) and SetColor add nothing.
    out.WriteSpace(2);
    out.WriteSpace(0);
    out.SetColor(2);  // nothing outside HTML
    out.WriteText("SEGMENT END\n");
  });
  EXPECT_EQ(bytes,
            "NAME = D10\x95\x5C\r\n"
            "EMPTY = \r\n"
            "COUNT = -3\r\n"
            "ZERO = 0.000000\r\n"
            "SMALL = 1.000000e-03\r\n"
            "NEG = -5.000000e-04\r\n"
            "JUST = 0.001100\r\n"
            "MINUS = -2.000000\r\n"
            "SEGMENT CALC\r\n"
            "ROW,1,-2\r\n"
            "REAL,0.500000,1.000000e-04\r\n"
            "CELLS,A, ,C\r\n"
            "  SEGMENT END\r\n");
}

TEST_F(KtTextFileTest, HtmlFormBreaksLinesAndColours) {
  std::string bytes = Written(KtTextFile::kHtmlForm, [](KtTextFile& out) {
    // A text ending in LF gets an extra "<BR>" line; a text without an LF gets no break until
    // NewLine adds one.
    out.WriteText("abc\n");
    out.WriteText("no end");
    out.NewLine();
    out.WriteSpace(3);
    out.SetColor(2);
    out.WriteString("K", "v");
    // Both -1 and 8 fall outside 0 to 7, so each writes a closing tag.
    out.SetColor(-1);
    out.SetColor(8);
  });
  EXPECT_EQ(bytes,
            "abc\r\n<BR>\r\n"
            "no end<BR>\r\n"
            "&nbsp&nbsp&nbsp"
            " <font color=\"#FF0000\">"
            "K = v<BR>\r\n"
            "</font>\r\n"
            "</font>\r\n");
}

TEST_F(KtTextFileTest, CsvFormWritesCommasAndAHeaderWithoutTitle) {
  std::string bytes = Written(KtTextFile::kCsvForm, [](KtTextFile& out) {
    out.WriteHeader("Report Title");
    out.WriteString("KEY", "value");
    out.WriteDouble("TINY", 0.001);
    out.WriteStringRow("ROW", {"A", "", "C"});
  });
  // CSV date fields are unpadded, so the month and day patterns accept one or two digits starting
  // at 1.
  std::regex expected(
      "==== SYSTEM DATA ====\r\n"
      "VERSION,\\d+,\\d+,\\d+,\\d+\r\n"
      "DATE,\\d{4},[1-9]\\d?,[1-9]\\d?,\\d{1,2},\\d{1,2},\\d{1,2}\r\n"
      "KEY,value\r\n"
      "TINY,1.000000e-03\r\n"
      "ROW,A, ,C\r\n");
  EXPECT_TRUE(std::regex_match(bytes, expected)) << bytes;
  // The CSV header leaves the title out entirely.
  EXPECT_EQ(bytes.find("Report Title"), std::string::npos);
}

TEST_F(KtTextFileTest, HeaderInParameterAndHtmlForm) {
  std::string param = Written(KtTextFile::kParamForm, [](KtTextFile& out) { out.WriteHeader("Parameter File"); });
  EXPECT_TRUE(std::regex_match(
      param, std::regex("#\r\n# Parameter File\r\n# \\d{4}/\\d\\d/\\d\\d-\\d\\d:\\d\\d:\\d\\d\r\n#\r\n")))
      << param;
  std::string untitled = Written(KtTextFile::kParamForm, [](KtTextFile& out) { out.WriteHeader(""); });
  // Without a title the block has three lines; the 19 characters match the padded timestamp.
  EXPECT_TRUE(std::regex_match(untitled, std::regex("#\r\n# [-0-9/:]{19}\r\n#\r\n"))) << untitled;
  std::string html = Written(KtTextFile::kHtmlForm, [](KtTextFile& out) { out.WriteHeader("T"); });
  EXPECT_TRUE(std::regex_match(html, std::regex("#<BR>\r\n# T<BR>\r\n# [-0-9/:]{19}<BR>\r\n#<BR>\r\n"))) << html;
}

TEST_F(KtTextFileTest, PercentPairsBecomeOnePercent) {
  std::string bytes = Written(KtTextFile::kParamForm, [](KtTextFile& out) {
    out.WriteText("X0.Y0.\nM30\n%%\n");
    // Pairs collapse from the left: "%%%" keeps two percent signs, and a lone "%" stays.
    out.WriteText("50% %%% end\n");
  });
  EXPECT_EQ(bytes, "X0.Y0.\r\nM30\r\n%\r\n50% %% end\r\n");
}

TEST_F(KtTextFileTest, WritesNothingWithoutAStream) {
  // kNone opens nothing, so every write, the header and the colour return 0.
  KtTextFile none("ignored", KtTextFile::kNone);
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(none.WriteText("x"), 0);
  EXPECT_EQ(none.WriteInt("K", 1), 0);
  EXPECT_EQ(none.WriteHeader("T"), 0);
  EXPECT_EQ(none.SetColor(1), 0);

  // The safe writer cannot create its temporary file in a folder that does not exist, and opening
  // must not create that folder.
  KtTextFile missing_folder(OsPath{folder_ / "no" / "such" / "folder.ini"}, KtTextFile::kWrite);
  EXPECT_FALSE(missing_folder.IsOpen());
  EXPECT_EQ(missing_folder.WriteString("K", "v"), 0);
  EXPECT_FALSE(missing_folder.Close());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "no"));
}

TEST_F(KtTextFileTest, AppendsAndReads) {
  std::filesystem::path file = folder_ / "log.txt";
  WriteBytes(file, "A = 1\r\n");
  {
    KtTextFile log(OsPath{file}, KtTextFile::kAppend);
    // With flushing on, the appended line is on disk before the writer is destroyed.
    log.SetFlush(true);
    log.WriteInt("B", 2);
    EXPECT_EQ(ReadBytes(file), "A = 1\r\nB = 2\r\n") << "flushed at each line end";
  }
  KtTextFile in(OsPath{file}, KtTextFile::kRead);
  ASSERT_TRUE(in.IsOpen());
  ParamLine line;
  ASSERT_TRUE(in.ReadParamLine(line));
  // Lines come back without their CR LF, and a file opened for reading refuses writes.
  EXPECT_EQ(line.text, "A = 1");
  ASSERT_TRUE(in.ReadParamLine(line));
  EXPECT_EQ(line.text, "B = 2");
  EXPECT_FALSE(in.ReadParamLine(line));
  EXPECT_EQ(in.WriteText("x"), 0);
}

TEST_F(KtTextFileTest, StoredPathsUseBackslashesAndIgnoreCaseWhenAbsent) {
  std::filesystem::create_directories(folder_ / "Tools");
  WriteBytes(folder_ / "Tools" / "Tarvik.INI", "old");
  // Backslash separators and a name that differs only in case must resolve to the existing file.
  std::string stored = folder_.path().string() + "\\tools\\tarvik.ini";
  {
    KtTextFile out(stored, KtTextFile::kWrite);
    ASSERT_TRUE(out.IsOpen());
    out.WriteInt("K", 1);
  }
  EXPECT_EQ(ReadBytes(folder_ / "Tools" / "Tarvik.INI"), "K = 1\r\n");
  // The write went into the existing folder, not into a new lower-case one.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "tools"));
}

TEST_F(KtTextFileTest, NumbersAreWrittenTheSameUnderAGermanLocale) {
  // The locale is saved here and restored before the checks, so a failing expectation does not
  // leave later tests running under the German locale.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not available here (scripts/setup generates it)";
  }
  std::string bytes = Written(KtTextFile::kParamForm, [](KtTextFile& out) {
    out.WriteDouble("A", 0.0011);
    out.WriteDouble("B", 0.0005);
    out.WriteDoubleRow("R", {1.5});
  });
  std::setlocale(LC_ALL, saved.c_str());
  // Under a locale that uses a decimal comma, reals still use a point.
  EXPECT_EQ(bytes, "A = 0.001100\r\nB = 5.000000e-04\r\nR,1.500000\r\n");
}

// A disk that fills up during the save: the file-size limit makes every
// write past it fail, for root as well. Runs in a child process so the
// limit stays there.
TEST_F(KtTextFileTest, AFailedSaveLeavesThePreviousFileIntact) {
  std::filesystem::path file = folder_ / "Tarvik.ini";
  const std::string old_content = "# old\r\nKEY = kept\r\n";
  WriteBytes(file, old_content);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGXFSZ would otherwise kill the child at the limit; with the signal ignored, the write just
    // fails.
    std::signal(SIGXFSZ, SIG_IGN);
    // Each line ("KEY = ", 100 x's and CR LF) is 108 bytes, so the 38th line crosses 4096 bytes
    // and the save must fail long before the 2000th.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    KtTextFile out(OsPath{file}, KtTextFile::kWrite);
    bool opened = out.IsOpen();
    for (int i = 0; i < 2000; ++i) out.WriteString("KEY", std::string(100, 'x'));
    bool saved = out.Close();
    // _exit ends the child without running exit handlers. Exit code 0 means the file opened and
    // Close reported the failure.
    _exit(!opened ? 10 : saved ? 11 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not open; 11: the save reported success";
  EXPECT_EQ(ReadBytes(file), old_content);
  int entries = 0;
  // A temporary file left beside the target would raise the count above one.
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder_.path())) ++entries;
  EXPECT_EQ(entries, 1) << "the temporary file was left behind";
}

TEST_F(KtTextFileTest, AReadOnlyFolderFailsTheSaveWithoutHarm) {
  // Root ignores folder permissions, so for root the open could not be made to fail.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; the file-size test covers failed saves";
  std::filesystem::path locked = folder_ / "locked";
  std::filesystem::create_directories(locked);
  WriteBytes(locked / "a.ini", "old");
  // With read and execute only, the existing file stays readable but nothing new can be created
  // beside it.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  {
    KtTextFile out(OsPath{locked / "a.ini"}, KtTextFile::kWrite);
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.Close());
  }
  // Full permissions come back before the check, so the folder is writable again.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  EXPECT_EQ(ReadBytes(locked / "a.ini"), "old");
}

}  // namespace
}  // namespace tarvik
