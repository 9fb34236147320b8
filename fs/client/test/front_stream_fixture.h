// Fixture of the stream call tests: the front fixture's namespace with block objects on a fake
// object store (vendor dialect) and staging files in a private directory of the test's own;
// streams opened through the C interface with handle contexts freed at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "front_fixture.h"
#include "testing/block_crc_objects.h"
#include "testing/fake_object_store.h"

namespace nsfront {

// A directory of mkdtemp's, removed with what it holds.
class PrivateDir {
 public:
  PrivateDir() {
    char pattern[] = "/tmp/qvfs_front_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    _path = made != nullptr ? made : "";
  }
  ~PrivateDir() {
    std::error_code ec;
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const std::string& path() const { return _path; }

 private:
  std::string _path;
};

using qvo::testing::BlockObjectLayout;
using qvo::testing::FakeObjectStore;

inline std::string patternBytes(size_t length) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * 131 + 7) % 251);
  return out;
}

class FrontReadFixture : public FrontFixture {
 protected:
  FrontReadFixture() { useObjectStore({}, "1000"); }

  // A new block store (vendor dialect) accepting these keys (none: any request), named with the
  // account id `uid` in the namespace's access information.
  void useObjectStore(std::vector<qvo::testing::ObjectCredential> credentials, const std::string& uid) {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    o.credentials = std::move(credentials);
    objects = std::make_unique<FakeObjectStore>(o);
    objects->createBucket("data-bucket");
    NamespaceAccessInfo info;
    info.dataEndpoint = objects->endpoint();
    info.dataUri = "vos://data-bucket/blocks/";
    info.uid = uid;
    ns.setAccessInfo(info);
  }

  Settings settings() const override {
    Settings s = FrontFixture::settings();
    s["fs.wyke.data.endpoint"] = objects->endpoint();
    s["fs.wyke.retry.interval.millisecond"] = "1";
    s["fs.wyke.tmp.data.dirs"] = staging.path();
    return s;
  }

  void TearDown() override {
    for (auto* h : handles) qvo_freeHandleCtx(h);
    for (auto* io : streams) qvo_freeIOContext(io);
    FrontFixture::TearDown();
  }

  // A closed file of blocks of these lengths, the objects in the block store; its bytes.
  std::string putFile(const std::string& path, const std::vector<uint64_t>& lengths) {
    const auto infos = ns.putFileBlocks(kBucket, path, lengths);
    const std::string data = patternBytes(std::accumulate(lengths.begin(), lengths.end(), uint64_t{0}));
    for (const auto& info : infos) {
      BlockObjectLayout layout{.dataDir = "blocks", .backendLocation = ".wykedata", .block = info};
      qvo::testing::putBlockObjects(*objects, "data-bucket", layout,
                                    data.substr(info.offset, static_cast<size_t>(info.numBytes)));
    }
    ns.clearLog();
    return data;
  }

  // Opens `path` through the C interface with the handle context `opener` (ctx when null); the
  // stream's handle context, or null with the failure in the opener.
  qvo_handle_ctx_t open(const std::string& path, int flags = QVO_OPEN_READ_ONLY, qvo_handle_ctx_t opener = nullptr) {
    return keep(qvo_open(opener != nullptr ? opener : ctx, ("wyke://ns1" + path).c_str(), flags, 0, nullptr));
  }

  // A handle context on the stream `io` (null for none), both freed at the end.
  qvo_handle_ctx_t keep(qvo_io_context_t io) {
    if (io == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(keptMutex);
    streams.push_back(io);
    handles.push_back(qvo_createHandleCtx2(store, io));
    return handles.back();
  }

  static int code(qvo_handle_ctx_t h) { return qvo_getHandleCtxErrorCode(h); }
  static std::string text(qvo_handle_ctx_t h) { return QvoStrUtil::toStrAllowingEmtpy(str(qvo_getHandleCtxErrorMsg(h))); }

  PrivateDir staging;
  std::unique_ptr<FakeObjectStore> objects;
  std::mutex keptMutex;
  std::vector<qvo_io_context_t> streams;
  std::vector<qvo_handle_ctx_t> handles;
};

inline constexpr int kWriteCreate = QVO_OPEN_CREATE;
inline constexpr int kWriteOverwrite = QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE;
inline constexpr int kWriteAppend = QVO_OPEN_CREATE | QVO_OPEN_APPEND;

// Streams for writing: files written through the C interface and read back whole, checksums
// verified.
class FrontWriteFixture : public FrontReadFixture {
 protected:
  Settings settings() const override {
    Settings s = FrontReadFixture::settings();
    s["fs.wyke.read.verify.checksum.enable"] = "true";
    return s;
  }

  // Opens `path` with `flags` and per-call options `keys`, as open does.
  qvo_handle_ctx_t openWith(const std::string& path, int flags, const Settings& keys = {},
                            qvo_handle_ctx_t opener = nullptr) {
    qvo_options_t o = qvo_createOptions();
    for (const auto& [k, v] : keys) qvo_setOption(o, k.c_str(), v.c_str());
    qvo_io_context_t io = qvo_open(opener != nullptr ? opener : ctx, ("wyke://ns1" + path).c_str(), flags, 0644, o);
    qvo_freeOptions(o);
    return keep(io);
  }

