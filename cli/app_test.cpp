/*
 * Runs tarvik in-process through Tarvik() and checks exit codes, standard output, standard error
 * and the JSON results of the global options and several subcommands. Exit code 0 means success, 1
 * a failed run and 2 a wrong command line. Tests that need files write them into a TempFolder
 * first.
 */
#include "cli/app.h"
#include "cli/cli_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "core/text/utf8_literal.h"
#include "core/version.h"
#include "test_support.h"

namespace tarvik::cli {
namespace {

TEST(TarvikCli, VersionAndHelpSucceed) {
  CliRun version = Tarvik({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string("tarvik ") + kProgramVersionText + "\n");

  CliRun help = Tarvik({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--system"), std::string::npos);
  EXPECT_NE(help.out.find("--json"), std::string::npos);
}

// Each case must fail as a usage error: exit code 2, nothing on standard output and a message on
// standard error.
TEST(TarvikCli, UsageErrorsExitWithTwoOnStandardError) {
  const std::vector<std::vector<std::string>> wrong = {
      {},                      // no subcommand
      {"no-such-command"},     // unknown subcommand
      {"--no-such-option"},    // unknown option
      {"--system"},            // option without its value
  };
  for (const auto& args : wrong) {
    CliRun run = Tarvik(args);
    EXPECT_EQ(run.code, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(run.err.empty());
  }
}


// Both orders must give the same JSON, which depends on fallthrough in RunTarvik. The folder is
// never created, so it is reported as coming from the command line with exists false.
TEST(TarvikCli, GlobalOptionsStandBeforeOrAfterTheSubcommand) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--system", "/opt/tarvik-sys", "--json", "paths"},
           {"paths", "--json", "--system", "/opt/tarvik-sys"},
       }) {
    CliRun run = Tarvik(args);
    EXPECT_EQ(run.code, 0) << run.err;
    auto result = nlohmann::json::parse(run.out);
    EXPECT_EQ(result["system_folder"]["path"], "/opt/tarvik-sys");
    EXPECT_EQ(result["system_folder"]["source"], "command line");
    EXPECT_EQ(result["system_folder"]["exists"], false);
  }
  CliRun text = Tarvik({"paths", "--system", "/opt/tarvik-sys"});
  EXPECT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("system folder:      /opt/tarvik-sys (command line; missing)"), std::string::npos)
      << text.out;
}


TEST(TarvikCli, ExprPrintsTheValueOrTheCodeAndMessage) {
  CliRun ok = Tarvik({"expr", "$D/2+$C", "--D", "10"});
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.out, "10.000000\n");

  // Full-width digits, brackets and the multiplication sign are accepted, so (2+3)x4 gives 20.
  CliRun full_width = Tarvik({"expr", text::FromU8(u8"（２＋３）×４")});
  EXPECT_EQ(full_width.out, "20.000000\n");

  // A failing expression exits 1, and with --json the engine's code -2 and its message reach
  // standard output as UTF-8.
  CliRun bad = Tarvik({"--json", "expr", "1/0"});
  EXPECT_EQ(bad.code, 1);
  auto result = nlohmann::json::parse(bad.out);
  EXPECT_EQ(result["code"], -2);
  EXPECT_EQ(result["message"], text::FromU8(u8"分母が 0 の割り算をおこないました。[1/0]")) << "UTF-8 on the terminal";
}

TEST(TarvikCli, ShowPrintsACalculationSetWithItsUnrecognisedLines) {
  testing::TempFolder folder;
  testing::WriteBytes(folder / "set.txt",
                      "SEGMENT CALC\r\nDEPTH-CK = 2.000000\r\nOPT-FEED-ZERO = $F*2\r\nBOGUS = 1\r\nSEGMENT END\r\n");
  CliRun text = Tarvik({"show", (folder / "set.txt").string()});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("  DEPTH-CK = 2  (value 2.000000)\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  OPT-FEED-ZERO = $F*2  (value 0)\n"), std::string::npos);
  EXPECT_NE(text.out.find("SEGMENT COMMON (not in the file: defaults)"), std::string::npos);
  EXPECT_NE(text.out.find("  line 4 (SEGMENT CALC): BOGUS = 1\n"), std::string::npos);

