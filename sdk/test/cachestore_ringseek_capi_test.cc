// Sequential reads after a seek through the C interface on a tarvo:// mount of a local directory or
// of the fake object store under a hash-ring cache set whose ring cannot serve (no node on it; a
// node that holds no slicelet of the file): the open makes the file's status up (size unknown),
// every seek within the file is taken on the length the back end gives, before the first read as
// after it, and every read after it, sync or async, plain or read-fully, gives the bytes at the
// sought position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cachestore_capi_io.h"
#include "qvo_api.h"
#include "testing/cache_mount_world.h"
#include "testing/fake_object_store.h"

namespace cachestore_ringseek_capi_test {

using cachestore_capi_io::statusText;

constexpr int64_t kSize = 200000;

// Bytes that differ at every offset a slicelet or a buffer boundary could fall on.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

struct Ring {
  const char* name;
  bool node;  // the storage node is on the ring, holding no slicelet of the file
  qvtest::CacheMountBackend backend;
};

// What an Int64 completion saw.
struct Completion {
  int calls = 0;
  int64_t value = 0;
  int32_t code = -1;
  static void on(qvo_handle_ctx_t ctx, int64_t v, void* c) {
    auto* self = static_cast<Completion*>(c);
    self->value = v;
    self->code = qvo_getHandleCtxErrorCode(ctx);
    ++self->calls;
    qvo_freeHandleCtx(ctx);
  }
};

// Runs one asynchronous call built by `make` with an Int64 completion and waits for it; the value
// the completion received (-1 when it never ran).
int64_t awaited(qvo_handle_ctx_t s, const std::function<qvo_operation_call_t(qvo_options_t)>& make) {
  Completion done;
  qvo_options_t o = qvo_createOptions();
  qvo_setCallbackContext(o, &done);
  qvo_setInt64Callback(o, &Completion::on);
  qvo_operation_call_t call = make(o);
  qvo_freeOptions(o);
  if (call == nullptr) return -1;
  qvo_perform(s, call);
  qvo_wait(s, call);
  qvo_freeOperationCall(call);
  return done.calls == 1 && done.code == 0 ? done.value : -1;
}

enum class Op { kSeek, kLength, kRead, kReadFully, kPread };

struct Step {
  const char* what;
  Op op;
  int64_t at;      // seek target or pread offset
  int64_t length;  // read length
  int64_t result;  // what the call returns (-1: the end of the file or a refusal)
  int64_t from;    // file offset of the bytes read
  int64_t tell;    // position after the step
};

// Seeks before the first read (the reader knows no length yet; the stream learns it with the first
// seek or a length call), seek-then-read, seek-then-read-fully and pread-then-read on one stream,
// then the end of the file.
const std::vector<Step> kSteps = {
    {"seek before any read", Op::kSeek, 150000, 0, 150000, 0, 150000},
    {"the length before any read", Op::kLength, 0, 0, kSize, 0, 150000},
    {"seek again before any read", Op::kSeek, 100000, 0, 100000, 0, 100000},
    {"read after the seek", Op::kRead, 0, 5000, 5000, 100000, 105000},
    {"seek back", Op::kSeek, 20000, 0, 20000, 0, 20000},
    {"read-fully after the seek", Op::kReadFully, 0, 3000, 3000, 20000, 23000},
    {"read-fully goes on from there", Op::kReadFully, 0, 3000, 3000, 23000, 26000},
    {"pread reads its own offset", Op::kPread, 150000, 100, 100, 150000, 26100},
    {"read after the pread", Op::kRead, 0, 100, 100, 26100, 26200},
    {"seek near the end", Op::kSeek, kSize - 10, 0, kSize - 10, 0, kSize - 10},
    {"read cut at the end", Op::kRead, 0, 5000, 10, kSize - 10, kSize},
    {"seek past the end", Op::kSeek, kSize + 1, 0, -1, 0, kSize},
    {"seek into the file again", Op::kSeek, 64, 0, 64, 0, 64},
    {"read-fully past the end", Op::kReadFully, 0, kSize, -1, 0, 64},
    {"read after the refused read-fully", Op::kRead, 0, 64, 64, 64, 128},
};

// The step's export on stream `s`, or its asynchronous twin awaited.
int64_t perform(qvo_handle_ctx_t s, const Step& step, char* buffer, bool async) {
  const auto either = [&](const auto& sync, const auto& start) -> int64_t {
    return async ? awaited(s, start) : sync(static_cast<qvo_options_t>(nullptr));
  };
  const int64_t at = step.at;
  const int64_t length = step.length;
  switch (step.op) {
    case Op::kSeek:
      return either([&](qvo_options_t o) { return qvo_seek(s, at, o); },
                    [&](qvo_options_t o) { return qvo_seekAsync(s, at, o); });
    case Op::kLength:
      return either([&](qvo_options_t o) { return qvo_getFileLength(s, o); },
                    [&](qvo_options_t o) { return qvo_getFileLengthAsync(s, o); });
    case Op::kRead:
      return either([&](qvo_options_t o) { return qvo_read(s, buffer, length, o); },
                    [&](qvo_options_t o) { return qvo_readAsync(s, buffer, length, o); });
    case Op::kReadFully:
      return either([&](qvo_options_t o) { return qvo_readFully(s, buffer, length, o); },
                    [&](qvo_options_t o) { return qvo_readFullyAsync(s, buffer, length, o); });
    case Op::kPread:
      return either([&](qvo_options_t o) { return qvo_pread(s, buffer, length, at, o); },
                    [&](qvo_options_t o) { return qvo_preadAsync(s, buffer, length, at, o); });
  }
  return -2;
}

class MendRingSeekCapiTest : public ::testing::TestWithParam<Ring> {
 protected:
  // A store on a fresh world whose hash-ring cache set covers the mount; the file on its back end.
  struct Opened {
    qvtest::CacheMountWorld world;
    qvo_options_t options = nullptr;
    qvo_store_t store = nullptr;
    explicit Opened(const Ring& ring)
        : world({.backend = ring.backend,
                 .meta_policy = qvtest::kCacheMetaOnce,
                 .cache_strategy = qvtest::kCacheHashRing}) {
      qvtest::CacheClusterView view = world.cluster().view();
      view.storage_nodes = std::vector<std::string>{};
      if (ring.node) view.storage_nodes->push_back(world.cluster().address(qvtest::CacheService::kStorage, 0));
      world.cluster().setView(view);
    }
    ~Opened() {
      if (store != nullptr) qvo_freeStore(store);
      if (options != nullptr) qvo_freeOptions(options);
    }
  };

