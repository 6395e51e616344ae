/*
 * Checks BuildWork's grid sizing, reference points, centre distribution and cylinder masking, and
 * the two texts it refuses with. It also drives CreateWorkFile through a ScriptedUiPort: the
 * message after creating, the overwrite question, the safe answer keeping the old bytes, a queued
 * Ok replacing them, and the messages for an empty name and a missing folder.
 */
#include "work/work_create.h"

#include <gtest/gtest.h>

#include "core/ui_port.h"
#include "test_support.h"

namespace tarvik {
namespace {

TEST(BuildWork, BoxHasNodesOnBothBorders) {
  WorkCreateRequest box;
  box.sx = 100;
  box.sy = 50;
  box.sz = 20;
  box.pitch = 0.5;
  box.xr = 10;
  box.zr = -20;
  KtZmap2 work;
  ASSERT_EQ(BuildWork(box, work), "");
  // 100 / 0.5 = 200 cells give 201 nodes, and 50 / 0.5 gives 101, because both borders hold a
  // node.
  EXPECT_EQ(work.nx(), 201);
  EXPECT_EQ(work.ny(), 101);
  EXPECT_EQ(work.origin_x(), 10);
  EXPECT_EQ(work.bottom_z(), -20);
  EXPECT_EQ(work.top_z(), 0);
  EXPECT_EQ(work.Height(200, 100), 0);

  box.reference = WorkCreateRequest::kCenter;
  ASSERT_EQ(BuildWork(box, work), "");
  // With the centre reference the origin moves back by half of each size: 10 - 100/2 in x and 0 -
  // 50/2 in y.
  EXPECT_EQ(work.origin_x(), 10 - 50);
  EXPECT_EQ(work.origin_y(), -25);
  box.reference = WorkCreateRequest::kUpperRight;
  ASSERT_EQ(BuildWork(box, work), "");
  // With the upper-right reference the whole x size lies on the minus side of xr.
  EXPECT_EQ(work.origin_x(), 10 - 100);
  box.center_distribution = true;
  box.mx = 30;
  box.my = 5;
  ASSERT_EQ(BuildWork(box, work), "");
  // The origin moves back by the minus-side size mx: 10 - 30 = -20. The extent is 30 + 100 = 130,
  // and 130 / 0.5 + 1 gives the 261 nodes.
  EXPECT_EQ(work.origin_x(), -20);
  EXPECT_EQ(work.nx(), 261);
}

TEST(BuildWork, CylinderLeavesTheCornersEmpty) {
  WorkCreateRequest cylinder;
  cylinder.shape = WorkCreateRequest::kCylinder;
  cylinder.diameter = 10;
  cylinder.height = 5;
  cylinder.pitch = 1;
  KtZmap2 work;
  ASSERT_EQ(BuildWork(cylinder, work), "");
  // Diameter 10 at pitch 1 gives 10 cells and 11 nodes across.
  EXPECT_EQ(work.nx(), 11);
  for (auto [i, j] : {std::pair{0, 0}, {10, 0}, {0, 10}, {10, 10}}) EXPECT_EQ(work.Code(i, j), 0);
  EXPECT_EQ(work.Code(5, 5), kClassMaterial);
  // Node (0, 5) lies exactly 5 from the centre node (5, 5), so a point on the circle counts as
  // material.
  EXPECT_EQ(work.Code(0, 5), kClassMaterial) << "on the circle";
}

TEST(BuildWork, RefusesTinyPitchesAndSizes) {
  WorkCreateRequest request;
  request.sx = request.sy = request.sz = 10;
  // This pitch lies below the smallest one allowed.
  request.pitch = 0.00005;
  KtZmap2 work;
  EXPECT_EQ(BuildWork(request, work), "ピッチの値が小さすぎます。");
  request.pitch = 1;
  // A size of 0.05 is smaller than one pitch of 1.
  request.sy = 0.05;
  EXPECT_EQ(BuildWork(request, work), "サイズが間違っています。");
}

TEST(CreateWorkFile, AsksBeforeOverwritingAndReports) {
  testing::TempFolder folder;
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  WorkCreateRequest request;
  request.sx = request.sy = request.sz = 10;
  request.pitch = 1;
  ASSERT_TRUE(CreateWorkFile(request, folder.path(), "w1"));
  EXPECT_TRUE(std::filesystem::exists(folder / "w1.zmp"));
  EXPECT_EQ(port.shown.back().text, (folder / "w1.zmp").string() + " を作成いたしました。");

  std::string before = testing::ReadBytes(folder / "w1.zmp");
  request.sz = 20;
  // No answer is queued, so the scripted port gives the safe answer and nothing is written.
  EXPECT_FALSE(CreateWorkFile(request, folder.path(), "w1.zmp")) << "the safe answer keeps the file";
  EXPECT_EQ(port.shown.back().text, "上書きしますか？");
  EXPECT_EQ(testing::ReadBytes(folder / "w1.zmp"), before);
  port.answers = {MsgAnswer::Ok};
  EXPECT_TRUE(CreateWorkFile(request, folder.path(), "w1.zmp"));
  EXPECT_NE(testing::ReadBytes(folder / "w1.zmp"), before);

  EXPECT_FALSE(CreateWorkFile(request, folder.path(), ""));
  EXPECT_EQ(port.shown.back().text, "ファイル名が入力されていません。");
  // The folder does not exist, so the save fails and the closing message names the full path.
  EXPECT_FALSE(CreateWorkFile(request, folder / "missing", "x"));
  EXPECT_EQ(port.shown.back().text, (folder / "missing" / "x.zmp").string() + " が作成できません。");
}

}  // namespace
}  // namespace tarvik
