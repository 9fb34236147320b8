/*
 * Walk through the C interface: open a store, create a directory, write a file through a stream,
 * list the directory, read the file back (twice on a cache cluster, tarvo://), rename it and remove
 * everything again.
 *
 * Usage: local_demo <existing directory to work in>
 *        local_demo <URI of a directory to work in, e.g. s3://bucket/dir> <settings file>
 *        local_demo --read <store URI> <URI of a directory> <settings file>
 * The first form works on the local file system (local:///). The second works on the store the
 * URI names, with the store settings read from the file: one "key=value" per line, "#" starts a
 * comment line (an object store needs its endpoint and keys there, see README.md). The third only
 * reads, for read-only stores such as a catalog volume (store URI wyke://catalog/volume/id): it
 * lists the directory and reads every file in it.
 * Prints each step; on a failure prints the status code and message and exits non-zero.
 */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qvo_api.h"

static qvo_options_t options = NULL;
static qvo_store_t store = NULL;
static qvo_handle_ctx_t ctx = NULL;

static void shutdown_store(void) {
  qvo_freeHandleCtx(ctx);
  if (store != NULL) qvo_destroyStore(store);
  qvo_freeStore(store);
  qvo_freeOptions(options);
}

/* Reports a failed step with the status of the handle context that ran it and exits. */
static void fail(const char* step, qvo_handle_ctx_t failed) {
  const char* msg = failed != NULL ? qvo_getHandleCtxErrorMsg(failed) : NULL;
  fprintf(stderr, "%s failed: code %d, message %s\n", step,
          failed != NULL ? (int)qvo_getHandleCtxErrorCode(failed) : -1, msg != NULL ? msg : "(none)");
  shutdown_store();
  exit(1);
}

/* dir is a local absolute path or a URI. */
static void join(char* out, size_t size, const char* dir, const char* name) {
  int n = snprintf(out, size, "%s%s/%s", strstr(dir, "://") != NULL ? "" : "local://", dir, name);
  if (n < 0 || (size_t)n >= size) {
    fprintf(stderr, "path too long: %s/%s\n", dir, name);
    exit(2);
  }
}

static const char* type_name(int8_t type) {
  switch (type) {
    case 1:
      return "dir";
    case 2:
      return "file";
    case 3:
      return "link";
    default:
      return "other";
  }
}

/* Reads "key=value" lines into the options; blank lines and lines starting with '#' are skipped. */
static bool load_settings(qvo_options_t into, const char* file) {
  FILE* in = fopen(file, "r");
  if (in == NULL) {
    perror(file);
    return false;
  }
  char line[4096];
  bool ok = true;
  while (fgets(line, sizeof line, in) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0' || line[0] == '#') continue;
    char* eq = strchr(line, '=');
    if (eq == NULL || eq == line) {
      fprintf(stderr, "%s: not a key=value line\n", file);
      ok = false;
      break;
    }
    *eq = '\0';
    qvo_setOption(into, line, eq + 1);
  }
  fclose(in);
  return ok;
}

/* Creates the store on uri with the settings of the file (NULL: none) and initialises it; false
 * when the settings do not load. */
static bool open_store(const char* uri, const char* settings) {
  options = qvo_createOptions();
  /* The library's records at warnings and errors only, so that the demo's lines stand alone; the
   * settings file may say otherwise. */
  qvo_setOption(options, "logger.appender", "console");
  qvo_setOption(options, "logger.level", "3");
  if (settings != NULL && !load_settings(options, settings)) {
    qvo_freeOptions(options);
    options = NULL;
    return false;
  }
  store = qvo_createStore(options, uri);
  ctx = qvo_createHandleCtx1(store);
  if (ctx == NULL) fail("create store", NULL);
  qvo_init(ctx, "demo");
  if (qvo_getHandleCtxErrorCode(ctx) != 0) fail("init", ctx);
  printf("store opened on %s\n", uri);
  return true;
}

/* Lists dir; with read_files also prints the first line of each file. */
static void print_listing(const char* dir, bool read_files) {
  qvo_list_dir_result_t listing = qvo_listDir(ctx, dir, false, NULL);
  if (listing == NULL) fail("listDir", ctx);
  int64_t entries = qvo_getListDirResultSize(listing);
  printf("listing of %s: %lld entr%s\n", dir, (long long)entries, entries == 1 ? "y" : "ies");
  for (int64_t i = 0; i < entries; ++i) {
    qvo_file_status_t entry = qvo_getListDirFileStatus(listing, (uint64_t)i);
    const char* path = qvo_getFileStatusPath(entry);
    printf("  %-4s %8lld  %s\n", type_name(qvo_getFileStatusType(entry)),
           (long long)qvo_getFileStatusSize(entry), path != NULL ? path : "?");
    if (!read_files || qvo_getFileStatusType(entry) != 2 || path == NULL) continue;
    qvo_io_context_t in = qvo_open(ctx, path, QVO_OPEN_READ_ONLY, 0, NULL);
    if (in == NULL) fail("open for reading", ctx);
    qvo_handle_ctx_t reader = qvo_createHandleCtx2(store, in);
    qvo_freeIOContext(in);
    char head[81];
    int64_t got = qvo_read(reader, head, (int64_t)(sizeof head - 1), NULL);
    if (qvo_getHandleCtxErrorCode(reader) != 0) fail("read", reader);
    head[got > 0 ? got : 0] = '\0';
    head[strcspn(head, "\n")] = '\0';
    printf("        read: %s\n", head);
    if (!qvo_close(reader, NULL)) fail("close after read", reader);
    qvo_freeHandleCtx(reader);
  }
  qvo_freeListDirResult(listing);
}