  void SetUp() override {
    opened_.emplace(GetParam());
    auto& o = *opened_;
    o.options = qvo_createOptions();
    for (const auto& [k, v] : o.world.storeOptions()) qvo_setOption(o.options, k.c_str(), v.c_str());
    o.store = qvo_createStore(o.options, o.world.storeUri().c_str());
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(o.store);
    qvo_init(ctx, "reader");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << statusText(ctx);
    qvo_freeHandleCtx(ctx);
    ASSERT_TRUE(o.world.ready(o.store)) << "the client never took the cluster view";
    if (auto* objects = o.world.objectStore()) {
      objects->putObject(o.world.options().bucket, o.world.options().prefix + "/seek.bin", bytes_);
    } else {
      std::ofstream(o.world.directory() + "/seek.bin", std::ios::binary) << bytes_;
    }
  }

  void TearDown() override { opened_.reset(); }

  // A stream of the file opened for read; null when the open failed.
  qvo_handle_ctx_t openStream() {
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(opened_->store);
    qvo_io_context_t io = qvo_open(ctx, opened_->world.product("seek.bin").c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
    EXPECT_NE(io, nullptr) << statusText(ctx);
    qvo_freeHandleCtx(ctx);
    if (io == nullptr) return nullptr;
    qvo_handle_ctx_t s = qvo_createHandleCtx2(opened_->store, io);
    qvo_freeIOContext(io);
    return s;
  }

  // Runs the steps on a fresh stream, by the synchronous exports or their asynchronous twins.
  void runSteps(bool async) {
    qvo_handle_ctx_t s = openStream();
    ASSERT_NE(s, nullptr);
    std::string buffer(static_cast<std::size_t>(kSize), '\0');
    for (const Step& step : kSteps) {
      SCOPED_TRACE(step.what);
      std::fill(buffer.begin(), buffer.end(), '\0');
      const int64_t result = perform(s, step, buffer.data(), async);
      EXPECT_EQ(result, step.result) << statusText(s);
      EXPECT_EQ(qvo_tell(s, nullptr), step.tell) << statusText(s);
      if (step.op != Op::kSeek && step.op != Op::kLength && step.result > 0) {
        EXPECT_TRUE(buffer.compare(0, static_cast<std::size_t>(step.result), bytes_,
                                   static_cast<std::size_t>(step.from), static_cast<std::size_t>(step.result)) == 0)
            << "not the " << step.result << " bytes at " << step.from;
      }
    }
    EXPECT_TRUE(qvo_close(s, nullptr)) << statusText(s);
    qvo_freeHandleCtx(s);
    if (GetParam().node) {
      EXPECT_FALSE(opened_->world.cluster().sliceletReads().empty()) << "the reads went by the ring";
    }
  }

  const std::string bytes_ = pattern(static_cast<std::size_t>(kSize));
  std::optional<Opened> opened_;
};

TEST_P(MendRingSeekCapiTest, SyncReadsAfterASeekStartWhereTheSeekWent) { runSteps(false); }

TEST_P(MendRingSeekCapiTest, AsyncReadsAfterASeekStartWhereTheSeekWent) { runSteps(true); }

INSTANTIATE_TEST_SUITE_P(Rings, MendRingSeekCapiTest,
                         ::testing::Values(Ring{"EmptyRingLocal", false, qvtest::CacheMountBackend::kLocalDirectory},
                                           Ring{"FailingNodeLocal", true, qvtest::CacheMountBackend::kLocalDirectory},
                                           Ring{"EmptyRingObjects", false, qvtest::CacheMountBackend::kObjectStore},
                                           Ring{"FailingNodeObjects", true, qvtest::CacheMountBackend::kObjectStore}),
                         [](const ::testing::TestParamInfo<Ring>& info) { return std::string(info.param.name); });

}  // namespace cachestore_ringseek_capi_test
