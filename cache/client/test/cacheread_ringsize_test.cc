// The hash-ring reader facade on the made-up status a hash-ring open gives (size -1) while the
// ring cannot serve (no node on it; nodes that fail every slicelet read): the back end decides
// where the file ends, so reads, positional reads and read-fully give the file's bytes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cacheread_prefetch_fixture.h"
#include "call/qvfsx_dht_reader.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "readwrite/qvfsx_cache_reader_impl.h"

namespace cacheread_ringsize_test {

using MendRingUnknownSizeTest = cacheread_prefetch_test::PrefetchReadTest;

TEST_F(MendRingUnknownSizeTest, ReadsOfAFileTheRingCannotServeEndWhereTheBackendFileEnds) {
  const std::string bytes = cacheread_test::fileBytes(100);
  struct Ring {
    const char* what;
    std::optional<std::vector<std::string>> nodes;  // none: every storage node, serving no slicelet
  };
  for (const Ring& ring : {Ring{"no node on the ring", std::vector<std::string>{}}, Ring{"failing nodes", {}}}) {
    SCOPED_TRACE(ring.what);
    const auto main = connectedRuntime({}, ring.nodes);
    ASSERT_TRUE(main);
    auto file = backendInode("ring", "f.bin", "r-1", bytes);
    // What the open-object call makes up for a hash-ring file.
    file->setSize(-1);
    file->setId(std::make_shared<std::string>("11111"));
    auto facade = [&] {
      auto reader = std::make_shared<QvfsxCacheReaderImpl>(main);
      EXPECT_EQ(reader->init(contextOn(main, file), std::make_shared<QvoHandleCtx>()), 0);
      auto f = std::make_shared<QvfsxDHTReader>(nullptr);
      f->setReader(reader);
      return f;
    };
    auto ctx = std::make_shared<QvfsxStoreHandleCtx>();
    std::string buffer(120, '\0');
    int64_t count = 0;

    auto positional = facade();
    positional->pread(ctx, 90, 20, buffer.data(), count);
    ASSERT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
    EXPECT_EQ(count, 10);
    EXPECT_EQ(buffer.substr(0, 10), bytes.substr(90));

    auto sequential = facade();
    sequential->read(ctx, 60, buffer.data(), count);
    ASSERT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
    EXPECT_EQ(count, 60);
    EXPECT_EQ(buffer.substr(0, 60), bytes.substr(0, 60));
    sequential->read(ctx, 60, buffer.data(), count);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(buffer.substr(0, 40), bytes.substr(60));
    sequential->read(ctx, 60, buffer.data(), count);
    EXPECT_EQ(count, -1) << "the end of the file";
    EXPECT_TRUE(ctx->isOk());

    auto fully = facade();
    fully->readFully(ctx, 100, buffer.data());
    ASSERT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
    EXPECT_EQ(buffer.substr(0, 100), bytes);
    EXPECT_EQ(fully->tell(ctx), 100);
    auto pastTheEnd = facade();
    pastTheEnd->readFully(ctx, 101, buffer.data());
    EXPECT_EQ(ctx->getErrCode(), 3005);
    EXPECT_EQ(ctx->getErrMsg() ? *ctx->getErrMsg() : "", "Reach EOF");
    ctx->clear();
  }
}

}  // namespace cacheread_ringsize_test
