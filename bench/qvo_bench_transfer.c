/* One transfer through the public C interface, in a process of its own, as a small tool that moves
 * one file would make it; the fresh-process benchmark runs one per measurement.
 *
 *   qvo_bench_transfer [-o key=value]... get URI FILE      the object into FILE
 *   qvo_bench_transfer [-o key=value]... put FILE URI      FILE as the object
 *   qvo_bench_transfer [-o key=value]... pread URI OFFSETS LENGTH
 *                                    one qvo_pread of LENGTH bytes at each offset listed in the
 *                                    file OFFSETS (one decimal a line), all into one buffer
 *   qvo_bench_transfer [-o key=value]... read URI LENGTH   qvo_read of LENGTH bytes at a time from the
 *                                    start to the end, each into the same buffer
 *   qvo_bench_transfer [-o key=value]... stat URI          start the store, one status call
 *
 * The options are the store's settings. On success it prints one line:
 *   start_s=<store creation and init> op_s=<the transfer> check_s=<of which digesting what was read>
 *   bytes=<moved> start_rss=<resident bytes before the transfer> peak_rss=<bytes>
 * and for pread and read, before it, a line "sums=" with a digest of each range read (16 hex digits,
 * comma-separated), which the caller compares with the object. On failure it prints the status and exits 1. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "bench_digest.h"
#include "qvo_api.h"

enum { kPiece = 8 << 20 };
/* Writes to the local file go in pieces of this size, as curl's do in smaller ones: one write of
 * megabytes makes the page cache allocate large folios, which on a fragmented machine compacts
 * memory (migrating the process's own pages) inside the write. */
enum { kWritePiece = 256 << 10 };

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A field of one of this process's /proc files ("VmHWM:" of status), times `scale`. */
static int64_t procField(const char* file, const char* name, int64_t scale) {
  FILE* in = fopen(file, "r");
  char line[256];
  int64_t value = 0;
  size_t n = strlen(name);
  while (in != NULL && fgets(line, sizeof(line), in) != NULL) {
    if (strncmp(line, name, n) == 0) {
      value = strtoll(line + n, NULL, 10) * scale;
      break;
    }
  }
  if (in != NULL) fclose(in);
  return value;
}

static int fail(const char* what, qvo_handle_ctx_t ctx) {
  const char* msg = ctx != NULL ? qvo_getHandleCtxErrorMsg(ctx) : NULL;
  printf("failed: %s: code %d: %s\n", what, ctx != NULL ? qvo_getHandleCtxErrorCode(ctx) : -1,
         msg != NULL ? msg : "");
  return 1;
}

/* A stream on uri with the given flags, or NULL. */
static qvo_handle_ctx_t openStream(qvo_store_t store, qvo_handle_ctx_t ctx, const char* uri, int flags) {
  qvo_io_context_t io = qvo_open(ctx, uri, flags, 0644, NULL);
  if (io == NULL) return NULL;
  qvo_handle_ctx_t stream = qvo_createHandleCtx2(store, io);
  qvo_freeIOContext(io);
  return stream;
}

static int get(qvo_store_t store, qvo_handle_ctx_t ctx, const char* uri, const char* file, int64_t* moved) {
  qvo_handle_ctx_t in = openStream(store, ctx, uri, QVO_OPEN_READ_ONLY);
  if (in == NULL) return fail("open", ctx);
  int out = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  char* buffer = malloc(kPiece);
  int rc = out < 0 || buffer == NULL ? fail("local file", NULL) : 0;
  while (rc == 0) {
    int64_t n = qvo_read(in, buffer, kPiece, NULL);
    /* The end of the object is a result below 1 with the context's status still 0. */
    if (qvo_getHandleCtxErrorCode(in) != 0) rc = fail("read", in);
    if (n <= 0 || rc != 0) break;
    for (int64_t done = 0; rc == 0 && done < n;) {
      size_t want = (size_t)(n - done) < kWritePiece ? (size_t)(n - done) : kWritePiece;
      ssize_t w = write(out, buffer + done, want);
      if (w <= 0) rc = fail("write to the local file", NULL);
      done += w > 0 ? w : 0;
    }
    *moved += n;
  }
  if (!qvo_close(in, NULL) && rc == 0) rc = fail("close", in);
  qvo_freeHandleCtx(in);
  free(buffer);
  if (out >= 0) close(out);
  return rc;
}

