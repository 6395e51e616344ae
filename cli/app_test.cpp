#include "cli/app.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/version.h"

namespace tarvik::cli {
namespace {

struct CliRun {
  int code;
  std::string out;
  std::string err;
};

CliRun Tarvik(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  int code = RunTarvik(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(TarvikCli, VersionAndHelpSucceed) {
  CliRun version = Tarvik({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string("tarvik ") + kProgramVersionText + "\n");

  CliRun help = Tarvik({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--system"), std::string::npos);
  EXPECT_NE(help.out.find("--json"), std::string::npos);
}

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

}  // namespace
}  // namespace tarvik::cli

namespace tarvik::cli {
namespace {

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

}  // namespace
}  // namespace tarvik::cli
