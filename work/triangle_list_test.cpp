/*
 * Tests for KtTriangleList: growth in whole chunks, the cap and the "full" status it leaves,
 * Reserve and Commit runs, the XY extent on both the AVX2 and the SSE2 path, dump saving and
 * loading with their checks, and binding to an STL file. Numbered(k) encodes k in the flags and in
 * every coordinate, so any record read back can be checked exactly. DumpBytes builds raw dump
 * images whose header words and body length can be set to disagree. The STL tests check that the
 * target appears only once closed and that no temporary file is left behind.
 */
#include "work/triangle_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "test_support.h"

namespace tarvik {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// flags carry k from bit 16 up, beside bit 2. Each coordinate is k + 0.25 * vertex + 0.125 * axis,
// which float holds exactly for small k. For example, Numbered(3).v[1][1] is 3.375.
KtTriangle Numbered(int k) {
  KtTriangle t;
  t.flags = 4 | (k << 16);
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) t.v[a][b] = static_cast<float>(k + 0.25 * a + 0.125 * b);
  }
  t.n[2] = -1.0F;
  return t;
}

// Reads a native-order 32-bit word at any byte offset; memcpy avoids an unaligned read.
std::int32_t Word(const std::string& bytes, std::size_t offset) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// The three header words come first. They are followed by zero bytes up to header_size, then by
// records * 52 zero bytes, the size of one record in the dump.
std::string DumpBytes(std::int32_t magic, std::int32_t header, std::int32_t count, std::size_t header_size,
                      std::size_t records) {
  std::string bytes(header_size + records * 52, '\0');
  std::memcpy(bytes.data(), &magic, 4);
  std::memcpy(bytes.data() + 4, &header, 4);
  std::memcpy(bytes.data() + 8, &count, 4);
  return bytes;
}

// 65537 adds into an uncapped list need a second chunk of 65536 records, and Clear keeps both.
TEST(KtTriangleList, GrowsByWholeChunksAndClearKeepsThem) {
  KtTriangleList list;
  EXPECT_EQ(list.capacity(), 0u);
  for (int k = 0; k < 65537; ++k) ASSERT_EQ(list.Add(Numbered(k % 100)), k);
  EXPECT_EQ(list.size(), 65537u);
  EXPECT_EQ(list.capacity(), 2u * 65536u);
  EXPECT_EQ(list[65536].flags, Numbered(65536 % 100).flags);
  list.Clear();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.capacity(), 2u * 65536u) << "the list never shrinks";
  EXPECT_EQ(list.Add(Numbered(7)), 0);
  EXPECT_EQ(list[0].v[1][2], Numbered(7).v[1][2]);
}

// Runs the body with the AVX2 extent code (where the processor has it)
// and with the SSE2 code.
class XyExtentPaths : public ::testing::TestWithParam<bool> {
 protected:
  // Each parameter picks the path for the whole body; TearDown puts AVX2 back so that later tests
  // are not left on SSE2.
  void SetUp() override { UseAvx2ForXyExtents(GetParam()); }
  void TearDown() override { UseAvx2ForXyExtents(true); }
};
INSTANTIATE_TEST_SUITE_P(KtTriangleList, XyExtentPaths, ::testing::Bool());

