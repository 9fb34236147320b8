// The peer-to-peer read facade on a runtime whose namespace connector reaches the fake cluster:
// the open stops where the runtime serves no peers, and with the test seam the reads go through
// the local store, the downloader and the backup reader.
#include <gtest/gtest.h>

#include <map>

#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_ns_connector.h"
#include "core/qvo_handle_ctx.h"
#include "p2p/qvfsx_p2p_reader_impl.h"
#include "p2p/qvfsx_p2p_recorder.h"
#include "p2p/qvfsx_p2p_start.h"
#include "p2p_fixture.h"

namespace p2p_test {
namespace {

// Drives a QvfsxP2PReaderImpl from open to close against a fake cluster whose trackers and peers
// are scripted by the tests. A test makes a runtime with a started connector, puts a facade over
// an in-memory backup reader on it, then calls init and pread. The bytes are compared with
// fileBytes, while the cluster's call log, its peer downloads and the backup reader's counters
// tell which source served them. The engine behind the connector is the shared state: the manager
// is looked up from it to seed the random choices, read the records and check how far an open got.
constexpr char kFacadePath[] = "/p2p/facade";

class P2PFacadeTest : public P2PTest {
 protected:
  // The connector stops before the base TearDown because that one sets the RPC sleeper back to
  // nullptr; until then the no-op sleeper from SetUp is still in place. The connector is null in a
  // test that never called runtime().
  void TearDown() override {
    if (connector) connector->stop();
    P2PTest::TearDown();
  }

  // A runtime with a started connector; its engine knows the storage nodes.
  std::shared_ptr<QvfsxClientMain> runtime(std::map<std::string, std::string> settings = {}) {
    // emplace leaves a value the caller already put in the map, so a test can still choose its own
    // interval.
    settings.emplace("vozedevo.namespace.heartbeat.interval", "60000");
    auto c = config(std::move(settings));
    // Kept in the fixture because dist() and TearDown reach it there. Call runtime() once per
    // test: TearDown stops just the connector held last.
    connector = std::make_shared<QvfsxClientNsConnector>(c, QvfsxP2PStart::engineMaker());
    connector->start();
    auto main = std::make_shared<QvfsxClientMain>(c, QvfsxP2PStart::engineMaker());
    main->attachNsConnector(connector);
    auto nodes = std::make_shared<QvfsxCacheEngine::NodeList>();
    for (int i = 0; i < cluster.nodes(CacheService::kStorage); ++i) {
      nodes->push_back(p2pText(cluster.address(CacheService::kStorage, i)));
    }
    dist()->updateNodes(nodes);
    return main;
  }
  std::shared_ptr<QvfsxDistCacheEngine> dist() {
    // The cast gives null for an engine of another type, so runtime(), which calls updateNodes on
    // the result, relies on engineMaker() making a QvfsxDistCacheEngine.
    return std::dynamic_pointer_cast<QvfsxDistCacheEngine>(connector->getDistCacheConnector());
  }
  // Pass the same size here as to facade(): the backup reader carries a context of its own, whose
  // inode size is the length of its content.
  std::shared_ptr<QvfsxReadContext> context(int64_t size) {
    return std::make_shared<QvfsxReadContext>(nullptr, p2pText(kFacadePath), p2pInode(kFacadePath, size), false, true,
                                              nullptr, QvfsxWritePolicy::WRITE_AROUND, 1, false);
  }
  // A facade whose backup reader serves `size` bytes; `real` gets that reader.
  std::shared_ptr<QvfsxP2PReaderImpl> facade(const std::shared_ptr<QvfsxClientMain>& main, int64_t size,
                                             std::shared_ptr<FileBackupReader>* real = nullptr) {
    auto backing = std::make_shared<FileBackupReader>(kFacadePath, fileBytes(size));
    if (real) *real = backing;
    // The lambda ignores the runtime it is given and hands back the reader made above, so the
    // counters a test sees through `real` are those of the reader the facade uses.
    return std::make_shared<QvfsxP2PReaderImpl>(main, p2pText(kFacadePath), nullptr,
                                                [backing](const std::shared_ptr<QvfsxClientMain>&) { return backing; });
  }
  struct Outcome {
    int32_t code = 0;
    std::string message;
  };
  // Turns the asynchronous call into a blocking one. The error lands in the request, and
  // waitFinish returns once the call is done, so the caller can look at `buffer` right away. A
  // request without a message gives an empty string.
  Outcome pread(const std::shared_ptr<QvfsxP2PReaderImpl>& r, int64_t offset, int64_t length, char* buffer) {
    auto request = std::make_shared<QvfsxSimpleRequest>();
    auto call = std::make_shared<QvfsxBlockletReaderReadCall>(std::shared_ptr<QvfsxClientMain>(), request);
    call->setOffset(offset);
    call->setLength(length);
    call->setBuffer(buffer);
    call->setIsPread(true);
    r->pread(call);
    call->waitFinish();
    return {request->getErrorCode(), request->getErrorMessage() ? *request->getErrorMessage() : std::string()};
  }
  std::size_t trackingCalls() {
    std::size_t n = 0;
    // The comparison adds 0 or 1 per log entry. The log covers the whole test, so compare with an
    // earlier count to judge a single read.
    for (const auto& e : cluster.log()) n += e.service == CacheService::kStorage && e.method_id == 3001;
    return n;
  }

