// The hash-ring reader facade over the slicelet reader and the fake cluster's ring nodes, on the
// made-up status a hash-ring open gives: reads, the end of the file and read-fully past it.
#include <gtest/gtest.h>

#include <string>

#include "cacheread_prefetch_fixture.h"
#include "call/qvfsx_dht_reader.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "readwrite/qvfsx_cache_reader_impl.h"
#include "readwrite/qvfsx_slicelet_reader.h"

namespace cacheread_open_ring_test {

class OpenRingFacadeTest : public cacheread_prefetch_test::PrefetchReadTest {};

TEST_F(OpenRingFacadeTest, ReadsAndTheEndOfTheFileComeFromTheSliceletReader) {
  const auto main = connectedRuntime();
  ASSERT_TRUE(main);
  const std::string bytes = cacheread_test::fileBytes(100);
  auto file = backendInode("ring", "f.bin", "r-1", bytes);
  cluster.putSlicelet(*file->getName(), bytes);
  // What the open-object call makes up for a hash-ring file.
  file->setSize(-1);
  file->setId(std::make_shared<std::string>("11111"));
  auto reader = std::make_shared<QvfsxCacheReaderImpl>(main);
  ASSERT_EQ(reader->init(contextOn(main, file), std::make_shared<QvoHandleCtx>()), 0);

  QvfsxDHTReader facade(nullptr);
  facade.setReader(reader);
  auto ctx = std::make_shared<QvfsxStoreHandleCtx>();
  std::string buffer(20, '\0');
  int64_t count = 0;
  facade.pread(ctx, 90, 20, buffer.data(), count);
  ASSERT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  EXPECT_EQ(count, 10);
  EXPECT_EQ(buffer.substr(0, 10), bytes.substr(90));
  EXPECT_EQ(facade.tell(ctx), 10);

  facade.seek(ctx, 90);
  ASSERT_TRUE(ctx->isOk());
  facade.readFully(ctx, 20, buffer.data());
  EXPECT_EQ(ctx->getErrCode(), 3005);
  EXPECT_EQ(*ctx->getErrMsg(), "Reach EOF");
  EXPECT_EQ(facade.tell(ctx), 90);
  ctx->clear();

  facade.read(ctx, 20, buffer.data(), count);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(facade.tell(ctx), 100);
  facade.read(ctx, 20, buffer.data(), count);
  EXPECT_EQ(count, -1);
  EXPECT_TRUE(ctx->isOk());
  facade.seek(ctx, 101);
  EXPECT_EQ(ctx->getErrCode(), 4126);
  facade.close(ctx);
}

}  // namespace cacheread_open_ring_test
