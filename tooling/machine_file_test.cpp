/*
 * Exercises the machine file reader and writer on text and on temporary files. A full sample
 * machine written and read back must compare equal, and rewriting it must give the same bytes
 * apart from '#' lines. Out-of-range pocket and work numbers, unknown keys and unknown segments
 * are skipped and listed by line number. Each general segment empties the head and tail codes. The
 * load and save helpers report failures through the UI port, which ScriptedUiPort captures.
 */
#include "tooling/machine_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/ui_port.h"
#include "platform/stored_path.h"
#include "test_support.h"

namespace tarvik {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Takes the machine by value, so a caller can pass one with preset fields and see which of them a
// read keeps; the default starts from a fresh machine with its 50 pockets.
KtMachine ReadText(const std::string& text, KtMachineReadInfo* info = nullptr, KtMachine machine = {}) {
  ParamLineReader lines(text);
  ReadMachine(lines, machine, info);
  return machine;
}

// The file without its header comment block, which holds the time of writing.
std::string WithoutComments(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string line;
  std::string kept;
  while (std::getline(in, line)) {
    // getline splits at "\n" only, so each kept line still ends in the "\r" of the file's CRLF
    // line ends and the comparison stays byte-exact outside the header.
    if (!line.starts_with("#")) kept += line + "\n";
  }
  return kept;
}

// Sets values away from the defaults in every segment, so a field that is not written or not read
// back breaks the round trip. Pocket 1 stays empty, the name with 表 covers multibyte text, and
// each number needs at most six decimals, the precision the file writes (R-OFFSET = 5.000000).
KtMachine SampleMachine() {
  KtMachine machine;
  KtMachineGeneral& g = machine.general;
  g.cnc_type = 1;
  g.g00_type = 1;
  g.g00_feed = 24000;
  g.max_feed = 8000;
  g.decimal_out = 1;
  g.decimal_pnt = 1;
  g.tool_type = 2;
  g.atc_num = 3;
  g.atc_mode = 2;
  g.atc_code = "M98P9000";
  g.subpro_list = "8000-8999,9100";
  g.SetIgnoreG("118,120,65");
  g.SetIgnoreT("0,99");
  g.feed_acc = 12.5;
  g.nc_extension = "nc,ncd,eia";
  g.save_same_ncf = 0;
  g.save_nc_folder = "$NC/表示";  // 表 ends in the byte 0x5C, which is no separator
  g.save_nc_name = "-OPT";
  g.nc_head_code = "(BEGIN)";
  g.nc_tail_code = "M30";
  machine.atc.Resize(3);
  machine.atc.offset_rad = 1;
  *machine.atc.Pocket(0) = {"D10 表面", 5.0, false};
  *machine.atc.Pocket(2) = {"BALL6", 0.0005, false};
  machine.work.offsets[0] = {-100.5, 200.25, 0.0};
  machine.work.offsets[5] = {1.0, 2.0, -3.0};
  machine.work.angle_dir = 0;
  machine.work.angle_yp = 45.0;
  machine.work.trannion = 1;
  machine.work.rotate_z = 120.0;
  machine.work.auto_head_set = 1;
  machine.work.head_set_name = "ANGLE-HEAD";
  return machine;
}

TEST(MachineFile, WrittenAndReadBackIsEqual) {
  TempFolder folder;
  const KtMachine written = SampleMachine();
  ASSERT_TRUE(WriteMachineFile(folder / "m.mcn", written));
  std::string bytes = ReadBytes(folder / "m.mcn");
  // The writer uses CRLF line ends and a '#' header block; the finds below pin the key order
  // inside each segment.
  EXPECT_TRUE(bytes.starts_with("#\r\n# Machine File\r\n")) << bytes.substr(0, 40);
  EXPECT_NE(bytes.find("SEGMENT GENERAL\r\nCNC-TYPE = 1\r\nG00-TYPE = 1\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("SEGMENT ATC\r\nOFFSET-RAD = 1\r\nTOOL-NO = 0\r\nTOOL-NAME = D10 表面\r\nR-OFFSET = 5.000000\r\n"),
            std::string::npos);
  EXPECT_NE(bytes.find("SEGMENT WORK\r\nWORKC-NO = 0\r\nX = -100.500000\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("SEGMENT HEAD\r\nANGLE-DIR = 0\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("HEAD-SET-NAME = ANGLE-HEAD\r\nSEGMENT END\r\n"), std::string::npos);

  KtMachine read;
  KtMachineReadInfo info;
  ASSERT_TRUE(ReadMachineFile(folder / "m.mcn", read, &info));
  EXPECT_EQ(read, written);
  // gtest evaluates a streamed message only on failure, when the list is not empty, so index 0 is
  // in range there.
  EXPECT_TRUE(info.unrecognised.empty()) << info.unrecognised[0].text;
  // general_keys holds the general keys the read set; its size matching DescribeGeneral's list
  // shows the writer emits each of them.
  EXPECT_EQ(info.general_keys.size(), DescribeGeneral(read.general).size()) << "every key is written";

  ASSERT_TRUE(WriteMachineFile(folder / "again.mcn", read));
  // Writing what was read must give the same body, so a second round trip neither loses nor
  // reformats anything.
  EXPECT_EQ(WithoutComments(ReadBytes(folder / "again.mcn")), WithoutComments(bytes));
}

TEST(MachineFile, PocketCountAndSelectingKeys) {
  // ATC-NUM resizes the table; a general segment without it leaves the 50
  // pockets of a fresh machine.
  EXPECT_EQ(ReadText("SEGMENT GENERAL\nG00-FEED = 1\nSEGMENT END\n").atc.Count(), 50);
  EXPECT_EQ(ReadText("SEGMENT GENERAL\nATC-NUM = 20\nSEGMENT END\n").atc.Count(), 20);
  // ATC-NUM 0 is not taken as a count: the table keeps its 50 pockets.
  EXPECT_EQ(ReadText("SEGMENT GENERAL\nATC-NUM = 0\nSEGMENT END\n").atc.Count(), 50);
  EXPECT_EQ(ReadText("SEGMENT GENERAL\nATC-NUM = 2000000000\nSEGMENT END\n").atc.Count(), kMaxAtcPockets)
      << "a file cannot make the table allocate without bound";

  KtMachineReadInfo info;
  // TOOL-NO and WORKC-NO are 0-based indexes (TOOL-NO 1 is the second of two pockets). A number
  // past the table, negative or unreadable selects nothing, and the lines under it up to the next
  // selector set nothing either; so does a TOOL-NAME before any TOOL-NO.
  KtMachine machine = ReadText(
      "SEGMENT GENERAL\nATC-NUM = 2\nSEGMENT END\n"
      "SEGMENT ATC\n"
      "TOOL-NAME = before any TOOL-NO\n"
      "TOOL-NO = 1\nTOOL-NAME = T2\nR-OFFSET = 2.5\n"
      "TOOL-NO = 2\nTOOL-NAME = past the table\nR-OFFSET = 9\n"
      "TOOL-NO = -1\nTOOL-NAME = negative\nR-OFFSET = 9\n"
      "TOOL-NO = x\nTOOL-NAME = unreadable\n"
      "SEGMENT END\n"
      "SEGMENT WORK\n"
      "WORKC-NO = 5\nX = 1\nY = 2\nZ = 3\n"
      "WORKC-NO = 6\nX = 7\nY = 7\nZ = 7\n"
      "WORKC-NO = -1\nX = 8\n"
      "SEGMENT END\n",
      &info);
  ASSERT_EQ(machine.atc.Count(), 2);
  EXPECT_EQ(machine.atc.Pocket(0)->tool_name, "");
  EXPECT_EQ(*machine.atc.Pocket(1), (KtAtcPocket{"T2", 2.5, false}));
  EXPECT_EQ(machine.work.offsets[5], (KtWorkOffset{1, 2, 3}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(machine.work.offsets[static_cast<std::size_t>(i)], KtWorkOffset{}) << i;
  // Only numbers that actually selected an entry are recorded.
  EXPECT_EQ(info.pockets_read, (std::set<int>{1}));
  EXPECT_EQ(info.work_read, (std::set<int>{5}));
  // Every line that set nothing is listed, with its number.
  std::vector<int> ignored;
  for (const UnrecognisedLine& line : info.unrecognised) ignored.push_back(line.line_number);
  EXPECT_EQ(ignored, (std::vector<int>{5, 9, 10, 11, 12, 13, 14, 15, 16, 23, 24, 25, 26, 27, 28}));
}

TEST(MachineFile, HeadAndTailCodesResetAtEveryGeneralSegment) {
  KtMachine machine;
  machine.general.nc_head_code = "OLD";
  machine.general.nc_tail_code = "OLD";
  machine.general.max_feed = 5000;
  // The machine read into already holds OLD codes and MAX-FEED 5000.
  machine = ReadText("SEGMENT GENERAL\nNC-HEAD-CODE = %\nSEGMENT END\n", nullptr, machine);
  EXPECT_EQ(machine.general.nc_head_code, "%");
  EXPECT_EQ(machine.general.nc_tail_code, "") << "emptied though the file is silent";
  EXPECT_EQ(machine.general.max_feed, 5000) << "other keys the file is silent about stay";

  machine = ReadText(
      "SEGMENT GENERAL\nNC-TAIL-CODE = M30\nSEGMENT END\n"
      "SEGMENT GENERAL\nIGNORE-G = 65-66\nSEGMENT END\n",
      nullptr, machine);
  EXPECT_EQ(machine.general.nc_head_code, "");
  EXPECT_EQ(machine.general.nc_tail_code, "") << "the second segment empties the first one's codes";
  // IGNORE-G = 65-66 is a range, and it replaces the default 118,120 rather than adding to it.
  EXPECT_TRUE(machine.general.IsIgnored(KtIgnoreKind::kG, 66)) << "parsed when read";
  EXPECT_FALSE(machine.general.IsIgnored(KtIgnoreKind::kG, 118));
}

TEST(MachineFile, OlderFilesWithUnknownKeysKeepTheKnownOnes) {
  KtMachineReadInfo info;
  KtMachine machine = ReadText(
      "# written by an older installation\r\n"
      "VERSION = 3\r\n"
      "SEGMENT GENERAL\r\n"
      "CNC-TYPE = 2\r\n"
      "AXIS-MODE = 5\r\n"
      "G00-FEED = 15000   \r\n"
      "G00-FEED-X = 1\r\n"
      "SEGMENT END\r\n"
      "SEGMENT AXIS\r\n"
      "A-AXIS = 1\r\n"
      "SEGMENT END\r\n"
      "SEGMENT HEAD\r\n"
      "ANGLE-YP = 30\r\n"
      "HEAD-OFFSET = 2\r\n"
      "SEGMENT END\r\n",
      &info);
  EXPECT_EQ(machine.general.cnc_type, 2);
  EXPECT_EQ(machine.general.g00_feed, 15000);
  EXPECT_DOUBLE_EQ(machine.work.angle_yp, 30.0);
  ASSERT_EQ(info.unrecognised.size(), 7u);
  EXPECT_EQ(info.unrecognised[0].line_number, 2);
  EXPECT_EQ(info.unrecognised[1].text, "AXIS-MODE = 5");
  EXPECT_EQ(info.unrecognised[1].segment, "GENERAL");
  EXPECT_EQ(info.unrecognised[2].text, "G00-FEED-X = 1");
  EXPECT_EQ(info.unrecognised[3].text, "SEGMENT AXIS") << "an unknown segment is read at the top level";
  EXPECT_EQ(info.unrecognised[6].segment, "HEAD");
  EXPECT_EQ(info.general_keys, (std::set<std::string>{"CNC-TYPE", "G00-FEED"}));
}

TEST(MachineFile, AFileThatCannotBeReadChangesNothingAndIsReported) {
  TempFolder folder;
  KtMachine machine = SampleMachine();
  const KtMachine before = machine;
  // A missing file must leave every field as it was.
  EXPECT_FALSE(ReadMachineFile(folder / "none.mcn", machine));
  EXPECT_EQ(machine, before);

  ScriptedUiPort port;
  ScopedUiPort scope(port);
  EXPECT_FALSE(LoadMachine(machine, folder / "none.mcn"));
  ASSERT_EQ(port.shown.size(), 1u);
  // The message ends with the path in its stored form.
  EXPECT_EQ(port.shown[0].text, "加工機ファイルが見つかりません。\n[ " + platform::FromOsPath(folder / "none.mcn") + " ]");
}

TEST(MachineFile, SaveChecksResizesAndReportsFailure) {
  TempFolder folder;
  ScriptedUiPort port;
  ScopedUiPort scope(port);

  KtMachine machine;
  machine.general.atc_num = 12;
  // The third argument 1 returns kUserMode before any check or write.
  EXPECT_EQ(SaveMachine(machine, folder / "m.mcn", 1), KtMachineSave::kUserMode);
  EXPECT_FALSE(std::filesystem::exists(folder / "m.mcn")) << "general user mode writes nothing";

  // SAVE-SAME-NCF is 1 by default, so turning on the same name makes both on, which the
  // general-page check refuses with one message.
  machine.general.save_same_ncn = 1;  // with SAVE-SAME-NCF 1
  EXPECT_EQ(SaveMachine(machine, folder / "m.mcn", 0), KtMachineSave::kRefusedGeneralTab);
  EXPECT_FALSE(std::filesystem::exists(folder / "m.mcn"));
  machine.general.save_same_ncn = 0;

  EXPECT_EQ(SaveMachine(machine, folder / "m.mcn", 0), KtMachineSave::kSaved);
  // Saving resizes the 50-pocket table to ATC-NUM 12 before writing, so the file and the machine
  // agree.
  EXPECT_EQ(machine.atc.Count(), 12) << "the table follows ATC-NUM on saving";
  KtMachine read;
  ASSERT_TRUE(ReadMachineFile(folder / "m.mcn", read));
  EXPECT_EQ(read, machine);
  EXPECT_EQ(port.shown.size(), 1u) << "only the refusal was shown";

  port.shown.clear();
  // A folder in place of the file makes the write fail, and the folder must survive.
  std::filesystem::create_directory(folder / "dir.mcn");
  EXPECT_EQ(SaveMachine(machine, folder / "dir.mcn", 0), KtMachineSave::kWriteFailed);
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_TRUE(port.shown[0].text.starts_with("加工機ファイルに保存できません。\n[ ")) << port.shown[0].text;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "dir.mcn"));
}

TEST(MachineFile, PathsAndThePendingPocketCountNote) {
  // Only the file name of the stored name is kept, even from a full Windows path; the folder gets
  // a separator only when it lacks one.
  EXPECT_EQ(MachineFilePath("D:\\Tarvik\\Tool", "default.mcn"), "D:\\Tarvik\\Tool\\default.mcn");
  EXPECT_EQ(MachineFilePath("/opt/tool/", "C:\\old\\MU-10000H.mcn"), "/opt/tool/MU-10000H.mcn");

  ScriptedUiPort port;
  ScopedUiPort scope(port);
  KtMachine machine;
  machine.general.atc_num = 50;
  // 50 matches the pocket count of a fresh machine, so nothing is pending and no message is shown.
  EXPECT_FALSE(NoteAtcCountPending(machine));
  machine.general.atc_num = 30;
  EXPECT_TRUE(NoteAtcCountPending(machine));
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(port.shown[0].text, "ATC の本数は更新ボタンを押した後に反映されます。");
}

}  // namespace
}  // namespace tarvik