  CliRun json = Tarvik({"show", "--json", (folder / "set.txt").string()});
  auto result = nlohmann::json::parse(json.out);
  EXPECT_EQ(result["unrecognised"][0]["line"], 4);
  // The calc list begins with OPT-CALC-MODE even though the file does not contain that key.
  EXPECT_EQ(result["calc"][0]["key"], "OPT-CALC-MODE");

  CliRun missing = Tarvik({"show", (folder / "none.txt").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("none.txt: No such file or directory"), std::string::npos) << missing.err;

  testing::WriteBytes(folder / "other.txt", "hello\n");
  // A file that is not a calculation set fails with exit code 1.
  EXPECT_EQ(Tarvik({"show", (folder / "other.txt").string()}).code, 1);
}

TEST(TarvikCli, WorkCreateAndInfo) {
  testing::TempFolder folder;
  std::string out = (folder / "box.zmp").string();
  // At pitch 0.5, 100/0.5+1 = 201 nodes in x and 50/0.5+1 = 101 in y. The origin Z of -20 and the
  // height of 20 give a bottom of -20 and a top of 0, and all 201*101 nodes are in class 1.
  CliRun created = Tarvik({"work", "create", "box", "--size", "100", "50", "20", "--origin", "0", "0", "-20",
                           "--pitch", "0.5", out});
  ASSERT_EQ(created.code, 0) << created.err;
  CliRun info = Tarvik({"work", "info", "--json", out});
  ASSERT_EQ(info.code, 0) << info.err;
  auto result = nlohmann::json::parse(info.out);
  EXPECT_EQ(result["nx"], 201);
  EXPECT_EQ(result["ny"], 101);
  EXPECT_EQ(result["bottom_z"], -20.0);
  EXPECT_EQ(result["top_z"], 0.0);
  EXPECT_EQ(result["node_classes"]["1"], 201 * 101);

  // Without --force an existing output is refused and left as it was, as the unchanged nx of 201
  // shows.
  CliRun again = Tarvik({"work", "create", "box", "--size", "1", "1", "1", "--pitch", "0.5", out});
  EXPECT_EQ(again.code, 1) << "an existing file is kept without --force";
  EXPECT_EQ(nlohmann::json::parse(Tarvik({"work", "info", "--json", out}).out)["nx"], 201);
  CliRun forced = Tarvik({"work", "create", "cylinder", "--diameter", "10", "--height", "5", "--pitch", "1",
                          "--force", out});
  EXPECT_EQ(forced.code, 0);
  EXPECT_EQ(nlohmann::json::parse(Tarvik({"work", "info", "--json", out}).out)["node_classes"]["0"], 40);

  // The material S50C comes from this file, and its FEED0 of 0.8 becomes the first coefficient of
  // the work.
  testing::WriteBytes(folder / "m.mtr", "NUM-MATERAL = 1\r\nNAME = S50C\r\nFEED0 = 0.8\r\n");
  CliRun with_material = Tarvik({"work", "create", "box", "--size", "2", "2", "1", "--pitch", "1", "--material",
                                 "S50C", "--materials", (folder / "m.mtr").string(), "--force", out});
  ASSERT_EQ(with_material.code, 0) << with_material.err;
  auto material = nlohmann::json::parse(Tarvik({"work", "info", "--json", out}).out);
  EXPECT_EQ(material["material"], "S50C");
  EXPECT_FLOAT_EQ(material["coefficients"][0].get<float>(), 0.8F);
  // A material name that the file lacks fails with exit code 1.
  EXPECT_EQ(Tarvik({"work", "create", "box", "--size", "2", "2", "1", "--pitch", "1", "--material", "NONE",
                    "--materials", (folder / "m.mtr").string(), "--force", out})
                .code,
            1);

  testing::WriteBytes(folder / "bad.zmp", "short");
  CliRun bad = Tarvik({"work", "info", (folder / "bad.zmp").string()});
  EXPECT_EQ(bad.code, 1);
  // A file shorter than the 1024-byte header is refused with that reason.
  EXPECT_NE(bad.err.find("shorter than the 1024-byte header"), std::string::npos) << bad.err;
  // A missing required option is a usage error, exit code 2, not a failure.
  EXPECT_EQ(Tarvik({"work", "create", "box", "--pitch", "1", out}).code, 2) << "--size is required";
}

}  // namespace
}  // namespace tarvik::cli
