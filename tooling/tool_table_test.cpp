/*
 * Tests of KtToolTable: name lookups and how the index follows changes, AddOrUpdate's checks and
 * messages, saving, closing and the project save in a temporary folder, the holder check, the list
 * editing operations, and cut-volume rounding and computation. Tests that expect messages install
 * a ScriptedUiPort, whose answers list feeds the questions and whose shown list records every text
 * displayed.
 */
#include "tooling/tool_table.h"

#include <gtest/gtest.h>

#include "core/ui_port.h"
#include "test_support.h"
#include "tooling/cut_volume.h"

namespace tarvik {
namespace {

// Sets only name, NO and DIAM; every other field keeps its KtToolData default.
KtToolData Named(const std::string& name, int no = 0, double diam = 10) {
  KtToolData tool;
  tool.name = name;
  tool.no = no;
  tool.diam = diam;
  return tool;
}

TEST(ToolTableLookup, FindToolIsExactAndTakesTheFirstMatch) {
  KtToolTable table;
  // Two tools share "D10" and one differs only in case, so lookups must match exactly and take the
  // first match.
  table.Assign({Named("D10", 1, 10), Named("d10", 2, 11), Named("D10", 3, 12)});
  KtToolData found;
  // Mark 1 sets the used field of tool 0 only; the later D10 stays at 0.
  ASSERT_TRUE(table.FindTool("D10", &found, 1));
  EXPECT_EQ(found.no, 1);
  EXPECT_EQ(table.Tool(0).used, 1);
  EXPECT_EQ(table.Tool(2).used, 0);
  EXPECT_FALSE(table.FindTool("D1", &found));
  EXPECT_EQ(table.LastIndexOf("D10"), 2);

  KtToolData changed = Named("D10", 99, 8);
  // changed carries NO 99, yet tool 0 keeps NO 1 and takes DIAM 8.
  ASSERT_TRUE(table.UpdateByName(changed));
  EXPECT_EQ(table.Tool(0).no, 1);
  EXPECT_DOUBLE_EQ(table.Tool(0).diam, 8);

  // Renaming tool 0 rebuilds the index, so D10 now resolves to position 2.
  table.SetTool(0, Named("E5", 1));
  EXPECT_EQ(table.IndexOf("D10"), 2);
  EXPECT_EQ(table.IndexOf("E5"), 0);
  // The NO 50 passed in is replaced by the highest NO (3) plus 1, giving 4.
  ASSERT_TRUE(table.Append(Named("F", 50)));
  EXPECT_EQ(table.Tool(3).no, 4);
}

TEST(ToolTableAddOrUpdate, ChecksRunInOrderWithTheirMessages) {
  struct Case {
    const char* what;
    KtToolData tool;
    std::string message;
  };
  auto with = [](auto change) {
    KtToolData tool = Named("N");
    change(tool);
    return tool;
  };
  const Case cases[] = {
      {"empty name", with([](KtToolData& t) { t.name.clear(); }), "工具名が空白です。"},
      {"radius too large", with([](KtToolData& t) { t.type = 2; t.rad = 6; }), "入力数値が間違っています。"},
      {"drill angle", with([](KtToolData& t) { t.type = 3; }), "入力数値が間違っています。"},
      {"chamfer angle", with([](KtToolData& t) { t.type = 4; t.ang = 90; }), "テーパー角度が大きすぎます。"},
      {"chamfer edge", with([](KtToolData& t) { t.type = 4; t.ang = 45; t.edge = 6; }), "刃長が長すぎます。"},
      {"taper angle", with([](KtToolData& t) { t.type = 5; t.ang = 95; }), "テーパー角度が大きすぎます。"},
      {"round chip", with([](KtToolData& t) { t.type = 6; t.rad = 0.05; }), "刃先 R が小さすぎます。"},
      {"no diameter", with([](KtToolData& t) { t.diam = 0; }), "入力数値が間違っています。"},
      {"auto volume", with([](KtToolData& t) { t.auto_cv = 1; t.flute = 2; }),
       "１刃切削量を自動計算でおこなう場合は、回転数と刃数を指定してください。"},
  };
  // Each case breaks one rule and must be refused with -1, exactly one message and an empty table;
  // each gets a fresh port and table.
  for (const Case& c : cases) {
    ScriptedUiPort port;
    ScopedUiPort scope(port);
    KtToolTable table;
    KtToolData tool = c.tool;
    EXPECT_EQ(table.AddOrUpdate(tool), -1) << c.what;
    ASSERT_EQ(port.shown.size(), 1u) << c.what;
    EXPECT_EQ(port.shown[0].text, c.message) << c.what;
    EXPECT_EQ(table.Count(), 0) << c.what;
  }
}

TEST(ToolTableAddOrUpdate, AppendsOverwritesAndHonoursTheLimit) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  KtToolTable table;
  table.Assign({Named("A", 1), Named("B", 2)});
  table.selected = 0;

