#include "core/messages.h"

#include <gtest/gtest.h>

#include <set>

#include "core/check_log.h"
#include "test_support.h"

namespace tarvik {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// A message file of `segments` known groups holding `texts` texts in all
// (spread over the groups' members, repeating a member where a group has
// too few: every stored text counts).
std::string MessageFile(int segments, int texts) {
  std::string file = "# generated\r\nSAVE = 0\r\nLANG = JP\r\n";
  int group = 0;
  for (int segment = 0; segment < segments; ++segment, ++group) {
    if (group == 40) ++group;
    file += "SEGMENT " + std::string(MsgGroupName(group)) + "\r\n";
    int share = texts / segments + (segment < texts % segments ? 1 : 0);
    int member = 0;
    for (int i = 0; i < share; ++i) {
      while (MsgMemberName(group, member % kMsgMemberCount).empty()) ++member;
      file += std::string(MsgMemberName(group, member % kMsgMemberCount)) + " = text\r\n";
      member = (member + 1) % kMsgMemberCount;
    }
    file += "SEGMENT END\r\n";
  }
  return file;
}

KtMessageTable Loaded(std::string_view content) {
  KtMessageTable table;
  table.LoadBytes(content);
  return table;
}

std::optional<std::string> Text(const KtMessageTable& table, int group, int member) {
  const std::string* text = table.Find(group, member);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The text stored for COMMON FOLDER (0:0) by one member line.
std::optional<std::string> FolderText(const std::string& line) {
  return Text(Loaded("SEGMENT COMMON\n" + line + "\nSEGMENT END\n"), kMsgCommon, 0);
}

TEST(MsgNames, HoldEveryGroupAndMemberByNumber) {
  int named = 0;
  for (int group = 0; group < kMsgGroupCount; ++group) {
    std::set<std::string_view> seen;
    for (std::string_view name : kMsgNames[group].members) {
      if (name.empty()) continue;
      ++named;
      EXPECT_TRUE(seen.insert(name).second) << MsgGroupName(group) << " " << name << " twice";
    }
  }
  EXPECT_EQ(named, 771);
  EXPECT_EQ(MsgGroupName(40), "");
  EXPECT_EQ(FindMsgGroup("REPORT-MSG"), kMsgReport);
  EXPECT_EQ(FindMsgGroup("UNKNOWN"), kMsgUnknown);
  EXPECT_EQ(FindMsgGroup("report-msg"), -1);
  EXPECT_EQ(FindMsgGroup(""), -1);
  EXPECT_EQ(FindMsgMember(kMsgRunningDlg, "SAVE-PROCESS"), 4);
  EXPECT_EQ(FindMsgMember(kMsgCalc, "NO-OPT-PROC"), 32);
  EXPECT_EQ(FindMsgMember(kMsgMenu, "HINT2"), 42);
  EXPECT_EQ(FindMsgMember(kMsgSystem, "NEW-VERSION"), 4);
  EXPECT_EQ(FindMsgMember(kMsgSystem, "USE-INTERNET"), 18);
  EXPECT_EQ(FindMsgMember(kMsgSystem, "TERMINATE"), 25);
  EXPECT_EQ(FindMsgMember(kMsgSystem, ""), -1);
  EXPECT_EQ(MsgMemberName(kMsgWorkCreateDlg, 12), "POLOR");  // the file's spelling
  EXPECT_EQ(MsgMemberName(kMsgCommon, 31), "");
  EXPECT_EQ(MsgMemberName(kMsgCommon, 55), "");
}

TEST(KtMessageTable, IsLoadedOnlyWithMoreThanNineSegmentsAndNinetyNineTexts) {
  struct Case {
    int segments;
    int texts;
    bool loaded;
  };
  for (Case c : {Case{9, 500, false}, Case{10, 100, true}, Case{10, 99, false}, Case{12, 300, true}}) {
    KtMessageTable table = Loaded(MessageFile(c.segments, c.texts));
    EXPECT_EQ(table.segment_count(), c.segments);
    EXPECT_EQ(table.text_count(), c.texts);
    EXPECT_EQ(table.IsLoaded(), c.loaded) << c.segments << " segments, " << c.texts << " texts";
  }
  // An unknown segment is not counted.
  KtMessageTable table = Loaded(MessageFile(9, 200) + "SEGMENT NO-SUCH-DLG\r\nSEGMENT END\r\n");
  EXPECT_EQ(table.segment_count(), 9);
  EXPECT_FALSE(table.IsLoaded());
}

TEST(KtMessageTable, DecodesMemberTexts) {
  // The bytes of 能 end in 0x5C, the backslash.
  ASSERT_EQ(std::string("能")[1], '\\');
  struct Case {
    std::string line;
    std::string text;
  };
  const Case cases[] = {
      {"FOLDER = abc", "abc"},
      {"FOLDER=abc", "abc"},
      {"FOLDER =\tabc", "abc"},
      {"FOLDER  =  abc", " abc"},  // one blank is skipped, not all
      {"FOLDER = abc   ", "abc"},
      {"FOLDER = ", ""},
      {"FOLDER = a\tb\t;comment", "a\tb"},
      {"FOLDER = a\tb ; c", "a\tb ; c"},
      {"FOLDER = abc\t\t", "abc"},
      {"FOLDER = abc \t; comment", "abc "},
      {"FOLDER = a\\nb", "a\nb"},
      {"FOLDER = a\\rb\\\\c\\d\\", "a\rb\\c\\d\\"},
      {"FOLDER = 性能\\n", "性能\n"},
      {"FOLDER = 表\\表", "表\\表"},
      {"FOLDER = x\r", "x"},  // CR LF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderText(c.line), c.text) << c.line;
  }
}

TEST(KtMessageTable, MatchesMemberNamesExactly) {
  const std::string cases[] = {
      "folder = x",                       // case matters
      " FOLDER = x",                      // the name ends at the first blank
      "FOLDER x",                         // no "="
      "FOLDERX = x",
      "FOLDER" + std::string(40, 'X') + " = x",  // longer than a name can be
  };
  for (const std::string& line : cases) {
    EXPECT_EQ(FolderText(line), std::nullopt) << line;
  }
  EXPECT_EQ(FolderText("FOLDER junk = x"), "x");  // the name ends at the blank, the text at "="
  // Group 43 starts at member 4 and has gaps; its members are still found.
  KtMessageTable table = Loaded("SEGMENT SYSTEM-MSG\nNEW-VERSION = v\nTERMINATE = t\n");
  EXPECT_EQ(Text(table, kMsgSystem, 4), "v");
  EXPECT_EQ(Text(table, kMsgSystem, 25), "t");
}

TEST(KtMessageTable, ComparesSegmentNamesFromTheNinthByte) {
  struct Case {
    std::string line;
    bool known;
  };
  const Case cases[] = {
      {"SEGMENT CALC-MSG", true},
      {"SEGMENT\tCALC-MSG", true},      // the eighth byte is not compared
      {"SEGMENT CALC-MSG ; old", true},  // compared over the name's length
      {"SEGMENT  CALC-MSG", false},
      {"SEGMENT calc-msg", false},
      {"SEGMENT CALC-MS", false},
      {"SEGMENT", false},
      {"SEGMENT UNKNOWN", false},
  };
  for (const Case& c : cases) {
    KtMessageTable table = Loaded(c.line + "\nIS-TERMINATE = q\n");
    EXPECT_EQ(table.segment_count(), c.known ? 1 : 0) << c.line;
    EXPECT_EQ(table.Find(kMsgCalc, 8) != nullptr, c.known) << c.line;
  }
}

TEST(KtMessageTable, DropsLinesOutsideKnownGroups) {
  KtMessageTable table = Loaded(
      "SAVE = 1\n"
      "TITLE = top\n"
      "SEGMENT VERSION-DLG\n"
      "TITLE = a\n"
      "SEGMENT NO-SUCH-DLG\n"  // switches away from VERSION-DLG
      "TITLE = b\n"
      "SEGMENT END\n"
      "OPEN-URL = c\n");
  EXPECT_EQ(Text(table, kMsgVersionDlg, 0), "a");
  EXPECT_EQ(table.Find(kMsgVersionDlg, 1), nullptr);
  EXPECT_EQ(table.text_count(), 1);
  EXPECT_EQ(table.segment_count(), 1);
}

TEST(KtMessageTable, AppendsContinuationLinesToTheMemberStoredJustBefore) {
  KtMessageTable table = Loaded(
      "SEGMENT COMMON\n"
      "FOLDER = a\n"
      "& b c \n"
      "# a comment between does not break the chain\n"
      "& d\\n\t; comment\n"
      "FILE = x\n"
      "NO-SUCH = y\n"
      "& lost after an unknown member\n"
      "SYSTEM = s\n"
      "SEGMENT END\n"
      "& lost after the end\n");
  EXPECT_EQ(Text(table, kMsgCommon, 0), "ab c d\n");
  EXPECT_EQ(Text(table, kMsgCommon, 1), "x");
  EXPECT_EQ(Text(table, kMsgCommon, 2), "s");
  EXPECT_EQ(table.text_count(), 3);
}

TEST(KtMessageTable, ReadsLongLinesInPiecesAndJoinsOverABackslash) {
  // 1023 bytes fill one piece; the rest of the line comes as a line of its own.
  std::string head = "FOLDER = ";
  std::string plain = head + std::string(1014, 'x') + "FILE = tail\n";
  KtMessageTable table = Loaded("SEGMENT COMMON\n" + plain);
  EXPECT_EQ(Text(table, kMsgCommon, 0), std::string(1014, 'x'));
  EXPECT_EQ(Text(table, kMsgCommon, 1), "tail");

  // A piece ending in a backslash is joined with the next over that backslash.
  std::string joined = head + std::string(1013, 'x') + "\\" + "yz\n";
  table = Loaded("SEGMENT COMMON\n" + joined);
  EXPECT_EQ(Text(table, kMsgCommon, 0), std::string(1013, 'x') + "yz");

  // A piece ending in 能, whose second byte is 0x5C, is not joined.
  std::string kanji = head + std::string(1012, 'x') + "能" + "FILE = t\n";
  table = Loaded("SEGMENT COMMON\n" + kanji);
  EXPECT_EQ(Text(table, kMsgCommon, 0), std::string(1012, 'x') + "能");
  EXPECT_EQ(Text(table, kMsgCommon, 1), "t");

  // Joining stops at 8000 bytes.
  std::string endless = head;
  while (endless.size() < 12000) {
    endless.push_back((endless.size() + 1) % 1023 == 0 ? '\\' : 'x');
  }
  table = Loaded("SEGMENT COMMON\n" + endless + "\nFILE = t\n");
  std::string text = Text(table, kMsgCommon, 0).value_or("");
  EXPECT_EQ(text.size(), 8000 - head.size());
  EXPECT_EQ(text.find('\\'), std::string::npos);
  EXPECT_EQ(Text(table, kMsgCommon, 1), "t");
}

TEST(KtMessageTable, GetMessageNamesWhatIsMissing) {
  KtMessageTable table;
  EXPECT_EQ(table.GetMessage(0, 0), "Msg Data Error");
  EXPECT_EQ(table.GetMessage(52, 0), "Msg Group Error 52");
  EXPECT_EQ(table.GetMessage(-1, 0), "Msg Group Error -1");
  EXPECT_EQ(table.GetMessage(0, 55), "Msg Member Error 55");

  std::string long_text(600, 'z');  // returned whole, by value
  table.LoadBytes("SEGMENT COMMON\nFOLDER = " + long_text + "\nFILE = f\n");
  EXPECT_EQ(table.GetMessage(0, 31), "No Msg Data 0:31");
  EXPECT_EQ(table.GetMessage(40, 0), "No Msg Data 40:0");
  std::string first = table.GetMessage(0, 0);
  std::string second = table.GetMessage(0, 1);
  EXPECT_EQ(first, long_text);
  EXPECT_EQ(second, "f");

  table.Clear();
  EXPECT_EQ(table.GetMessage(0, 0), "Msg Data Error");
}

TEST(KtMessageTable, LoadsFromTheProgramFolderElseTheDataFolder) {
  TempFolder folder;
  std::filesystem::path program = folder / "bin";
  std::filesystem::path data = folder / "data";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(data);
  WriteBytes(data / "tarvik.MES", "SEGMENT COMMON\r\nFOLDER = data\r\n");

  KtMessageTable table;
  EXPECT_EQ(table.LoadMessages(program, data), 0);  // the name matched without regard to case
  EXPECT_EQ(Text(table, kMsgCommon, 0), "data");

  WriteBytes(program / "Tarvik.mes", "SEGMENT COMMON\r\nFOLDER = program\r\n");
  EXPECT_EQ(table.LoadMessages(program, data), 0);
  EXPECT_EQ(Text(table, kMsgCommon, 0), "program");
  EXPECT_EQ(table.source(), program / "Tarvik.mes");

  // Nothing to read: -1, and the table stays as it was.
  EXPECT_EQ(table.LoadMessages(folder / "none", {}), -1);
  EXPECT_EQ(table.LoadFile(data), -1);  // a folder is no file
  EXPECT_EQ(Text(table, kMsgCommon, 0), "program");
}

class MsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.LoadBytes(MessageFile(10, 100) +
                     "SEGMENT CALC-MSG\n"
                     "IS-TERMINATE = 中断？\n"
                     "NO-CALC-SPEED = 送り速度エラー [番号:%d]\n"
                     "ERR-TOL = トレランス [NO:%s]\n"
                     "NO-TOOL2 = 工具なし [NO:%d]%n\n"
                     "NO-HOLDER2 = [NO:%d]\\n%d\n"
                     "SEGMENT END\n");
    ASSERT_TRUE(table_.IsLoaded());
  }
  void TearDown() override { CloseCheckLog(); }

