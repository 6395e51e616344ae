#include "nc/nc_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tarvik {
namespace {

std::vector<std::string> Lines(const KtNCData& data) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < data.block_count(); ++i) lines.emplace_back(data.LineText(i));
  return lines;
}

std::vector<std::uint32_t> SourceLines(const KtNCData& data) {
  std::vector<std::uint32_t> lines;
  for (std::size_t i = 0; i < data.block_count(); ++i) lines.push_back(data.block(i).source_line);
  return lines;
}

using Strings = std::vector<std::string>;

TEST(NCLoadTextTest, SplitsIntoLinesSkippingEmptyOnes) {
  KtNCData data;
  ASSERT_EQ(data.LoadTextBytes("%\r\nO1\r\n\r\n\nG00X1\nM30", "a.nc"), kNcLoadOk);
  EXPECT_EQ(Lines(data), (Strings{"%", "O1", "G00X1", "M30"}));
  EXPECT_EQ(SourceLines(data), (std::vector<std::uint32_t>{1, 2, 5, 6}));
  EXPECT_EQ(data.dialect, kNcIso);
  const NCBlock& block = data.block(2);
  EXPECT_EQ(block.kind, kNcNoMotion);
  EXPECT_EQ(block.motion, kNcMotionNone);
  EXPECT_EQ(block.move_class, kNcMoveClassNone);
  EXPECT_EQ(block.plane, 17);
  EXPECT_EQ(block.top_z, kNcNoTopZ);
  EXPECT_EQ(block.profile_count(), 0);
  // Every line text is followed by a zero byte in the buffer.
  EXPECT_EQ(data.LineText(2).data()[data.LineText(2).size()], '\0');

  ASSERT_EQ(data.LoadTextBytes("", "empty.nc"), kNcLoadOk);
  EXPECT_EQ(data.block_count(), 0u);
}

TEST(NCLoadTextTest, JoinsOneContinuationPerTilde) {
  struct Case { std::string bytes; Strings lines; std::vector<std::uint32_t> sources; };
  const Case cases[] = {
      {"G01X1~\r\nY2\r\nZ3\r\n", {"G01X1Y2", "Z3"}, {1, 3}},
      {"A~\nB~\nC", {"AB~", "C"}, {1, 3}},  // one continuation per line
      {"X1\nG01X2~", {"X1", "G01X2"}, {1, 2}},  // a '~' at the end of the file is dropped
      {"~\n\nX1", {"X1"}, {3}},  // a join that stays empty is skipped
  };
  for (const Case& c : cases) {
    KtNCData data;
    ASSERT_EQ(data.LoadTextBytes(c.bytes, "t.nc"), kNcLoadOk);
    EXPECT_EQ(Lines(data), c.lines) << c.bytes;
    EXPECT_EQ(SourceLines(data), c.sources) << c.bytes;
  }
}

TEST(NCLoadTextTest, CutsLinesBeyond1023BytesAndSaysWhere) {
  const std::string long_line(5000, '1');
  KtNCData data;
  ASSERT_EQ(data.LoadTextBytes("X1\nX" + long_line + "\nY2", "t.nc"), kNcLoadOk);
  ASSERT_EQ(data.block_count(), 3u);
  EXPECT_EQ(data.LineText(1).size(), 1023u);
  EXPECT_EQ(data.LineText(2), "Y2");  // the rest of the long line is no line of its own
  ASSERT_EQ(data.load_notes().size(), 1u);
  EXPECT_EQ(data.load_notes()[0].source_line, 2u);

  // A double-byte character is never cut in half.
  ASSERT_EQ(data.LoadTextBytes(std::string(1022, 'A') + "\x83\x58" + "\n", "t.nc"), kNcLoadOk);
  EXPECT_EQ(data.LineText(0).size(), 1022u);

  // Nor does a continuation grow a line past the limit.
  ASSERT_EQ(data.LoadTextBytes(std::string(1000, 'A') + "~\n" + std::string(1000, 'B') + "\nZ1", "t.nc"), kNcLoadOk);
  ASSERT_EQ(data.block_count(), 2u);
  EXPECT_EQ(data.LineText(0).size(), 1023u);
  EXPECT_EQ(data.LineText(0).substr(999, 3), "ABB");
  EXPECT_EQ(data.LineText(1), "Z1");
  ASSERT_EQ(data.load_notes().size(), 1u);
  EXPECT_EQ(data.load_notes()[0].source_line, 1u);

  // One line of 100 kB without any line feed.
  ASSERT_EQ(data.LoadTextBytes(std::string(100000, 'G'), "t.nc"), kNcLoadOk);
  ASSERT_EQ(data.block_count(), 1u);
  EXPECT_EQ(data.LineText(0).size(), 1023u);
}