  // Type 9 with RAD 3 and REAL_LEN 40: the stored tool shows EDGE 3 and LENGTH 40, taken from
  // those fields for this type.
  KtToolData rcut = Named("C", 2);
  rcut.type = 9;
  rcut.rad = 3;
  rcut.real_len = 40;
  EXPECT_EQ(table.AddOrUpdate(rcut), 2);
  EXPECT_EQ(table.Tool(2).no, 3);  // NO 2 was taken by B
  EXPECT_DOUBLE_EQ(table.Tool(2).edge, 3);
  EXPECT_DOUBLE_EQ(table.Tool(2).length, 40);
  EXPECT_EQ(table.selected, 2);

  // Same name as B while A is selected: asked, No stops.
  table.selected = 0;
  KtToolData b = Named("B", 2, 20);
  port.answers = {MsgAnswer::No};
  EXPECT_EQ(table.AddOrUpdate(b), -1);
  EXPECT_EQ(port.shown.back().text, "No.2 に同じ名称の工具があります。上書きしますか？");
  port.answers = {MsgAnswer::Yes};
  // Yes overwrites position 1, where B lives, not the selected position 0, and returns that index.
  EXPECT_EQ(table.AddOrUpdate(b), 1);
  EXPECT_DOUBLE_EQ(table.Tool(1).diam, 20);

