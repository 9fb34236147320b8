// Files the calling thread opens through the C library's stream functions (fopen, which
// std::ifstream and std::ofstream use underneath) under a path prefix, over a stretch of work: a
// count of file reads a test can hold calls to, failed opens included. A program linking this
// gets an fopen that counts and hands on to the C library's; nothing is counted unless a thread
// asks.
#pragma once

#include <cstdint>
#include <string>

namespace qvo::testing {

// Counts the calling thread's opens of paths starting with `prefix` from its construction on.
class StreamOpens {
 public:
  explicit StreamOpens(std::string prefix);
  ~StreamOpens();
  StreamOpens(const StreamOpens&) = delete;
  StreamOpens& operator=(const StreamOpens&) = delete;

  int64_t count() const;

 private:
  std::string _prefix;
  int64_t _count = 0;
  StreamOpens* _outer;
  friend void countStreamOpen(const char* path) noexcept;
};

}  // namespace qvo::testing
