// The store interface every back end implements: initialised once for a login user, it hands
// out its operation groups by family number, runs operation calls and answers capability
// questions. Stores are always created as shared objects; handle contexts refer to them weakly.
//
// What perform must do with a call: with an empty callback, the call's execute with the context
// on the caller's thread; otherwise the call's setHandleCtx with the context, then its
// asyncExecute (perform returns without waiting).
#pragma once

#include <memory>
#include <string>

#include "runtime/coro/lazy.h"

class QvoStoreHandleCtx;
class QvoStoreContext;
class QvoStoreOperation;
class QvoOperationCall;
class QvoIOContext;
class QvoLoginUser;

class QvoStore : public std::enable_shared_from_this<QvoStore> {
 public:
  QvoStore() = default;
  QvoStore(const QvoStore&) = delete;
  QvoStore& operator=(const QvoStore&) = delete;
  // Releases the store's context and groups; calls neither stop nor destroy.
  virtual ~QvoStore() = default;

  virtual void init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> user) = 0;
  virtual void stop(std::shared_ptr<QvoStoreHandleCtx> ctx) = 0;
  virtual void destroy(std::shared_ptr<QvoStoreHandleCtx> ctx) = 0;
  // Whether the store can perform the operation the capability id names on the path.
  virtual bool hasCapOf(std::shared_ptr<QvoStoreHandleCtx> ctx, int capId, std::shared_ptr<std::string> path) = 0;
  virtual void perform(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoOperationCall> call) = 0;
  // Coroutine form of perform. The default, when awaited, sets 4001 "store not support
  // lazyPerform" and never runs the call.
  virtual qvrt::coro::Lazy<void> lazyPerform(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                             std::shared_ptr<QvoOperationCall> call);
  // The group of that family (1 to 5); null before a successful init or when not offered.
  virtual std::shared_ptr<QvoStoreOperation> getStoreOperation(int family) = 0;
  virtual std::shared_ptr<QvoStoreContext> getStoreContext() = 0;
  // A new handle context bound to this store, its context and io (which may be null).
  virtual std::shared_ptr<QvoStoreHandleCtx> createStoreHandleCtx(std::shared_ptr<QvoIOContext> io) = 0;
};