  std::shared_ptr<QvfsxClientNsConnector> connector;
};

TEST_F(P2PFacadeTest, OpenStopsWhereTheRuntimeServesNoPeersSoTheOpenFallsBack) {
  auto main = runtime();
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto r = facade(main, kObject);
  EXPECT_EQ(r->init(context(kObject), ctx), -1);
  EXPECT_EQ(ctx->getErrCode(), 11007);
  EXPECT_EQ(*ctx->getErrMsg(), "Start client server failed.");
  EXPECT_TRUE(QvfsxP2PStart::managerOf(dist()));  // the steps before it ran
  EXPECT_FALSE(r->getReadContext());

  struct Case {
    std::shared_ptr<QvfsxClientMain> main;
    std::shared_ptr<QvfsxReadContext> context;
    int32_t code;
    std::string message;
  };
  auto noConnector = std::make_shared<QvfsxClientMain>(config(), QvfsxP2PStart::engineMaker());
  auto noInode = std::make_shared<QvfsxReadContext>(nullptr, p2pText(kFacadePath), nullptr, false, true, nullptr,
                                                    QvfsxWritePolicy::WRITE_AROUND, 1, false);
  // Neither runtime serves peers here either, yet the codes are 13008 and 13005 and not 11007: the
  // connector and the inode are checked before the client server is.
  for (const auto& c : std::vector<Case>{{noConnector, context(kObject), 13008, "Namespace connector is nullptr."},
                                         {main, noInode, 13005, "Inode is nullptr during P2P reader init."}}) {
    auto ctx2 = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(facade(c.main, kObject)->init(c.context, ctx2), -1);
    EXPECT_EQ(ctx2->getErrCode(), c.code);
    EXPECT_EQ(*ctx2->getErrMsg(), c.message);
  }
}

TEST_F(P2PFacadeTest, ARefusedManagerFailsTheOpenWithItsMessage) {
  auto main = runtime({{"vozedevo.p2p.cache.type", "disk"}});
  // With the client service on, the refused backend type is what stops this open, and no manager
  // is left on the engine.
  main->setClientServiceForTests(true);
  auto ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(facade(main, kObject)->init(context(kObject), ctx), -1);
  EXPECT_EQ(ctx->getErrCode(), 11001);
  EXPECT_EQ(*ctx->getErrMsg(), "Unsupported P2P storage backend type: disk");
  EXPECT_FALSE(QvfsxP2PStart::managerOf(dist()));
}

TEST_F(P2PFacadeTest, ReadsCheckTheRangeAndServeEveryByteOnceFromPeersTheStoreOrTheBackup) {
  auto main = runtime();
  main->setClientServiceForTests(true);
  const int64_t size = 2 * kObject + kBlocklet / 2;
  const std::string data = fileBytes(size);
  std::shared_ptr<FileBackupReader> real;
  auto r = facade(main, size, &real);
  ASSERT_EQ(r->init(context(size), std::make_shared<QvoHandleCtx>()), 0);
  // Seeded after init, when the manager exists, so the random choices repeat from run to run.
  QvfsxP2PStart::managerOf(dist())->random().seed(5);
  EXPECT_EQ(r->doSeek(12345), 0);
  ASSERT_TRUE(r->getReadContext());

  std::vector<char> buf(size);
  struct Refusal {
    int64_t offset, length;
    std::string message;
  };
  // The file is 557056 bytes long. Offset 557056 is the first one refused, and 11 bytes from
  // 557046 end one byte past the end. No tracker call follows any of the four, so the range is
  // checked before any peer work.
  for (const auto& c : std::vector<Refusal>{{-1, 10, "Offset is negative."},
                                            {0, 0, "Read length is non-positive."},
                                            {size, 1, "Offset exceeds file size."},
                                            {size - 10, 11, "Read length exceeds file size."}}) {
    const auto o = pread(r, c.offset, c.length, buf.data());
    EXPECT_EQ(o.code, 13005) << c.message;
    EXPECT_EQ(o.message, c.message);
  }
  EXPECT_EQ(trackingCalls(), 0u);

  // Peers hold the blocklets on both sides of the first object boundary.
  cluster.putPeerBlocklet(0, kFacadePath, kObject - kBlocklet, data.substr(kObject - kBlocklet, kBlocklet));
  cluster.putPeerBlocklet(1, kFacadePath, kObject, data.substr(kObject, kBlocklet));
  cluster.setTrackerDists({{kObject - kBlocklet, {cluster.address(CacheService::kPeer, 0)}},
                           {kObject, {cluster.address(CacheService::kPeer, 1)}}});
  const int64_t from = kObject - kBlocklet - 100;
  // The read covers 196508 to 327780: the last 100 bytes of blocklet 2, all of 3 and 4, and the
  // first 100 bytes of 5. Blocklet 3 ends the first object and 4 starts the second, so the facade
  // has to split the read between two objects.
  const int64_t length = 2 * kBlocklet + 200;  // crosses the object boundary and four blocklets
  ASSERT_EQ(pread(r, from, length, buf.data()).code, 0);
  EXPECT_EQ(std::string(buf.data(), length), data.substr(from, length));
  EXPECT_EQ(cluster.peerDownloads().size(), 2u);
  // Whole blocklets only, and never the two the peers gave; the scheduler may take more of each
  // object than the read asked for.
  const int64_t backed = real->bytes.load();
  EXPECT_EQ(backed % kBlocklet, 0);
  EXPECT_GE(backed, 2 * kBlocklet);
  EXPECT_LE(backed, static_cast<int64_t>(2 * kObject - 2 * kBlocklet));

  // Everything is in the store now: no tracker, no peer, no backup read.
  const auto before = trackingCalls();
  std::vector<char> again(length);
  ASSERT_EQ(pread(r, from, length, again.data()).code, 0);
  EXPECT_EQ(std::string(again.begin(), again.end()), data.substr(from, length));
  EXPECT_EQ(trackingCalls(), before);
  EXPECT_EQ(real->bytes.load(), backed);

  // The file's end: the last blocklet is short.
  std::vector<char> tail(kBlocklet / 2);
  // This starts at 524288, the first byte of the third object, which no earlier read touched, and
  // ends exactly at the file size, so the range check lets it through.
  ASSERT_EQ(pread(r, size - kBlocklet / 2, kBlocklet / 2, tail.data()).code, 0);
  EXPECT_EQ(std::string(tail.begin(), tail.end()), data.substr(size - kBlocklet / 2));

  r->close();
  EXPECT_FALSE(r->getReadContext());
  EXPECT_TRUE(real->closed.load());
  // The range is valid, so the refusal comes from the closed state alone.
  EXPECT_EQ(pread(r, 0, 1, buf.data()).code, 13008);
}

using MendP2PFacadeTest = P2PFacadeTest;

// Where each blocklet a read through the facade took came from: the one a peer gave is recorded
// as FROM_PEER with that peer's address, the others (read through the backup reader) as
// FROM_BACKUP, each once; a read the store serves adds no record.
TEST_F(MendP2PFacadeTest, ReadsRecordEachBlockletsSourceOnce) {
  auto main = runtime({{"vozedevo.p2p.recorder.type", "buffer"}});
  main->setClientServiceForTests(true);
  const int64_t size = 2 * kObject;
  const std::string data = fileBytes(size);
  auto r = facade(main, size);
  ASSERT_EQ(r->init(context(size), std::make_shared<QvoHandleCtx>()), 0);
  const std::string holder = cluster.address(CacheService::kPeer, 1);
  cluster.putPeerBlocklet(1, kFacadePath, kBlocklet, data.substr(kBlocklet, kBlocklet));
  cluster.setTrackerDists({{kBlocklet, {holder}}});
  // Three blocklets are asked for, and just the middle one has a holder, so a single read yields
  // both kinds of record.
  std::vector<char> buf(3 * kBlocklet);
  ASSERT_EQ(pread(r, 0, 3 * kBlocklet, buf.data()).code, 0);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), data.substr(0, 3 * kBlocklet));
  ASSERT_EQ(cluster.peerDownloads().size(), 1u);

