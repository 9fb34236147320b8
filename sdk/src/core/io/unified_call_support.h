// Steps shared by the unified stream, object and permission calls: the entry of a call (in-flight
// count and closing check), the consistency check of a back-end handle context, the report of a
// back end that refuses to build a call, and the wait for a back-end call that its store started
// on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/common/unified_entrance_counter.h"

class QvoOperationCall;
class QvoStore;
class QvoStoreHandleCtx;
class UnifiedStoreContext;

namespace unified_call {

using HandleCtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

constexpr const char* kClosingLog = "UnifiedSystem is closing, return";
constexpr const char* kClosingMessage = "UnifiedSystem is closing";

// The unified store context of a unified handle context; null for any other handle context.
std::shared_ptr<UnifiedStoreContext> contextOf(const HandleCtxPtr& ctx);

// Entry of one unified call: holds the store context and counts the call in flight until the
// entry is destroyed.
class Entry {
 public:
  explicit Entry(const HandleCtxPtr& ctx);
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  // False when the call must end: ctx then holds -1 for a handle context that is not the
  // unified store's, or 4001 "UnifiedSystem is closing" (logged at WARNING).
  bool enter();
  const std::shared_ptr<UnifiedStoreContext>& context() const { return _context; }

 private:
  HandleCtxPtr _ctx;
  std::shared_ptr<UnifiedStoreContext> _context;
  UnifiedEntranceCounter _counter;
};

// The store that a back-end handle context refers to. A handle context made by a store the call
// holds always refers to it; a missing store is a programming error: "realStoreSystem is NULL"
// at ERROR, then the process aborts.
std::shared_ptr<QvoStore> lockStoreOrAbort(const HandleCtxPtr& realCtx);

// The back end refused to build a call: its message at WARNING, its status into ctx.
void reportRefusal(const HandleCtxPtr& realCtx, const HandleCtxPtr& ctx);

// After a call maker of a back end: true when it built a call. Otherwise the caller's context
// gets the refusal (reportRefusal), or, for a maker that returned nothing without a status,
// 4001 "current store not support <operation> yet.".
bool acceptBuilt(bool hasCall, const HandleCtxPtr& realCtx, const HandleCtxPtr& ctx, const std::string& operation);

// A store without the operation family: 4001 "current store not support <operation> yet.".
void refuseMissingFamily(const HandleCtxPtr& ctx, const std::string& operation);

// Blocks until a call that its store started asynchronously has finished; returns at once for a
// call that ran synchronously.
void awaitBackendRun(const std::shared_ptr<QvoOperationCall>& call);

// A URI text for logs and status messages: user information (which may carry a secret) is
// replaced by "***".
std::string printableUri(const std::shared_ptr<std::string>& uri);

}  // namespace unified_call
