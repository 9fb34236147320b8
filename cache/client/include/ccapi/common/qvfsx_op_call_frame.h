// The run of one metadata, object or cache operation call of the cache store. Every execute
// builds one frame and goes through it:
//
//   QvfsxOpCallFrame frame(ctx);
//   if (!frame.ok()) return;
//   StrPtr path = frame.start(*_options);   // null: one WARNING line, nothing sent
//   if (path == nullptr) return;
//   QvfsxMkdirCall call; call.setPath(path); ...; call.execute(frame.ctx());
//   if (frame.succeeded()) VLOG(3) << "Successfully ..."; else VLOG(3) << frame.failure("Failed to ...");
//
// The frame sets no status of its own but for a handle context that the cache store did not
// make (4001); the outcome is what the resolution or the cache call left in the handle context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsxContext;
class QvfsxStoreHandleCtx;
class QvoOperationOptions;
class QvoOptions;
class QvoFileStatus;
class QvoPath;
class QvoPathedOptions;
class QvoStoreHandleCtx;

class QvfsxOpCallFrame {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // Views ctx as the cache store's handle context and its store context as the cache store's.
  // A handle context of another kind has no cache store to run on: ok() is false, with 4001
  // "operation call needs a cache store handle context" in ctx when there is one.
  explicit QvfsxOpCallFrame(const std::shared_ptr<QvoStoreHandleCtx>& ctx);

  bool ok() const { return _ctx != nullptr && _store != nullptr; }
  const std::shared_ptr<QvfsxStoreHandleCtx>& ctx() const { return _ctx; }
  const std::shared_ptr<QvfsxContext>& store() const { return _store; }

  // Hands the record's credential-provider options to the handle context when it has them.
  void applyCredentials(const QvoOperationOptions& options) const;

  // Resolves a caller's path with the store context. On failure writes one WARNING line holding
  // the handle context's message and returns null, the resolution's status left in place.
  std::shared_ptr<QvoPath> resolvePath(const StrPtr& path) const;
  // The text form of the resolved path (what the cache call is given), or null as resolvePath.
  StrPtr resolve(const StrPtr& path) const;

  // applyCredentials, then resolve of the record's path.
  StrPtr start(const QvoPathedOptions& options) const;

  // Names a status that the cache call named after `resolved` (the text the cache call was
  // given) after the caller's backend path `asked` instead, where resolution only completed the
  // endpoint ("vos://b/k" asked, "vos://b.<endpoint>/k" resolved): the caller matches result
  // names against the path it gave. Product-scheme paths and unchanged paths keep their names.
  void nameAsAsked(const StrPtr& asked, const StrPtr& resolved, const std::shared_ptr<QvoFileStatus>& status) const;
  // A URL text (a link target) under the resolved path's scheme and authority, given the asked
  // path's instead, on the same terms; any other text unchanged.
  StrPtr urlAsAsked(const StrPtr& asked, const StrPtr& resolved, const StrPtr& text) const;

  // The handle context's state after the cache call.
  bool succeeded() const;
  // head + ", errorCode: " + code + ", errorMessage: " + the printable message.
  std::string failure(const std::string& head) const;

 private:
  std::shared_ptr<QvfsxStoreHandleCtx> _ctx;
  std::shared_ptr<QvfsxContext> _store;
};

// A flag of the options record, replaced by the per-call key when the record's map holds it (a
// value that is not a boolean gives false).
bool qvfsxFlagOf(const QvoOptions& options, const char* key, bool typed);
// An integer likewise (a value that does not parse gives 0).
int32_t qvfsxInt32Of(const QvoOptions& options, const char* key, int32_t typed);
// Flags in log lines print as 1 or 0.
inline const char* qvfsxFlagText(bool v) { return v ? "1" : "0"; }