static int put(qvo_store_t store, qvo_handle_ctx_t ctx, const char* file, const char* uri, int64_t* moved) {
  int in = open(file, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("local file", NULL);
  qvo_handle_ctx_t out = openStream(store, ctx, uri, QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY);
  if (out == NULL) {
    close(in);
    return fail("open", ctx);
  }
  char* buffer = malloc(kPiece);
  int rc = buffer == NULL ? fail("memory", NULL) : 0;
  while (rc == 0) {
    ssize_t n = read(in, buffer, kPiece);
    if (n < 0) rc = fail("read of the local file", NULL);
    if (n <= 0) break;
    if (qvo_write(out, buffer, n, NULL) != n) rc = fail("write", out);
    *moved += n;
  }
  if (!qvo_close(out, NULL) && rc == 0) rc = fail("close", out);
  qvo_freeHandleCtx(out);
  free(buffer);
  close(in);
  return rc;
}

/* The end of a read from `start`: the stream closed (a failed close fails a read that went well),
 * its time, and on success the line "sums=" with the digests, comma-separated. */
static int endRead(qvo_handle_ctx_t in, int rc, double start, double* seconds, const uint64_t* sums, size_t count) {
  if (in != NULL) {
    if (!qvo_close(in, NULL) && rc == 0) rc = fail("close", in);
    qvo_freeHandleCtx(in);
  }
  *seconds = now() - start;
  if (rc == 0) {
    printf("sums=");
    for (size_t i = 0; i < count; ++i) printf("%016" PRIx64 "%s", sums[i], i + 1 < count ? "," : "");
    printf("\n");
  }
  return rc;
}

static int pread_(qvo_store_t store, qvo_handle_ctx_t ctx, const char* uri, const char* offsetsFile, int64_t length,
                  int64_t* moved, double* seconds, double* checkSeconds) {
  FILE* list = fopen(offsetsFile, "r");
  if (list == NULL) return fail("offsets file", NULL);
  int64_t* offsets = NULL;
  size_t count = 0, capacity = 0;
  for (long long v; fscanf(list, "%lld", &v) == 1;) {
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 256;
      int64_t* grown = realloc(offsets, capacity * sizeof(*offsets));
      if (grown == NULL) break;
      offsets = grown;
    }
    offsets[count++] = v;
  }
  fclose(list);
  char* buffer = malloc((size_t)length);
  uint64_t* sums = calloc(count ? count : 1, sizeof(*sums));
  int rc = buffer == NULL || sums == NULL ? fail("memory", NULL) : 0;
  const double start = now();
  qvo_handle_ctx_t in = rc == 0 ? openStream(store, ctx, uri, QVO_OPEN_READ_ONLY) : NULL;
  if (rc == 0 && in == NULL) rc = fail("open", ctx);
  for (size_t i = 0; rc == 0 && i < count; ++i) {
    if (qvo_pread(in, buffer, length, offsets[i], NULL) != length) {
      rc = fail("pread", in);
      break;
    }
    const double before = now();
    sums[i] = qvo_bench_digest(buffer, length);
    *checkSeconds += now() - before;
    *moved += length;
  }
  rc = endRead(in, rc, start, seconds, sums, count);
  free(sums);
  free(buffer);
  free(offsets);
  return rc;
}

/* Sequential reads of `length` bytes into one buffer to the end, a digest of each. */
static int read_(qvo_store_t store, qvo_handle_ctx_t ctx, const char* uri, int64_t length, int64_t* moved,
                 double* seconds, double* checkSeconds) {
  char* buffer = length > 0 ? malloc((size_t)length) : NULL;
  size_t count = 0, capacity = 256;
  uint64_t* sums = malloc(capacity * sizeof(*sums));
  int rc = buffer == NULL || sums == NULL ? fail("memory", NULL) : 0;
  const double start = now();
  qvo_handle_ctx_t in = rc == 0 ? openStream(store, ctx, uri, QVO_OPEN_READ_ONLY) : NULL;
  if (rc == 0 && in == NULL) rc = fail("open", ctx);
  while (rc == 0) {
    int64_t n = qvo_read(in, buffer, length, NULL);
    if (qvo_getHandleCtxErrorCode(in) != 0) rc = fail("read", in);
    if (n <= 0 || rc != 0) break;
    if (count == capacity) {
      uint64_t* grown = realloc(sums, 2 * capacity * sizeof(*sums));
      if (grown == NULL) {
        rc = fail("memory", NULL);
        break;
      }
      sums = grown;
      capacity *= 2;
    }
    const double before = now();
    sums[count++] = qvo_bench_digest(buffer, n);
    *checkSeconds += now() - before;
    *moved += n;
  }
  rc = endRead(in, rc, start, seconds, sums, count);
  free(sums);
  free(buffer);
  return rc;
}

