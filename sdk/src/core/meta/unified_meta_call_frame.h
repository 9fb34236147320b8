// The execution frame shared by every unified metadata call: entry (in-flight count and closing
// check), path resolution, permission pre-hook, the private copy of the caller's options record,
// the cache-first attempt, and the store run that builds and performs the same operation on a
// back end (or on the cache client) through a handle context of that store.
//
// Typical single-path call:
//
//   UnifiedMetaCallFrame frame(ctx);
//   if (!frame.enter()) return;
//   UnifiedMetaCallFrame::PathedSteps steps{unified_permission::kActionStatus};
//   auto run = frame.runPathed(_options, steps, &QvoMetaOperation::getAclStatusCall);
//   if (run.call && ctx->isOk()) _result = run.call->getResult();
//
// Rules every run keeps:
//  - the caller's handle context is never handed to another store; each store run makes a fresh
//    handle context on the target store and copies its status (success included) back;
//  - a store whose factory refuses the operation fails the caller with the refusal's status;
//  - the caller's options record is only read; the stores receive the frame's copy;
//  - a store that runs the call on a thread of its own is waited for before status and result
//    are read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/common/unified_entrance_counter.h"
#include "core/common/unified_store_context.h"
#include "core/qvo_cache_operation.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_status.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

class QvoListDirResult;

class UnifiedMetaCallFrame {
 public:
  using HandleCtxPtr = std::shared_ptr<QvoStoreHandleCtx>;
  using StrPtr = std::shared_ptr<std::string>;
  using ProviderOptionsPtr = std::shared_ptr<QvoAuthCredentialsProviderOptions>;

  static constexpr const char* kClosingLog = "UnifiedSystem is closing, return";
  static constexpr const char* kCacheFallbackLog = "Cache set not available, fall back to backend sdk";

  enum class Resolve {
    kPlain,    // resolveUri: cache-service paths must be covered by a mount point
    kKeepFsx,  // resolveUriAllowFsxKeep: an uncovered cache-service path stays as it is
  };

  // How a store run treats the answer.
  enum class RunMode {
    kFinal,       // the status is copied into the caller's context, whatever it is
    kCacheFirst,  // as kFinal, except that 1007 is not copied and asks for the back end instead
  };

  enum class RunOutcome {
    kNotRun,    // no call was built: the caller's context holds the failure
    kOk,        // the call ran and the caller's context holds its success
    kFailed,    // the call ran and the caller's context holds its failure
    kFallback,  // cache first only: the cache answered 1007; the caller's context is untouched
  };

  // What a single-path call runs beside the entry, resolve, pre-hook and back-end steps.
  struct PathedSteps {
    int8_t actionType = 0;
    Resolve resolve = Resolve::kPlain;
    bool cacheFirst = false;
  };

  // Outcome of runPathed. `call` is the call that ran last (the cache's or the back end's); it is
  // null when the run ended before any call was performed.
  template <typename Call, typename Options>
  struct PathedRun {
    std::shared_ptr<Call> call;
    bool fromCache = false;
    RunOutcome outcome = RunOutcome::kNotRun;
    StrPtr resolved;
    std::shared_ptr<Options> prepared;
  };

  // Store, root and type name shared by every task of a batch.
  struct BatchTarget {
    std::shared_ptr<QvoStore> store;
    std::string root;
    std::string type;
    bool set = false;
  };

  explicit UnifiedMetaCallFrame(HandleCtxPtr ctx);
  UnifiedMetaCallFrame(const UnifiedMetaCallFrame&) = delete;
  UnifiedMetaCallFrame& operator=(const UnifiedMetaCallFrame&) = delete;

  // Context, entrance and closing check. False when the run must end: the caller's context then
  // holds the failure (4001 "UnifiedSystem is closing" for a closing store). The call stays
  // counted in flight until the frame is destroyed.
  bool enter();

  const HandleCtxPtr& callerCtx() const { return _ctx; }
  const std::shared_ptr<UnifiedStoreContext>& context() const { return _context; }
  bool ok() const { return _ctx && _ctx->isOk(); }