// The extent spans chunks, takes only X and Y, and turns not finite with
// any X or Y that is not (a Z does not count).
TEST_P(XyExtentPaths, XyExtentOfEveryTriangleUpToTheCount) {
  KtTriangleList list;
  // Three records past one chunk, so the extent must read across the chunk boundary.
  const std::size_t count = KtTriangleList::kChunkRecords + 3;
  for (std::size_t k = 0; k < count; ++k) list.Add(Numbered(static_cast<int>(k % 1000)));
  KtTriangle far = Numbered(0);
  far.v[1][0] = -7.5F;
  far.v[2][1] = 2e6F;
  // A Z of 1e30 that must not reach the extent.
  far.v[0][2] = 1e30F;
  list[KtTriangleList::kChunkRecords + 1] = far;

  KtXyExtent e = MeasureXyExtent(list, count);
  EXPECT_TRUE(e.finite);
  EXPECT_EQ(e.x0, -7.5F);
  EXPECT_EQ(e.x1, 999.5F);  // k + 0.25 * 2 + 0.125 * 0
  // Record 0's vertex 0 Y is 0 + 0 + 0.125.
  EXPECT_EQ(e.y0, 0.125F);
  EXPECT_EQ(e.y1, 2e6F);

  e = MeasureXyExtent(list, KtTriangleList::kChunkRecords);  // the far one left out
  // Without the far record, x0 comes back to record 0's X of 0.
  EXPECT_EQ(e.x0, 0.0F);
  // The highest Y comes from k = 999: 999 + 0.25 * 2 + 0.125 * 1.
  EXPECT_EQ(e.y1, 999.625F);

  // Measuring no records gives an empty extent, with low above high, and it still counts as
  // finite.
  e = MeasureXyExtent(list, 0);
  EXPECT_TRUE(e.finite);
  EXPECT_GT(e.x0, e.x1);

  // An infinite or NaN X or Y on the last record spoils the extent; the same value as a Z leaves
  // it finite.
  for (const float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    for (const int axis : {0, 1}) {
      KtTriangle odd = Numbered(1);
      odd.v[2][axis] = bad;
      list[count - 1] = odd;
      EXPECT_FALSE(MeasureXyExtent(list, count).finite) << bad << " on axis " << axis;
    }
    for (int vertex = 0; vertex < 3; ++vertex) {
      KtTriangle odd_z = Numbered(1);
      odd_z.v[vertex][2] = bad;
      list[count - 1] = odd_z;
      EXPECT_TRUE(MeasureXyExtent(list, count).finite) << bad << " as the Z of vertex " << vertex;
    }
  }
}

// Every vertex's X and Y counts, as the lowest and as the highest: an
// extreme value in each place in turn, with a huge Z beside it that must
// not.
TEST_P(XyExtentPaths, EveryVertexCoordinateReachesTheExtent) {
  // Each of the three vertices, each axis and each sign in turn: the coordinate becomes ±5000, and
  // its Z becomes -2 * extreme (for example, X 5000 with Z -10000).
  for (int vertex = 0; vertex < 3; ++vertex) {
    for (int axis = 0; axis < 2; ++axis) {
      for (const float extreme : {-5000.0F, 5000.0F}) {
        KtTriangleList list;
        for (int k = 0; k < 5; ++k) list.Add(Numbered(k));
        KtTriangle odd = Numbered(2);
        odd.v[vertex][axis] = extreme;
        odd.v[vertex][2] = -2 * extreme;
        list[3] = odd;
        const KtXyExtent e = MeasureXyExtent(list, 5);
        const float low = axis == 0 ? e.x0 : e.y0, high = axis == 0 ? e.x1 : e.y1;
        EXPECT_EQ(extreme < 0 ? low : high, extreme) << "vertex " << vertex << " axis " << axis;
        // The other end stays among the plain records' coordinates (0 to 5).
        const float other = extreme < 0 ? high : low;
        // The plain records hold values from 0 to 4.875, so the end not set by the extreme stays
        // within 0 to 5.
        EXPECT_TRUE(other >= 0.0F && other <= 5.0F) << other << ", vertex " << vertex << " axis " << axis;
        EXPECT_TRUE(e.finite);
      }
    }
  }
}

