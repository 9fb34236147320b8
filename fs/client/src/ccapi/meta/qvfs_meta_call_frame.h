// The run of a front-end call of the file-system store. Every call builds one frame in execute
// and goes through it:
//
//   QvfsMetaCallFrame frame(ctx, _options);
//   if (!frame.ok()) return;
//   QvfsMetaCallFrame::Target at;
//   if (!frame.resolve(_options->getPath(), &at)) return;   // one WARNING, nothing sent
//   frame.run(_result, at.path, RESOLVE_ALL, [&](const QvoSharedString& path) { ... });
//
// Shapes: one path (run with a mode); two paths (resolve both, first to last, then the run of two
// paths); several paths in one mode (the run of a list); several work functions (each branch
// calls run with its own work); no path and batch calls (no resolve, the work runs once with the
// frame's contexts and is never retried).
//
// The work function sends one namespace request on the path it is given, with http() and ctx(),
// and returns the operation's result (the failure value when ctx holds a failure). When the
// service answers that the path runs through a symbolic link (4133), run clears the status,
// resolves the links of the path on the client's side in the call's mode and runs the work once
// more on the resolved path. A failed resolution ends the call with its status; a second 4133
// stays.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"

class QvfsHttpOptions;
class QvoOperationOptions;

class QvfsMetaCallFrame {
 public:
  // A caller's path as the store's URL, its in-bucket path (absolute) and its bucket.
  struct Target {
    std::shared_ptr<QvoPath> url;
    QvoSharedString path;
    QvoSharedString bucket;
  };

  // Views ctx as the file-system store's handle context and builds the run's HTTP options from
  // the call's options record. A handle context of another kind (or none) has no store to run
  // on: ok() is false, with 4001 in ctx when there is one.
  QvfsMetaCallFrame(const std::shared_ptr<QvoStoreHandleCtx>& ctx, std::shared_ptr<QvoOperationOptions> options);

  bool ok() const { return _ctx != nullptr; }
  const std::shared_ptr<QvfsStoreHandleCtx>& ctx() const { return _ctx; }
  const std::shared_ptr<QvfsStoreContext>& store() const { return _store; }
  // Shared with other calls of the store: namespace calls copy it, nothing changes it.
  const std::shared_ptr<const QvfsHttpOptions>& http() const { return _http; }

  // Resolves a caller's path against the store (empty: 4120 "Empty path"; another scheme or
  // namespace: 4131). On failure logs one WARNING record holding the status message and returns
  // false; `out` is then unchanged.
  bool resolve(const QvoSharedString& path, Target* out) const;

  // result := work(path); after a 4133 once more on the path with its links resolved in `mode`.
  template <typename Result, typename Work>
  void run(Result& result, const QvoSharedString& path, QvfsResolveSymlinkOpType mode, Work&& work) {
    result = work(path);
    if (!linkOnPath()) return;
    QvoSharedString resolved = resolveLinks(path, mode);
    if (resolved == nullptr) return;
    result = work(resolved);
  }

  // Two paths: result := work(first, second); after a 4133 the first is resolved in firstMode,
  // then (only when that succeeded) the second in secondMode, and the work runs once more.
  template <typename Result, typename Work>
  void run(Result& result, const QvoSharedString& first, QvfsResolveSymlinkOpType firstMode,
           const QvoSharedString& second, QvfsResolveSymlinkOpType secondMode, Work&& work) {
    result = work(first, second);
    if (!linkOnPath()) return;
    QvoSharedString firstResolved = resolveLinks(first, firstMode);
    if (firstResolved == nullptr) return;
    QvoSharedString secondResolved = resolveLinks(second, secondMode);
    if (secondResolved == nullptr) return;
    result = work(firstResolved, secondResolved);
  }

  // Several paths in one mode: result := work(paths); after a 4133 each path is resolved in
  // order (the first failure ends the call) and the work runs once more on them.
  template <typename Result, typename Work>
  void run(Result& result, const std::vector<QvoSharedString>& paths, QvfsResolveSymlinkOpType mode, Work&& work) {
    result = work(paths);
    if (!linkOnPath()) return;
    std::vector<QvoSharedString> resolved;
    resolved.reserve(paths.size());
    for (const auto& path : paths) {
      resolved.push_back(resolveLinks(path, mode));
      if (resolved.back() == nullptr) return;
    }
    result = work(resolved);
  }

  // No path, or a batch: result := work(), never retried.
  template <typename Result, typename Work>
  void runOnce(Result& result, Work&& work) {
    result = work();
  }

  // At verbosity 2: `what`, ", errorCode: ", the code, ", errorMessage: ", the message.
  void logFailure(const std::string& what) const;

  static const char* text(const QvoSharedString& value) { return QvoStrUtil::toPrint(value); }

  // At verbosity 99: "unknown options <key>:<value>", a secret's value masked.
  static void traceUnknownOption(const std::string& key, const std::string& value);

 private:
  // True (status cleared) when ctx holds 4133.
  bool linkOnPath() const;
  // The path with its links resolved in `mode`; null with the resolution's status in ctx.
  QvoSharedString resolveLinks(const QvoSharedString& path, QvfsResolveSymlinkOpType mode) const;

  std::shared_ptr<QvoOperationOptions> _options;
  std::shared_ptr<QvfsStoreHandleCtx> _ctx;
  std::shared_ptr<QvfsStoreContext> _store;
  std::shared_ptr<const QvfsHttpOptions> _http;
};
