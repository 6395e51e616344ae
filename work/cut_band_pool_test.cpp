#include "work/cut_band_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace tarvik {
namespace {

struct Tally {
  std::vector<std::atomic<int>> calls;
  explicit Tally(int bands) : calls(static_cast<std::size_t>(bands)) {}
};

void Count(void* context, int band) { ++static_cast<Tally*>(context)->calls[static_cast<std::size_t>(band)]; }

// Every band runs exactly once per job, job after job, and the caller gets
// control back only when all have run.
TEST(KtBandPool, RunsEveryBandOncePerJob) {
  for (int threads : {1, 2, 3}) {
    KtBandPool pool(threads);
    EXPECT_EQ(pool.size(), threads);
    Tally tally(threads);
    for (int job = 0; job < 2000; ++job) {
      pool.Run(&Count, &tally);
      for (int band = 0; band < threads; ++band) {
        ASSERT_EQ(tally.calls[static_cast<std::size_t>(band)].load(), job + 1) << threads << " " << band;
      }
    }
  }
}

// A pool whose workers have gone to sleep wakes them for the next job.
TEST(KtBandPool, WakesSleepingWorkers) {
  KtBandPool pool(2);
  Tally tally(2);
  pool.Run(&Count, &tally);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pool.Run(&Count, &tally);
  EXPECT_EQ(tally.calls[1].load(), 2);
}

}  // namespace
}  // namespace tarvik
