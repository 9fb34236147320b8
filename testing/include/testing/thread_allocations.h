// Allocations through operator new made by one thread, or by the whole process, over a stretch of
// work: a count a test can hold calls to without timing anything. A program linking this gets the library's operator
// new and delete (malloc and free underneath); nothing is counted unless a thread asks.
#pragma once

namespace qvo::testing {

// Counts the allocations of the thread that makes it, from its construction until stop() or its
// end.
class ThreadAllocations {
 public:
  ThreadAllocations();
  ~ThreadAllocations();
  ThreadAllocations(const ThreadAllocations&) = delete;
  ThreadAllocations& operator=(const ThreadAllocations&) = delete;

  // The allocations so far; after stop(), those up to it.
  long count() const;
  void stop();
};

// Counts the allocations of every thread of the process (a server's threads answering a test's
// calls, say) from its construction until stop() or its end. One at a time.
class ProcessAllocations {
 public:
  ProcessAllocations();
  ~ProcessAllocations();
  ProcessAllocations(const ProcessAllocations&) = delete;
  ProcessAllocations& operator=(const ProcessAllocations&) = delete;

  long count() const;
  void stop();
};

}  // namespace qvo::testing
