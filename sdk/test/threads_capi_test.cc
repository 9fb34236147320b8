// Threads through the C interface: several threads on one store, each with its own handle
// contexts, and several threads on one open stream, each with a handle context of its own made on
// the stream's I/O context; on the local file system, the object store, a namespace service and a
// cache cluster (fakes on the loopback).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qvo_api.h"
#include "testing/cache_mount_world.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"
#include "threads_namespace_world.h"

namespace threads_capi_test {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

constexpr int kThreads = 8;

std::string messageOf(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return m == nullptr ? std::string() : std::string(m);
}

std::string shown(qvo_handle_ctx_t ctx) {
  return "status " + std::to_string(qvo_getHandleCtxErrorCode(ctx)) + " " + messageOf(ctx);
}

std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251 + static_cast<size_t>(seed)) % 26);
  return s;
}

// Faults seen by worker threads, reported by the test's own thread.
class Faults {
 public:
  void add(const std::string& fault) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_faults.size() < 20) _faults.push_back(fault);
    ++_count;
  }
  int count() const { return _count.load(); }
  std::string text() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::string out;
    for (const auto& f : _faults) out += f + "\n";
    return out;
  }

 private:
  mutable std::mutex _mutex;
  std::vector<std::string> _faults;
  std::atomic<int> _count{0};
};

// A store on "local:///" that also reaches the fake object store as vos://alpha/, and a private
// local directory.
class ErrorsThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
    fake_->createBucket("alpha");
    char tmpl[] = "/tmp/errors_threads_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    options_ = qvo_createOptions();
    const std::map<std::string, std::string> settings = {
        {"fs.vos.endpoint", fake_->endpoint()},
        {"fs.vos.accessKeyId", "AK"},
        {"fs.vos.accessKeySecret", "SK"},
        {"fs.vos.https.enable", "false"},
        {"fs.vos.second.level.domain.enable", "true"},
        {"fs.vos.tmp.data.cleaner.enable", "false"},
        {"fs.vos.metrics.level", "0"},
    };
    for (const auto& [k, v] : settings) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, "local:///");
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_init(ctx, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << shown(ctx);
    qvo_freeHandleCtx(ctx);
  }

  void TearDown() override {
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
    std::filesystem::remove_all(dir_);
  }

  std::string local(const std::string& name) const { return "local://" + dir_ + "/" + name; }
  static std::string object(const std::string& name) { return "vos://alpha/" + name; }

  // Writes `data` to `uri` on ctx, a context of `store`; "" on success, else what failed.
  static std::string write(qvo_store_t store, qvo_handle_ctx_t ctx, const std::string& uri, const std::string& data) {
    qvo_io_context_t io = qvo_open(ctx, uri.c_str(), QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644,
                                   nullptr);
    if (io == nullptr || qvo_getHandleCtxErrorCode(ctx) != 0) return "open " + uri + ": " + shown(ctx);
    qvo_handle_ctx_t file = qvo_createHandleCtx2(store, io);
    qvo_freeIOContext(io);
    std::string fault;
    if (qvo_write(file, data.data(), static_cast<int64_t>(data.size()), nullptr) != static_cast<int64_t>(data.size()) ||
        qvo_getHandleCtxErrorCode(file) != 0) {
      fault = "write " + uri + ": " + shown(file);
    }
    if (!qvo_close(file, nullptr) || qvo_getHandleCtxErrorCode(file) != 0) {
      if (fault.empty()) fault = "close " + uri + ": " + shown(file);
    }
    qvo_freeHandleCtx(file);
    return fault;
  }

  // The whole content of `uri` read on ctx; `fault` says what failed.
  std::string readAll(qvo_handle_ctx_t ctx, const std::string& uri, int64_t size, std::string& fault) {
    qvo_io_context_t io = qvo_open(ctx, uri.c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
    if (io == nullptr || qvo_getHandleCtxErrorCode(ctx) != 0) {
      fault = "open " + uri + ": " + shown(ctx);
      return "";
    }
    qvo_handle_ctx_t file = qvo_createHandleCtx2(store_, io);
    qvo_freeIOContext(io);
    std::string out(static_cast<size_t>(size), '\0');
    if (qvo_readFully(file, out.data(), size, nullptr) != size || qvo_getHandleCtxErrorCode(file) != 0) {
      fault = "read " + uri + ": " + shown(file);
    }
    qvo_close(file, nullptr);
    qvo_freeHandleCtx(file);
    return out;
  }

  std::unique_ptr<FakeObjectStore> fake_;
  std::string dir_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
};