  // Writes `data` to a new stream of `path` in pieces of `piece` bytes, flushing once after
  // `flushAt` bytes (when given), and closes it.
  void writeFile(const std::string& path, int flags, const std::string& data, int64_t piece = 65537,
                 const Settings& keys = {}, std::optional<int64_t> flushAt = std::nullopt,
                 qvo_handle_ctx_t opener = nullptr) {
    qvo_handle_ctx_t w = openWith(path, flags, keys, opener);
    ASSERT_NE(w, nullptr) << text(opener != nullptr ? opener : ctx);
    const int64_t start = qvo_tell(w, nullptr);  // the old length when appending
    bool flushed = false;
    for (int64_t at = 0; at < static_cast<int64_t>(data.size()); at += piece) {
      const int64_t n = std::min<int64_t>(piece, static_cast<int64_t>(data.size()) - at);
      ASSERT_EQ(qvo_write(w, data.data() + at, n, nullptr), n) << text(w);
      if (flushAt && !flushed && at + n >= *flushAt) {
        ASSERT_TRUE(qvo_flush(w, nullptr)) << text(w);
        flushed = true;
      }
    }
    EXPECT_EQ(qvo_tell(w, nullptr), start + static_cast<int64_t>(data.size()));
    ASSERT_TRUE(qvo_close(w, nullptr)) << text(w);
  }

  // The whole file as a reading stream of the store sees it.
  std::string readBack(const std::string& path, qvo_handle_ctx_t opener = nullptr) {
    qvo_handle_ctx_t r = open(path, QVO_OPEN_READ_ONLY, opener);
    if (r == nullptr) {
      ADD_FAILURE() << "open for reading: " << text(opener != nullptr ? opener : ctx);
      return "<not opened>";
    }
    const int64_t length = qvo_getFileLength(r, nullptr);
    std::string out(static_cast<size_t>(std::max<int64_t>(length, 0)), '\0');
    if (length > 0) {
      EXPECT_EQ(qvo_readFully(r, out.data(), length, nullptr), length) << text(r);
    }
    char extra[1];
    EXPECT_EQ(qvo_read(r, extra, 1, nullptr), -1) << "bytes past the length";
    EXPECT_TRUE(qvo_close(r, nullptr)) << text(r);
    return out;
  }

  // Parameters of the last request of `type` the namespace received.
  std::map<std::string, std::string> lastParameters(const std::string& type) const {
    std::map<std::string, std::string> out;
    const auto entries = ns.logOfType(0, type);
    if (entries.empty()) return out;
    for (const auto& [k, v] : entries.back().parameters) out[k] = v;
    return out;
  }
};

// What the completion callbacks of a stream's asynchronous calls saw, in the order they ran.
struct StreamSeen {
  std::mutex mutex;
  std::vector<std::pair<int64_t, int>> results;  // result, status code
};

inline void onStreamInt64(qvo_handle_ctx_t done, int64_t result, void* context) {
  auto* seen = static_cast<StreamSeen*>(context);
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->results.emplace_back(result, qvo_getHandleCtxErrorCode(done));
  qvo_freeHandleCtx(done);
}

inline void onStreamBool(qvo_handle_ctx_t done, bool result, void* context) {
  onStreamInt64(done, result ? 1 : 0, context);
}

// Options records whose int64 and bool completion callbacks record into `seen`.
class StreamCallbacks {
 public:
  StreamCallbacks() {
    qvo_setCallbackContext(withInt, &seen);
    qvo_setInt64Callback(withInt, &onStreamInt64);
    qvo_setCallbackContext(withBool, &seen);
    qvo_setBoolCallback(withBool, &onStreamBool);
  }
  ~StreamCallbacks() {
    qvo_freeOptions(withInt);
    qvo_freeOptions(withBool);
  }
  StreamCallbacks(const StreamCallbacks&) = delete;
  StreamCallbacks& operator=(const StreamCallbacks&) = delete;

  std::vector<std::pair<int64_t, int>> results() {
    std::lock_guard<std::mutex> lock(seen.mutex);
    return seen.results;
  }

  // `late`, submitted on a closed stream, completes with a failure and result -1: its callback runs
  // and its wait returns. Frees it.
  void expectRefusedAfterClose(qvo_handle_ctx_t h, qvo_operation_call_t late) {
    ASSERT_NE(late, nullptr);
    const size_t before = results().size();
    qvo_perform(h, late);
    qvo_wait(h, late);
    const auto after = results();
    EXPECT_EQ(after.size(), before + 1);
    if (after.size() == before + 1) {
      EXPECT_EQ(after.back().first, -1);
      EXPECT_NE(after.back().second, 0);
    }
    qvo_freeOperationCall(late);
  }

  StreamSeen seen;
  qvo_options_t withInt = qvo_createOptions();
  qvo_options_t withBool = qvo_createOptions();
};

}  // namespace nsfront
