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

struct Rounds {
  KtBandPool* pool;
  std::vector<std::atomic<int>> round;  // per band: the last round written
  std::atomic<int> early{0};            // a band that left a gathering too soon
  explicit Rounds(KtBandPool& p, int bands) : pool(&p), round(static_cast<std::size_t>(bands)) {}
};

// Each band writes its round, gathers, and must then see every band's
// round at least as far: several gatherings in one job.
void GatherRounds(void* context, int band) {
  auto& r = *static_cast<Rounds*>(context);
  for (int k = 1; k <= 3; ++k) {
    const int round = r.round[static_cast<std::size_t>(band)].load() + 1;
    r.round[static_cast<std::size_t>(band)].store(round);
    r.pool->Gather();
    for (const auto& other : r.round) {
      if (other.load() < round) ++r.early;
    }
  }
}

// A job may gather more than once; no band passes a gathering before all
// have reached it.
TEST(KtBandPool, GathersSeveralTimesInOneJob) {
  for (int threads : {1, 2, 3}) {
    KtBandPool pool(threads);
    Rounds rounds(pool, threads);
    for (int job = 0; job < 500; ++job) pool.Run(&GatherRounds, &rounds);
    EXPECT_EQ(rounds.early.load(), 0) << threads << " threads";
    for (const auto& round : rounds.round) EXPECT_EQ(round.load(), 1500) << threads << " threads";
  }
}

}  // namespace
}  // namespace tarvik