// With a cap of 3, the fourth Add returns -1, sets a status naming "full" and keeps the size at 3;
// only Clear makes the list ok again.
TEST(KtTriangleList, AFullListFailsVisiblyUntilCleared) {
  KtTriangleList list(3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(list.Add(Numbered(k)), k);
  EXPECT_TRUE(list.ok());
  EXPECT_EQ(list.Add(Numbered(3)), -1);
  EXPECT_FALSE(list.ok());
  EXPECT_NE(list.status().reason.find("full"), std::string::npos) << list.status().reason;
  EXPECT_EQ(list.size(), 3u);
  list.Clear();
  EXPECT_TRUE(list.ok());
  EXPECT_EQ(list.Add(Numbered(0)), 0);
}

// Prepare makes room up to the cap, keeps what the list holds, and refuses
// more than the cap or a bound list.
TEST(KtTriangleList, PrepareMakesRoomUpToTheCap) {
  // Prepare grows the capacity while keeping record 0. Asking past the cap is refused without
  // marking the list failed, and a bound list refuses it.
  KtTriangleList list(70000);
  ASSERT_EQ(list.Add(Numbered(1)), 0);
  EXPECT_TRUE(list.Prepare(5000));
  EXPECT_GE(list.capacity(), 5000u);
  EXPECT_EQ(list[0].flags, Numbered(1).flags);
  EXPECT_TRUE(list.Prepare(70000));
  EXPECT_GE(list.capacity(), 70000u);
  EXPECT_FALSE(list.Prepare(70001));
  EXPECT_TRUE(list.ok()) << "refusing room is no failure of the list";
  TempFolder folder;
  KtTriangleList bound;
  ASSERT_TRUE(bound.BindStl(folder / "out.stl"));
  EXPECT_FALSE(bound.Prepare(10));
}

// Runs handed out by Reserve stop at a chunk's end and at the cap; what
// was committed reads back as if added one by one, and the list fails at
// its cap exactly as Add does.
TEST(KtTriangleList, ReservedRunsStopAtChunksAndTheCap) {
  // The cap is one whole chunk plus 5 records, so runs must stop both at the chunk's end and at
  // the cap.
  const std::size_t chunk = KtTriangleList::kChunkRecords;
  KtTriangleList list(chunk + 5);
  std::size_t room = 0;
  KtTriangle* run = list.Reserve(room);
  ASSERT_NE(run, nullptr);
  // Writing into the run before Commit changes nothing the list reports.
  EXPECT_EQ(room, KtTriangleList::kFirstChunkRecords) << "the first chunk starts small";
  run[0] = Numbered(99);
  EXPECT_EQ(list.size(), 0u) << "nothing counts before Commit";

  int next = 0;
  std::vector<std::size_t> rooms;
  while (list.size() < list.max_triangles()) {
    run = list.Reserve(room);
    ASSERT_NE(run, nullptr) << list.size();
    rooms.push_back(room);
    // Fill all but one record of the first run, to start the next one
    // inside the chunk.
    const std::size_t written = rooms.size() == 1 ? room - 1 : room;
    // next grows with every record written, so record k holds Numbered(k % 100).
    for (std::size_t k = 0; k < written; ++k) run[k] = Numbered(next++ % 100);
    ASSERT_TRUE(list.Commit(written));
  }
  // The first chunk doubles (its records moved along) until it is whole,
  // then the second takes the rest up to the cap.
  std::vector<std::size_t> expected_rooms = {KtTriangleList::kFirstChunkRecords, 1};
  // After the 1, the first chunk doubles from kFirstChunkRecords until it reaches a whole chunk.
  // Each run is the half just added: F, 2F and so on up to chunk / 2, which adds up to the chunk.
  // Then the second chunk hands out the last 5.
  for (std::size_t size = KtTriangleList::kFirstChunkRecords; size < chunk; size *= 2) expected_rooms.push_back(size);
  expected_rooms.push_back(5);
  EXPECT_EQ(rooms, expected_rooms);
  ASSERT_EQ(list.size(), chunk + 5);
  // These are the records on either side of the chunk boundary and at both ends.
  for (std::size_t k : {std::size_t{0}, chunk - 1, chunk, chunk + 4}) {
    const KtTriangle expected = Numbered(static_cast<int>(k % 100));
    EXPECT_EQ(std::memcmp(&list[k], &expected, sizeof(KtTriangle)), 0) << k;
  }

  // At the cap, Reserve gives nullptr with room 0 and sets the same "full" status as Add.
  EXPECT_EQ(list.Reserve(room), nullptr);
  EXPECT_EQ(room, 0u);
  EXPECT_FALSE(list.ok());
  EXPECT_NE(list.status().reason.find("full"), std::string::npos) << list.status().reason;
  list.Clear();
  EXPECT_NE(list.Reserve(room), nullptr);
}

// A bound list's room is capped at 3. Commit turns the run into STL facets rather than records, so
// size stays 0 while stl_count reaches 3. Reserving past the cap fails the list, and its CloseStl
// then fails. A fresh uncapped list bound to the same path writes bytes equal to those of the Add
// path.
TEST(KtTriangleList, ReservedRunsOfABoundListBecomeFacets) {
  TempFolder folder;
  KtTriangleList by_add, by_run(3);
  ASSERT_TRUE(by_add.BindStl(folder / "add.stl"));
  ASSERT_TRUE(by_run.BindStl(folder / "run.stl"));
  for (int k = 0; k < 3; ++k) by_add.Add(Numbered(k));
  std::size_t room = 0;
  KtTriangle* run = by_run.Reserve(room);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(room, 3u) << "no more than the cap";
  for (int k = 0; k < 3; ++k) run[k] = Numbered(k);
  EXPECT_EQ(by_run.stl_count(), 0u);
  EXPECT_TRUE(by_run.Commit(3));
  EXPECT_EQ(by_run.stl_count(), 3u);
  EXPECT_EQ(by_run.size(), 0u);
  EXPECT_EQ(by_run.Reserve(room), nullptr) << "full";
  EXPECT_FALSE(by_run.ok());
  ASSERT_TRUE(by_add.CloseStl().ok);
  EXPECT_FALSE(by_run.CloseStl().ok) << "a dump that lost triangles is not put in place";

  KtTriangleList fits;
  ASSERT_TRUE(fits.BindStl(folder / "run.stl"));
  run = fits.Reserve(room);
  ASSERT_NE(run, nullptr);
  for (int k = 0; k < 3; ++k) run[k] = Numbered(k);
  EXPECT_TRUE(fits.Commit(3));
  ASSERT_TRUE(fits.CloseStl().ok);
  EXPECT_EQ(ReadBytes(folder / "run.stl"), ReadBytes(folder / "add.stl"));
}

TEST(KtTriangleList, DumpRoundTrip) {
  TempFolder folder;
  KtTriangleList list;
  for (int k = 0; k < 5; ++k) list.Add(Numbered(k));
  ASSERT_TRUE(list.SaveDump(folder / "a.pol").ok);
  const std::string bytes = ReadBytes(folder / "a.pol");
  // The header is 256 bytes, with the words 4000, 256 and 5, followed by 52 bytes per record.
  ASSERT_EQ(bytes.size(), 256u + 5 * 52);
  EXPECT_EQ(Word(bytes, 0), 4000);
  EXPECT_EQ(Word(bytes, 4), 256);
  EXPECT_EQ(Word(bytes, 8), 5);

  KtTriangleList read;
  read.Add(Numbered(99));
  // Loading replaces what the list held, so record 99 is gone.
  ASSERT_TRUE(read.LoadDump(folder / "a.pol").ok);
  ASSERT_EQ(read.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(std::memcmp(&read[k], &list[k], sizeof(KtTriangle)), 0) << k;
}

TEST(KtTriangleList, AnEmptyListHasNoDump) {
  TempFolder folder;
  KtTriangleList list;
  // Saving an empty list fails and creates no file.
  EXPECT_FALSE(list.SaveDump(folder / "e.pol").ok);
  EXPECT_FALSE(std::filesystem::exists(folder / "e.pol"));
}

// Every bad dump is refused and leaves the list as it was.
TEST(KtTriangleList, RefusesBadDumps) {
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;
  };
  std::string truncated = DumpBytes(4000, 256, 3, 256, 3);
  truncated.pop_back();
  // The rules the cases show: the identifier must be 4000, and a header length below 12 is refused
  // while 0 or anything above 256 reads as 256. The count must be positive and no more than the
  // cap of 10, and the body must hold exactly count records.
  const Case cases[] = {
      {"whole", DumpBytes(4000, 256, 3, 256, 3), true},
      {"short header length", DumpBytes(4000, 12, 2, 12, 2), true},
      {"header length 0 reads as 256", DumpBytes(4000, 0, 2, 256, 2), true},
      {"header length 300 reads as 256", DumpBytes(4000, 300, 2, 256, 2), true},
      {"truncated by one byte", truncated, false},
      {"one record missing", DumpBytes(4000, 256, 3, 256, 2), false},
      {"longer than its count", DumpBytes(4000, 256, 2, 256, 3), false},
      {"count 0", DumpBytes(4000, 256, 0, 256, 0), false},
      {"negative count", DumpBytes(4000, 256, -1, 256, 0), false},
      {"header shorter than its own words", DumpBytes(4000, 8, 2, 8, 2), false},
      {"wrong identifier", DumpBytes(4001, 256, 1, 256, 1), false},
      {"only eight bytes", std::string(8, '\0'), false},
      {"more than the cap", DumpBytes(4000, 12, 11, 12, 11), false},
  };
  for (const Case& c : cases) {
    // Each case starts from one known record, so a refusal can be checked as leaving it untouched.
    KtTriangleList list(10);
    list.Add(Numbered(42));
    const platform::Status status = list.LoadDumpFromMemory(c.bytes);
    EXPECT_EQ(status.ok, c.accepted) << c.what << ": " << status.reason;
    if (!c.accepted) {
      ASSERT_EQ(list.size(), 1u) << c.what;
      EXPECT_EQ(list[0].flags, Numbered(42).flags) << c.what;
    }
  }
}

TEST(KtTriangleList, ATruncatedDumpFileIsRefused) {
  TempFolder folder;
  KtTriangleList list;
  for (int k = 0; k < 4; ++k) list.Add(Numbered(k));
  ASSERT_TRUE(list.SaveDump(folder / "a.pol").ok);
  std::string bytes = ReadBytes(folder / "a.pol");
  // Ten bytes off the end of a saved dump must be reported as "truncated" and leave the list
  // empty.
  WriteBytes(folder / "cut.pol", bytes.substr(0, bytes.size() - 10));
  KtTriangleList read;
  const platform::Status status = read.LoadDump(folder / "cut.pol");
  EXPECT_FALSE(status.ok);
  EXPECT_NE(status.reason.find("truncated"), std::string::npos) << status.reason;
  EXPECT_EQ(read.size(), 0u);
  // A missing file is refused too.
  EXPECT_FALSE(read.LoadDump(folder / "missing.pol").ok);
}

TEST(KtTriangleList, StlBindingWritesFacetsAndTheCountAtClose) {
  TempFolder folder;
  KtTriangleList list;
  ASSERT_TRUE(list.BindStl(folder / "s.stl")) << list.status().reason;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(list.Add(Numbered(k)), k);
  EXPECT_EQ(list.size(), 0u) << "a bound list keeps nothing in memory";
  EXPECT_EQ(list.stl_count(), 3u);
  EXPECT_FALSE(std::filesystem::exists(folder / "s.stl")) << "in place only once closed";
  ASSERT_TRUE(list.CloseStl().ok);
  EXPECT_FALSE(list.bound());

  const std::string bytes = ReadBytes(folder / "s.stl");
  // The file holds an 80-byte header of spaces, the count at offset 80, and 50 bytes per facet.
  ASSERT_EQ(bytes.size(), 84u + 3 * 50);
  EXPECT_EQ(bytes.substr(0, 80), std::string(80, ' '));
  EXPECT_EQ(Word(bytes, 80), 3);
  const KtTriangle second = Numbered(1);
  float facet[12];
  // The second facet holds twelve floats, the normal then the three vertices, so facet[2] is the
  // normal's Z and facet[11] the third vertex's Z. It ends with two zero bytes.
  std::memcpy(facet, bytes.data() + 84 + 50, sizeof facet);
  EXPECT_EQ(facet[2], second.n[2]) << "normal first";
  EXPECT_EQ(facet[3], second.v[0][0]);
  EXPECT_EQ(facet[11], second.v[2][2]);
  EXPECT_EQ(bytes[84 + 50 + 48], '\0');
  EXPECT_EQ(bytes[84 + 50 + 49], '\0');
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary left";
}

TEST(KtTriangleList, FailedOrAbandonedStlLeavesTheTargetAlone) {
  TempFolder folder;
  WriteBytes(folder / "old.stl", "old");
  {
    // A bound list that goes past its cap fails, and its CloseStl fails without touching the old
    // file. Unbinding makes the list ok again.
    KtTriangleList list(2);
    ASSERT_TRUE(list.BindStl(folder / "old.stl"));
    list.Add(Numbered(0));
    list.Add(Numbered(1));
    EXPECT_EQ(list.Add(Numbered(2)), -1);
    EXPECT_FALSE(list.ok());
    EXPECT_FALSE(list.CloseStl().ok);
    EXPECT_TRUE(list.ok()) << "usable again once unbound";
  }
  EXPECT_EQ(ReadBytes(folder / "old.stl"), "old");
  {
    KtTriangleList list;
    ASSERT_TRUE(list.BindStl(folder / "old.stl"));
    list.Add(Numbered(0));
  }  // never closed
  EXPECT_EQ(ReadBytes(folder / "old.stl"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

  KtTriangleList list;
  // Binding into a folder that does not exist fails and marks the list failed.
  EXPECT_FALSE(list.BindStl(folder / "no" / "such.stl"));
  EXPECT_FALSE(list.ok());
}

}  // namespace
}  // namespace tarvik
