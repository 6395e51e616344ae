// tarvik show for machine files, material files and material conversion tables.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli/app.h"
#include "cli/cli_test_support.h"
#include "core/text/utf8_literal.h"
#include "test_support.h"

namespace tarvik::cli {
namespace {

// Plain substring search, so each expectation only needs to appear somewhere in the output.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The file uses CRLF endings and a CP932 TOOL-NAME. It has only GENERAL and ATC segments, so WORK
// and HEAD must be reported as defaults.
TEST(ShowTooling, MachineFileWithDefaultsAndUnrecognisedLines) {
  testing::TempFolder folder;
  testing::WriteBytes(folder / "old.MCN",
                      "SEGMENT GENERAL\r\nG00-FEED = 0\r\nATC-NUM = 2\r\nAXIS-MODE = 1\r\nIGNORE-G = 65-66,118\r\n"
                      "SEGMENT END\r\nSEGMENT ATC\r\nTOOL-NO = 1\r\nTOOL-NAME = \x95\x5C\r\nSEGMENT END\r\n");
  CliRun text = Tarvik({"show", (folder / "old.MCN").string()});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_TRUE(Has(text.out, ": machine file\n")) << text.out;
  EXPECT_TRUE(Has(text.out, "  CNC-TYPE = 0  (default)\n"));
  EXPECT_TRUE(Has(text.out, "  G00-FEED = 0\n"));
  // The raw value prints unchanged, and the parsed ranges follow on their own line.
  EXPECT_TRUE(Has(text.out, "  IGNORE-G = 65-66,118\n    ranges: 65-66, 118-118\n"));
  EXPECT_TRUE(Has(text.out, "  pockets: 2\n"));
  // Pocket 0 was never given by the file, so it has an empty name, a zero offset and the default
  // mark.
  EXPECT_TRUE(Has(text.out, "  TOOL-NO = 0  TOOL-NAME =   R-OFFSET = 0.000000  (default)\n"));
  EXPECT_TRUE(Has(text.out, "  TOOL-NO = 1  TOOL-NAME = " + text::FromU8(u8"表") + "  R-OFFSET = 0.000000\n"));
  EXPECT_TRUE(Has(text.out, "SEGMENT WORK (not in the file: defaults)\n"));
  EXPECT_TRUE(Has(text.out, "SEGMENT HEAD (not in the file: defaults)\n  ANGLE-DIR = 1  (default)\n"));
  EXPECT_TRUE(Has(text.out, "  line 4 (SEGMENT GENERAL): AXIS-MODE = 1\n"));

  CliRun json = Tarvik({"--json", "show", (folder / "old.MCN").string()});
  ASSERT_EQ(json.code, 0) << json.err;
  auto result = nlohmann::json::parse(json.out);
  EXPECT_EQ(result["kind"], "machine file");
  // Index 2 relies on the order DescribeGeneral gives; CNC-TYPE and one more key come before
  // G00-FEED.
  EXPECT_EQ(result["general"][2]["key"], "G00-FEED");
  EXPECT_EQ(result["general"][2]["default"], false);
  EXPECT_EQ(result["ignore_g_ranges"], nlohmann::json::parse("[[65,66],[118,118]]"));
  EXPECT_EQ(result["atc"]["pockets"][1]["tool_name"], text::FromU8(u8"表"));
  EXPECT_EQ(result["unrecognised"][0]["line"], 4);
}

TEST(ShowTooling, MaterialFileAndConversionTable) {
  testing::TempFolder folder;
  testing::WriteBytes(folder / "Tarvik.mtr",
                      "SEGMENT MATERIAL\r\nNUM-MATERAL = 1\r\nNAME = S50C\r\nFEED0 = 0.5\r\nBOGUS = 1\r\nSEGMENT END\r\n");
  CliRun text = Tarvik({"show", (folder / "Tarvik.mtr").string()});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_TRUE(Has(text.out, "NUM-MATERAL = 1\nmaterials: 1\n  NAME = S50C\n    FEED0 = 0.500000\n"
                            "    FEED1 = 1.000000  (default)\n"))
      << text.out;
  EXPECT_TRUE(Has(text.out, "  line 5 (SEGMENT MATERIAL): BOGUS = 1\n"));

  // The conversion table uses LF endings and no segments.
  testing::WriteBytes(folder / "Tarvik.mtb", "# table\nSS400 = S50C\nnothing\n");
  CliRun table = Tarvik({"show", (folder / "Tarvik.mtb").string()});
  ASSERT_EQ(table.code, 0) << table.err;
  // The brackets make the leading blank of " S50C" visible.
  EXPECT_TRUE(Has(table.out, "pairs: 1\n  line 2: [SS400] -> [ S50C]\n")) << table.out;
  EXPECT_TRUE(Has(table.out, "  line 3: nothing\n"));

  // --json is also accepted after "show", not only before it.
  CliRun json = Tarvik({"show", "--json", (folder / "Tarvik.mtb").string()});
  auto result = nlohmann::json::parse(json.out);
  EXPECT_EQ(result["pairs"][0]["table"], " S50C");
}

TEST(ShowTooling, ToolFileListsToolsAndUnrecognisedLines) {
  testing::TempFolder folder;
  testing::WriteBytes(folder / "t.tld",
                      "VERSION = 1000\r\nCOUNT = 2\r\nNAME = D10\r\nT_TYPE = 0\r\nDIAM = 10.0\r\nBOGUS = 1\r\n"
                      "# (END OF SEGMENT)\r\nNAME = R5\r\nT_TYPE = 1\r\nDIAM = 10.0\r\nRAD = 5.0\r\n"
                      "# (END OF SEGMENT)\r\n");
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(RunTarvik({"show", "--json", (folder / "t.tld").string()}, out, err), 0) << err.str();
  auto result = nlohmann::json::parse(out.str());
  ASSERT_EQ(result["tools"].size(), 2u);
  EXPECT_EQ(result["tools"][1]["keys"]["RAD"], "5.000000");
  EXPECT_EQ(result["unrecognised"][0]["line"], 6);
}

}  // namespace
}  // namespace tarvik::cli