  // The resolved URI text of `path`; null with 4112 in the caller's context.
  StrPtr resolve(const StrPtr& path, Resolve mode = Resolve::kPlain);
  // Runs the permission pre-hook; false with its failure in the caller's context.
  bool preHook(const StrPtr& resolved, int8_t actionType, ProviderOptionsPtr* providerOptions);
  // The back end of a resolved path; null with the failure in the caller's context.
  std::shared_ptr<QvoStore> backend(const StrPtr& resolved);
  // The cache-client store; null with 4001 in the caller's context when none is available, or
  // with the code and message of its failed start.
  std::shared_ptr<QvoStore> cacheStore();
  bool cacheEnabled() const { return _context && _context->isXengineEnable(); }

  // A copy of every field of the caller's record with the resolved path and provider options.
  template <typename Options>
  static std::shared_ptr<Options> copyOptions(const std::shared_ptr<Options>& caller, const StrPtr& path,
                                              const ProviderOptionsPtr& providerOptions) {
    auto copy = std::make_shared<Options>(*caller);
    copy->setPath(path);
    copy->setProviderOptions(providerOptions);
    return copy;
  }

  // Store run: builds the call with `factory` of the store's group `Group` on a fresh handle
  // context of `store`, performs it, waits for it, and copies the status as `mode` says. Returns
  // the performed call (null when none was built).
  template <typename Group, typename Call, typename Options>
  std::shared_ptr<Call> run(const std::shared_ptr<QvoStore>& store,
                            std::shared_ptr<Call> (Group::*factory)(std::shared_ptr<QvoStoreHandleCtx>,
                                                                   std::shared_ptr<Options>),
                            const std::shared_ptr<Options>& options, RunMode mode, RunOutcome* outcome);

  // Cache-first step: when the cache engine is enabled, runs the operation on the cache client.
  // Returns true when the run ends here (the cache's answer, or a failure, is in the caller's
  // context and `*call` holds the cache call when one ran); false when the back end must be
  // asked (cache disabled, or the cache answered 1007).
  template <typename Call, typename Options>
  bool cacheFirst(std::shared_ptr<Call> (QvoMetaOperation::*factory)(std::shared_ptr<QvoStoreHandleCtx>,
                                                                      std::shared_ptr<Options>),
                  const std::shared_ptr<Options>& options, std::shared_ptr<Call>* call, RunOutcome* outcome);

  // The whole frame for one path read from the caller's record: resolve, pre-hook, options copy
  // (then `adjust` on the copy, when given), cache first (when asked for), back end.
  template <typename Call, typename Options>
  PathedRun<Call, Options> runPathed(
      const std::shared_ptr<Options>& callerOptions, const PathedSteps& steps,
      std::shared_ptr<Call> (QvoMetaOperation::*factory)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<Options>),
      const std::function<void(std::type_identity_t<Options>&)>& adjust = nullptr);

  // Mount points of the cache service under `path` (family 5 of the cache client). Null with the
  // failure in the caller's context, or when the listing gave no result.
  std::shared_ptr<QvoListDirResult> listMountPoints(const StrPtr& path);

  // One task of a batch: resolves the path, runs the pre-hook, obtains its back end and checks
  // that it joins the batch (same type name and root as the first task, which sets `target`).
  // Returns the resolved text, or null with the failure in the caller's context.
  StrPtr admitBatchPath(const StrPtr& path, int8_t actionType, BatchTarget* target);

  // The root of a URI text: scheme "://" [user info "@"] host [":" port]; empty when it does not
  // parse. User information is masked.
  static std::string rootOf(const std::string& uri);
  static std::string rootOf(const StrPtr& uri) { return uri ? rootOf(*uri) : std::string(); }
  // Type name of a store's configuration; empty when unknown.
  static std::string storeTypeOf(const std::shared_ptr<QvoStore>& store);
  // 4120 when a path of type `realType` may not join a batch of `root` and `type`.
  static void checkSameTypeRoot(const std::shared_ptr<QvoHandleCtx>& ctx, const std::string& root, const char* type,
                                const std::string& path, const char* realType);

 private:
  // Fails the caller with the store's refusal (or a missing group) and logs it at WARNING.
  void refuse(const std::shared_ptr<QvoStoreHandleCtx>& storeCtx);
  static void waitForCall(const std::shared_ptr<QvoOperationCall>& call);
  static void abortNoStore();

  HandleCtxPtr _ctx;
  std::shared_ptr<UnifiedStoreContext> _context;
  std::optional<UnifiedEntranceCounter> _entrance;
};

