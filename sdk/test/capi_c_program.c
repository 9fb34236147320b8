/*
 * A host written in C: creates a store on the local file system, makes directories, tests their
 * existence, reads a file status and runs an asynchronous call with a completion callback, all
 * through the public header. Exits 0 when every step behaves, 1 otherwise.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "qvo_api.h"

static int failures = 0;

static void check(bool ok, const char* what, qvo_handle_ctx_t ctx) {
  if (ok) return;
  ++failures;
  if (ctx != NULL) {
    const char* msg = qvo_getHandleCtxErrorMsg(ctx);
    fprintf(stderr, "FAILED: %s (code %d, message %s)\n", what, (int)qvo_getHandleCtxErrorCode(ctx),
            msg != NULL ? msg : "none");
  } else {
    fprintf(stderr, "FAILED: %s\n", what);
  }
}

struct completion {
  int calls;
  bool result;
  int32_t code;
};

static void on_bool(qvo_handle_ctx_t ctx, bool result, void* context) {
  struct completion* c = (struct completion*)context;
  c->calls++;
  c->result = result;
  c->code = qvo_getHandleCtxErrorCode(ctx);
  qvo_freeHandleCtx(ctx);
}

int main(void) {
  char dir[] = "/tmp/qvo_capi_c_XXXXXX";
  char path[512];
  char missing[512];
  char nested[512];
  struct completion done = {0, false, -1};

  if (mkdtemp(dir) == NULL) {
    perror("mkdtemp");
    return 1;
  }
  snprintf(path, sizeof path, "local://%s/made", dir);
  snprintf(missing, sizeof missing, "local://%s/missing", dir);
  snprintf(nested, sizeof nested, "local://%s/async", dir);

  qvo_options_t options = qvo_createOptions();
  qvo_setOption(options, "fs.c.host.key", "3");
  check(strcmp(qvo_getOption(options, "fs.c.host.key", "x"), "3") == 0, "option round trip", NULL);
  qvo_store_t store = qvo_createStore(options, "local:///");
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  check(ctx != NULL, "handle context", NULL);
  check(qvo_getHandleCtxErrorCode(ctx) == 0 && qvo_getHandleCtxErrorMsg(ctx) == NULL, "fresh context", ctx);

  qvo_init(ctx, "c-host");
  check(qvo_getHandleCtxErrorCode(ctx) == 0, "init", ctx);

  check(qvo_mkdir(ctx, path, false, 0755, NULL), "mkdir", ctx);
  check(qvo_exists(ctx, path, NULL), "exists after mkdir", ctx);
  check(!qvo_exists(ctx, missing, NULL) && qvo_getHandleCtxErrorCode(ctx) == 0, "missing path", ctx);

  qvo_file_status_t status = qvo_getFileStatus(ctx, path, NULL);
  check(status != NULL && qvo_getFileStatusType(status) == 1, "file status of a directory", ctx);
  qvo_freeFileStatus(status);

  check(qvo_getFileStatus(ctx, missing, NULL) == NULL && qvo_getHandleCtxErrorCode(ctx) == 3001,
        "file status of a missing path", ctx);

  qvo_options_t callOptions = qvo_createOptions();
  qvo_setBoolCallback(callOptions, on_bool);
  qvo_setCallbackContext(callOptions, &done);
  qvo_operation_call_t call = qvo_mkdirAsync(ctx, nested, false, 0700, callOptions);
  check(call != NULL, "asynchronous mkdir built", ctx);
  if (call != NULL) {
    qvo_perform(ctx, call);
    check(qvo_getHandleCtxErrorCode(ctx) == 0, "perform", ctx);
    qvo_wait(ctx, call);
    check(done.calls == 1 && done.result && done.code == 0, "completion callback", NULL);
    qvo_freeOperationCall(call);
  }
  check(qvo_exists(ctx, nested, NULL), "exists after asynchronous mkdir", ctx);

  char* metrics = qvo_dumpMetrics(ctx, 5, 1, NULL);
  check(metrics != NULL, "metrics dump", ctx);
  qvo_free(metrics);

  qvo_remove(ctx, path, true, NULL);
  qvo_remove(ctx, nested, true, NULL);
  rmdir(dir);

  qvo_freeOptions(callOptions);
  qvo_freeHandleCtx(ctx);
  qvo_destroyStore(store);
  qvo_freeStore(store);
  qvo_freeOptions(options);
  if (failures == 0) printf("ok\n");
  return failures == 0 ? 0 : 1;
}
