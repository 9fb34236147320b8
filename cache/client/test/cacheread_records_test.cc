// The records of cached reads and writes as made, the engine's factories of this subsystem, and
// a read that writes back end to end: the blocklet fetcher with the engine's on-read writer sends
// a blocklet read from the backend to the nodes the namespace names, reports it (1006) and asks
// at close for the blocklet it could not keep (2015).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cacheread_fixture.h"
#include "common/qvfsx_write_cache_context.h"
#include "readwrite/qvfsx_client_blocklet_fetcher.h"
#include "replica/qvfsx_dist_on_read_cache_writer.h"

namespace cacheread_test {
namespace {

TEST(CacheReadRecordsTest, FreshRecordsHoldTheirDefaults) {
  const QvfsxCacheReadRequest read;
  EXPECT_EQ(read.readSource, 0);
  EXPECT_EQ(read.blockletId, nullptr);
  const QvfsxCacheWriteRequest write;
  EXPECT_EQ(write.blockletId, nullptr);
  EXPECT_EQ(write.length, 0);
  EXPECT_EQ(write.buffer, nullptr);
  EXPECT_EQ(write.offset, 0);
  EXPECT_FALSE(write.endOfBlocklet);
  const QvfsxWriteCacheContext context(nullptr, nullptr, nullptr, 1, false, nullptr, nullptr, 10, 1, false);
  EXPECT_FALSE(context.getEnableRdma());
}

class CacheReadEndToEndTest : public CacheReadTest {};

TEST_F(CacheReadEndToEndTest, TheEngineMakesThisSubsystemsReaderAndWriter) {
  const auto e = engine();
  const auto status = inode("mk", 100, backendFile("mk", nullptr));
  EXPECT_TRUE(std::dynamic_pointer_cast<QvfsxDistBlockletCacheReader>(
      std::shared_ptr<QvfsxBlockletCacheReader>(e->createBlockletCacheReader(readCacheContext(status)))));
  const auto writeContext = std::make_shared<QvfsxWriteCacheContext>(
      status, cachecalls_test::userHeader("alice"), cachecalls_test::clientAt(local), 1, false, nullptr,
      text("local:///x"), 10, 1, false);
  EXPECT_TRUE(std::dynamic_pointer_cast<QvfsxDistOnReadCacheWriter>(
      std::shared_ptr<QvfsxOnReadCacheWriter>(e->createOnReadCacheWriter(writeContext))));
}

TEST_F(CacheReadEndToEndTest, ABackendReadIsWrittenBackReportedAndTheRestAskedForAtClose) {
  const auto e = engine();
  const int64_t B = blockletSize(), C = chunkSize();
  const int64_t size = 2 * B;
  const std::string bytes = fileBytes(size);
  const auto status = inode("e2e", size, backendFile("e2e", &bytes));
  const auto rcc = readCacheContext(status);
  // One node gets the copies: the one the namespace names first.
  cluster.setProxyNodes(cluster.address(CacheService::kTransfer, 1));
  const auto writer = e->createOnReadCacheWriter(std::make_shared<QvfsxWriteCacheContext>(
      status, cachecalls_test::userHeader("alice"), cachecalls_test::clientAt(local), 1, false, nullptr,
      status->getName(), 10, 1, false));
  QvfsxClientBlockletFetcher fetcher(readContext(status), true, true, e->createBlockletCacheReader(rcc),
                                     e->createBlockletLocationFetcher(rcc), writer);
  auto readAt = [&](int32_t index, int64_t offset, int64_t length) {
    std::string buffer(static_cast<std::size_t>(length), '\0');
    auto request = std::make_shared<QvfsxCacheReadRequest>();
    request->blockletIndex = index;
    request->offset = offset;
    request->length = length;
    request->buffer = buffer.data();
    auto ctx = std::make_shared<QvoHandleCtx>();
    fetcher.doRead(ctx, request);
    EXPECT_TRUE(ctx->isOk());
    EXPECT_EQ(request->readSource, 2);
    EXPECT_TRUE(buffer == bytes.substr(static_cast<std::size_t>(index * B + offset), buffer.size()));
  };
  for (int64_t off = 0; off < B; off += C) readAt(0, off, C);
  readAt(1, 0, C);  // blocklet 1 stays incomplete
  ASSERT_TRUE(cachecalls_test::eventually([&] { return cluster.transmits().size() == 1; }));
  EXPECT_TRUE(*cluster.transmitted(*status->getName(), "e2e-0", 0) == bytes.substr(0, static_cast<std::size_t>(B)));
  fetcher.close();
  EXPECT_EQ(writer->close(), 0);
  writer->cleanUp();

  const auto added = cluster.addBlocklets();
  ASSERT_EQ(added.size(), 1u);
  ASSERT_FALSE(added[0].infos.empty());
  for (const auto& i : added[0].infos) {
    EXPECT_EQ(i.blocklet_id, "e2e-0");
    EXPECT_EQ(i.location, cluster.address(CacheService::kTransfer, 1) + "#11");
    EXPECT_EQ(i.size, static_cast<uint64_t>(B));
    EXPECT_FALSE(i.backed);
  }
  // The incomplete blocklet is asked for in one dynamic-cache request to the first node named, at
  // its transfer address, where that node's storage service answers it.
  const auto dynamic = cluster.dynamicCaches();
  ASSERT_EQ(dynamic.size(), 1u);
  EXPECT_EQ(dynamic[0].node, 1);
  ASSERT_TRUE(dynamic[0].blocklets);
  const std::vector<std::pair<std::int32_t, std::int32_t>> incomplete = {{1, static_cast<std::int32_t>(B)}};
  EXPECT_EQ(*dynamic[0].blocklets, incomplete);
}

}  // namespace
}  // namespace cacheread_test
