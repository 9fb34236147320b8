// What the benchmarks on the local store share: a store on local:/// over a private temporary
// directory (removed with it), a fill pattern and the error report of a failed step.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_store.h"
#include "qvo_api.h"

class BenchLocalStore {
 public:
  // `name` prefixes the directory made under /tmp.
  explicit BenchLocalStore(const std::string& name) {
    std::string tmpl = "/tmp/" + name + "_XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) _dir = tmpl;
    _store = std::make_unique<BenchStore>("local:///", std::map<std::string, std::string>{});
  }
  ~BenchLocalStore() {
    _store.reset();  // the store goes before its files
    std::error_code ec;
    if (!_dir.empty()) std::filesystem::remove_all(_dir, ec);
  }
  BenchLocalStore(const BenchLocalStore&) = delete;
  BenchLocalStore& operator=(const BenchLocalStore&) = delete;

  // True when the directory exists and the store initialised.
  bool ok() const { return !_dir.empty() && _store->ok(); }
  qvo_store_t store() const { return _store->store(); }
  qvo_handle_ctx_t ctx() const { return _store->ctx(); }
  const std::string& dir() const { return _dir; }
  std::string path(const std::string& name) const { return _dir + "/" + name; }
  std::string uri(const std::string& name) const { return "local://" + path(name); }

 private:
  std::string _dir;
  std::unique_ptr<BenchStore> _store;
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
