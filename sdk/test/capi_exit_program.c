/*
 * A host that does directory work on an object store and then returns from main: writes a small
 * tree of objects under <directory URI>, removes its sub-directories recursively by a pattern
 * (the store removes the matches in parallel) and then the directory, frees every object of the
 * library and exits. The process must end with status 0, never by a signal, however the library's
 * threads are torn down at exit.
 *
 * Usage: capi_exit_program <store URI, e.g. s3://bucket/> <directory URI> [key=value...]
 * Each key=value is a setting of the store.
 */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qvo_api.h"

enum { kSubdirs = 32, kFilesPerSubdir = 1 };

static int report(const char* step, qvo_handle_ctx_t ctx) {
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  fprintf(stderr, "%s failed: code %d, message %s\n", step, (int)qvo_getHandleCtxErrorCode(ctx),
          msg != NULL ? msg : "(none)");
  return 1;
}

static int run(qvo_store_t store, const char* dir) {
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  if (ctx == NULL) return 1;
  int rc = 0;
  qvo_init(ctx, "exit-test");
  if (qvo_getHandleCtxErrorCode(ctx) != 0) rc = report("init", ctx);
  const char data[] = "exit test object";
  for (int d = 0; rc == 0 && d < kSubdirs; ++d) {
    for (int f = 0; rc == 0 && f < kFilesPerSubdir; ++f) {
      char path[4096];
      snprintf(path, sizeof path, "%s/sub%d/part%d", dir, d, f);
      if (qvo_putObject(ctx, path, data, (int64_t)(sizeof data - 1), NULL) != (int64_t)(sizeof data - 1)) {
        rc = report("putObject", ctx);
      }
    }
  }
  /* The sub-directories matching the pattern are removed by parallel tasks, then the rest. */
  char pattern[4096];
  snprintf(pattern, sizeof pattern, "%s/sub*", dir);
  qvo_options_t glob = qvo_createOptions();
  qvo_setOption(glob, "QVO_REMOVE_OPTS_IS_GLOB", "true");
  if (rc == 0 && !qvo_remove(ctx, pattern, true, glob)) rc = report("recursive remove of the pattern", ctx);
  qvo_freeOptions(glob);
  if (rc == 0 && !qvo_remove(ctx, dir, true, NULL)) rc = report("recursive remove", ctx);
  if (rc == 0 && qvo_exists(ctx, dir, NULL)) {
    fprintf(stderr, "%s is still there after the recursive remove\n", dir);
    rc = 1;
  }
  qvo_freeHandleCtx(ctx);
  return rc;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <store URI> <directory URI> [key=value...]\n", argv[0]);
    return 2;
  }
  qvo_options_t options = qvo_createOptions();
  for (int i = 3; i < argc; ++i) {
    char* eq = strchr(argv[i], '=');
    if (eq == NULL) continue;
    *eq = '\0';
    qvo_setOption(options, argv[i], eq + 1);
  }
  qvo_store_t store = qvo_createStore(options, argv[1]);
  int rc = store != NULL ? run(store, argv[2]) : 1;
  qvo_freeStore(store);
  qvo_freeOptions(options);
  return rc;
}