TEST(NCLoadTextTest, ScriptNamesAndFiles) {
  KtNCData data;
  ASSERT_EQ(data.LoadTextBytes("X1", "work.SCR"), kNcLoadOk);
  EXPECT_EQ(data.dialect, kNcScript);
  ASSERT_EQ(data.LoadTextBytes("X1", "scr"), kNcLoadOk);
  EXPECT_EQ(data.dialect, kNcIso);

  testing::TempFolder folder;
  testing::WriteBytes(folder / "p.nc", "O10\r\nG00X1\r\n");
  ASSERT_EQ(data.LoadText(folder / "p.nc"), kNcLoadOk);
  EXPECT_EQ(data.file_name(), folder / "p.nc");
  EXPECT_EQ(Lines(data), (Strings{"O10", "G00X1"}));

  // A missing file changes nothing but the name.
  EXPECT_EQ(data.LoadText(folder / "missing.nc"), kNcLoadFileError);
  EXPECT_EQ(data.file_name(), folder / "missing.nc");
  EXPECT_EQ(Lines(data), (Strings{"O10", "G00X1"}));
  EXPECT_EQ(data.LoadText(folder.path()), kNcLoadFileError);
}

TEST(NCLoadTextTest, AFileReadsAsItsBytes) {
  // The file's buffer becomes the text and its lines are split in place:
  // the same lines, file lines and notes as from bytes, each line followed
  // by a zero byte, also a last line without a line end.
  const std::string long_line = "X" + std::string(3000, '1');
  const std::string cases[] = {
      "O1\r\nG01X1~\r\nY2\r\n\r\nM30",
      long_line + "\nY2\n" + long_line + "~\nZ3",
      "\n\n\r\n~\nX1~",
      "G00X1",
      "",
  };
  testing::TempFolder folder;
  for (const std::string& bytes : cases) {
    testing::WriteBytes(folder / "p.nc", bytes);
    KtNCData from_file;
    KtNCData from_bytes;
    ASSERT_EQ(from_file.LoadText(folder / "p.nc"), kNcLoadOk);
    ASSERT_EQ(from_bytes.LoadTextBytes(bytes, "p.nc"), kNcLoadOk);
    EXPECT_EQ(Lines(from_file), Lines(from_bytes)) << bytes;
    EXPECT_EQ(SourceLines(from_file), SourceLines(from_bytes)) << bytes;
    EXPECT_EQ(from_file.load_notes().size(), from_bytes.load_notes().size()) << bytes;
    for (std::size_t i = 0; i < from_file.block_count(); ++i) {
      const std::string_view line = from_file.LineText(i);
      EXPECT_EQ(line.data()[line.size()], '\0') << bytes;
    }
  }
}