int main(int argc, char** argv) {
  const double begin = now();
  qvo_options_t options = qvo_createOptions();
  int arg = 1;
  for (; arg + 1 < argc && strcmp(argv[arg], "-o") == 0; arg += 2) {
    char* eq = strchr(argv[arg + 1], '=');
    if (eq == NULL) {
      fprintf(stderr, "option without '=': %s\n", argv[arg + 1]);
      return 2;
    }
    *eq = '\0';
    qvo_setOption(options, argv[arg + 1], eq + 1);
  }
  if (argc - arg < 2) {
    fprintf(stderr,
            "usage: %s [-o key=value]... get URI FILE | put FILE URI | pread URI OFFSETS LENGTH | read URI LENGTH"
            " | stat URI\n",
            argv[0]);
    return 2;
  }
  const char* mode = argv[arg];
  const char* uri = strcmp(mode, "put") == 0 && argc - arg >= 3 ? argv[arg + 2] : argv[arg + 1];
  /* The store on the bucket: the URI up to the first '/' after "scheme://". */
  char root[1024];
  const char* afterScheme = strstr(uri, "://");
  const char* slash = afterScheme != NULL ? strchr(afterScheme + 3, '/') : NULL;
  size_t rootLength = slash != NULL ? (size_t)(slash - uri) + 1 : strlen(uri);
  if (rootLength >= sizeof(root)) return 2;
  memcpy(root, uri, rootLength);
  root[rootLength] = '\0';

  qvo_store_t store = qvo_createStore(options, root);
  qvo_handle_ctx_t ctx = store != NULL ? qvo_createHandleCtx1(store) : NULL;
  if (ctx == NULL) return fail("store", NULL);
  qvo_init(ctx, "bench");
  if (qvo_getHandleCtxErrorCode(ctx) != 0) return fail("init", ctx);
  const double started = now();
  const int64_t startRss = procField("/proc/self/status", "VmRSS:", 1024);
  int64_t moved = 0;
  double opSeconds = -1, checkSeconds = 0;
  int rc = 0;
  if (strcmp(mode, "get") == 0 && argc - arg == 3) {
    rc = get(store, ctx, uri, argv[arg + 2], &moved);
  } else if (strcmp(mode, "put") == 0 && argc - arg == 3) {
    rc = put(store, ctx, argv[arg + 1], uri, &moved);
  } else if (strcmp(mode, "pread") == 0 && argc - arg == 4) {
    rc = pread_(store, ctx, uri, argv[arg + 2], strtoll(argv[arg + 3], NULL, 10), &moved, &opSeconds, &checkSeconds);
  } else if (strcmp(mode, "read") == 0 && argc - arg == 3) {
    rc = read_(store, ctx, uri, strtoll(argv[arg + 2], NULL, 10), &moved, &opSeconds, &checkSeconds);
  } else if (strcmp(mode, "stat") == 0 && argc - arg == 2) {
    qvo_file_status_t st = qvo_getFileStatus(ctx, uri, NULL);
    if (st == NULL) {
      rc = fail("status", ctx);
    } else {
      moved = qvo_getFileStatusSize(st);
      qvo_freeFileStatus(st);
    }
  } else {
    fprintf(stderr, "unknown mode or wrong arguments: %s\n", mode);
    rc = 2;
  }
  if (opSeconds < 0) opSeconds = now() - started;
  if (rc == 0) {
    printf("start_s=%.6f op_s=%.6f check_s=%.6f bytes=%" PRId64 " start_rss=%" PRId64 " peak_rss=%" PRId64 "\n",
           started - begin, opSeconds, checkSeconds, moved, startRss, procField("/proc/self/status", "VmHWM:", 1024));
  }
  fflush(stdout);
  qvo_freeHandleCtx(ctx);
  qvo_destroyStore(store);
  qvo_freeStore(store);
  qvo_freeOptions(options);
  return rc;
}
