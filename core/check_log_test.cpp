/*
 * Tests the check log through its public calls only: the stamp built from a fixed broken-down
 * time, the exact bytes each write form puts on disk, and which folder an open picks. The fixture
 * gives every test its own temporary folder. Its WithoutStamps masks every run of bytes shaped
 * like a stamp, so the expected text does not depend on the clock. Because of that masking, a
 * stamp that lands in the middle of a line is checked as well.
 */
#include "core/check_log.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tarvik {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// The log is process-wide: every test leaves it closed.
class CheckLogTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseCheckLog(); }

  // The log's bytes with every stamp ("2024/03/05-09:07:03,") replaced by "<T>,".
  static std::string WithoutStamps(const std::filesystem::path& file) {
    // Each '9' in the shape stands for any digit, and every other byte must match exactly. The
    // shape is as long as a real stamp, 20 bytes.
    static constexpr std::string_view kShape = "9999/99/99-99:99:99,";
    auto is_stamp = [](std::string_view text) {
      for (std::size_t i = 0; i < kShape.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == '9' ? !digit : text[i] != kShape[i]) return false;
      }
      return true;
    };
    std::string bytes = ReadBytes(file);
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
      // The length test comes first, so is_stamp never reads past the end of the bytes.
      if (bytes.size() - at >= kShape.size() && is_stamp(std::string_view(bytes).substr(at))) {
        out += "<T>,";
        at += kShape.size();
      } else {
        // A byte that starts no stamp is copied alone, and the scan moves on by one. A stamp is
        // found wherever it begins, even mid-line.
        out += bytes[at++];
      }
    }
    return out;
  }

  TempFolder folder_;
};

TEST(CheckLogStamp, IsYearMonthDayHourMinuteSecondAndAComma) {
  std::tm time{};
  time.tm_year = 2024 - 1900;
  // tm_mon counts from zero, so 2 is March. The stamp adds 1 and pads it to "03".
  time.tm_mon = 2;
  time.tm_mday = 5;
  time.tm_hour = 9;
  time.tm_min = 7;
  time.tm_sec = 3;
  EXPECT_EQ(CheckLogStamp(time), "2024/03/05-09:07:03,");
  time.tm_year = 1999 - 1900;
  time.tm_mon = 11;
  time.tm_mday = 31;
  time.tm_hour = 23;
  time.tm_min = 59;
  time.tm_sec = 58;
  EXPECT_EQ(CheckLogStamp(time), "1999/12/31-23:59:58,");
}

TEST_F(CheckLogTest, WritesEveryLineFormWithCrLfAndFlushesEachCall) {
  ASSERT_TRUE(OpenCheckLog({folder_.path()}));
  EXPECT_TRUE(IsCheckLogOn());
  std::filesystem::path file = folder_ / "Tarvik-Check.csv";
  EXPECT_EQ(CheckLogPath(), file);

  CheckLog("Start");
  // Read while the log is still open, so this passes only because every write is flushed.
  EXPECT_EQ(WithoutStamps(file), "<T>,Start\r\n");  // on disk before the close
  // Neither stamp nor line end, so "a" runs into the next text. The feed inside "b\nc" comes out
  // as CR LF: "ab\r\nc\r\n".
  CheckLog("a", false, false);
  CheckLog("b\nc", false, true);
  CheckLogValue("Tolerance", 0.01);
  CheckLogInt("Flags", 17);
  CheckLogInt("Mask", -1);
  // Pitch has no line end, so the stamp of the Count line follows on the same line.
  CheckLogValue("Pitch", 0.5, false);
  CheckLogInt("Count", 3, true);
  CheckLogParamLine("Param,", "TOOL-FOLDER = .\\Tool\\");
  EXPECT_EQ(WithoutStamps(file),
            "<T>,Start\r\n"
            "ab\r\nc\r\n"
            "<T>,Tolerance 0.010000\r\n"
            "<T>, Flags 17(0x11)\r\n"
            "<T>, Mask -1(0xFFFFFFFF)\r\n"
            "<T>,Pitch 0.500000<T>, Count 3(0x3)\r\n"
            "<T>,Param,TOOL-FOLDER = .\\Tool\\\r\n");

  CloseCheckLog();
  EXPECT_FALSE(IsCheckLogOn());
  EXPECT_TRUE(CheckLogPath().empty());
  std::string before = ReadBytes(file);
  // Once closed, every write form leaves the file's bytes unchanged.
  CheckLog("ignored");
  CheckLogInt("ignored", 1);
  CheckLogParamLine("Param,", "ignored");
  EXPECT_EQ(ReadBytes(file), before);
}

TEST_F(CheckLogTest, TakesTheFirstFolderThatWorksAndStartsEmpty) {
  std::filesystem::path not_a_folder = folder_ / "file";
  WriteBytes(not_a_folder, "x");
  std::filesystem::create_directory(folder_ / "good");
  WriteBytes(folder_ / "good" / "Tarvik-Check.csv", "old run\r\n");

  // The empty path is rejected before any open. The missing folder and the plain file both fail to
  // open, and "good" succeeds, so the last folder is never tried.
  ASSERT_TRUE(OpenCheckLog({{}, folder_ / "missing", not_a_folder, folder_ / "good", folder_.path()}));
  EXPECT_EQ(CheckLogPath(), folder_ / "good" / "Tarvik-Check.csv");
  // The file is opened with "wb", so the old run's contents are gone.
  EXPECT_EQ(ReadBytes(CheckLogPath()), "");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));  // never created

  // Opening again closes the first log; a list where nothing works leaves it off.
  EXPECT_FALSE(OpenCheckLog({folder_ / "missing", not_a_folder}));
  EXPECT_FALSE(IsCheckLogOn());
  // Writing while off is a no-op. TearDown's close then finds nothing open.
  CheckLog("nowhere");
}

}  // namespace
}  // namespace tarvik
