/*
 * Replaces fopen and fopen64 with wrappers that report the path to counters and then forward the
 * call. Live StreamOpens objects form a stack per thread, linked through _outer, and each one
 * whose prefix starts the path counts the open. They must be destroyed in reverse order of
 * creation, on the thread that made them.
 */
#include "testing/stream_opens.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace qvo::testing {

namespace {
thread_local StreamOpens* tCounter = nullptr;
}  // namespace

void countStreamOpen(const char* path) noexcept {
  for (StreamOpens* c = tCounter; c != nullptr && path != nullptr; c = c->_outer) {
    if (std::strncmp(path, c->_prefix.c_str(), c->_prefix.size()) == 0) ++c->_count;
  }
}

StreamOpens::StreamOpens(std::string prefix) : _prefix(std::move(prefix)), _outer(tCounter) { tCounter = this; }

StreamOpens::~StreamOpens() { tCounter = _outer; }

int64_t StreamOpens::count() const { return _count; }

}  // namespace qvo::testing

namespace {

using OpenFn = FILE* (*)(const char*, const char*);

// RTLD_NEXT finds the definition after this one, so the wrappers do not call themselves.
OpenFn nextOpen(const char* name) { return reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, name)); }

}  // namespace

// The shared C++ library opens its file streams through fopen64; C code through fopen.
extern "C" FILE* fopen(const char* path, const char* mode) {
  static const OpenFn real = nextOpen("fopen");
  qvo::testing::countStreamOpen(path);
  return real != nullptr ? real(path, mode) : nullptr;
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  static const OpenFn real = nextOpen("fopen64");
  qvo::testing::countStreamOpen(path);
  return real != nullptr ? real(path, mode) : nullptr;
}