// Each thread with a handle context of its own writes, reads back and asks the status of files on
// both back ends, and asks for a missing file of its own (the status calls of all threads with one
// options record): every success leaves 0 on that thread's context and every failure the thread's
// own path, never another thread's status.
TEST_F(ErrorsThreadsTest, ThreadsWithOwnHandleContextsShareOneStore) {
  constexpr int kRounds = 12;
  qvo_options_t shared = qvo_createOptions();  // one options record for the status calls of every thread
  Faults faults;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
      for (int i = 0; i < kRounds; ++i) {
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
        for (const std::string& uri : {local(name), object(name)}) {
          const std::string data = pattern(static_cast<size_t>(100 + t * 37 + i), t * 100 + i);
          std::string fault = write(store_, ctx, uri, data);
          if (!fault.empty()) {
            faults.add(fault);
            continue;
          }
          qvo_file_status_t status = qvo_getFileStatus(ctx, uri.c_str(), shared);
          if (status == nullptr || qvo_getHandleCtxErrorCode(ctx) != 0 ||
              qvo_getFileStatusSize(status) != static_cast<int64_t>(data.size())) {
            faults.add("status " + uri + ": " + shown(ctx));
          }
          qvo_freeFileStatus(status);
          if (readAll(ctx, uri, static_cast<int64_t>(data.size()), fault) != data) faults.add("bytes of " + uri + " " + fault);

          const std::string missing = uri + "-missing";
          qvo_file_status_t none = qvo_getFileStatus(ctx, missing.c_str(), shared);
          const std::string message = messageOf(ctx);
          if (none != nullptr || qvo_getHandleCtxErrorCode(ctx) != 3001 || message.find(name + "-missing") == std::string::npos) {
            faults.add("missing " + missing + ": " + shown(ctx));
          }
          qvo_freeFileStatus(none);
        }
      }
      qvo_freeHandleCtx(ctx);
    });
  }
  for (auto& th : threads) th.join();
  qvo_freeOptions(shared);
  EXPECT_EQ(faults.count(), 0) << faults.text();
}

enum class Backend { kLocal, kObject, kNamespace, kCache };

