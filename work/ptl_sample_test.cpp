/*
 * Tests the sample points of flat, ball and taper-shank tools and the writing of the sample file.
 * It checks the text each outcome reports through a scripted UI port and reads written files back.
 * It also covers an existing file and a name that would leave the folder. Each test works in its
 * own temporary folder.
 */
#include "work/ptl_sample.h"

#include <gtest/gtest.h>

#include "core/ui_port.h"
#include "platform/stored_path.h"
#include "testdata/test_support.h"
#include "work/poly_tool.h"

namespace tarvik {
namespace {

// Compares sizes first, then each pair within the tolerance, reporting the index of any mismatch.
void ExpectPoints(const std::vector<KtPtlPoint>& actual, const std::vector<KtPtlPoint>& expected,
                  double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].first, expected[i].first, tolerance) << i;
    EXPECT_NEAR(actual[i].second, expected[i].second, tolerance) << i;
  }
}

class PtlSample : public ::testing::Test {
 protected:
  // Members are built in declaration order, so port_ exists before scoped_ installs it. The
  // fixture tool is a diameter-10 flat with edge 20, length 60 and a diameter-12 shank from 30.
  PtlSample() : scoped_(port_) {
    tool_.name = "F10";
    tool_.type = static_cast<int>(KtToolType::Flat);
    tool_.diam = 10.0;
    tool_.edge = 20.0;
    tool_.length = 60.0;
    tool_.t_start = 30.0;
    tool_.t_diam = 12.0;
  }
  // Returns the temporary folder in stored-path form, which is the form WritePtlSample takes.
  std::string Folder() const { return platform::FromOsPath(folder_.path()); }

  testing::TempFolder folder_;
  ScriptedUiPort port_;
  ScopedUiPort scoped_;
  KtToolData tool_;
};

TEST_F(PtlSample, FlatSampleIsWrittenAndReadsBackAsTheSamePoints) {
  const auto sample = PtlSamplePoints(tool_, 0.02);
  ASSERT_TRUE(sample.has_value());
  // The edge runs from the tip on the axis out to radius 5 and up to the edge height 20. The shank
  // runs from the axis at 20, at radius 5 up to 30, out to 6, then up to the length 60.
  ExpectPoints(sample->edge, {{0, 0}, {0, 5}, {20, 5}}, 1e-12);
  ExpectPoints(sample->shank, {{20, 0}, {20, 5}, {30, 5}, {30, 6}, {60, 6}}, 1e-12);

  ASSERT_TRUE(WritePtlSample(tool_, Folder(), 0.02));
  ASSERT_EQ(port_.shown.size(), 1U);
  EXPECT_EQ(port_.shown[0].text, Folder() + "\\F10.ptl\nを作成しました");
  KtPtlProfile profile;
  ASSERT_TRUE(ReadPtlFile(folder_ / "F10.ptl", profile));
  EXPECT_TRUE(profile.unrecognised.empty());
  // The 5e-5 allowance covers rounding in the file's text.
  ExpectPoints(profile.edge, sample->edge, 5e-5);
  ExpectPoints(profile.shank, sample->shank, 5e-5);
}

TEST_F(PtlSample, BallEdgeFollowsTheHalvedDrawingTolerance) {
  tool_.name = "B10";
  tool_.ptl_name = "ball-sample";
  tool_.type = static_cast<int>(KtToolType::Ball);
  tool_.rad = 5.0;
  // The drawing tolerance 0.02 halves to 0.01. The drawing tolerance 0.001 halves to 0.0005, which
  // is raised to the minimum 0.005.
  for (const auto& [drawing, tolerance] : {std::pair{0.02, 0.01}, std::pair{0.001, 0.005}}) {
    const auto sample = PtlSamplePoints(tool_, drawing);
    ASSERT_TRUE(sample.has_value());
    // The edge holds the tip, one point per ball ring and the top at the edge height.
    ASSERT_EQ(sample->edge.size(), static_cast<std::size_t>(BallRingCount(5.0, tolerance)) + 2);
    EXPECT_DOUBLE_EQ(sample->edge.front().first, 0.0);
    EXPECT_DOUBLE_EQ(sample->edge.front().second, 0.0);
    EXPECT_NEAR(sample->edge[sample->edge.size() - 2].first, 5.0, 1e-9);  // the equator
    EXPECT_NEAR(sample->edge.back().first, 20.0, 1e-12);
    EXPECT_NEAR(sample->edge.back().second, 5.0, 1e-12);
  }
  ASSERT_TRUE(WritePtlSample(tool_, Folder(), 0.02));
  KtPtlProfile profile;
  // The file takes its name from ptl_name, not from name.
  ASSERT_TRUE(ReadPtlFile(folder_ / "ball-sample.ptl", profile));
  ExpectPoints(profile.edge, PtlSamplePoints(tool_, 0.02)->edge, 5e-5);
}