/* Opens file, reads it whole, checks it holds text and prints "<what> <n> bytes: <text>". */
static void read_back(const char* file, const char* text, int64_t text_len, const char* what) {
  qvo_io_context_t in = qvo_open(ctx, file, QVO_OPEN_READ_ONLY, 0, NULL);
  if (in == NULL) fail("open for reading", ctx);
  qvo_handle_ctx_t reader = qvo_createHandleCtx2(store, in);
  qvo_freeIOContext(in);
  int64_t length = qvo_getFileLength(reader, NULL);
  char back[256];
  if (length != text_len || length >= (int64_t)sizeof back) fail("file length", reader);
  int64_t got = qvo_readFully(reader, back, length, NULL);
  if (got != length) fail("read", reader);
  back[got] = '\0';
  if (!qvo_close(reader, NULL)) fail("close after read", reader);
  qvo_freeHandleCtx(reader);
  if (memcmp(back, text, (size_t)text_len) != 0) {
    fprintf(stderr, "%s different content: %s", what, back);
    shutdown_store();
    exit(1);
  }
  printf("%s %lld bytes: %s", what, (long long)got, back);
}

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "--read") == 0) {
    /* Read-only: the store opens on the URI given (a catalog volume's root). */
    if (!open_store(argv[2], argv[4])) return 2;
    print_listing(argv[3], true);
    shutdown_store();
    printf("done\n");
    return 0;
  }
  const bool on_uri = argc == 3 && strstr(argv[1], "://") != NULL;
  if (!on_uri && (argc != 2 || argv[1][0] != '/')) {
    fprintf(stderr,
            "usage: %s <absolute path of an existing directory>\n"
            "       %s <URI of a directory> <settings file>\n"
            "       %s --read <store URI> <URI of a directory> <settings file>\n",
            argv[0], argv[0], argv[0]);
    return 2;
  }
  const char* base = argv[1];
  /* The store opens on the URI's root: "scheme://authority/". */
  char root[4096] = "local:///";
  if (on_uri) {
    const char* authority = strstr(base, "://") + 3;
    const char* slash = strchr(authority, '/');
    size_t len = slash != NULL ? (size_t)(slash - base) : strlen(base);
    if (len + 2 > sizeof root) {
      fprintf(stderr, "URI too long: %s\n", base);
      return 2;
    }
    memcpy(root, base, len);
    root[len] = '/';
    root[len + 1] = '\0';
  }
  char dir[4096];
  char file[4096];
  char renamed[4096];
  join(dir, sizeof dir, base, "demo");
  join(file, sizeof file, base, "demo/hello.txt");
  join(renamed, sizeof renamed, base, "demo/greeting.txt");
  const char text[] = "Hello from the storage library.\n";
  const int64_t text_len = (int64_t)(sizeof text - 1);

  if (!open_store(root, on_uri ? argv[2] : NULL)) return 2;

  if (!qvo_mkdir(ctx, dir, false, 0755, NULL)) fail("mkdir", ctx);
  printf("mkdir %s: ok\n", dir);

  qvo_io_context_t out =
      qvo_open(ctx, file, QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644, NULL);
  if (out == NULL) fail("open for writing", ctx);
  qvo_handle_ctx_t writer = qvo_createHandleCtx2(store, out);
  qvo_freeIOContext(out); /* the stream's handle context keeps the stream */
  int64_t written = qvo_write(writer, text, text_len, NULL);
  if (written != text_len) fail("write", writer);
  if (!qvo_close(writer, NULL)) fail("close after write", writer);
  qvo_freeHandleCtx(writer);
  printf("wrote %lld bytes to %s\n", (long long)written, file);

  print_listing(dir, false);

  read_back(file, text, text_len, "read back");
  /* On a cache cluster the file is read a second time; the cluster's own counts say which of the
   * two reads its storage nodes served. */
  if (strncmp(base, "tarvo://", 8) == 0) read_back(file, text, text_len, "read again");

  if (!qvo_rename(ctx, file, renamed, NULL)) fail("rename", ctx);
  printf("renamed to %s: ok\n", renamed);
  if (qvo_exists(ctx, file, NULL) || qvo_getHandleCtxErrorCode(ctx) != 0) fail("old name gone", ctx);
  if (!qvo_exists(ctx, renamed, NULL)) fail("new name present", ctx);

  if (!qvo_remove(ctx, renamed, false, NULL)) fail("remove file", ctx);
  printf("removed %s: ok\n", renamed);
  if (!qvo_remove(ctx, dir, false, NULL)) fail("remove directory", ctx);
  printf("removed %s: ok\n", dir);

  shutdown_store();
  printf("done\n");
  return 0;
}
