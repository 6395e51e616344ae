/*
 * Checks the exact NC text that PlotFileToNcText produces for ordinary, scaled, malformed and
 * locale-sensitive input, and that the text loads into KtNCData as one block per line.
 */
#include "nc/nc_plot.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "nc/nc_data.h"

namespace tarvik {
namespace {

TEST(NCPlotTest, MovesDrawsAndArcsBecomeNcLines) {
  const std::string plot =
      "MO 1000 2000\r\n"
      "DR 3000 2000\r\n"
      "DR 3000 4000\r\n"
      "MO 0 0\r\n"
      "CI 1000 0 0 0 -1000 0 1\r\n"
      "CI 0 1000 0 0 0 -1000 0\r\n"
      "PU;\r\n";  // not a command of ours
  // The second DR gets its own Z1.00 line, the later MO lifts back to Z50, and both arcs run at
  // Z50 because an arc never lowers the pen.
  EXPECT_EQ(PlotFileToNcText(plot),
            "%\n"
            "G00Z50.00\n"
            "G00X10.00Y20.00\n"
            "G01Z0.00F1000\n"
            "G01X30.00Y20.00Z0.00F1000\n"
            "G01Z1.00F1000\n"
            "G01X30.00Y40.00Z1.00F1000\n"
            "G00Z50.00\n"
            "G00X0.00Y0.00\n"
            "G00X10.00Y0.00\n"
            "G02X-10.00Y0.00I-10.00J0.00F1000\n"
            "G00X0.00Y10.00\n"
            "G03X0.00Y-10.00I0.00J-10.00F1000\n"
            "%\n");
}

TEST(NCPlotTest, ScaleAppliesToLaterCommands) {
  EXPECT_EQ(PlotFileToNcText("MG 5000 20000\nMO 1000 1000\nCI 100 100 300 100 500 100 1\n"),
            "%\nG00Z50.00\nG00X5.00Y20.00\nG00X0.50Y2.00\nG02X2.50Y2.00I1.00J0.00F1000\n%\n");
}

TEST(NCPlotTest, MalformedCommandsAreSkipped) {
  const std::string plot =
      "MO 100\n"                 // one number
      "DR x y\n"                 // none
      "MG 5000\n"                // scale left as it is
      "CI 1 2 3 4 5 6\n"         // no direction
      "CI 1 2 3 4 5 6 7\n"       // a direction that is no arc
      "M\n"                      // too short
      "DR 100 200";              // the last line needs no line end
  // Only the final DR converts. With no MO before it, the pen goes from no height straight down to
  // Z0 and is never lifted to Z50.
  EXPECT_EQ(PlotFileToNcText(plot), "%\nG01Z0.00F1000\nG01X1.00Y2.00Z0.00F1000\n%\n");
  EXPECT_EQ(PlotFileToNcText(""), "%\n%\n");
}

TEST(NCPlotTest, NumbersIgnoreTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old != nullptr ? old : "C";
  // This locale writes decimals with a comma, so the points in "10.50" and "-0.25" show that the
  // numbers are read and written without the locale.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
  EXPECT_EQ(PlotFileToNcText("MO 1050 -25\n"), "%\nG00Z50.00\nG00X10.50Y-0.25\n%\n");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(NCPlotTest, TheTextLoadsAsLines) {
  KtNCData data;
  ASSERT_EQ(data.LoadTextBytes(PlotFileToNcText("MO 0 0\nDR 100 0\n"), "plot.HPG"), kNcLoadOk);
  // "%", the Z50 lift, the rapid move, the pen-down line, the draw and "%", so the draw is block
  // 4.
  ASSERT_EQ(data.block_count(), 6u);
  EXPECT_EQ(data.LineText(0), "%");
  EXPECT_EQ(data.LineText(4), "G01X1.00Y0.00Z0.00F1000");
  EXPECT_EQ(data.LineText(5), "%");
}

}  // namespace
}  // namespace tarvik
