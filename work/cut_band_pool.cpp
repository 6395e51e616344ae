#include "work/cut_band_pool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tarvik {
namespace {

// How often a waiting thread checks before it sleeps: a few tens of
// microseconds, longer than the gap between two segments of a program.
constexpr int kSpinChecks = 4000;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Waits until `value` differs from `old`: spins first, then sleeps.
template <class T>
T WaitForChange(const std::atomic<T>& value, T old) {
  for (int k = 0; k < kSpinChecks; ++k) {
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    CpuRelax();
  }
  for (;;) {
    value.wait(old, std::memory_order_acquire);
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

}  // namespace

KtBandPool::KtBandPool(int threads) {
  const int workers = threads > 1 ? threads - 1 : 0;
  workers_.reserve(static_cast<std::size_t>(workers));
  for (int band = 1; band <= workers; ++band) workers_.emplace_back([this, band] { WorkerLoop(band); });
}

KtBandPool::~KtBandPool() {
  stopping_.store(true, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  generation_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void KtBandPool::Run(BandFunction run, void* context) {
  if (workers_.empty()) {
    run(context, 0);
    return;
  }
  run_ = run;
  context_ = context;
  pending_.store(static_cast<std::uint32_t>(workers_.size()), std::memory_order_relaxed);
  gathered_.store(0, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  generation_.notify_all();
  run(context, 0);
  for (std::uint32_t left = pending_.load(std::memory_order_acquire); left != 0;
       left = pending_.load(std::memory_order_acquire)) {
    WaitForChange(pending_, left);
  }
}

void KtBandPool::Gather() {
  const std::uint32_t bands = static_cast<std::uint32_t>(size());
  if (bands == 1) return;
  // The count runs on over the job's gatherings: this one ends when it
  // reaches the next multiple of the bands (a band that went on may
  // already have counted itself into the next one).
  std::uint32_t now = gathered_.fetch_add(1, std::memory_order_acq_rel) + 1;
  const std::uint32_t end = (now + bands - 1) / bands * bands;
  if (now == end) {
    gathered_.notify_all();
    return;
  }
  while (now < end) now = WaitForChange(gathered_, now);
}

void KtBandPool::WorkerLoop(int band) {
  // Workers start before the first job; the generation of "no job yet" is
  // 0 even when a job was posted before this thread got to run.
  std::uint32_t seen = 0;
  for (;;) {
    seen = WaitForChange(generation_, seen);
    if (stopping_.load(std::memory_order_acquire)) return;
    run_(context_, band);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
  }
}

}  // namespace tarvik
