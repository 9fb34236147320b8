// The read open: the reader each read policy and cache strategy gets, the positional-read
// threshold handed to the inner reader, the refusals (directories, unmatched names, failed
// namespace opens), the open-stream registry after every open and close, and access times.
#include <gtest/gtest.h>

#include <atomic>

#include "cacheread_open_fixture.h"
#include "common/qvfsx_blocklet_conf.h"
#include "corecall/fs/qvfsx_client_open_object_call.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "readwrite/qvfsx_cache_reader_impl.h"
#include "readwrite/qvfsx_legacy_reader.h"
#include "readwrite/qvfsx_slicelet_reader.h"

namespace cacheread_open_factory_test {

using cacheread_open::OpenFixture;
using cacheread_open::str;

// Tests here drive either the reader's own init or the factory's open; url() only builds a name,
// so a file exists only where a test puts one.
class ReadOpenTest : public OpenFixture {};

TEST_F(ReadOpenTest, StrategyOfTheFilesCacheSetChoosesTheInnerReader) {
  // The set's 0.25 threshold is a fraction of the configured blocklet size, so the expected value
  // is derived from the configuration: a quarter of a blocklet.
  const int64_t blocklet = static_cast<int64_t>(QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
  struct Case {
    std::string set;
    bool slicelet;
    int64_t threshold;  // of the blocklet reader
  };
  // All the dist sets share strategy 0 and differ in positional-read policy: 0 and 2 give a
  // threshold of 0, 1 gives the set's fraction of a blocklet, and 3 gives minus one blocklet.
  const std::vector<Case> cases = {
      {"dist", false, 0},
      {"dist-threshold", false, blocklet / 4},
      {"dist-all", false, 0},
      {"dist-asread", false, 0},
      {"dist-none", false, -blocklet},
      {"local", false, 0},
      // An unrecognised strategy is served as the local one.
      {"bad", false, 0},
      {"dht", true, 0},
  };
  for (const auto& c : cases) {
    // Init is called directly, without the factory. That is how strategy 7 gets an inner reader
    // here, while an open through the factory refuses the same set with 11007.
    QvfsxCacheReaderImpl reader(runtime);
    auto ctx = std::make_shared<QvoHandleCtx>();
    reader.init(readContext(url(c.set, "f.bin")), ctx);
    auto inner = reader.getInnerReader();
    ASSERT_TRUE(inner) << c.set;
    // The slicelet reader is a different type with no threshold to compare, so the row's 0 is
    // unused and the cast below must be skipped.
    if (c.slicelet) {
      EXPECT_TRUE(dynamic_cast<QvfsxSliceletReader*>(inner.get())) << c.set;
      continue;
    }
    auto* legacy = dynamic_cast<QvfsxLegacyReader*>(inner.get());
    ASSERT_TRUE(legacy) << c.set;
    EXPECT_EQ(legacy->getPreadThreshold(), c.threshold) << c.set;
  }
}

TEST_F(ReadOpenTest, NameUnderNoCacheSetFailsInit) {
  QvfsxCacheReaderImpl reader(runtime);
  auto ctx = std::make_shared<QvoHandleCtx>();
  // The path lies outside the test's root, which every set's path starts with. Init reports the
  // failure twice, as -1 and in the context, and leaves no inner reader behind.
  EXPECT_EQ(reader.init(readContext("local:///nowhere/f.bin"), ctx), -1);
  EXPECT_EQ(ctx->getErrCode(), 11007);
  EXPECT_EQ(*ctx->getErrMsg(), "No cache set matched");
  EXPECT_FALSE(reader.getInnerReader());
}

TEST_F(ReadOpenTest, HashRingFileOpensOnAMadeUpStatusAndIsRegistered) {
  const std::string u = url("dht", "small.bin");
  // Registry sizes are compared with a count taken before the open, so streams registered earlier
  // do not matter.
  const size_t before = registry->size();
  std::shared_ptr<QvfsxStoreHandleCtx> ctx;
  auto reader = OpenFixture::open(u, &ctx, true);
  ASSERT_TRUE(reader) << message(ctx);
  auto* cacheReader = dynamic_cast<QvfsxCacheReaderImpl*>(reader.get());
  ASSERT_TRUE(cacheReader);
  EXPECT_TRUE(dynamic_cast<QvfsxSliceletReader*>(cacheReader->getInnerReader().get()));
  auto context = reader->getReadContext();
  ASSERT_TRUE(context);
  // A size of -1 means the length is not known at open. No file was put under this name, so the
  // open succeeds without one existing.
  EXPECT_EQ(context->getFileletStatus()->getSize(), -1);
  EXPECT_EQ(*context->getFileletStatus()->getId(), "11111");
  EXPECT_EQ(*context->getFileletStatus()->getName(), u);
  // The replica count comes from the cache set, which the fixture configures with 2; the columnar
  // flag is the last argument of the open above.
  EXPECT_EQ(context->getReplica(), 2);
  EXPECT_TRUE(context->isColumnar());
  EXPECT_TRUE(context->getDataVerify());
  EXPECT_FALSE(context->isRemoteStoreOnly());
  EXPECT_EQ(context->getHeader()->getUsername() ? *context->getHeader()->getUsername() : "", "alice");
  // No namespace request of any kind was sent, which is why the status has to be made up.
  EXPECT_TRUE(fake.ns.requests().empty());
  ASSERT_TRUE(reader->getStreamId());
  EXPECT_TRUE(reader->getStreamId()->isRegistered());
  EXPECT_EQ(registry->size(), before + 1);

  // Close removes the registration once; the second close changes nothing.
  reader->close();
  EXPECT_FALSE(reader->getStreamId()->isRegistered());
  EXPECT_EQ(registry->size(), before);
  reader->close();
  EXPECT_EQ(registry->size(), before);
}

// Every read policy but P2P gets the cache reader, which reads the file through its inner reader.
TEST_F(ReadOpenTest, OpenedReaderReadsTheFile) {
  const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (const std::string set : {"dist", "hit-only", "aside-none", "local", "dist-threshold"}) {
    const std::string u = url(set, "f.bin");
    putFile(u, bytes);
    // Requests are cleared on each round so that the count below covers this set's open only.
    fake.ns.clearRequests();
    const size_t before = registry->size();
    std::shared_ptr<QvfsxStoreHandleCtx> ctx;
    auto reader = OpenFixture::open(u, &ctx);
    ASSERT_TRUE(reader) << set << ": " << message(ctx);
    auto* cacheReader = dynamic_cast<QvfsxCacheReaderImpl*>(reader.get());
    ASSERT_TRUE(cacheReader) << set;
    EXPECT_TRUE(dynamic_cast<QvfsxLegacyReader*>(cacheReader->getInnerReader().get())) << set;
    EXPECT_EQ(reader->getReadContext()->getFileletStatus()->getSize(), static_cast<int64_t>(bytes.size())) << set;
    EXPECT_EQ(registry->size(), before + 1) << set;
    // Only the local strategy's status comes from the backend.
    EXPECT_EQ(fake.ns.requests(QvfsxClientOpenObjectCall::kMethodId).size(), set == "local" ? 0u : 1u) << set;

    // Offset 5 and length 10 select "56789abcde". The buffer has to outlive the call, and its
    // bytes are compared only after waitFinish.
    auto call = std::make_shared<QvfsxBlockletReaderReadCall>(runtime, std::make_shared<QvfsxSimpleRequest>());
    std::string buffer(10, '\0');
    call->setOffset(5);
    call->setLength(10);
    call->setBuffer(buffer.data());
    call->setIsPread(true);
    reader->pread(call);
    call->waitFinish();
    EXPECT_TRUE(call->isSuccess()) << set;
    EXPECT_EQ(buffer, bytes.substr(5, 10)) << set;
    reader->close();
    EXPECT_EQ(registry->size(), before) << set;
  }
}

TEST_F(ReadOpenTest, FailedOpensLeaveNoStreamRegistered) {
  fake.ns.putDirectory(url("dist", "dir"));
  // The local strategy takes its status from the backend, so its directory has to exist on disk;
  // the one above exists only in the namespace.
  std::system(("mkdir -p " + root + "/local/dir").c_str());
  // These files exist, so the three opens below fail for the reason their row names and not
  // because the file is missing.
  putFile(url("bad", "f.bin"), "x");
  putFile(url("p2p", "f.bin"), "x");
  putFile(url("dist", "corrupt.bin"), "x");
  struct Case {
    const char* name;
    std::string url;
    int32_t code;
    std::string message;  // a part of it
    // Tells refusals made before the namespace is asked (0) from those made after its reply (1).
    size_t namespaceOpens;
  };
  const std::vector<Case> cases = {
      {"namespace directory", url("dist", "dir"), 14119, "Give path is a directory", 1},
      {"backend directory", url("local", "dir"), 14119, "Give path is a directory", 0},
      {"missing file", url("dist", "missing.bin"), 11007, "File does not exist", 1},
      {"invalid strategy", url("bad", "f.bin"), 11007, "Invalid cache set strategy: 7", 0},
      // The peer-to-peer reader is chosen; the runtime serves no peers, so it refuses and the
      // caller reads the backend.
      {"peer-to-peer", url("p2p", "f.bin"), 11007, "Start client server failed.", 1},
      {"corrupted reply", url("dist", "corrupt.bin"), 13007, "Open reply is corrupted.", 1},
  };
  for (const auto& c : cases) {
    fake.ns.clearRequests();
    // The fault is added just before its own row, the last one, so the earlier opens get intact
    // replies.
    if (std::string(c.name) == "corrupted reply") {
      fake.cluster.addFault(qvtest::CacheService::kNamespace, QvfsxClientOpenObjectCall::kMethodId,
                            qvtest::CacheFault::invalidFlatBuffers());
    }
    const size_t before = registry->size();
    std::shared_ptr<QvfsxStoreHandleCtx> ctx;
    auto reader = OpenFixture::open(c.url, &ctx);
    EXPECT_FALSE(reader) << c.name;
    EXPECT_EQ(ctx->getErrCode(), c.code) << c.name << ": " << message(ctx);
    EXPECT_NE(message(ctx).find(c.message), std::string::npos) << c.name << ": " << message(ctx);
    EXPECT_EQ(registry->size(), before) << c.name;
    EXPECT_EQ(fake.ns.requests(QvfsxClientOpenObjectCall::kMethodId).size(), c.namespaceOpens) << c.name;
  }
}

// Whether reads refresh the access time the registry's idle check reads.
class AccessTimeTest : public ReadOpenTest, public ::testing::WithParamInterface<bool> {
 protected:
  // SetUp builds the store from these settings, so the parameter has to come in through this
  // override; changing it in the test body would be too late.
  cachefs::Settings settings() const override {
    return {{"vozedevo.stream.idle.byReadOp", GetParam() ? "true" : "false"}};
  }
};

TEST_P(AccessTimeTest, ReadsRefreshTheAccessTimeOnlyWhenConfigured) {
  std::atomic<int64_t> now{1700000000000};
  // The clock is replaced before the open, because the open stamps the reader's access time from
  // it.
  registry->setClock([&] { return now.load(); });
  auto reader = OpenFixture::open(url("dht", "f.bin"));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->getAccessTime(), now.load());
  // Moves the clock by exactly the default idle limit of 60 s. Without a refresh the stream's age
  // is 60000 ms and it counts as idle; with one its age is 0.
  now += 60000;
  auto call = std::make_shared<QvfsxBlockletReaderReadCall>(runtime, std::make_shared<QvfsxSimpleRequest>());
  char byte = 0;
  call->setLength(1);
  call->setBuffer(&byte);
  reader->pread(call);
  // The read's outcome is not checked, as no file was put; it only has to finish before the idle
  // check looks at the access time.
  call->waitFinish();
  EXPECT_EQ(registry->checkStreamIdle(reader->getStreamId()), !GetParam());
  reader->close();
}

INSTANTIATE_TEST_SUITE_P(ByReadOp, AccessTimeTest, ::testing::Bool());

}  // namespace cacheread_open_factory_test
