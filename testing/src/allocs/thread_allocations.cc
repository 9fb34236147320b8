/*
 * Replaces the program's operator new and delete with malloc and free, and counts the allocations
 * that pass through while counting is switched on. Both counts hang on one allocation path: a
 * thread-local pair of flag and counter, which needs no synchronisation, and an atomic pair that
 * the threads share. The counting objects hold no state of their own; their constructors reset and
 * arm these variables, so a second object of the same kind restarts the first one's count.
 */
#include "testing/thread_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool tCounting = false;
thread_local long tCount = 0;
std::atomic<bool> gCounting{false};
std::atomic<long> gCount{0};

void* allocateOrNull(std::size_t size) noexcept {
  if (tCounting) ++tCount;
  if (gCounting.load(std::memory_order_relaxed)) gCount.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which allocate() would take for exhausted memory, so a request for
  // 0 bytes asks for 1.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size) {
  if (void* p = allocateOrNull(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The non-throwing forms too: the library's own would take memory that the replaced delete frees
// (a sanitizer's allocator reports the mismatch; std::stable_sort's buffer is one).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qvo::testing {

ThreadAllocations::ThreadAllocations() {
  tCount = 0;
  tCounting = true;
}

ThreadAllocations::~ThreadAllocations() { tCounting = false; }

long ThreadAllocations::count() const { return tCount; }

void ThreadAllocations::stop() { tCounting = false; }

ProcessAllocations::ProcessAllocations() {
  // Zeroed before the flag goes up: the other way round, allocations that other threads make in
  // between would be lost.
  gCount.store(0);
  gCounting.store(true);
}

ProcessAllocations::~ProcessAllocations() { gCounting.store(false); }

long ProcessAllocations::count() const { return gCount.load(); }

void ProcessAllocations::stop() { gCounting.store(false); }

}  // namespace qvo::testing
