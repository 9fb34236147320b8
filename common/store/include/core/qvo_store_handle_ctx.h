// A handle context bound to one store: the store (held weakly), its context and, for stream
// calls, the open stream's I/O context.
#pragma once

#include <memory>

#include "core/qvo_handle_ctx.h"

class QvoStore;
class QvoStoreContext;
class QvoIOContext;

class QvoStoreHandleCtx : public QvoHandleCtx {
 public:
  QvoStoreHandleCtx() = default;
  QvoStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> storeContext,
                    std::shared_ptr<QvoIOContext> ioContext)
      : _store(std::move(store)), _storeContext(std::move(storeContext)), _ioContext(std::move(ioContext)) {}
  // Shares the status object of `other` and copies its three references.
  QvoStoreHandleCtx(const QvoStoreHandleCtx& other) = default;
  QvoStoreHandleCtx& operator=(const QvoStoreHandleCtx& other) = default;
  ~QvoStoreHandleCtx() override = default;

  // A copy of the weak reference; lock it before use (null once the store is gone).
  std::weak_ptr<QvoStore> getStoreSystem() const { return _store; }
  const std::shared_ptr<QvoStoreContext>& getStoreContext() const { return _storeContext; }
  const std::shared_ptr<QvoIOContext>& getIOContext() const { return _ioContext; }

 protected:
  std::weak_ptr<QvoStore> _store;
  std::shared_ptr<QvoStoreContext> _storeContext;
  std::shared_ptr<QvoIOContext> _ioContext;
};