TEST_F(PtlSample, TaperShankPoints) {
  tool_.t_type = 1;
  tool_.t_low_diam = 8.0;
  tool_.t_start = 25.0;
  tool_.t_ang = 45.0;
  tool_.t_updiam = 14.0;
  tool_.tp_nose_len = 35.0;
  tool_.t_diam = 16.0;
  const auto sample = PtlSamplePoints(tool_, 0.02);
  ASSERT_TRUE(sample.has_value());
  // Axis, tip radius, lower radius, its neck, the taper to the upper radius,
  // the neck at TP_NOSE_LEN, the shank.
  ExpectPoints(sample->shank,
               {{20, 0}, {20, 5}, {20, 4}, {25, 4}, {28, 7}, {35, 7}, {35, 8}, {60, 8}}, 1e-9);

  tool_.t_ang = 0.0;
  // A zero taper angle gives no sample, and writing stops with the taper message.
  EXPECT_FALSE(PtlSamplePoints(tool_, 0.02).has_value());
  EXPECT_FALSE(WritePtlSample(tool_, Folder(), 0.02));
  ASSERT_EQ(port_.shown.size(), 1U);
  EXPECT_EQ(port_.shown[0].text, "テーパ角度が間違っています。");
}

TEST_F(PtlSample, OnlyFlatAndBallTools) {
  tool_.type = static_cast<int>(KtToolType::Radius);
  tool_.rad = 1.0;
  EXPECT_FALSE(PtlSamplePoints(tool_, 0.02).has_value());
  EXPECT_FALSE(WritePtlSample(tool_, Folder(), 0.02));
  ASSERT_EQ(port_.shown.size(), 1U);
  EXPECT_EQ(port_.shown[0].text, "フラット、または、ボールのみが対象です。");
  // A refused type writes no file.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "F10.ptl"));
}

TEST_F(PtlSample, AnExistingProfileIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string edited = "E\n0,0\n0,2\n5,2\n";
  testing::WriteBytes(folder_ / "F10.ptl", edited);
  // No answer is queued, so the default No keeps the edited bytes unchanged.
  EXPECT_FALSE(WritePtlSample(tool_, Folder(), 0.02));  // no user: the safe answer keeps it
  ASSERT_EQ(port_.shown.size(), 1U);
  EXPECT_EQ(port_.shown[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(testing::ReadBytes(folder_ / "F10.ptl"), edited);

  port_.answers.push_back(MsgAnswer::Yes);
  // With Yes queued, the flat sample replaces the file, giving 3 edge and 5 shank points.
  EXPECT_TRUE(WritePtlSample(tool_, Folder(), 0.02));
  KtPtlProfile profile;
  ASSERT_TRUE(ReadPtlFile(folder_ / "F10.ptl", profile));
  EXPECT_EQ(profile.edge.size(), 3U);
  EXPECT_EQ(profile.shank.size(), 5U);
}

TEST_F(PtlSample, ANameThatLeavesTheFolderIsRefused) {
  tool_.ptl_name = "..\\outside";
  // The name is refused before anything is written: there is one message and the folder stays
  // empty.
  EXPECT_FALSE(WritePtlSample(tool_, Folder(), 0.02));
  ASSERT_EQ(port_.shown.size(), 1U);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

}  // namespace
}  // namespace tarvik