  KtMessageTable table_;
};

TEST_F(MsgTest, UsesTheFileTextOnlyWhenItTakesTheSameArguments) {
  const std::string builtin = "[NO:%d]";
  {
    ScopedMessageTable scope(table_);
    EXPECT_EQ(Msg(kMsgCalc, 8, "計算を中断しますか？"), "中断？");
    EXPECT_EQ(Msg(kMsgCalc, 26, builtin), "送り速度エラー [番号:%d]");
    EXPECT_EQ(Msg(kMsgCalc, 27, builtin), builtin);  // %s for %d
    EXPECT_EQ(Msg(kMsgCalc, 21, builtin), builtin);  // holds %n
    EXPECT_EQ(Msg(kMsgCalc, 22, builtin), builtin);  // one argument more
    EXPECT_EQ(Msg(kMsgCalc, 32, "最適化する工程がありません。"), "最適化する工程がありません。");  // no text
    EXPECT_EQ(FormatMsg(kMsgCalc, 26, builtin, {7}), "送り速度エラー [番号:7]");
  }
  // Nine segments: the table is not loaded and not used, even for compatible texts.
  KtMessageTable thin = Loaded(MessageFile(8, 500) + "SEGMENT CALC-MSG\nIS-TERMINATE = 中断？\n");
  ScopedMessageTable scope(thin);
  EXPECT_EQ(Msg(kMsgCalc, 8, "計算を中断しますか？"), "計算を中断しますか？");
}

