/*
 * A host written in C: creates a store on the local file system, makes directories, tests their
 * existence, reads a file status and runs an asynchronous call with a completion callback, all
 * through the public header. It then writes a file through a stream opened, written, flushed,
 * positioned and closed with asynchronous calls performed back to back, and reads it back with an
 * asynchronous positional read and an asynchronous read. Exits 0 when every step behaves, 1
 * otherwise.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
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

/*
 * Callbacks run on threads of the library. The host polls a counter that they raise, for at most
 * ten seconds, before it calls qvo_wait: a lost callback fails the program instead of hanging it.
 */
static bool await_count(atomic_int* counter, int expected) {
  const struct timespec pause = {0, 1000000};
  for (int i = 0; i < 10000 && atomic_load(counter) < expected; ++i) nanosleep(&pause, NULL);
  return atomic_load(counter) >= expected;
}

/* The IO-context handle handed to the callback of an asynchronous open. */
struct opened {
  atomic_int done;
  qvo_io_context_t io;
  int32_t code;
};

static void on_open(qvo_handle_ctx_t ctx, qvo_io_context_t result, void* context) {
  struct opened* o = (struct opened*)context;
  o->io = result; /* now owned by the host, released with qvo_freeIOContext */
  o->code = qvo_getHandleCtxErrorCode(ctx);
  qvo_freeHandleCtx(ctx);
  atomic_store(&o->done, 1);
}

/*
 * Order log of the calls queued on one stream. Each call has its own options record whose
 * callback context is a step naming the call; its callback appends that name, the value and the
 * status. The callbacks of one stream never overlap, so the log needs no lock; `busy` checks it.
 */
#define LOG_CAPACITY 16

struct log_entry {
  int step;
  int64_t value;
  int32_t code;
};

struct stream_log {
  atomic_int count;
  atomic_int busy;
  atomic_int overlaps;
  struct log_entry entries[LOG_CAPACITY];
};

struct step {
  struct stream_log* log;
  int id;
};

static void append_to_log(qvo_handle_ctx_t ctx, int64_t value, void* context) {
  struct step* s = (struct step*)context;
  struct stream_log* log = s->log;
  if (atomic_exchange(&log->busy, 1) != 0) atomic_fetch_add(&log->overlaps, 1);
  const int n = atomic_load(&log->count);
  if (n < LOG_CAPACITY) {
    log->entries[n].step = s->id;
    log->entries[n].value = value;
    log->entries[n].code = qvo_getHandleCtxErrorCode(ctx);
  }
  qvo_freeHandleCtx(ctx);
  atomic_store(&log->busy, 0);
  atomic_store(&log->count, n + 1);
}

static void on_stream_int64(qvo_handle_ctx_t ctx, int64_t result, void* context) {
  append_to_log(ctx, result, context);
}

static void on_stream_bool(qvo_handle_ctx_t ctx, bool result, void* context) {
  append_to_log(ctx, result ? 1 : 0, context);
}

/* An options record whose Bool and Int64 callbacks log into the step's stream log. */
static qvo_options_t step_options(struct step* s) {
  qvo_options_t options = qvo_createOptions();
  qvo_setBoolCallback(options, on_stream_bool);
  qvo_setInt64Callback(options, on_stream_int64);
  qvo_setCallbackContext(options, s);
  return options;
}

/* Result of an asynchronous read or positional read. */
struct read_done {
  atomic_int done;
  int64_t result;
  int32_t code;
};

static void on_read(qvo_handle_ctx_t ctx, int64_t result, void* context) {
  struct read_done* r = (struct read_done*)context;
  r->result = result;
  r->code = qvo_getHandleCtxErrorCode(ctx);
  qvo_freeHandleCtx(ctx);
  atomic_store(&r->done, 1);
}

static qvo_options_t read_options(struct read_done* r) {
  qvo_options_t options = qvo_createOptions();
  qvo_setInt64Callback(options, on_read);
  qvo_setCallbackContext(options, r);
  return options;
}

/*
 * Writes `path` through a stream opened with qvo_openAsync, with writes, a flush, a tell and the
 * close all performed back to back, then reads it back asynchronously. Returns false when a
 * callback did not come: the library may still use the host's memory, so the host must stop.
 */
