// A store of the library made through its C interface as an application makes one: options from
// settings, the store on a URI, one initialised handle context; freed in reverse order.
#pragma once

#include <map>
#include <string>

#include "qvo_api.h"

class BenchStore {
 public:
  BenchStore(const std::string& uri, const std::map<std::string, std::string>& settings) {
    _options = qvo_createOptions();
    for (const auto& [key, value] : settings) qvo_setOption(_options, key.c_str(), value.c_str());
    _store = qvo_createStore(_options, uri.c_str());
    _ctx = qvo_createHandleCtx1(_store);
    if (_ctx != nullptr) qvo_init(_ctx, "bench");
  }
  ~BenchStore() {
    if (_ctx != nullptr) qvo_freeHandleCtx(_ctx);
    if (_store != nullptr) {
      qvo_destroyStore(_store);
      qvo_freeStore(_store);
    }
    if (_options != nullptr) qvo_freeOptions(_options);
  }
  BenchStore(const BenchStore&) = delete;
  BenchStore& operator=(const BenchStore&) = delete;

  // True when the store initialised.
  bool ok() const { return _ctx != nullptr && qvo_getHandleCtxErrorCode(_ctx) == 0; }
  qvo_store_t store() const { return _store; }
  qvo_handle_ctx_t ctx() const { return _ctx; }

  // A stream on `path` opened with `flags`; null, with the reason in `why`, when it cannot be.
  qvo_handle_ctx_t openStream(const std::string& path, int flags, std::string& why) const {
    qvo_io_context_t io = qvo_open(_ctx, path.c_str(), flags, 0644, nullptr);
    if (io == nullptr) {
      why = "open " + path + ": " + status(_ctx);
      return nullptr;
    }
    qvo_handle_ctx_t stream = qvo_createHandleCtx2(_store, io);
    qvo_freeIOContext(io);
    return stream;
  }

  // "code <n>: <message>" of a handle context's status.
  static std::string status(qvo_handle_ctx_t c) {
    if (c == nullptr) return "no handle context";
    const char* msg = qvo_getHandleCtxErrorMsg(c);
    return "code " + std::to_string(qvo_getHandleCtxErrorCode(c)) + ": " + (msg != nullptr ? msg : "");
  }

 private:
  qvo_options_t _options = nullptr;
  qvo_store_t _store = nullptr;
  qvo_handle_ctx_t _ctx = nullptr;
};
