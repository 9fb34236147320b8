// Base of every namespace operation call: keeps the call's HTTP options, fills the call's request
// from them, checks request paths, applies the per-operation time-out, and runs the one sequence
// every call follows (client from the repository, path check, prepare, send, status, parse, log).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

#include "core/qvo_str_util.h"

class QvfsHttpOptions;
class QvfsHttpRequest;
class QvfsHttpResponse;
class QvfsStoreHandleCtx;
class QvoHttpClient;
class QvoHttpClientService;
class QvoStoreHandleCtx;

// Log words of one operation, e.g. "getFileInfo path ", "Successfully getFileInfo path ",
// "Failed to getFileInfo path ".
struct QvfsCallWords {
  const char* start;
  const char* success;
  const char* failure;
};

// How one operation runs the shared sequence: its log heads, the values its lines print after the
// head, its path check and the few places where an operation departs from the sequence.
struct QvfsCallPlan {
  QvfsCallWords words;
  // Values after the head, up to " dur " or ", errorCode: "; null: the request's path, " from
  // bucket " and the bucket. Runs only when the line is logged, after the path check.
  std::function<void(std::ostream&)> values;
  // Values of the start line where they differ from the others (null: `values`).
  std::function<void(std::ostream&)> startValues;
  // Values of the success line where they differ from the others (null: `values`).
  std::function<void(std::ostream&)> successValues;
  // Checks the call's paths and puts their normalised forms into the request; false: refused,
  // ctx holds why, nothing is sent. Null: the request's path, with "Failed to checkPath".
  std::function<bool(const std::shared_ptr<QvfsStoreHandleCtx>&)> checkPaths;
  // First word of the WARNING line of an unreadable reply.
  const char* parseFailureName = "execute";
  // The whole WARNING line of an unreadable reply, without the status text (null: the above).
  const char* parseFailureText = nullptr;
  // The ERROR line "getHttpClient failed" when no client is had.
  bool logClientFailure = true;
  // The store's time-out of the operation replaces the options' one.
  bool resetTimeout = true;
  // Before anything is sent (after the start line): a status refuses the call (ctx holds it).
  std::function<bool(const std::shared_ptr<QvfsStoreHandleCtx>&)> precheck;
};

class QvfsHttpBaseCall {
 public:
  // The call works on its own copy of the options (null: a default record), so its time-out
  // never reaches another call.
  explicit QvfsHttpBaseCall(std::shared_ptr<const QvfsHttpOptions> options);
  virtual ~QvfsHttpBaseCall();
  QvfsHttpBaseCall(const QvfsHttpBaseCall&) = delete;
  QvfsHttpBaseCall& operator=(const QvfsHttpBaseCall&) = delete;

  void initRequestWithOptions(const std::shared_ptr<QvfsHttpRequest>& request);
  // Normalises an absolute path in place (30004 on ctx when it is invalid or relative); an empty
  // path is only logged.
  void checkRequestPath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, QvoSharedString& path);
  // checkRequestPath, then `warning` logged when the path is refused; true when it passed.
  bool checkPath(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, QvoSharedString& path, const char* warning);
  // The options' time-out := the store's time-out of the operation (no store context: unchanged).
  void resetRequestTimeout(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const QvoSharedString& operationName);

  const std::shared_ptr<QvfsHttpOptions>& getHttpOptions() const { return _httpOptions; }

 protected:
  // The sequence of every call's execute; `prepare` is the request's own preparation of its
  // body. The outcome is in ctx (converted) and in the response.
  void executeCall(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::shared_ptr<QvfsHttpRequest>& request,
                   const std::shared_ptr<QvfsHttpResponse>& response, const std::function<void()>& prepare,
                   const QvfsCallPlan& plan);

  // The steps before the path check: the client service, the operation's time-out (when asked)
  // and the HTTP client (ERROR "getHttpClient failed" when asked). Null: ctx holds why.
  std::shared_ptr<QvoHttpClient> obtainClient(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                              const QvoSharedString& requestType, bool logClientFailure = true,
                                              bool resetTimeout = true);

  std::shared_ptr<QvfsHttpOptions> _httpOptions;
  std::shared_ptr<QvoHttpClientService> _httpClientService;
};
