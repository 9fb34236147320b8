// Allocations through operator new made by one thread over a stretch of its work: a count a test
// can hold calls to without timing anything. A program linking this gets the library's operator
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

}  // namespace qvo::testing