TEST_F(MsgTest, ReportsARefusedTextOnceToTheCheckLog) {
  TempFolder folder;
  ASSERT_TRUE(OpenCheckLog({folder.path()}));
  ScopedMessageTable scope(table_);
  for (int i = 0; i < 3; ++i) {
    Msg(kMsgCalc, 27, "[NO:%d]");
    Msg(kMsgCalc, 21, "[NO:%d]");
    Msg(kMsgCalc, 22, "[NO:%d]");
  }
  Msg(kMsgCalc, 26, "[NO:%d]");
  std::string log = ReadBytes(CheckLogPath());
  auto count = [&](std::string_view needle) {
    int found = 0;
    for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count("\r\n"), 3) << log;  // one line each, also for a text with a line feed
  EXPECT_EQ(count("45:27 CALC-MSG ERR-TOL not used"), 1) << log;
  EXPECT_EQ(count("45:21 CALC-MSG NO-TOOL2 not used: it holds %n"), 1) << log;
}

TEST(Msg, GivesTheBuiltInTextWithoutATable) {
  KtMessageTable never_read;
  ScopedMessageTable scope(never_read);
  EXPECT_EQ(Msg(kMsgReport, 0, "レポート書き込み"), "レポート書き込み");
  EXPECT_EQ(Msg(99, 99, "x"), "x");
}

}  // namespace
}  // namespace tarvik
