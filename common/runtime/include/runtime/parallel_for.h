// A oneTBB parallel_for whose hand-offs ThreadSanitizer can see (as TaskGroup in task_group.h).
//
// libtbb is built without ThreadSanitizer, so all of parallel_for's synchronisation is invisible
// to it: a stolen task's reads of what its splitter wrote (range, partitioner state, the copy of
// the body), the reuse of task memory by libtbb's allocator, and the loop's end before the caller
// reads what the bodies wrote are each reported as a race, one behind the other. Under
// ThreadSanitizer this loop therefore splits the range itself into as many pieces as the arena
// has threads (fewer when it does not divide further) and runs them on threads of its own, joined
// before it returns, so that races between the bodies and with the caller are still found; the
// partitioner is not used there. Elsewhere it is tbb::parallel_for itself.
#pragma once

#include <tbb/parallel_for.h>

#if defined(__SANITIZE_THREAD__)
#include <tbb/blocked_range.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>
#endif

namespace qvrt {

template <typename Range, typename Body, typename Partitioner>
void parallelFor(const Range& range, const Body& body, Partitioner&& partitioner) {
#if defined(__SANITIZE_THREAD__)
  (void)partitioner;
  if (range.empty()) return;
  const auto want = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  std::vector<Range> pieces;
  pieces.reserve(want);
  pieces.push_back(range);
  for (bool divided = true; divided && pieces.size() < want;) {
    divided = false;
    for (std::size_t i = 0, n = pieces.size(); i < n && pieces.size() < want; ++i) {
      if (pieces[i].is_divisible()) {
        pieces.emplace_back(pieces[i], tbb::split());
        divided = true;
      }
    }
  }
  std::vector<std::exception_ptr> failures(pieces.size());
  const auto runPiece = [&](std::size_t i) {
    try {
      body(pieces[i]);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(pieces.size() - 1);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    try {
      threads.emplace_back(runPiece, i);
    } catch (...) {
      runPiece(i);  // no thread to be had: run here
    }
  }
  runPiece(0);
  for (auto& t : threads) t.join();
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
#else
  tbb::parallel_for(range, body, partitioner);
#endif
}

}  // namespace qvrt
