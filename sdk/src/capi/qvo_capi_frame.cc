/*
 * Supplies the parts of the export sequences that need no template. An ExportFrame resolves the
 * caller's context, options and store, then makes a temporary context in which the operation runs
 * and whose status is handed back to the caller. makeTempCtx must come before group, which writes
 * its error there. StartScope and noteCompletion share two thread-local flags that tell a starting
 * thread whether a completion ran on it before the start returned.
 */
#include "capi/qvo_capi_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/qvo_exception_status.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace qvocapi {

namespace {

thread_local bool tStarting = false;
thread_local bool tCompletedWhileStarting = false;

}  // namespace

void fatal(const char* file, int line, const char* text) {
  { Vev2GlogLogMessage(file, line, google::GLOG_ERROR).stream() << text; }
  std::abort();
}

void reportException(const char* file, int line, qvo_handle_ctx_t ctx) noexcept {
  std::shared_ptr<QvoStoreHandleCtx> caller = object<QvoStoreHandleCtx>(ctx);
  // A longer file path is cut to fit, as snprintf never writes past the buffer and always ends the
  // text.
  char where[256];
  std::snprintf(where, sizeof where, "export at %s:%d", file, line);
  qvoSetExceptionStatus(caller.get(), where, std::current_exception());
}

// strdup allocates with malloc, which matches the std::free in qvo_free.
char* heapCopy(const QvoSharedString& s) { return s == nullptr ? nullptr : ::strdup(s->c_str()); }

std::shared_ptr<QvoStoreHandleCtx> requireCtx(const char* file, int line, qvo_handle_ctx_t ctx) {
  std::shared_ptr<QvoStoreHandleCtx> out = object<QvoStoreHandleCtx>(ctx);
  if (out == nullptr) fatal(file, line, kCtxIsNull);
  return out;
}

std::shared_ptr<QvoStore> requireStore(const char* file, int line, const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  std::shared_ptr<QvoStore> store = ctx->getStoreSystem().lock();
  if (store == nullptr) fatal(file, line, kStoreIsNull);
  return store;
}

std::shared_ptr<QvoOptionsWithCallback> optionsOf(qvo_options_t options) {
  return object<QvoOptionsWithCallback>(options);
}

void shareStatus(const std::shared_ptr<QvoHandleCtx>& to, const std::shared_ptr<QvoHandleCtx>& from) {
  to->setStatus(from->getStatus());
}

void copyStatus(const std::shared_ptr<QvoHandleCtx>& to, const std::shared_ptr<QvoHandleCtx>& from) {
  to->setError(from->getErrCode(), from->getErrMsg());
}

// Members are initialised in declaration order, and _store needs _callerCtx to be set first. The
// temporary context stays null until makeTempCtx.
ExportFrame::ExportFrame(const char* file, int line, qvo_handle_ctx_t ctx, qvo_options_t options)
    : _callerCtx(requireCtx(file, line, ctx)),
      _callerOptions(optionsOf(options)),
      _store(requireStore(file, line, _callerCtx)) {}

void ExportFrame::makeTempCtx(bool withIOContext) {
  _tempCtx = _store->createStoreHandleCtx(withIOContext ? _callerCtx->getIOContext() : nullptr);
}

std::shared_ptr<QvoStoreOperation> ExportFrame::group(int family) {
  std::shared_ptr<QvoStoreOperation> out = _store->getStoreOperation(family);
  if (out == nullptr) _tempCtx->setError(QvoStatusCode::INVALID_ARGUMENT, "store is not initialized");
  return out;
}

void ExportFrame::copyOptions(QvoOptions& record) const {
  if (_callerOptions == nullptr || _callerOptions->options == nullptr) return;
  for (const auto& [key, value] : _callerOptions->options->getAll()) record.setString(key, value);
}

// Has no effect on a thread without a live StartScope, so a completion on a worker thread leaves
// the starter's flag alone.
void noteCompletion() {
  if (tStarting) tCompletedWhileStarting = true;
}

// Saves the outer flags so that scopes can nest: if the outer one had already seen a completion,
// the inner starts at false and its destructor restores true.
StartScope::StartScope() : _outerActive(tStarting), _outerCompleted(tCompletedWhileStarting) {
  tStarting = true;
  tCompletedWhileStarting = false;
}

StartScope::~StartScope() {
  tStarting = _outerActive;
  tCompletedWhileStarting = _outerCompleted;
}

bool StartScope::completedInline() const { return tCompletedWhileStarting; }

}  // namespace qvocapi
