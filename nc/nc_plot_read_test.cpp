/*
 * Tests KtNCData::ReadPlotFile through a real temporary file. One test checks that a plot read
 * replaces a program parsed before it, including that program's diameter. The other checks that a
 * missing file fails with its name kept and no blocks.
 */
#include <gtest/gtest.h>

#include "core/ui_port.h"
#include "nc/nc_data.h"
#include "nc/nc_read_settings.h"
#include "test_support.h"

namespace tarvik {
namespace {

TEST(NCPlotReadTest, PlotIsReadAsItsNcProgramWithTheTenMillimetreTool) {
  testing::TempFolder folder;
  testing::WriteBytes(folder / "logo.HPG",
                      "MO 1000 2000\r\nDR 3000 2000\r\nCI 3000 2000 3000 3000 3000 4000 1\r\n");
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  KtNCData data;
  ASSERT_EQ(data.LoadTextBytes("G01X1.\n", "before.nc"), kNcLoadOk);
  // A program already parsed with a 4 mm tool, so the asserts below show that the plot read
  // replaces both its text and its diameter.
  ASSERT_EQ(data.Parse(0, 4.0, false, NCReadSettings{}), kNcLoadOk);

  ASSERT_EQ(data.ReadPlotFile(folder / "logo.HPG", NCReadSettings{}), kNcLoadOk);
  EXPECT_EQ(data.read_diameter, 10.0);
  EXPECT_EQ(data.file_name(), folder / "logo.HPG");
  // "%", Z up, move, pen down, draw, move to the arc start, the arc, "%".
  ASSERT_EQ(data.block_count(), 8u);
  // J10 is the centre minus the start, (3000 - 2000) / 100, and I0 is (3000 - 3000) / 100.
  EXPECT_EQ(data.LineText(6), "G02X30.00Y40.00I0.00J10.00F1000");
  const NCBlock& arc = data.block(6);
  EXPECT_EQ(arc.kind, kNcArcCW);
  EXPECT_GT(arc.more_count, 2u);  // divided into chords
  EXPECT_EQ(data.end_position.x.units, 30000);
  EXPECT_EQ(data.end_position.y.units, 40000);
  // Z is 0 because the arc stays at the height where the single draw left the pen.
  EXPECT_EQ(data.end_position.z.units, 0);
  EXPECT_TRUE(data.read_messages().empty());
  EXPECT_TRUE(port.shown.empty());
}

TEST(NCPlotReadTest, MissingPlotFileIsAFileError) {
  testing::TempFolder folder;
  KtNCData data;
  EXPECT_EQ(data.ReadPlotFile(folder / "absent.HPG", NCReadSettings{}), kNcLoadFileError);
  EXPECT_EQ(data.file_name(), folder / "absent.HPG");
  // Nothing was read, so no block is loaded.
  EXPECT_EQ(data.block_count(), 0u);
}

}  // namespace
}  // namespace tarvik
