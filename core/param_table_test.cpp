/*
 * Tests ParamTable on a Sample record with one field of each kind, several limits and a custom
 * key. Read feeds lines to ReadLine and can collect the ones no key matched. The last test writes
 * a file with the table and reads it back line by line.
 */
#include "core/param_table.h"

#include <gtest/gtest.h>

#include "core/param_file.h"
#include "test_support.h"

namespace tarvik {
namespace {

struct Sample {
  double divide = 0.5;
  int divide_mode = 0;
  int count = 7;
  int percent = 100;
  bool enabled = false;
  std::string name = "default";
  std::string folder;
  int colors[2] = {3, 4};
};

const ParamTable<Sample>& SampleTable() {
  using Table = ParamTable<Sample>;
  // G01-DIVIDE stands before G01-DIVIDE-MODE yet cannot take its lines, because each prefix ends
  // with " = ".
  static const Table table = {
      {"G01-DIVIDE", &Sample::divide},
      {"G01-DIVIDE-MODE", &Sample::divide_mode, ParamLimit::Flag()},
      {"COUNT", &Sample::count},
      {"PERCENT", &Sample::percent, ParamLimit::Range(1, 700)},
      {"ENABLED", &Sample::enabled},
      {"NAME", &Sample::name, ParamLimit::MaxBytes(5)},
      {"FOLDER", &Sample::folder},
      {"COLOR-1", Table::Custom(
                      ParamType::kInt,
                      [](Sample& s, std::string_view v) {
                        if (auto n = text::ParseIntPrefix(v)) s.colors[0] = *n;
                      },
                      [](const Sample& s) { return text::FormatInt(s.colors[0]); })},
  };
  return table;
}

Sample Read(std::initializer_list<const char*> lines, std::vector<std::string>* unmatched = nullptr) {
  Sample sample;
  for (const char* line : lines) {
    if (SampleTable().ReadLine(line, sample) == nullptr && unmatched != nullptr) unmatched->push_back(line);
  }
  return sample;
}

TEST(ParamTable, MatchesWholeKeyPrefixesOnly) {
  std::vector<std::string> unmatched;
  // Only the first line matches: keys compare case-sensitively and need exactly one blank on each
  // side of "=" with nothing before the key.
  Sample s = Read({"G01-DIVIDE-MODE = 1", "g01-divide = 3", " COUNT = 9", "COUNT=9", "COUNT =9", "COUNT= 9"},
                  &unmatched);
  EXPECT_EQ(s.divide_mode, 1);
  EXPECT_EQ(s.divide, 0.5) << "a G01-DIVIDE-MODE line must not set G01-DIVIDE";
  EXPECT_EQ(s.count, 7);
  EXPECT_EQ(unmatched.size(), 5u);
}

TEST(ParamTable, ConvertsValuesAndKeepsFieldsOnUnreadableNumbers) {
  // A number is read from the start of the value: "12abc" gives 12 and "0.25xyz" 0.25, while "abc"
  // leaves COUNT at 7. ENABLED takes any non-zero number as true.
  Sample s = Read({"COUNT = abc", "PERCENT = 12abc", "G01-DIVIDE = 0.25xyz", "ENABLED = 5"});
  EXPECT_EQ(s.count, 7);
  EXPECT_EQ(s.percent, 12);
  EXPECT_EQ(s.divide, 0.25);
  EXPECT_TRUE(s.enabled);

  s = Read({"COUNT = 1", "COUNT = 2", "G01-DIVIDE-MODE = -4", "PERCENT = 0", "G01-DIVIDE = 1e-3"});
  EXPECT_EQ(s.count, 2) << "the later line wins";
  EXPECT_EQ(s.divide_mode, 1) << "a flag reads every non-zero value as 1";
  EXPECT_EQ(s.percent, 1) << "clamped to the range";
  EXPECT_EQ(s.divide, 0.001);
}

TEST(ParamTable, StringsAreTakenWholeAndCutOnACharacterBoundary) {
  // The prefix takes one blank after "="; the rest of the value is kept as it stands.
  Sample s = Read({"FOLDER =   .\\data\\", "NAME = ab\x95\x5C\x95\x5C"});
  EXPECT_EQ(s.folder, "  .\\data\\") << "blanks beyond the one after '=' stay";
  // The value is six bytes; five would end in the middle of a double-byte character, so four are
  // kept.
  EXPECT_EQ(s.name, "ab\x95\x5C") << "cut to 5 bytes would split the second character";
  s = Read({"NAME = "});
  EXPECT_EQ(s.name, "");
}

TEST(ParamTable, WritesEveryKeyAndReadsItBack) {
  testing::TempFolder folder;
  Sample original;
  // Written as 5.000000e-04 and must read back as the same double.
  original.divide = 0.0005;
  original.divide_mode = 1;
  original.enabled = true;
  // An empty name is written as "NAME = " and, since trimming keeps the blank after "=", reads
  // back as empty over "not empty".
  original.name = "";
  original.folder = "C:\\NC \x95\x5C";
  original.colors[0] = 9;
  {
    KtTextFile out(OsPath{folder / "sample.ini"}, KtTextFile::kWrite);
    SampleTable().Write(out, original);
    ASSERT_TRUE(out.Close());
  }
  // Keys come in table order, each line ending in CR LF.
  EXPECT_EQ(testing::ReadBytes(folder / "sample.ini"),
            "G01-DIVIDE = 5.000000e-04\r\nG01-DIVIDE-MODE = 1\r\nCOUNT = 7\r\nPERCENT = 100\r\n"
            "ENABLED = 1\r\nNAME = \r\nFOLDER = C:\\NC \x95\x5C\r\nCOLOR-1 = 9\r\n");

  auto reader = ParamLineReader::Open(folder / "sample.ini");
  ASSERT_TRUE(reader.has_value());
  Sample back;
  back.name = "not empty";
  // Every written line must match a key as it is read back.
  ParamLine line;
  while (reader->Next(line)) ASSERT_NE(SampleTable().ReadLine(line.text, back), nullptr) << line.text;
  EXPECT_EQ(back.divide, original.divide);
  EXPECT_EQ(back.divide_mode, 1);
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.name, "");
  EXPECT_EQ(back.folder, original.folder);
  EXPECT_EQ(back.colors[0], 9);
}

}  // namespace
}  // namespace tarvik
