#include "testing/thread_allocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool tCounting = false;
thread_local long tCount = 0;

void* allocate(std::size_t size) {
  if (tCounting) ++tCount;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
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

}  // namespace qvo::testing