// The stream tests on each back end: the fixture's store for local and object-store files, a store
// on a fake namespace service (its blocks in the fake object store) for namespace files, and one
// on a fake cache cluster (a cache set writing through to a local directory) for cached ones.
class ErrorsThreadsStreamTest : public ErrorsThreadsTest, public ::testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override {
    ErrorsThreadsTest::SetUp();
    std::map<std::string, std::string> settings;
    std::string root;
    switch (GetParam()) {
      case Backend::kLocal:
      case Backend::kObject:
        streamStore_ = store_;
        return;
      case Backend::kNamespace: {
        namespace_ = std::make_unique<threads_world::NamespaceWorld>();
        settings = namespace_->settings;
        root = "wyke://ns1/";
        break;
      }
      case Backend::kCache:
        world_ = std::make_unique<qvtest::CacheMountWorld>();
        settings = world_->storeOptions();
        root = world_->storeUri();
        break;
    }
    ownOptions_ = qvo_createOptions();
    for (const auto& [k, v] : settings) qvo_setOption(ownOptions_, k.c_str(), v.c_str());
    ownStore_ = qvo_createStore(ownOptions_, root.c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(ownStore_);
    qvo_init(ctx, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << shown(ctx);
    qvo_freeHandleCtx(ctx);
    if (world_ != nullptr) {
      ASSERT_TRUE(world_->ready(ownStore_));
    }
    streamStore_ = ownStore_;
  }
  void TearDown() override {
    if (ownStore_ != nullptr) {
      qvo_destroyStore(ownStore_);
      qvo_freeStore(ownStore_);
      qvo_freeOptions(ownOptions_);
    }
    world_.reset();
    namespace_.reset();
    ErrorsThreadsTest::TearDown();
  }

  std::string uri(const std::string& name) const {
    switch (GetParam()) {
      case Backend::kLocal: return local(name);
      case Backend::kObject: return object(name);
      case Backend::kNamespace: return "wyke://ns1/" + name;
      case Backend::kCache: return world_->product(name);
    }
    return "";
  }

  std::unique_ptr<threads_world::NamespaceWorld> namespace_;
  std::unique_ptr<qvtest::CacheMountWorld> world_;
  qvo_options_t ownOptions_ = nullptr;
  qvo_store_t ownStore_ = nullptr;
  qvo_store_t streamStore_ = nullptr;

  // Writes `data` to `name` and opens it for reading: `count` handle contexts on the one stream
  // (empty when the write or the open failed, with a gtest failure).
  std::vector<qvo_handle_ctx_t> openShared(const std::string& name, const std::string& data, int count) {
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(streamStore_);
    std::vector<qvo_handle_ctx_t> files;
    const std::string fault = write(streamStore_, ctx, uri(name), data);
    qvo_io_context_t io = fault.empty() ? qvo_open(ctx, uri(name).c_str(), QVO_OPEN_READ_ONLY, 0, nullptr) : nullptr;
    if (io == nullptr) {
      ADD_FAILURE() << fault << " " << shown(ctx);
    } else {
      for (int t = 0; t < count; ++t) files.push_back(qvo_createHandleCtx2(streamStore_, io));
      qvo_freeIOContext(io);
    }
    qvo_freeHandleCtx(ctx);
    return files;
  }
};

// Threads each with a handle context of their own on one open stream read at positions of their
// own at the same time: each gets the file's bytes at its position and status 0 on its context.
TEST_P(ErrorsThreadsStreamTest, PositionalReadsFromManyThreadsOnOneStream) {
  const std::string data = pattern(1 << 18, 3);
  std::vector<qvo_handle_ctx_t> files = openShared("big", data, kThreads);
  ASSERT_EQ(files.size(), static_cast<size_t>(kThreads));

  Faults faults;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<uint32_t>(t));
      std::uniform_int_distribution<int64_t> at(0, static_cast<int64_t>(data.size()) - 1);
      std::uniform_int_distribution<int64_t> size(1, 6000);
      for (int i = 0; i < 60; ++i) {
        const int64_t pos = (i % 3 == 0) ? at(rng) : at(rng) % 8192;
        const int64_t want = std::min<int64_t>(size(rng), static_cast<int64_t>(data.size()) - pos);
        std::string buf(static_cast<size_t>(want), '\0');
        const int64_t n = qvo_pread(files[t], buf.data(), want, pos, nullptr);
        if (n != want || qvo_getHandleCtxErrorCode(files[t]) != 0 ||
            buf != data.substr(static_cast<size_t>(pos), static_cast<size_t>(want))) {
          faults.add("pread " + std::to_string(pos) + "+" + std::to_string(want) + " gave " + std::to_string(n) + ", " +
                     shown(files[t]));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(faults.count(), 0) << faults.text();
  EXPECT_TRUE(qvo_close(files[0], nullptr)) << shown(files[0]);
  for (auto file : files) qvo_freeHandleCtx(file);
}

// A close on one thread while others read the stream: each read gives the file's bytes or fails
// (-1 and a status), none gives other bytes, and every read after the close fails.
TEST_P(ErrorsThreadsStreamTest, CloseWhileOtherThreadsReadTheStream) {
  const std::string data = pattern(1 << 16, 5);
  std::vector<qvo_handle_ctx_t> files = openShared("f", data, kThreads + 1);
  ASSERT_EQ(files.size(), static_cast<size_t>(kThreads + 1));
  qvo_handle_ctx_t closer = files.back();
  files.pop_back();

  Faults faults;
  std::atomic<int> reads{0};
  std::atomic<bool> closed{false};
  std::vector<int32_t> afterClose(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100000; ++i) {
        const bool wasClosed = closed.load();
        const int64_t pos = (i * 997 + t * 4099) % static_cast<int64_t>(data.size() - 512);
        std::string buf(512, '\0');
        const int64_t n = qvo_pread(files[t], buf.data(), 512, pos, nullptr);
        const int32_t code = qvo_getHandleCtxErrorCode(files[t]);
        if (n == 512 && code == 0) {
          if (buf != data.substr(static_cast<size_t>(pos), 512)) faults.add("other bytes at " + std::to_string(pos));
          if (wasClosed) faults.add("a read after the close succeeded");
          ++reads;
          continue;
        }
        if (n != -1 || code == 0) faults.add("pread gave " + std::to_string(n) + " with " + shown(files[t]));
        afterClose[t] = code;
        return;
      }
      faults.add("no read failed after the close");
    });
  }
  for (int i = 0; i < 2000 && reads.load() < 4 * kThreads; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(qvo_close(closer, nullptr)) << shown(closer);
  closed = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(faults.count(), 0) << faults.text();
  for (int t = 0; t < kThreads; ++t) EXPECT_NE(afterClose[t], 0) << t;

  std::string buf(16, '\0');
  EXPECT_EQ(qvo_pread(files[0], buf.data(), 16, 0, nullptr), -1);
  // The code a read of a closed stream gives on each back end.
  const int32_t closedCode = GetParam() == Backend::kObject || GetParam() == Backend::kNamespace ? 3005 : 1000;
  EXPECT_EQ(qvo_getHandleCtxErrorCode(files[0]), closedCode) << shown(files[0]);
  qvo_freeHandleCtx(closer);
  for (auto file : files) qvo_freeHandleCtx(file);
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorsThreadsStreamTest, ::testing::Values(Backend::kLocal, Backend::kObject, Backend::kNamespace, Backend::kCache),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           switch (info.param) {
                             case Backend::kLocal: return "Local";
                             case Backend::kObject: return "Object";
                             case Backend::kNamespace: return "Namespace";
                             case Backend::kCache: return "Cache";
                           }
                           return "";
                         });

}  // namespace threads_capi_test
