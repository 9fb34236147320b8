#include "testing/fake_body_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "core/qvcom_unfilled_string.h"

namespace qvo::testing {
namespace {

struct Pool {
  std::mutex mu;
  std::multimap<std::size_t, std::string> byCapacity;
  std::size_t bytes = 0;
  std::size_t limit = std::size_t{2} << 30;
};

Pool& pool() {
  static Pool* p = new Pool;  // outlives every static holder of a kept body
  return *p;
}

// Fresh memory of a large body is asked for in huge pages where the system gives them, so that
// a body that is kept costs a fault per 2 MiB rather than per 4 KiB page as its bytes come. Its
// pages are not made present in one call before the bytes come: that halved the rate of a first
// read through the cache, whose reader streams the blocklets it read to the storage node.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void prepareFresh(std::string& body) {
  const auto from = (reinterpret_cast<std::uintptr_t>(body.data()) + kHugePage - 1) & ~(kHugePage - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(body.data()) + body.size()) & ~(kHugePage - 1);
  if (body.size() >= 2 * kHugePage && to > from) {
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // advice only
  }
}

}  // namespace

std::string takeBodyBuffer(std::size_t size) {
  std::string out;
  if (size >= kPooledBodyMin) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mu);
    auto it = p.byCapacity.lower_bound(size);
    if (it != p.byCapacity.end() && it->first / 2 <= size) {
      p.bytes -= it->first;
      out = std::move(it->second);
      p.byCapacity.erase(it);
    }
  }
  const bool fresh = out.capacity() < size;
  qvcomResizeUnfilled(out, size);
  if (fresh && size >= kPooledBodyMin) prepareFresh(out);
  return out;
}

void recycleBodyBuffer(std::string&& body) {
  std::string taken = std::move(body);
  body.clear();
  const std::size_t capacity = taken.capacity();
  if (capacity < kPooledBodyMin) return;
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mu);
  if (p.bytes + capacity > p.limit) return;  // freed on return, outside the lock
  p.bytes += capacity;
  p.byCapacity.emplace(capacity, std::move(taken));
}

std::shared_ptr<const std::string> keepBody(std::string body) {
  return std::shared_ptr<const std::string>(new std::string(std::move(body)), [](const std::string* kept) {
    auto* owned = const_cast<std::string*>(kept);
    recycleBodyBuffer(std::move(*owned));
    delete owned;
  });
}

std::size_t bodyPoolBytes() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mu);
  return p.bytes;
}

void setBodyPoolLimit(std::size_t bytes) {
  std::multimap<std::size_t, std::string> dropped;
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mu);
  p.limit = bytes;
  while (p.bytes > p.limit && !p.byCapacity.empty()) {
    auto largest = std::prev(p.byCapacity.end());
    p.bytes -= largest->first;
    dropped.insert(p.byCapacity.extract(largest));
  }
}

}  // namespace qvo::testing