  std::vector<KtToolData> full;
  // Filling to kCapacity makes the next new name hit the limit.
  for (int i = 0; i < KtToolTable::kCapacity; ++i) full.push_back(Named("T" + std::to_string(i), i + 1));
  table.Assign(full);
  KtToolData extra = Named("NEW");
  EXPECT_EQ(table.AddOrUpdate(extra), -1);
  EXPECT_EQ(port.shown.back().text, "工具の本数の上限を超えました。");
  // A full table still takes changes to a tool it holds.
  table.selected = 5;
  KtToolData existing = Named("T5", 6, 3);
  // The existing name is updated in place, and its position 5 is returned.
  EXPECT_EQ(table.AddOrUpdate(existing), 5);
}

TEST(ToolTableSave, UserModeUsedToolsAndClose) {
  testing::TempFolder folder;
  KtToolTable table;
  table.Assign({Named("A", 1), Named("B", 2)});
  const auto shared = folder / "Tarvik.tld";
  // User mode 1 with all reports success without creating the file.
  EXPECT_TRUE(table.SaveFile(shared, true, 1));
  EXPECT_FALSE(std::filesystem::exists(shared));
  // No tool is used yet, so nothing is written and the call still succeeds.
  EXPECT_TRUE(table.SaveFile(folder / "used.tld", false, 0));
  EXPECT_FALSE(std::filesystem::exists(folder / "used.tld"));

  // Close keeps the larger copy: a 20 kB safety copy gives way to a 30 kB file.
  testing::WriteBytes(folder / "TarvikMax.tld", std::string(20000, '#'));
  testing::WriteBytes(shared, std::string(30000, '#'));
  CalcReadContext context;
  KtToolTable loaded;
  loaded.Assign({Named("A", 1)});
  // With an explicit target the 30000-byte file replaces the 20000-byte safety copy, then the
  // one-tool table is written to the target, which reads back as one tool.
  ASSERT_TRUE(loaded.Close(0, shared));
  EXPECT_EQ(testing::ReadBytes(folder / "TarvikMax.tld").size(), 30000u);
  ASSERT_TRUE(loaded.LoadFile(shared, context));
  EXPECT_EQ(loaded.Count(), 1);

  // A table read from a project's own copy goes back there, not to the shared file.
  const std::string shared_before = testing::ReadBytes(shared);
  ASSERT_TRUE(table.SaveFile(folder / "Job.tld", true, 0));
  KtToolTable project;
  ASSERT_TRUE(project.LoadFile(folder / "Job.tld", context));
  // Close without a target writes to the source path Job.tld and creates JobMax.tld beside it,
  // while the shared file stays byte for byte the same.
  ASSERT_TRUE(project.Close(0));
  EXPECT_EQ(testing::ReadBytes(shared), shared_before);
  EXPECT_TRUE(std::filesystem::exists(folder / "JobMax.tld"));

  // The project save writes only the used tools and holders, then clears the flags.
  KtHolderLib holders;
  KtHolder h;
  h.name = "H";
  holders.AddOrReplaceHolder(h);
  holders.HolderProfile("H", 0, 200, true);
  // Marking B as used makes it the only tool SaveUsedTools writes.
  project.FindTool("B", nullptr, 1);
  // Job2.prj leads to Job2.tld and Job2.hld in the same folder.
  ASSERT_TRUE(project.SaveUsedTools(folder / "Job2.prj", &holders, 0));
  KtToolTable used;
  ASSERT_TRUE(used.LoadFile(folder / "Job2.tld", context));
  ASSERT_EQ(used.Count(), 1);
  EXPECT_EQ(used.Tool(0).name, "B");
  // The used flag of B is cleared after the save.
  EXPECT_EQ(project.Tool(1).used, 0);
  KtHolderLib used_holders;
  ASSERT_TRUE(used_holders.LoadFile(folder / "Job2.hld"));
  EXPECT_EQ(used_holders.HolderCount(), 1);
}

TEST(ToolTableSave, FailedCloseShowsTheMessageAndKeepsTheTable) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  testing::TempFolder folder;
  KtToolTable table;
  table.Assign({Named("A", 1)});
  // A target in a missing folder cannot be written, so Close shows one message, returns false and
  // keeps the table.
  EXPECT_FALSE(table.Close(0, folder / "missing-folder" / "Tarvik.tld"));
  ASSERT_EQ(port.shown.size(), 1u);
  EXPECT_EQ(port.shown[0].text.rfind("工具ファイル [", 0), 0u);
  EXPECT_EQ(table.Count(), 1);
}

TEST(ToolTableHolders, CheckHoldersFixesTheKindAndAsksForMissingNames) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  KtHolderLib lib;
  KtHolder holder;
  holder.name = "BT40";
  lib.AddOrReplaceHolder(holder);
  KtHolderSet set;
  set.name = "SET";
  lib.AddOrReplaceSet(set);
  KtToolTable table;
  // A is flagged as a set but BT40 is a holder; B names a set without the flag; C and D name
  // nothing known.
  KtToolData a = Named("A", 1), b = Named("B", 2), c = Named("C", 3), d = Named("D", 4);
  a.holder = "BT40";
  a.holder_set = 1;
  b.holder = "SET";
  c.holder = "GONE";
  d.holder = "GONE2";
  table.Assign({a, b, c, d});
  // Yes clears C's holder; Cancel at D ends the check with false, so D keeps its name. A and B are
  // fixed without a question, hence only two messages.
  port.answers = {MsgAnswer::Yes, MsgAnswer::Cancel};
  EXPECT_FALSE(table.CheckHolders(lib));
  EXPECT_EQ(table.Tool(0).holder_set, 0);
  EXPECT_EQ(table.Tool(1).holder_set, 1);
  EXPECT_EQ(table.Tool(2).holder, "");
  EXPECT_EQ(table.Tool(3).holder, "GONE2");
  ASSERT_EQ(port.shown.size(), 2u);
  // C is reported by its position 3.
  EXPECT_NE(port.shown[0].text.find("工具 No 3 工具名 [ C ] ホルダ名 [ GONE ]"), std::string::npos);

  // Without the holder list only the set appears; with it the holder follows.
  auto entries = HolderListEntries(lib, false);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].is_set);
  EXPECT_EQ(HolderListEntries(lib, true).size(), 2u);
}

