// Base of every namespace operation call: keeps the call's HTTP options, fills the call's request
// from them, checks request paths, applies the per-operation time-out, and runs the one sequence
// every call follows (client from the repository, path check, prepare, send, status, parse, log).
#pragma once

#include <functional>
#include <memory>

#include "core/qvo_str_util.h"

class QvfsHttpOptions;
class QvfsHttpRequest;
class QvfsHttpResponse;
class QvfsStoreHandleCtx;
class QvoHttpClientService;
class QvoStoreHandleCtx;

// Log words of one operation, e.g. "getFileInfo path ", "Successfully getFileInfo path ",
// "Failed to getFileInfo path ".
struct QvfsCallWords {
  const char* start;
  const char* success;
  const char* failure;
};

class QvfsHttpBaseCall {
 public:
  // Null options: a default record.
  explicit QvfsHttpBaseCall(std::shared_ptr<QvfsHttpOptions> options);
  virtual ~QvfsHttpBaseCall();
  QvfsHttpBaseCall(const QvfsHttpBaseCall&) = delete;
  QvfsHttpBaseCall& operator=(const QvfsHttpBaseCall&) = delete;

  void initRequestWithOptions(const std::shared_ptr<QvfsHttpRequest>& request);
  // Normalises an absolute path in place (30004 on ctx when it is invalid); an empty path is
  // only logged.
  void checkRequestPath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, QvoSharedString& path);
  // The options' time-out := the store's time-out of the operation (no store context: unchanged).
  void resetRequestTimeout(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const QvoSharedString& operationName);

  const std::shared_ptr<QvfsHttpOptions>& getHttpOptions() const { return _httpOptions; }

 protected:
  // The sequence of every call's execute; `prepare` is the request's own preparation of its
  // body. The outcome is in ctx (converted) and in the response.
  void executeCall(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::shared_ptr<QvfsHttpRequest>& request,
                   const std::shared_ptr<QvfsHttpResponse>& response, const std::function<void()>& prepare,
                   const QvfsCallWords& words);

  std::shared_ptr<QvfsHttpOptions> _httpOptions;
  std::shared_ptr<QvoHttpClientService> _httpClientService;
};