template <typename Group, typename Call, typename Options>
std::shared_ptr<Call> UnifiedMetaCallFrame::run(
    const std::shared_ptr<QvoStore>& store,
    std::shared_ptr<Call> (Group::*factory)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<Options>),
    const std::shared_ptr<Options>& options, RunMode mode, RunOutcome* outcome) {
  *outcome = RunOutcome::kNotRun;
  if (!store) {
    _ctx->setError(QvoStatusCode::NOT_SUPPORTED, "no store for the operation");
    return nullptr;
  }
  auto storeCtx = UnifiedStoreContext::createRealHandleCtx(store, nullptr);
  if (!storeCtx) {
    _ctx->setError(QvoStatusCode::CREATE_SYSTEM_FAILED, "the store made no handle context");
    return nullptr;
  }
  auto target = storeCtx->getStoreSystem().lock();
  if (!target) abortNoStore();

  auto group = std::dynamic_pointer_cast<Group>(target->getStoreOperation(Group::kFamily));
  if (!group) {
    storeCtx->setError(QvoStatusCode::NOT_SUPPORTED, "current store offers no operations of family " +
                                                         std::to_string(static_cast<int>(Group::kFamily)));
    refuse(storeCtx);
    return nullptr;
  }
  std::shared_ptr<Call> call = ((*group).*factory)(storeCtx, options);
  if (!storeCtx->isOk() || !call) {
    if (storeCtx->isOk()) storeCtx->setError(QvoStatusCode::NOT_SUPPORTED, "current store built no call");
    refuse(storeCtx);
    return nullptr;
  }
  target->perform(storeCtx, call);
  waitForCall(call);

  if (mode == RunMode::kCacheFirst && storeCtx->getErrCode() == QvoStatusCode::NO_CACHE_SET) {
    VLOG(99) << kCacheFallbackLog;
    *outcome = RunOutcome::kFallback;
    return call;
  }
  UnifiedStoreContext::copyHandleCtxError(storeCtx, _ctx);
  *outcome = _ctx->isOk() ? RunOutcome::kOk : RunOutcome::kFailed;
  return call;
}

template <typename Call, typename Options>
bool UnifiedMetaCallFrame::cacheFirst(
    std::shared_ptr<Call> (QvoMetaOperation::*factory)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<Options>),
    const std::shared_ptr<Options>& options, std::shared_ptr<Call>* call, RunOutcome* outcome) {
  *outcome = RunOutcome::kNotRun;
  if (!cacheEnabled()) return false;
  auto cache = cacheStore();
  if (!cache) return true;
  std::shared_ptr<Call> performed = run(cache, factory, options, RunMode::kCacheFirst, outcome);
  if (*outcome == RunOutcome::kFallback) return false;
  *call = std::move(performed);
  return true;
}

template <typename Call, typename Options>
UnifiedMetaCallFrame::PathedRun<Call, Options> UnifiedMetaCallFrame::runPathed(
    const std::shared_ptr<Options>& callerOptions, const PathedSteps& steps,
    std::shared_ptr<Call> (QvoMetaOperation::*factory)(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<Options>),
    const std::function<void(std::type_identity_t<Options>&)>& adjust) {
  PathedRun<Call, Options> out;
  if (!callerOptions) {
    _ctx->setError(QvoStatusCode::INVALID_VALUE, "options is NULL");
    return out;
  }
  out.resolved = resolve(callerOptions->getPath(), steps.resolve);
  if (!out.resolved) return out;
  ProviderOptionsPtr providerOptions;
  if (!preHook(out.resolved, steps.actionType, &providerOptions)) return out;
  out.prepared = copyOptions(callerOptions, out.resolved, providerOptions);
  if (adjust) adjust(*out.prepared);
  if (steps.cacheFirst) {
    std::shared_ptr<Call> cached;
    if (cacheFirst(factory, out.prepared, &cached, &out.outcome)) {
      out.call = std::move(cached);
      out.fromCache = true;
      return out;
    }
  }
  auto store = backend(out.resolved);
  if (!store) return out;
  out.call = run(store, factory, out.prepared, RunMode::kFinal, &out.outcome);
  return out;
}