TEST(NCPieceStoreTest, ExtraPiecesShareOneStore) {
  KtNCData data;
  ASSERT_EQ(data.LoadTextBytes("G01X1\nG01X2\nG01X3\n", "t.nc"), kNcLoadOk);
  NCBlock& first = data.block(0);
  NCBlock& second = data.block(1);
  ASSERT_TRUE(data.ReserveExtra(first, 3));
  ASSERT_TRUE(data.ReserveExtra(second, 2));
  EXPECT_EQ(data.extra_store_size(), 5u);
  data.WriteExtra(first, 1).x = NCValue::FromUnits(7);
  EXPECT_EQ(first.more_count, 2u);
  data.WriteExtra(first, 0);
  EXPECT_EQ(first.more_count, 2u);
  EXPECT_EQ(data.ExtraPieces(first)[1].x.units, 7);
  EXPECT_EQ(data.ExtraPieces(second).size(), 0u);
  EXPECT_THROW(data.WriteExtra(second, 2), std::out_of_range);

  // Within the capacity the range is reused; beyond it the block moves to a new one.
  ASSERT_TRUE(data.ReserveExtra(first, 2));
  EXPECT_EQ(first.more_count, 0u);
  EXPECT_EQ(data.extra_store_size(), 5u);
  ASSERT_TRUE(data.ReserveExtra(first, 4));
  EXPECT_EQ(first.more_offset, 5u);
  EXPECT_EQ(data.extra_store_size(), 9u);

  EXPECT_TRUE(data.ReserveExtra(second, kNcMaxPiecesPerBlock));
  EXPECT_FALSE(data.ReserveExtra(second, kNcMaxPiecesPerBlock + 1));
  EXPECT_EQ(second.more_capacity, kNcMaxPiecesPerBlock);

  // A range that does not fit the rest of the chunk starts the next chunk;
  // the pieces already written never move.
  ASSERT_TRUE(data.ReserveExtra(first, kNcMaxPiecesPerBlock));
  EXPECT_EQ(first.more_offset, kNcPieceChunk);
  EXPECT_EQ(data.extra_store_size(), 9u + 2 * kNcMaxPiecesPerBlock);  // the skipped rest is not in use
  data.WriteExtra(first, kNcMaxPiecesPerBlock - 1).y = NCValue::FromUnits(9);
  const NCMove* first_pieces = data.ExtraPieces(first).data();
  NCBlock& third = data.block(2);
  ASSERT_TRUE(data.ReserveExtra(third, 20000));
  EXPECT_EQ(third.more_offset, kNcPieceChunk + kNcMaxPiecesPerBlock);
  ASSERT_TRUE(data.ReserveExtra(third, 20001));
  EXPECT_EQ(third.more_offset, 2 * kNcPieceChunk);
  data.WriteExtra(third, 20000);
  EXPECT_EQ(data.ExtraPieces(third).size(), 20001u);
  EXPECT_EQ(data.ExtraPieces(first).data(), first_pieces);
  EXPECT_EQ(data.ExtraPieces(first)[kNcMaxPiecesPerBlock - 1].y.units, 9);

  // A new load starts an empty store.
  ASSERT_EQ(data.LoadTextBytes("X1", "t.nc"), kNcLoadOk);
  EXPECT_EQ(data.extra_store_size(), 0u);
  EXPECT_EQ(data.block(0).more_capacity, 0u);
}

TEST(NCMoveTest, ProfilesExistOnlyWhereSet) {
  NCMove move;
  EXPECT_EQ(move.profile_count(), 0);
  EXPECT_EQ(move.profile, nullptr);
  NCProfile* profile = move.SetProfileCount(3);
  ASSERT_NE(profile, nullptr);
  profile->volume[3] = 1.5f;
  EXPECT_EQ(move.profile_count(), 3);
  EXPECT_EQ(move.SetProfileCount(80)->count, 50);
  EXPECT_EQ(move.profile->volume[3], 1.5f);
  move.SetProfileCount(0);
  EXPECT_EQ(move.profile, nullptr);
}

TEST(NCEventListTest, AppendFindRemoveAndClear) {
  NCEventList list;
  list.Append(kNcEventToolChange, 5, 90, 3);
  list.Append(kNcEventSubCall, 9000, 91, 5);
  list.Append(0x80000, 1, 90, 5);
  ASSERT_NE(list.Find(kNcEventSubCall), nullptr);
  EXPECT_EQ(list.Find(kNcEventSubCall)->value, 9000);
  EXPECT_EQ(list.Find(kNcEventWorkOffset), nullptr);
  EXPECT_TRUE(list.Remove(kNcEventToolChange));
  EXPECT_FALSE(list.Remove(kNcEventToolChange));
  EXPECT_EQ(list.first()->kind, kNcEventSubCall);
  EXPECT_EQ(list.first()->next->kind, 0x80000);

  list.Clear(/*forced=*/false);  // starts with a call from the program text: kept
  EXPECT_FALSE(list.empty());
  list.Clear(/*forced=*/true);
  EXPECT_TRUE(list.empty());

  list.Append(0x80000, 1, 90, 5);
  list.Clear(/*forced=*/false);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace tarvik
