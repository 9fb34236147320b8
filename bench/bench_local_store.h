// What the benchmarks on the local store share: a store on local:/// over a private temporary
// directory (removed with it), a fill pattern and the error report of a failed step.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "qvo_api.h"

class BenchLocalStore {
 public:
  // `name` prefixes the directory made under /tmp.
  explicit BenchLocalStore(const std::string& name) {
    std::string tmpl = "/tmp/" + name + "_XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) _dir = tmpl;
    _options = qvo_createOptions();
    _store = qvo_createStore(_options, "local:///");
    _ctx = qvo_createHandleCtx1(_store);
    qvo_init(_ctx, "bench");
  }
  ~BenchLocalStore() {
    qvo_freeHandleCtx(_ctx);
    qvo_destroyStore(_store);
    qvo_freeStore(_store);
    qvo_freeOptions(_options);
    std::error_code ec;
    if (!_dir.empty()) std::filesystem::remove_all(_dir, ec);
  }
  BenchLocalStore(const BenchLocalStore&) = delete;
  BenchLocalStore& operator=(const BenchLocalStore&) = delete;

  // True when the directory exists and the store initialised.
  bool ok() const { return !_dir.empty() && qvo_getHandleCtxErrorCode(_ctx) == 0; }
  qvo_store_t store() const { return _store; }
  qvo_handle_ctx_t ctx() const { return _ctx; }
  const std::string& dir() const { return _dir; }
  std::string path(const std::string& name) const { return _dir + "/" + name; }
  std::string uri(const std::string& name) const { return "local://" + path(name); }

 private:
  std::string _dir;
  qvo_options_t _options = nullptr;
  qvo_store_t _store = nullptr;
  qvo_handle_ctx_t _ctx = nullptr;
};

// Bytes that do not compress or repeat within a block.
inline std::vector<char> benchPattern(size_t size) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// Reports the status of `ctx` on the benchmark when it is a failure; true then.
inline bool benchFailed(benchmark::State& state, qvo_handle_ctx_t ctx, const char* what) {
  if (qvo_getHandleCtxErrorCode(ctx) == 0) return false;
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  state.SkipWithError((std::string(what) + ": " + (msg != nullptr ? msg : "?")).c_str());
  return true;
}