// ---- batch calls ----------------------------------------------------------------------------
// Shared steps of the batch calls: admitting the tasks of a list and putting the caller's paths
// back into the per-task answers of a batch result.

namespace unified_batch {

using PathList = std::vector<std::shared_ptr<std::string>>;
using PathListPtr = std::shared_ptr<PathList>;

constexpr const char* kTaskListEmpty = "Task list is empty";
constexpr const char* kTaskListEmptyLog = "Task list is empty, return";
constexpr const char* kNoTasks = "Batch job task list is empty, cannot support pathRewritePostHook";
constexpr const char* kNoOriginalPaths = "Original path list is empty, cannot support pathRewritePostHook";
constexpr const char* kEmptyOriginalPath = "Original path is empty, cannot support pathRewritePostHook";
constexpr const char* kTaskNoExceeds = "Batch job taskNo exceeds task list, cannot support pathRewritePostHook";
constexpr const char* kTaskAbsent = "Batch job task is empty, cannot support pathRewritePostHook";

// Sets 3005 with `message` and logs it at WARNING.
void fail(const std::shared_ptr<QvoHandleCtx>& ctx, const char* message);
// 4120 "Task list is empty" (logged at WARNING).
void failEmptyTaskList(const std::shared_ptr<QvoHandleCtx>& ctx);

// Admits every task of `tasks` (path of each from `pathOf`) into one batch: resolve, pre-hook,
// back end, same type and root as the first task. Fills the resolved paths, and the caller's
// paths when `originals` is given. False with the failure in the caller's context.
template <typename Task>
bool admitTasks(UnifiedMetaCallFrame& frame, const std::vector<std::shared_ptr<Task>>& tasks, int8_t actionType,
                UnifiedMetaCallFrame::BatchTarget* target, PathList* resolved, PathList* originals) {
  for (const auto& task : tasks) {
    auto path = task ? task->getPath() : nullptr;
    if (originals) originals->push_back(path);
    auto text = frame.admitBatchPath(path, actionType, target);
    if (!text) return false;
    resolved->push_back(text);
  }
  return true;
}

// The shape of the batch changes (remove, rename): every task admitted by `admit` (task -> the
// task on resolved paths, or null after the failure was reported), the caller's list replaced by
// the resolved tasks, and the whole list run on the first task's back end. The cache client
// offers no batch operations, so the batch goes to the back end directly. Null when nothing ran.
template <typename Options, typename Call, typename Admit>
std::shared_ptr<Call> runChangeBatch(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<Options>& options,
                                     std::shared_ptr<Call> (QvoMetaOperation::*factory)(std::shared_ptr<QvoStoreHandleCtx>,
                                                                                        std::shared_ptr<Options>),
                                     Admit admit) {
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return nullptr;
  auto tasks = options ? options->getTaskList() : nullptr;
  if (!tasks || tasks->empty()) {
    failEmptyTaskList(ctx);
    return nullptr;
  }
  UnifiedMetaCallFrame::BatchTarget target;
  auto resolvedTasks = std::make_shared<std::remove_reference_t<decltype(*tasks)>>();
  for (const auto& task : *tasks) {
    if (!task) {
      ctx->setError(QvoStatusCode::INVALID_VALUE, "Batch job task is empty");
      return nullptr;
    }
    auto resolved = admit(frame, *task, &target);
    if (!resolved) return nullptr;
    resolvedTasks->push_back(std::move(resolved));
  }
  // Every task passed: the caller's list now holds the resolved tasks.
  *tasks = *resolvedTasks;
  auto copy = std::make_shared<Options>(*options);
  copy->setTaskList(resolvedTasks);
  UnifiedMetaCallFrame::RunOutcome outcome;
  return frame.run(target.store, factory, copy, UnifiedMetaCallFrame::RunMode::kFinal, &outcome);
}

// What runReadBatch leaves: the call that ran (null when none ran or its run failed), whether the
// cache client answered, the resolved tasks the batch ran with and the caller's paths per task.
template <typename Call, typename TaskList>
struct ReadBatchRun {
  std::shared_ptr<Call> call;
  bool fromCache = false;
  std::shared_ptr<TaskList> tasks;
  PathList originals;
};

// The shape of the batch reads (file status, content summary, listing): every task admitted under
// `actionType`, the caller's list replaced by the resolved tasks (`makeTask(caller's task,
// resolved path)`), and the batch run through the cache client first, else on the first task's
// back end.
template <typename Options, typename Call, typename MakeTask>
auto runReadBatch(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<Options>& options,
                  int8_t actionType,
                  std::shared_ptr<Call> (QvoMetaOperation::*factory)(std::shared_ptr<QvoStoreHandleCtx>,
                                                                     std::shared_ptr<Options>),
                  MakeTask makeTask) {
  using TaskList = std::remove_reference_t<decltype(*options->getTaskList())>;
  ReadBatchRun<Call, TaskList> run;
  UnifiedMetaCallFrame frame(ctx);
  if (!frame.enter()) return run;
  auto tasks = options->getTaskList();
  if (!tasks || tasks->empty()) {
    failEmptyTaskList(ctx);
    return run;
  }
  UnifiedMetaCallFrame::BatchTarget target;
  PathList resolved;
  if (!admitTasks(frame, *tasks, actionType, &target, &resolved, &run.originals)) return run;
  run.tasks = std::make_shared<TaskList>();
  for (size_t i = 0; i < resolved.size(); ++i) run.tasks->push_back(makeTask(*(*tasks)[i], resolved[i]));
  // The caller's list now names every task by its resolved path, as a later fetch of the job's
  // results expects it.
  *tasks = *run.tasks;
  auto prepared = std::make_shared<Options>(*options);
  prepared->setTaskList(run.tasks);

  auto outcome = UnifiedMetaCallFrame::RunOutcome::kNotRun;
  if (frame.cacheFirst(factory, prepared, &run.call, &outcome)) {
    run.fromCache = true;
    return run;
  }
  run.call = frame.run(target.store, factory, prepared, UnifiedMetaCallFrame::RunMode::kFinal, &outcome);
  if (outcome != UnifiedMetaCallFrame::RunOutcome::kOk) run.call = nullptr;
  return run;
}

// The rewrite shared by the status and listing batches. `statusesOf` gives the statuses of one
// detail to rewrite (empty when there is nothing to rewrite).
template <typename Task, typename Detail>
void rewriteDetails(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                    const std::shared_ptr<std::vector<std::shared_ptr<Task>>>& tasks, const PathListPtr& originalPaths,
                    const std::shared_ptr<std::vector<std::shared_ptr<Detail>>>& details,
                    const std::function<std::vector<std::shared_ptr<QvoFileStatus>>(const Detail&)>& statusesOf,
                    const std::shared_ptr<UnifiedStoreContext>& context) {
  if (!tasks) return fail(ctx, kNoTasks);
  if (!originalPaths) return fail(ctx, kNoOriginalPaths);
  if (!details || details->empty()) return;
  for (size_t i = 0; i < details->size(); ++i) {
    const auto& detail = (*details)[i];
    if (!detail) continue;
    auto statuses = statusesOf(*detail);
    if (statuses.empty()) continue;
    auto original = i < originalPaths->size() ? (*originalPaths)[i] : nullptr;
    if (QvoStrUtil::isEmpty(original)) return fail(ctx, kEmptyOriginalPath);
    if (detail->taskNo >= tasks->size()) return fail(ctx, kTaskNoExceeds);
    const auto& task = (*tasks)[detail->taskNo];
    if (!task) return fail(ctx, kTaskAbsent);
    if (!context || !context->isPathrewriteEnable(original->c_str())) continue;
    auto real = task->getPath();
    for (const auto& status : statuses) {
      context->pathrewritePostHook(original->c_str(), real ? real->c_str() : "", status);
    }
  }
}

}  // namespace unified_batch