  const auto recorder = QvfsxP2PStart::managerOf(dist())->getRecorder();
  QvfsxP2PRecorder::Records records;
  recorder->getAll(records);
  std::map<int64_t, int> perOffset;
  for (const auto& rec : *records) {
    SCOPED_TRACE(rec->getOffset());
    EXPECT_EQ(*rec->getPath(), kFacadePath);
    ++perOffset[rec->getOffset()];
    if (rec->getOffset() == kBlocklet) {
      EXPECT_EQ(rec->getSourceType(), QvfsxP2PBlockletRecord::FROM_PEER);
      ASSERT_TRUE(rec->getNote());
      EXPECT_EQ(*rec->getNote(), holder);
    } else {
      EXPECT_EQ(rec->getSourceType(), QvfsxP2PBlockletRecord::FROM_BACKUP);
    }
  }
  // A missing offset shows as 0, because operator[] inserts it. The loop after this one also
  // covers blocklets fetched beyond the three asked for.
  for (const int64_t offset : {int64_t{0}, kBlocklet, 2 * kBlocklet}) EXPECT_EQ(perOffset[offset], 1) << offset;
  for (const auto& [offset, n] : perOffset) EXPECT_EQ(n, 1) << offset;

  ASSERT_EQ(pread(r, 0, 3 * kBlocklet, buf.data()).code, 0);
  QvfsxP2PRecorder::Records again;
  recorder->getAll(again);
  EXPECT_EQ(again->size(), records->size()) << "the store served the second read";
  r->close();
}

}  // namespace
}  // namespace p2p_test
