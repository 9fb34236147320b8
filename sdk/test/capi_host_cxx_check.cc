// Compile-only check: a C++ host that keeps every handle as void*, passes handles to the exports
// and defines its callbacks on void* handles, with no cast and no warning.
#include "qvo_api.h"

namespace {

struct Done {
  bool ok = false;
};

void onMkdir(void* ctx, bool result, void* context) {
  static_cast<Done*>(context)->ok = result && qvo_getHandleCtxErrorCode(ctx) == 0;
  qvo_freeHandleCtx(ctx);
}

void onStatus(void* ctx, void* status, void* context) {
  (void)context;
  if (status != nullptr) qvo_freeFileStatus(status);
  qvo_freeHandleCtx(ctx);
}

}  // namespace

// Not called: the check is that this compiles.
bool capiHostUsesVoidHandles(const char* root, const char* path);
bool capiHostUsesVoidHandles(const char* root, const char* path) {
  void* options = qvo_createOptions();
  void* store = qvo_createStore(options, root);
  void* ctx = qvo_createHandleCtx1(store);
  qvo_init(ctx, "host");

  void* status = qvo_getFileStatus(ctx, path, nullptr);
  const char* text = qvo_getFileStatusPath(status);
  qvo_freeFileStatus(status);

  void* listing = qvo_listDir(ctx, root, false, nullptr);
  void* first = qvo_getListDirFileStatus(listing, 0);
  (void)qvo_getFileStatusSize(first);
  qvo_freeListDirResult(listing);

  Done done;
  void* callOptions = qvo_createOptions();
  qvo_setCallbackContext(callOptions, &done);
  qvo_setBoolCallback(callOptions, onMkdir);
  qvo_setFileStatusCallback(callOptions, &onStatus);
  void* call = qvo_mkdirAsync(ctx, path, true, 0755, callOptions);
  qvo_perform(ctx, call);
  qvo_wait(ctx, call);
  qvo_freeOperationCall(call);

  void* stream = qvo_open(ctx, path, QVO_OPEN_READ_ONLY, 0, nullptr);
  void* streamCtx = qvo_createHandleCtx2(store, stream);
  char buffer[4];
  (void)qvo_read(streamCtx, buffer, sizeof buffer, nullptr);
  (void)qvo_close(streamCtx, nullptr);
  qvo_freeHandleCtx(streamCtx);
  qvo_freeIOContext(stream);

  qvo_freeOptions(callOptions);
  qvo_freeHandleCtx(ctx);
  qvo_destroyStore(store);
  qvo_freeStore(store);
  qvo_freeOptions(options);
  return done.ok && text != nullptr;
}
