// KtBandPool: a small persistent pool of worker threads that run the bands
// of one rasterisation side by side.
//
// Workers are started once and live until the pool dies; running a job
// creates no thread. The calling thread takes band 0 itself. A worker that
// has finished spins briefly for the next job (the segments of a program
// follow each other within microseconds) and then sleeps on a futex, so an
// idle pool costs nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/chrono.h"  // <thread> without <chrono>

namespace tarvik {

class KtBandPool {
 public:
  // `threads` bands run at once (at least 1; 1 starts no worker).
  explicit KtBandPool(int threads);
  ~KtBandPool();
  KtBandPool(const KtBandPool&) = delete;
  KtBandPool& operator=(const KtBandPool&) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls run(context, band) for every band 0 .. size() - 1, band 0 on the
  // calling thread, and returns when all have returned. Not reentrant: one
  // job at a time per pool.
  using BandFunction = void (*)(void* context, int band);
  void Run(BandFunction run, void* context);

  // Called by every band of the running job, as often by each: returns
  // when all bands have called it as often, so that what each wrote before
  // is there for all.
  void Gather();

 private:
  void WorkerLoop(int band);

  std::vector<std::thread> workers_;
  BandFunction run_ = nullptr;
  void* context_ = nullptr;
  // Bumped for every job (and once more to stop); workers wait on it.
  std::atomic<std::uint32_t> generation_{0};
  // Workers still running the current job; the caller waits on it.
  std::atomic<std::uint32_t> pending_{0};
  // Bands of the current job that reached Gather.
  std::atomic<std::uint32_t> gathered_{0};
  std::atomic<bool> stopping_{false};
};

}  // namespace tarvik
