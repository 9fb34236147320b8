// A recording backend for the writer tests: a file store whose output streams record every
// operation and fail the ones a test names. Installed on a runtime's backend service with
// setFileStoreForTests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/qvo_handle_ctx.h"
#include "filestore/qvfsx_file_store.h"
#include "format/qvfsx_path.h"

namespace cachewrite_backend {

struct RecordedFailure {
  int32_t code = 0;
  std::string message;
};

// Operations in order: "write <n>", "pwrite <offset> <n>", "seek <position>", "flush", "tell",
// "close", "isFlushEnabled"; a failing one is recorded too and leaves the bytes as they were.
class RecordedStream : public QvfsxFileStoreOutputStream {
 public:
  std::vector<std::string> ops;
  std::string bytes;
  int64_t position = 0;
  std::map<std::string, RecordedFailure> failing;  // by operation name ("write", "pwrite", ...)

  void init(QvfsxCtxRef ctx) override { ok(ctx); }
  bool isFlushEnabled(QvfsxCtxRef ctx) override {
    ops.push_back("isFlushEnabled");
    return !fails("isFlushEnabled", ctx);
  }
  void flush(QvfsxCtxRef ctx) override {
    ops.push_back("flush");
    fails("flush", ctx);
  }
  int64_t tell(QvfsxCtxRef ctx) override {
    ops.push_back("tell");
    return fails("tell", ctx) ? -1 : position;
  }
  void write(QvfsxCtxRef ctx, const char* data, int64_t length) override {
    ops.push_back("write " + std::to_string(length));
    if (fails("write", ctx)) return;
    put(data, length);
  }
  void seek(QvfsxCtxRef ctx, int64_t to) override {
    ops.push_back("seek " + std::to_string(to));
    if (!fails("seek", ctx)) position = to;
  }
  void write(QvfsxCtxRef ctx, int64_t offset, const char* data, int64_t length) override {
    ops.push_back("pwrite " + std::to_string(offset) + " " + std::to_string(length));
    if (fails("pwrite", ctx)) return;
    position = offset;
    put(data, length);
  }
  void close(QvfsxCtxRef ctx) override {
    ops.push_back("close");
    fails("close", ctx);
  }

 private:
  static void ok(QvfsxCtxRef ctx) {
    if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
    ctx->clear();
  }
  bool fails(const std::string& op, QvfsxCtxRef ctx) {
    ok(ctx);
    auto it = failing.find(op);
    if (it == failing.end()) return false;
    ctx->setError(it->second.code, it->second.message);
    return true;
  }
  void put(const char* data, int64_t length) {
    if (bytes.size() < static_cast<size_t>(position)) bytes.resize(static_cast<size_t>(position));
    bytes.replace(static_cast<size_t>(position), static_cast<size_t>(length), data, static_cast<size_t>(length));
    position += length;
  }
};

// Creates RecordedStreams (the last one in `stream`), recording the options of each create, or
// refuses the create with `createFailure`.
class RecordingStore : public QvfsxFileStoreBase {
 public:
  std::shared_ptr<RecordedStream> stream;
  std::vector<std::shared_ptr<CreateFSOptions>> creates;
  std::vector<std::string> createdPaths;
  std::map<std::string, RecordedFailure> failingNext;  // copied into each new stream
  RecordedFailure createFailure;

  void create(QvfsxCtxRef ctx, const QvfsxPathPtr& path, OutputStreamPtr& out,
              std::shared_ptr<CreateFSOptions> options) override {
    if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
    ctx->clear();
    creates.push_back(options);
    createdPaths.push_back(path ? path->toString() : "<null>");
    if (createFailure.code != 0) {
      ctx->setError(createFailure.code, createFailure.message);
      return;
    }
    stream = std::make_shared<RecordedStream>();
    stream->failing = failingNext;
    out = stream;
  }
};


}  // namespace cachewrite_backend
