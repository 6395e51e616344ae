/*
 * Tests the line reader on in-memory text: the trim rules case by case, skipping of comments and
 * empty lines with file line numbers kept, the split of lines longer than the buffer, cutting at a
 * NUL, PushBack and a failed Open. ReadAll collects every line Next returns.
 */
#include "core/param_line_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvik {
namespace {

std::vector<ParamLine> ReadAll(std::string content) {
  ParamLineReader reader(std::move(content));
  std::vector<ParamLine> lines;
  ParamLine line;
  while (reader.Next(line)) lines.push_back(line);
  return lines;
}

TEST(TrimParamLine, KeepsTheBlankAfterTheEqualsSign) {
  struct Case {
    const char* raw;
    const char* trimmed;
  };
  const Case cases[] = {
      {"KEY = value\n", "KEY = value"},
      {"KEY = value \t \n", "KEY = value"},
      {"KEY = \n", "KEY = "},
      {"KEY =    \n", "KEY = "},
      {"KEY = a b  \n", "KEY = a b"},
      {"KEY =\n", "KEY ="},
      {"    \n", ""},
      {" \t\n", ""},
      {"  KEY = x\n", "  KEY = x"},
      {"= \n", "= "},
      {"KEY = x\r", "KEY = x\r"},  // a lone CR is not a line end
  };
  for (const Case& c : cases) {
    std::string line = c.raw;
    TrimParamLine(line);
    EXPECT_EQ(line, c.trimmed) << '"' << c.raw << '"';
  }
}

TEST(ParamLineReader, SkipsCommentsAndEmptyLinesAndNumbersTheRest) {
  auto lines = ReadAll("# comment\r\n\r\nA = 1\r\n#B = 2\n\nC = 3");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "A = 1");
  EXPECT_EQ(lines[0].line_number, 3);
  EXPECT_EQ(lines[1].text, "C = 3");  // last line without a line feed
  EXPECT_EQ(lines[1].line_number, 6);
}

TEST(ParamLineReader, ReturnsTheBlankLineAsEmptyText) {
  auto lines = ReadAll("   \nA = 1\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "");
}

TEST(ParamLineReader, SplitsLinesLongerThanTheBuffer) {
  // 1023 bytes fit with the line feed only when the text is 1022 bytes.
  std::string fits = "K = " + std::string(1018, 'x');
  std::string longer = "K = " + std::string(1019, 'y');
  // fits has 1022 bytes; its CR is dropped before the LF, so its piece is exactly 1023 bytes.
  // longer has 1023 bytes and fills a piece without its LF.
  auto lines = ReadAll(fits + "\r\n" + longer + "\r\n" + "NEXT = 1\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, fits);
  EXPECT_EQ(lines[1].text, longer);  // 1023 bytes; its line feed comes alone and is skipped
  EXPECT_EQ(lines[2].text, "NEXT = 1");
  EXPECT_EQ(lines[2].line_number, 3);

  // 5000 bytes without a line feed: four pieces of 1023 bytes, then the remaining 908.
  auto huge = ReadAll(std::string(5000, 'z'));
  ASSERT_EQ(huge.size(), 5u);
  EXPECT_EQ(huge[0].text.size(), 1023u);
  EXPECT_EQ(huge[4].text.size(), 5000u - 4 * 1023);
}

TEST(ParamLineReader, CutsALineAtANulByte) {
  std::string content = "KEY = ab";
  content += '\0';
  // The bytes after the NUL are dropped from the line, not returned as a line of their own.
  content += "cd\nNEXT = 1\n";
  auto lines = ReadAll(content);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "KEY = ab");
}

TEST(ParamLineReader, PushBackReturnsTheLineAgain) {
  ParamLineReader reader("A = 1\nB = 2\n");
  ParamLine line;
  ASSERT_TRUE(reader.Next(line));
  reader.PushBack(line);
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line.text, "A = 1");
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line.text, "B = 2");
  EXPECT_FALSE(reader.Next(line));
}

TEST(ParamLineReader, ReportsAFileThatCannotBeOpened) {
  platform::Status why;
  EXPECT_FALSE(ParamLineReader::Open("/nonexistent/folder/file.ini", &why).has_value());
  EXPECT_FALSE(why.ok);
  EXPECT_EQ(why.reason, "No such file or directory");
}

}  // namespace
}  // namespace tarvik