static bool async_stream_round_trip(qvo_store_t store, qvo_handle_ctx_t ctx, const char* path) {
  static const char* const parts[] = {"async", " stream", " round trip"};
  enum { WRITES = 3, FLUSH = WRITES, TELL, CLOSE, STEPS };
  const int64_t total = 5 + 7 + 11;

  /* Open for writing; the stream reaches the host through the IOContext callback. */
  struct opened opened = {0, NULL, -1};
  qvo_options_t openOptions = qvo_createOptions();
  qvo_setIOContextCallback(openOptions, on_open);
  qvo_setCallbackContext(openOptions, &opened);
  qvo_operation_call_t openCall = qvo_openAsync(ctx, path, QVO_OPEN_CREATE | QVO_OPEN_WRITE_ONLY, 0644, openOptions);
  qvo_freeOptions(openOptions); /* the call keeps its own share of the record */
  check(openCall != NULL, "asynchronous open built", ctx);
  if (openCall == NULL) return true;
  qvo_perform(ctx, openCall);
  if (!await_count(&opened.done, 1)) {
    check(false, "open callback", NULL);
    return false;
  }
  qvo_wait(ctx, openCall);
  qvo_freeOperationCall(openCall);
  check(opened.io != NULL && opened.code == 0, "open callback hands over the stream", NULL);
  if (opened.io == NULL) return true;

  /* Queue every call of the stream before the first has to finish. */
  qvo_handle_ctx_t stream = qvo_createHandleCtx2(store, opened.io);
  struct stream_log log = {0};
  struct step steps[STEPS];
  qvo_operation_call_t calls[STEPS];
  for (int i = 0; i < STEPS; ++i) {
    steps[i].log = &log;
    steps[i].id = i;
    qvo_options_t options = step_options(&steps[i]);
    if (i < WRITES) {
      calls[i] = qvo_writeAsync(stream, parts[i], (int64_t)strlen(parts[i]), options);
    } else if (i == FLUSH) {
      calls[i] = qvo_flushAsync(stream, options);
    } else if (i == TELL) {
      calls[i] = qvo_tellAsync(stream, options);
    } else {
      calls[i] = qvo_closeAsync(stream, options);
    }
    qvo_freeOptions(options);
    check(calls[i] != NULL, "asynchronous stream call built", stream);
    if (calls[i] == NULL) return true;
  }
  for (int i = 0; i < STEPS; ++i) {
    qvo_perform(stream, calls[i]);
    check(qvo_getHandleCtxErrorCode(stream) == 0, "perform of a stream call", stream);
  }
  if (!await_count(&log.count, STEPS)) {
    fprintf(stderr, "FAILED: %d of %d stream callbacks came\n", atomic_load(&log.count), STEPS);
    ++failures;
    return false;
  }
  qvo_wait(stream, calls[CLOSE]);

  /* Callbacks in submission order, one at a time, with the values of the synchronous calls. */
  check(atomic_load(&log.count) == STEPS && atomic_load(&log.overlaps) == 0, "one callback per call, never two at once",
        NULL);
  for (int i = 0; i < STEPS && i < atomic_load(&log.count); ++i) {
    const struct log_entry* e = &log.entries[i];
    int64_t expected = 1; /* flush and close */
    if (i < WRITES) expected = (int64_t)strlen(parts[i]);
    if (i == TELL) expected = total;
    if (e->step != i || e->value != expected || e->code != 0) {
      fprintf(stderr, "FAILED: stream callback %d: step %d, value %lld, code %d; expected step %d, value %lld\n", i,
              e->step, (long long)e->value, (int)e->code, i, (long long)expected);
      ++failures;
    }
  }
  for (int i = 0; i < STEPS; ++i) qvo_freeOperationCall(calls[i]);
  qvo_freeHandleCtx(stream);
  qvo_freeIOContext(opened.io);

  /* Read back: a positional read of the second part and a read of the whole file. The positional
   * read runs on a thread of its own, so each has its own completion record. */
  qvo_io_context_t io = qvo_open(ctx, path, QVO_OPEN_READ_ONLY, 0, NULL);
  check(io != NULL, "open for reading", ctx);
  if (io == NULL) return true;
  qvo_handle_ctx_t reader = qvo_createHandleCtx2(store, io);
  char middle[8] = {0};
  char whole[64] = {0};
  struct read_done preadDone = {0, -1, -1};
  struct read_done readDone = {0, -1, -1};
  qvo_options_t preadOptions = read_options(&preadDone);
  qvo_options_t readOptions = read_options(&readDone);
  qvo_operation_call_t preadCall = qvo_preadAsync(reader, middle, 7, 5, preadOptions);
  qvo_operation_call_t readCall = qvo_readAsync(reader, whole, (int64_t)sizeof whole, readOptions);
  check(preadCall != NULL && readCall != NULL, "asynchronous reads built", reader);
  if (preadCall != NULL && readCall != NULL) {
    qvo_perform(reader, preadCall);
    qvo_perform(reader, readCall);
    if (!await_count(&preadDone.done, 1) || !await_count(&readDone.done, 1)) {
      check(false, "read callbacks", NULL);
      return false;
    }
    qvo_wait(reader, preadCall);
    qvo_wait(reader, readCall);
    check(preadDone.result == 7 && preadDone.code == 0 && memcmp(middle, parts[1], 7) == 0,
          "positional read of the second part", NULL);
    check(readDone.result == total && readDone.code == 0 && strcmp(whole, "async stream round trip") == 0,
          "read of the whole file", NULL);
  }
  qvo_freeOperationCall(preadCall);
  qvo_freeOperationCall(readCall);
  qvo_freeOptions(preadOptions);
  qvo_freeOptions(readOptions);
  check(qvo_close(reader, NULL), "close after reading", reader);
  qvo_freeHandleCtx(reader);
  qvo_freeIOContext(io);
  return true;
}

int main(void) {
  char dir[] = "/tmp/qvo_capi_c_XXXXXX";
  char path[512];
  char missing[512];
  char nested[512];
  char streamed[512];
  struct completion done = {0, false, -1};

  if (mkdtemp(dir) == NULL) {
    perror("mkdtemp");
    return 1;
  }
  snprintf(path, sizeof path, "local://%s/made", dir);
  snprintf(missing, sizeof missing, "local://%s/missing", dir);
  snprintf(nested, sizeof nested, "local://%s/async", dir);
  snprintf(streamed, sizeof streamed, "local://%s/streamed", dir);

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

  if (!async_stream_round_trip(store, ctx, streamed)) return 1;

  char* metrics = qvo_dumpMetrics(ctx, 5, 1, NULL);
  check(metrics != NULL, "metrics dump", ctx);
  qvo_free(metrics);

  qvo_remove(ctx, path, true, NULL);
  qvo_remove(ctx, nested, true, NULL);
  qvo_remove(ctx, streamed, false, NULL);
  rmdir(dir);

  qvo_freeOptions(callOptions);
  qvo_freeHandleCtx(ctx);
  qvo_destroyStore(store);
  qvo_freeStore(store);
  qvo_freeOptions(options);
  if (failures == 0) printf("ok\n");
  return failures == 0 ? 0 : 1;
}
