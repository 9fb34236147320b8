// The tracking and download calls against the fake trackers and peers, read back with the tests'
// own schema, and the engine's peer-to-peer manager.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include "fbproto/qvfsx_p2p_proto.h"
#include "p2p/qvfsx_client_p2p_calls.h"
#include "p2p/qvfsx_p2p_start.h"
#include "p2p/qvfsx_p2p_storage.h"
#include "p2p_fixture.h"

namespace p2p_test {
namespace {

namespace oracle = p2p::oracle;

// The comparison yields 0 or 1, so the sum counts the log entries that are storage service calls
// with method 3001.
std::size_t trackingsSent(const FakeCacheCluster& c) {
  std::size_t n = 0;
  for (const auto& e : c.log()) n += e.service == CacheService::kStorage && e.method_id == 3001;
  return n;
}

class P2PCallsTest : public P2PTest {
 protected:
  // The file spans three objects, so offsets 0, kObject and 2 * kObject lie within it. The cases
  // that want a refusal pass an offset that is negative or no multiple of kObject.
  P2PObject object(int64_t offset = 0) { return P2PObject(p2pText("/p2p/file"), offset, p2pInode("/p2p/file", 3 * kObject)); }
  // Runs one tracking call to its end. waitFinish must return false for failed calls too, since it
  // tells about waiting, not about success; callers read the error code from the returned call.
  std::shared_ptr<QvfsxClientP2PTrackingCall> track(const std::shared_ptr<QvfsxDistCacheEngine>& e, int node = 0,
                                                    int64_t offset = 0) {
    auto call = std::make_shared<QvfsxClientP2PTrackingCall>(
        e, p2pText(cluster.address(CacheService::kStorage, node)), object(offset));
    call->execute();
    EXPECT_FALSE(call->waitFinish(1));
    return call;
  }
};

TEST_F(P2PCallsTest, TrackingRequestCarriesTheObjectEmptyFailureListsAndNoOwnedBlocksOrAddressWhenNoneAreKnown) {
  // Must come before the call, as the request is read back from what the cluster kept.
  cluster.keepRequests(CacheService::kStorage, 3001);
  auto e = engine();
  auto call = track(e);
  ASSERT_EQ(call->getErrCode(), 0) << *call->getErrMsg();
  const auto sent = cluster.requests(CacheService::kStorage, 3001);
  ASSERT_EQ(sent.size(), 1u);
  const auto* r = p2pRoot<oracle::TrackingRequest>(sent[0]);
  ASSERT_NE(r, nullptr);
  // The raw table can tell a field that was left out from one that holds its default value, which
  // the generated accessors do not show for scalars.
  const auto* t = reinterpret_cast<const flatbuffers::Table*>(r);
  EXPECT_FALSE(t->CheckField(oracle::TrackingRequest::VT_REQUESTHEADER));
  EXPECT_FALSE(t->CheckField(oracle::TrackingRequest::VT_ADDRESS));
  EXPECT_FALSE(t->CheckField(oracle::TrackingRequest::VT_OWNEDBLOCKS));
  // The two failure lists must be present and empty, unlike the owned blocks above, which must be
  // absent.
  ASSERT_TRUE(r->noConnections() && r->noCaches());
  EXPECT_EQ(r->noConnections()->size(), 0u);
  EXPECT_EQ(r->noCaches()->size(), 0u);
  // The object travels as a buffer nested in the request. The copy needs a name because the root
  // read from it points into these bytes.
  const std::string objectBytes = r->object()->str();
  const auto* o = p2pRoot<oracle::ObjectContext>(objectBytes);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->path()->str(), "/p2p/file");
  EXPECT_EQ(o->fileSize(), 3 * kObject);
  // The offset is 0 here and is expected to be left out of the buffer.
  EXPECT_FALSE(reinterpret_cast<const flatbuffers::Table*>(o)->CheckField(oracle::ObjectContext::VT_OFFSET));
}

TEST_F(P2PCallsTest, TrackingRequestReportsOwnedBlockletsAndTheFailedPeersItIsGiven) {
  auto e = engine();
  auto m = QvfsxP2PStart::managerOf(e);
  // The blocklet is registered at its offset in the file, the second of the object that starts at
  // kObject, and no client address is set yet.
  m->getStorageBackend()->registerBlocklet(object(kObject), kObject + kBlocklet, p2pText("x"));
  auto call = std::make_shared<QvfsxClientP2PTrackingCall>(e, p2pText(cluster.address(CacheService::kStorage, 1)),
                                                           object(kObject));
  auto noConnections = std::make_shared<QvfsxClientP2PTrackingCall::AddressList>();
  noConnections->push_back(p2pText("10.0.0.9:1"));
  auto noData = std::make_shared<QvfsxClientP2PTrackingCall::NoDataMap>();
  (*noData)[kObject] = std::make_shared<QvfsxClientP2PTrackingCall::AddressList>(
      QvfsxClientP2PTrackingCall::AddressList{p2pText("10.0.0.8:1"), p2pText("10.0.0.7:1")});
  // Peers that could not be reached form a plain list, while peers without data are kept per
  // offset, here two of them under kObject.
  call->setNoConnectionAddresses(noConnections);
  call->setNoDataAddresses(noData);
  call->setNoConnectionAddresses(nullptr);  // keeps the list given
  call->execute();
  ASSERT_EQ(call->getErrCode(), 0);
  // Without an own address the owned blocklet goes without location.
  const auto first = cluster.trackings().back();
  EXPECT_EQ(first.node, 1);
  EXPECT_EQ(first.object_offset, kObject);
  // The owned list is optional in the record, so its presence is asserted before it is indexed
  // below.
  ASSERT_TRUE(first.owned);
  ASSERT_EQ(first.owned->size(), 1u);
  EXPECT_EQ((*first.owned)[0].first, kObject + kBlocklet);
  EXPECT_FALSE((*first.owned)[0].second);
  EXPECT_EQ(*first.no_connections, std::vector<std::string>{"10.0.0.9:1"});
  ASSERT_EQ(first.no_caches->size(), 1u);
  EXPECT_EQ((*first.no_caches)[0].first, kObject);
  EXPECT_EQ((*first.no_caches)[0].second, (std::vector<std::string>{"10.0.0.8:1", "10.0.0.7:1"}));

  // The blocklet is not registered again: its location comes from the address the manager holds
  // when the request is made, so the same entry now carries it.
  m->setClientAddress(p2pText("127.0.0.1:7001"));
  track(e, 1, kObject);
  const auto second = cluster.trackings().back();
  EXPECT_EQ(second.address, "127.0.0.1:7001");
  EXPECT_EQ((*second.owned)[0].second, "127.0.0.1:7001");
}

// Each case breaks one input and leaves the others valid. A missing address, engine or manager
// gives 13008, a bad object gives 11002, and a refused call still finishes and has no result.
TEST_F(P2PCallsTest, TrackingCallRefusesBeforeSendingWithItsCodes) {
  auto withManager = engine();
  auto without = bareEngine();
  struct Case {
    std::shared_ptr<QvfsxDistCacheEngine> engine;
    Bytes address;
    P2PObject object;
    int32_t code;
    std::string message;
  };
  const Bytes tracker = p2pText(cluster.address(CacheService::kStorage, 0));
  // The two offset cases cover separate rules: kBlocklet is positive but does not start an object,
  // while -kObject is a multiple of the object size but negative.
  const std::vector<Case> cases = {
      {withManager, p2pText(""), object(), 13008, "Storage service address is empty."},
      {withManager, nullptr, object(), 13008, "Storage service address is empty."},
      {nullptr, tracker, object(), 13008, "cache connector is empty."},
      {without, tracker, object(), 13008, "P2P manager is empty."},
      {withManager, tracker, P2PObject(p2pText(""), 0, p2pInode("", 1)), 11002, "path is empty."},
      {withManager, tracker, object(kBlocklet), 11002, "offset is not valid."},
      {withManager, tracker, object(-kObject), 11002, "offset is not valid."},
  };
  for (const auto& c : cases) {
    auto call = std::make_shared<QvfsxClientP2PTrackingCall>(c.engine, c.address, c.object);
    call->execute();
    EXPECT_FALSE(call->waitFinish(1));
    EXPECT_EQ(call->getErrCode(), c.code) << c.message;
    EXPECT_EQ(*call->getErrMsg(), c.message);
    EXPECT_FALSE(call->getResult());
  }
  // Checked once after all the cases: a single tracking request from any of them would show here.
  EXPECT_EQ(trackingsSent(cluster), 0u);
}

TEST_F(P2PCallsTest, TrackingReplyBecomesATableAndAnUnreadableOneIsCorrupted) {
  auto e = engine();
  // The tracker's list for offset 0 has a repeated and an empty address. The table keeps one
  // "a:1", drops the empty entry and is left with two addresses.
  cluster.setTrackerDists({{0, {"a:1", "a:1", "", "b:2"}}, {kBlocklet, {}}});
  auto ok = track(e);
  ASSERT_TRUE(ok->getResult());
  P2PDistTable::AddressSet at0;
  ok->getResult()->getAddresses(0, at0);
  EXPECT_EQ(at0, (P2PDistTable::AddressSet{"a:1", "b:2"}));

  // A well-formed reply without any field. It counts as success with an empty table, so callers
  // must not take a missing list for a corrupted reply.
  flatbuffers::FlatBufferBuilder b;
  b.Finish(oracle::CreateTrackingReply(b));
  const std::string noDists(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
  cluster.addFault(CacheService::kStorage, 3001, qvtest::CacheFault::replaceReply(noDists));
  auto empty = track(e);
  ASSERT_EQ(empty->getErrCode(), 0);
  ASSERT_TRUE(empty->getResult());
  P2PDistTable::Map map;
  empty->getResult()->getMap(map);
  EXPECT_TRUE(map.empty());

  // A reply of no bytes and one that does not parse end alike: code 13007 and no table.
  for (const auto& fault : {qvtest::CacheFault::emptyReply(), qvtest::CacheFault::invalidFlatBuffers()}) {
    cluster.addFault(CacheService::kStorage, 3001, fault);
    auto bad = track(e);
    EXPECT_EQ(bad->getErrCode(), 13007);
    EXPECT_EQ(*bad->getErrMsg(), "P2P Tracking reply is corrupted.");
    EXPECT_FALSE(bad->getResult());
  }
  // An error from the call itself keeps its own code, 13005, and is not turned into the
  // corrupted-reply code.
  cluster.addFault(CacheService::kStorage, 3001, qvtest::CacheFault::rpcError(13005, "tracker is busy"));
  auto failed = track(e);
  EXPECT_EQ(failed->getErrCode(), 13005);
  EXPECT_FALSE(failed->getResult());
}

TEST_F(P2PCallsTest, DownloadCallSendsOnlyValidRequestsToHostPortPeersAndReturnsTheBytes) {
  cluster.keepRequests(CacheService::kPeer, 1001);
  auto e = engine();
  const std::string data = fileBytes(kBlocklet);
  // Peer 0 gets a full blocklet at offset 0 and one of zero bytes at kBlocklet, while peer 1 gets
  // nothing. This keeps a held but empty blocklet apart from one that is not held.
  cluster.putPeerBlocklet(0, "/p2p/file", 0, data);
  cluster.putPeerBlocklet(0, "/p2p/file", kBlocklet, "");
  // The object always starts at 0 and the blocklet's offset is passed apart from it, so the offset
  // checks below concern the blocklet alone.
  const auto download = [&](Bytes peer, int64_t offset) {
    auto call = std::make_shared<QvfsxClientP2PRequestCall>(e, peer, object(), offset);
    call->execute();
    EXPECT_FALSE(call->waitFinish(1));
    return call;
  };
  struct Refusal {
    Bytes peer;
    int64_t offset;
    std::string message;
  };
  // An offset must be a non-negative multiple of the blocklet size: 12 fails the second condition
  // and -kBlocklet the first. A null address is treated as an empty one.
  for (const auto& r : std::vector<Refusal>{{p2pText(""), 0, "Client address is empty."},
                                            {nullptr, 0, "Client address is empty."},
                                            {p2pText("peer-without-port"), 0, "Client address is not host:port."},
                                            {p2pText(peer(0)), 12, "offset is not valid."},
                                            {p2pText(peer(0)), -kBlocklet, "offset is not valid."}}) {
    auto call = download(r.peer, r.offset);
    EXPECT_EQ(call->getErrCode(), 11002) << r.message;
    EXPECT_EQ(*call->getErrMsg(), r.message);
  }
  EXPECT_TRUE(cluster.peerDownloads().empty());

  auto ok = download(p2pText(peer(0)), 0);
  ASSERT_EQ(ok->getErrCode(), 0);
  ASSERT_TRUE(ok->getResponse());
  EXPECT_EQ(*ok->getResponse(), data);
  const auto sent = cluster.requests(CacheService::kPeer, 1001);
  // The count of one also confirms that none of the refused downloads above left a request.
  ASSERT_EQ(sent.size(), 1u);
  const auto* r = p2pRoot<oracle::DownloadRequest>(sent[0]);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(reinterpret_cast<const flatbuffers::Table*>(r)->CheckField(oracle::DownloadRequest::VT_OFFSET));
  EXPECT_FALSE(reinterpret_cast<const flatbuffers::Table*>(r)->CheckField(oracle::DownloadRequest::VT_REQUESTHEADER));
  const std::string objectBytes = r->object()->str();
  EXPECT_EQ(p2pRoot<oracle::ObjectContext>(objectBytes)->path()->str(), "/p2p/file");

  // A peer that lacks the blocklet answers with an error, so the caller can tell this from an
  // empty blocklet.
  auto notHeld = download(p2pText(peer(1)), 0);
  EXPECT_EQ(notHeld->getErrCode(), 13005);
  EXPECT_FALSE(notHeld->getResponse());
  auto noBytes = download(p2pText(peer(0)), kBlocklet);
  EXPECT_EQ(noBytes->getErrCode(), 0);
  // Null and empty responses are both accepted for a blocklet of no bytes, so a caller must check
  // the pointer before reading it even when the code is 0.
  EXPECT_FALSE(noBytes->getResponse() && !noBytes->getResponse()->empty());
}

TEST_F(P2PCallsTest, PeerClientsAreMadeOnlyForHostPortAddresses) {
  auto e = bareEngine();
  EXPECT_FALSE(e->getClientRpcClient(p2pText("no-port")));
  EXPECT_FALSE(e->getClientRpcClient(nullptr));
  const auto a = e->getClientRpcClient(p2pText(peer(0)));
  ASSERT_TRUE(a);
  // Asking twice for one address must give the same client, not a second one.
  EXPECT_EQ(a, e->getClientRpcClient(p2pText(peer(0))));
}

// What the cache client's layering keeps as it was (ctest -L layers).
using LayersP2PStartTest = P2PCallsTest;

// Covers the start on request and the early start during init. In both, a failed start leaves the
// engine without a manager, and stop() releases the manager together with its thread pool.
TEST_F(LayersP2PStartTest, EngineMakesItsManagerOnceKeepsNoneOnFailureAndStopsItsPool) {
  auto e = bareEngine({{"vozedevo.p2p.download.thread.pool.size", "2"}});
  EXPECT_FALSE(QvfsxP2PStart::managerOf(e));
  ASSERT_TRUE(e->initP2PManager().isOk());
  // Held by the test so that the manager can still be examined after the engine has let go of it.
  const auto m = QvfsxP2PStart::managerOf(e);
  ASSERT_TRUE(m);
  // A second start reports success but makes nothing new; the pointer check below would fail if
  // the manager were replaced.
  EXPECT_TRUE(e->initP2PManager().isOk());
  EXPECT_EQ(QvfsxP2PStart::managerOf(e), m);
  ASSERT_TRUE(m->startThreadPool());
  e->stop();
  EXPECT_FALSE(QvfsxP2PStart::managerOf(e));
  EXPECT_FALSE(m->getThreadPool());

  auto refused = bareEngine({{"vozedevo.p2p.downloader.type", "eager"}});
  const auto status = refused->initP2PManager();
  EXPECT_EQ(status.getErrCode(), 11001);
  EXPECT_EQ(*status.getErrMsg(), "Unsupported P2P downloader type: eager");
  EXPECT_FALSE(QvfsxP2PStart::managerOf(refused));

  // Returns the engine along with the init result because a failed init still leaves an engine to
  // inspect and stop. The part factory is given at construction, so it is in place when init runs.
  const auto early = [&](std::map<std::string, std::string> settings, QvfsxDistCacheEngine::P2PPartFactory p2p) {
    settings.emplace("vozedevo.p2p.manager.early.init", "true");
    auto e = std::make_shared<QvfsxDistCacheEngine>(std::move(p2p));
    const int32_t made = e->init(std::make_shared<QvfsxCacheConnectorOptions>(config(std::move(settings))));
    return std::make_pair(made, e);
  };
  auto [refusedInit, earlyRefused] = early({{"vozedevo.p2p.downloader.type", "eager"}}, &QvfsxP2PStart::makeManager);
  EXPECT_EQ(refusedInit, -1) << "an early start that fails fails the engine's init";
  // The connectors are there although init returned -1, which places the early start after their
  // creation and is why the engine is stopped all the same.
  EXPECT_TRUE(earlyRefused->getBlockletConnector());
  EXPECT_TRUE(earlyRefused->getNssRpcClient());
  EXPECT_FALSE(QvfsxP2PStart::managerOf(earlyRefused));
  earlyRefused->stop();
  auto [withoutStartInit, withoutStart] = early({}, nullptr);
  EXPECT_EQ(withoutStartInit, -1) << "an early start asked of an engine given no part factory";
  EXPECT_FALSE(withoutStart->getP2PPart());
  withoutStart->stop();
  auto [okInit, earlyOk] = early({{"vozedevo.p2p.download.thread.pool.size", "2"}}, &QvfsxP2PStart::makeManager);
  EXPECT_EQ(okInit, 0);
  const auto manager = QvfsxP2PStart::managerOf(earlyOk);
  ASSERT_TRUE(manager);
  ASSERT_TRUE(manager->startThreadPool());
  earlyOk->stop();
  EXPECT_FALSE(manager->getThreadPool()) << "the engine's stop stops the manager it was given";

  // The store's maker hands the start to the engines it makes.
  const auto made = std::dynamic_pointer_cast<QvfsxDistCacheEngine>(
      QvfsxP2PStart::engineMaker().dist(config({{"vozedevo.p2p.manager.early.init", "true"}})));
  // The maker's result is cast to the concrete engine type, and a null cast ends the test before
  // it is used.
  ASSERT_TRUE(made);
  EXPECT_TRUE(QvfsxP2PStart::managerOf(made));
  made->stop();
}

// Ownership runs one way: the engine owns its manager, and a manager that outlives the engine's
// stop (a stream still holds it) does not keep the engine; its downloads then find no engine.
TEST_F(LayersP2PStartTest, AManagerDoesNotKeepItsEngine) {
  // The rule must hold for both downloader types, as either could keep a reference to the engine.
  for (const char* downloader : {"simple", "concurrent"}) {
    SCOPED_TRACE(downloader);
    auto e = std::dynamic_pointer_cast<QvfsxDistCacheEngine>(QvfsxP2PStart::engineMaker().dist(
        config({{"vozedevo.p2p.manager.early.init", "true"}, {"vozedevo.p2p.downloader.type", downloader}})));
    ASSERT_TRUE(e);
    const auto m = QvfsxP2PStart::managerOf(e);
    ASSERT_TRUE(m);
    // The strong pointer returned here is a temporary that ends with the statement. Storing it
    // would keep the engine alive and make the expiry check below fail.
    EXPECT_EQ(m->getEngine(), e);
    // Watches the engine's lifetime without extending it.
    const std::weak_ptr<QvfsxDistCacheEngine> weak = e;
    e->stop();
    // Drops the test's own reference while the manager is still held, so an engine that lives on
    // must be held by something else.
    e.reset();
    EXPECT_TRUE(weak.expired()) << "the manager held its engine";
    EXPECT_FALSE(m->getEngine());
    std::vector<char> buf(kBlocklet);
    // The object and the task are valid, so the missing engine is what is left to refuse. The
    // downloader has to report it as 11001 instead of using a null engine.
    const auto status = m->getDownloader()->download(object(), tasksOver(0, kBlocklet, buf.data()), nullptr);
    EXPECT_EQ(status.code(), 11001);
    EXPECT_EQ(*status.getErrMsg(), "Cache connector is nullptr for P2P.");
  }
}

}  // namespace
}  // namespace p2p_test
