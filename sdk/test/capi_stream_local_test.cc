// Stream exports against the local file-system store: large transfers complete in one export
// call, the permission reaches the file, and a closed stream answers with a clear status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capi_test_support.h"
#include "qvo_api.h"

namespace {

using WLocalStreamTest = CapiLocalStoreTest;

TEST_F(WLocalStreamTest, LargeTransfersCompleteAndAClosedStreamReportsAFailure) {
  const int64_t size = int64_t{24} << 20;
  std::vector<char> data(static_cast<size_t>(size));
  for (int64_t i = 0; i < size; ++i) data[static_cast<size_t>(i)] = static_cast<char>((i * 131) >> 3);

  qvo_io_context_t out = qvo_open(ctx, uri("big").c_str(), QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY,
                                  0640, nullptr);
  ASSERT_NE(out, nullptr) << capiStatusOf(ctx).message;
  qvo_handle_ctx_t w = qvo_createHandleCtx2(store, out);
  qvo_freeIOContext(out);  // the stream's handle context keeps the stream
  EXPECT_EQ(qvo_write(w, data.data(), size, nullptr), size) << capiStatusOf(w).message;
  EXPECT_TRUE(qvo_close(w, nullptr)) << capiStatusOf(w).message;

  struct stat st {};
  ASSERT_EQ(::stat((dir + "/big").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permission reaches the created file";

  // Every call on the closed stream fails with a status; nothing reaches another file.
  EXPECT_LE(qvo_write(w, data.data(), 4, nullptr), 0);
  EXPECT_NE(capiStatusOf(w).code, 0);
  EXPECT_NE(capiStatusOf(w).message, "<null>");
  EXPECT_FALSE(qvo_flush(w, nullptr));
  EXPECT_NE(capiStatusOf(w).code, 0);
  qvo_freeHandleCtx(w);

  qvo_io_context_t in = qvo_open(ctx, uri("big").c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
  ASSERT_NE(in, nullptr) << capiStatusOf(ctx).message;
  qvo_handle_ctx_t r = qvo_createHandleCtx2(store, in);
  EXPECT_EQ(qvo_getFileLength(r, nullptr), size);
  std::vector<char> back(static_cast<size_t>(size));
  EXPECT_EQ(qvo_readFully(r, back.data(), size, nullptr), size) << capiStatusOf(r).message;
  EXPECT_EQ(back, data);
  std::vector<char> tail(1024);
  EXPECT_EQ(qvo_pread(r, tail.data(), 1024, size - 1024, nullptr), 1024);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.end() - 1024));
  EXPECT_TRUE(qvo_close(r, nullptr));
  char c;
  qvo_read(r, &c, 1, nullptr);
  EXPECT_NE(capiStatusOf(r).code, 0) << "a read after close is a failure";
  qvo_freeHandleCtx(r);
  qvo_freeIOContext(in);
}

// A positional read with no buffer is refused with a status on both paths: with the read cache
// on and off, synchronous and asynchronous.
TEST(WLocalStreamPreadTest, NullBufferIsRefusedWithAStatus) {
  char tmpl[] = "/tmp/capi_local_pread_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  { std::ofstream(dir + "/f") << "0123456789"; }
  for (const char* cache : {"false", "true"}) {
    SCOPED_TRACE(cache);
    qvo_options_t options = qvo_createOptions();
    qvo_setOption(options, "fs.local.pread.cache.enable", cache);
    qvo_store_t store = qvo_createStore(options, "local:///");
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    qvo_io_context_t in = qvo_open(ctx, ("local://" + dir + "/f").c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
    ASSERT_NE(in, nullptr) << capiStatusOf(ctx).message;
    qvo_handle_ctx_t r = qvo_createHandleCtx2(store, in);
    char buf[4] = {};
    EXPECT_EQ(qvo_pread(r, buf, 4, 2, nullptr), 4);
    EXPECT_EQ(std::string(buf, 4), "2345");
    EXPECT_EQ(qvo_pread(r, nullptr, 4, 2, nullptr), -1);
    EXPECT_EQ(capiStatusOf(r).code, 4120);
    EXPECT_EQ(capiStatusOf(r).message, "buffer is NULL");
    EXPECT_EQ(qvo_preadAsync(r, nullptr, 4, 2, nullptr), nullptr);
    EXPECT_EQ(capiStatusOf(r).code, 4120);
    // The stream still serves reads.
    EXPECT_EQ(qvo_pread(r, buf, 4, 6, nullptr), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_TRUE(qvo_close(r, nullptr));
    qvo_freeHandleCtx(r);
    qvo_freeIOContext(in);
    qvo_freeHandleCtx(ctx);
    qvo_freeStore(store);
    qvo_freeOptions(options);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