TEST(ToolTableEdit, DeleteRenumberMarksSortCandidatesAndBulkChange) {
  ScriptedUiPort port;
  ScopedUiPort scope(port);
  KtToolTable table;
  // The names, NOs and types are chosen so each sort key gives its own order; b's DIAM 10.05 and
  // RAD 0.05 are within 0.1 of a's 10 and 0.
  KtToolData a = Named("b-tool", 5, 10), b = Named("a-tool", 3, 10.05), c = Named("c-tool", 9, 6);
  b.rad = 0.05;
  c.type = 1;
  table.Assign({a, b, c});

  // By NO: 3, 5, 9 gives positions 1, 0, 2.
  EXPECT_EQ(table.SortedOrder(KtToolSortColumn::kNo, false), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(table.SortedOrder(KtToolSortColumn::kName, true), (std::vector<int>{2, 0, 1}));
  // a and b both have type 0 and keep table order, then c with type 1.
  EXPECT_EQ(table.SortedOrder(KtToolSortColumn::kType, false), (std::vector<int>{0, 1, 2}));
  // c's DIAM differs by 4, so only a-tool follows the clear entry; b-tool itself is not offered.
  EXPECT_EQ(table.NextCandidates(a), (std::vector<std::string>{"［消去］", "a-tool"}));

  // Start 10 and step 5 in the order 2, 0, 1 give those positions NOs 10, 15 and 20.
  EXPECT_TRUE(table.Renumber(10, 5, {2, 0, 1}));
  EXPECT_EQ(table.Tool(2).no, 10);
  EXPECT_EQ(table.Tool(0).no, 15);
  EXPECT_EQ(table.Tool(1).no, 20);
  // A start of 0 is below the allowed 1.
  EXPECT_FALSE(table.Renumber(0, 1, {0}));

  port.answers = {MsgAnswer::Yes};
  EXPECT_TRUE(table.SetAllMarks(true));
  table.mark_mode = 2;
  // In mark-off mode, clicking position 1 turns its mark off.
  table.ClickMark(1);
  table.filter = 1;
  // Filter 1 shows only marked tools, filter 2 only unmarked ones.
  EXPECT_EQ(table.Visible(), (std::vector<int>{0, 2}));
  table.filter = 2;
  EXPECT_EQ(table.Visible(), (std::vector<int>{1}));

  KtToolData source = Named("x", 0, 4);
  source.flute = 3;
  source.calc.g01_divide = 1.5;
  source.holder = "H";
  source.holder_set = 1;
  // With no toggle set nothing changes, and the message is shown.
  EXPECT_EQ(table.BulkChange({0, 2}, source, {}, {}), 0);
  EXPECT_EQ(port.shown.back().text, "変更する項目（黄色いボタン）がありません。");
  KtToolToggles toggles;
  toggles.set(static_cast<std::size_t>(KtToolItem::kFlute));
  toggles.set(static_cast<std::size_t>(KtToolItem::kHolder));
  CalcToggles calc;
  calc.set(1);  // G01-DIVIDE-MODE and G01-DIVIDE
  // Only FLUTE, the holder pair and G01-DIVIDE are copied: c keeps DIAM 6 although the source has
  // 4, and the unselected position 1 keeps FLUTE 0.
  EXPECT_EQ(table.BulkChange({0, 2}, source, toggles, calc), 2);
  EXPECT_EQ(port.shown.back().text, "2 本の工具の情報を更新しました。");
  EXPECT_EQ(table.Tool(0).flute, 3);
  EXPECT_EQ(table.Tool(2).holder_set, 1);
  EXPECT_DOUBLE_EQ(table.Tool(2).calc.g01_divide, 1.5);
  EXPECT_DOUBLE_EQ(table.Tool(2).diam, 6);
  EXPECT_EQ(table.Tool(1).flute, 0);

  // An empty selection is refused with a message.
  EXPECT_FALSE(table.DeleteSelected({}));
  EXPECT_EQ(port.shown.back().text, "工具が選択されていません。");
  port.answers = {MsgAnswer::No};
  // A single tool is asked about by its current NO, 20 after renumbering, and its name; No keeps
  // it.
  EXPECT_FALSE(table.DeleteSelected({1}));
  EXPECT_EQ(port.shown.back().text, "No.20 [ a-tool ] を消去しますか？");
  port.answers = {MsgAnswer::Yes};
  // Several tools get one question with their count.
  EXPECT_TRUE(table.DeleteSelected({0, 2}));
  EXPECT_EQ(port.shown.back().text, "2 本の工具を削除しますか。");
  ASSERT_EQ(table.Count(), 1);
  // After positions 0 and 2 are deleted, a-tool moves to position 0 and the index follows.
  EXPECT_EQ(table.IndexOf("a-tool"), 0);
}

TEST(CutVolume, QuantizesByMagnitudeAndRefusesWhatCannotBeComputed) {
  // The rounding step depends on magnitude: 123.45 goes to one decimal, 66.6664 to three,
  // 0.333333333 to five, 1234567.891 is unchanged, and the sign does not change the result.
  EXPECT_DOUBLE_EQ(QuantizeCutValue(1234567.891), 1234567.891);
  EXPECT_DOUBLE_EQ(QuantizeCutValue(123.45), 123.5);
  EXPECT_DOUBLE_EQ(QuantizeCutValue(-123.45), -123.5);
  EXPECT_DOUBLE_EQ(QuantizeCutValue(66.6664), 66.666);
  EXPECT_DOUBLE_EQ(QuantizeCutValue(0.333333333), 0.33333);
  EXPECT_DOUBLE_EQ(QuantizeCutValue(0.00123456789), 0.0012346);

  // With 3000, 1000, 1, 20 and 10 the feed per tooth is 0.33333 and the volume 66.666; a zero
  // first or third value gives no result.
  auto result = ComputeCutVolume({3000, 1000, 1, 20, 10});
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(result->feed_per_tooth, 0.33333);
  EXPECT_DOUBLE_EQ(result->volume, 66.666);
  EXPECT_FALSE(ComputeCutVolume({0, 1000, 2, 1, 1}));
  EXPECT_FALSE(ComputeCutVolume({1000, 1000, 0, 1, 1}));

  ScriptedUiPort port;
  ScopedUiPort scope(port);
  KtToolData tool;
  // Each unusable input is refused with its own message; only a success stores cut_volume,
  // vol_spin from the first value and vol_rd from the last.
  EXPECT_FALSE(AcceptCutVolume(tool, {3000, 1000, 0, 20, 10}));
  EXPECT_EQ(port.shown.back().text, "刃数が入力されていません。");
  EXPECT_FALSE(AcceptCutVolume(tool, {0, 1000, 2, 20, 10}));
  EXPECT_EQ(port.shown.back().text, "１刃あたりの切削量が計算できません。");
  // A zero fourth value is refused as well; its message is not checked here.
  EXPECT_FALSE(AcceptCutVolume(tool, {3000, 1000, 1, 0, 10}));
  ASSERT_TRUE(AcceptCutVolume(tool, {3000, 1000, 1, 20, 10}));
  EXPECT_DOUBLE_EQ(tool.cut_volume, 66.666);
  EXPECT_EQ(tool.vol_spin, 3000);
  EXPECT_DOUBLE_EQ(tool.vol_rd, 10);
}

}  // namespace
}  // namespace tarvik
