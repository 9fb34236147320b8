// What each request of the service calls carries, read from the bytes the fake cluster received
// with flatc's code of the tests' own schema: which fields are present and their values (a
// scalar at its default is absent), and that a request decoded by its wrapper encodes to the
// very bytes it came from. Also the request header's own edge cases.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cachecalls_fixture.h"
#include "client/qvfsx_client_call_base.h"
#include "client/qvfsx_client_connect2_nss_call.h"
#include "client/qvfsx_client_connect2_sts_call.h"
#include "client/qvfsx_client_heartbeat2_nss_call.h"
#include "client/qvfsx_client_heartbeat2_sts_call.h"
#include "client/qvfsx_client_mount_points_manager.h"
#include "common/qvfsx_reading_slot.h"
#include "corecall/qvfsx_cache_ask_blocklets_call.h"
#include "corecall/qvfsx_cache_release_read_lock_call.h"
#include "corecall/qvfsx_cache_renew_read_lock_call.h"
#include "corecall/qvfsx_cache_short_circuit_read_call.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_connect_proto.h"
#include "fbproto/qvfsx_records_proto.h"

namespace cachecalls_test {
namespace {

// Runs the cache client's calls against an in-process fake cluster and compares the bytes it
// received, rendered as text, with expected strings. A test first tells the fake which (service,
// method id) pairs to keep, then runs calls, then reads the newest kept request. The two large
// tests put this in tables of SentCase, whose send steps run lazily in table order, so a case can
// depend on state left by an earlier one. The remaining tests cover calls that end before sending
// anything, and headers and requests that are decoded, changed and encoded again without a
// cluster.
constexpr char kHadoop[] = R"(requestHeader{username="hadoop"})";
constexpr char kAlice[] = R"(requestHeader{username="alice"})";

// The last request of (service, method id) the fake received.
std::string lastRequest(const FakeCacheCluster& cluster, CacheService s, int id) {
  // Calling back() on an empty container is undefined, so a missing request becomes a placeholder
  // string instead. It also shows up when keepRequests was not called for the pair beforehand.
  const auto all = cluster.requests(s, id);
  return all.empty() ? std::string("<none>") : all.back();
}

// Builds a check for one wrapper type, so that a table row can name its wrapper without repeating
// the decoding steps.
template <typename Wrapper>
std::function<bool(const std::string&)> sameBytesBack() {
  return [](const std::string& sent) {
    auto bytes = std::make_shared<std::string>(sent);
    auto w = Wrapper::fromData(bytes);
    // Both sides are shared pointers, so == compares addresses, not contents: encode() must hand
    // back the same string object the wrapper was decoded from. A rebuilt buffer with equal bytes
    // would fail. The test of w comes first because fromData can return null, as it does for empty
    // input.
    return w && w->encode() == bytes;
  };
}

// Makes a slot whose timestamp follows from its id, so expected strings can be worked out by hand:
// id 11 gives 1700000000123 + 11 = 1700000000134. Partition 2 and size 4096 are the same for each
// slot made here.
std::shared_ptr<QvfsxReadingSlot> slot(uint64_t id, int64_t container, const std::string& path, int64_t offset) {
  return std::make_shared<QvfsxReadingSlot>(id, 1700000000123 + static_cast<int64_t>(id), container, text(path), 2,
                                            offset, 4096);
}

using SlotList = QvfsxCacheReleaseReadLockCall::SlotList;
using EntryList = QvfsxCacheShortCircuitReadCall::RequestList;

// A partition of 0 equals the field's default, so such an entry shows only its blockletId in the
// expected text, while partition 1 shows as partitionId=1.
std::shared_ptr<QvfsxShortCircuitReadBlockletRequestProto> entry(const std::string& id, int32_t partition) {
  auto e = std::make_shared<QvfsxShortCircuitReadBlockletRequestProto>();
  e->setBlockletId(text(id));
  e->setPartitionId(partition);
  return e;
}

// One row of a request table. The same sent bytes go to both describe, whose text must equal
// expected, and roundTrip, so a row runs its call once.
struct SentCase {
  std::string name;
  std::function<std::string()> send;  // runs the call; the bytes the fake received
  // Turns the received bytes into text that names the present fields; a field left out of the
  // buffer is left out of the text, which is how absence gets tested.
  std::function<std::string(const std::string&)> describe;
  std::string expected;
  std::function<bool(const std::string&)> roundTrip;
};

TEST_F(CacheCallsTest, EngineCallRequestsCarryExactlyTheirFields) {
  // Has to come before the calls below, since lastRequest finds only what the fake was told to
  // keep. A row for a new method needs its pair added here.
  for (auto [s, id] : {std::pair{CacheService::kNamespace, 1005}, std::pair{CacheService::kStorage, 2004},
                       std::pair{CacheService::kStorage, 2005}, std::pair{CacheService::kStorage, 2010}}) {
    cluster.keepRequests(s, id);
  }
  cluster.putBlocklet({"inode-7", 3, std::string(100, 'b'), {{0, 1}}});
  const auto e = engine();
  const auto alice = userHeader("alice");
  // Reads the request straight after execute() without waiting, so it relies on the request having
  // reached the fake by the time execute() returns. The call's own outcome is not checked here;
  // only what was sent matters.
  const auto run = [&](std::shared_ptr<QvfsxCacheCallBase> call, CacheService s, int id) {
    call->execute();
    return lastRequest(cluster, s, id);
  };
  // In the two ask rows, startIndex=0 is written because the default is -1, so 0 has to be stated.
  // With -1 for both indices, neither field appears.
  const std::vector<SentCase> cases = {
      {"ask from 0 to 16",
       [&] { return run(std::make_shared<QvfsxCacheAskBlockletsCall>(e, text("inode-7"), 0, 16, alice), CacheService::kNamespace, 1005); },
       describeAsk, std::string(kAlice) + R"(,blobId="inode-7",startIndex=0,endIndex=16)",
       sameBytesBack<QvfsxNssGetBlockletRequestProto>()},
      {"ask with both indices -1 (the default)",
       [&] { return run(std::make_shared<QvfsxCacheAskBlockletsCall>(e, text("inode-7"), -1, -1, alice), CacheService::kNamespace, 1005); },
       describeAsk, std::string(kAlice) + R"(,blobId="inode-7")", sameBytesBack<QvfsxNssGetBlockletRequestProto>()},
      {"release of a null slot vector",
       [&] { return run(std::make_shared<QvfsxCacheReleaseReadLockCall>(e, nullptr, alice), CacheService::kStorage, 2004); },
       describeRelease, std::string(kAlice) + ",locks{locks=[]}", sameBytesBack<QvfsxStsReleaseReadLockRequestProto>()},
      {"release of three slots, one null",
       [&] {
         // The null in the middle must be skipped rather than sent as an empty lock: three slots
         // go in, two locks come out, in the same order. The first has offset 0, the default, so
         // only the second shows an offset, 8192.
         auto slots = std::make_shared<SlotList>(SlotList{slot(11, 5, "/d/a", 0), nullptr, slot(12, 6, "/d/b", 8192)});
         return run(std::make_shared<QvfsxCacheReleaseReadLockCall>(e, slots, alice), CacheService::kStorage, 2004);
       },
       describeRelease,
       std::string(kAlice) +
           R"(,locks{locks=[{containerId=5,containerPath="/d/a",partitionId=2,size=4096,id=11,timestamp=1700000000134},)"
           R"({containerId=6,containerPath="/d/b",partitionId=2,offset=8192,size=4096,id=12,timestamp=1700000000135}]})",
       sameBytesBack<QvfsxStsReleaseReadLockRequestProto>()},
      {"renew sends the expired lock as held",
       [&] {
         // The whole slot travels with the renewal, next to the blocklet id. Id 21 gives the
         // timestamp 1700000000123 + 21 = 1700000000144.
         return run(std::make_shared<QvfsxCacheRenewReadLockCall>(e, text("inode-7-3"), slot(21, 9, "/d/c", 4096), alice),
                    CacheService::kStorage, 2005);
       },
       describeRenew,
       std::string(kAlice) + R"(,blockletId="inode-7-3",expiredLock{containerId=9,containerPath="/d/c",partitionId=2,)"
                             R"(offset=4096,size=4096,id=21,timestamp=1700000000144})",
       sameBytesBack<QvfsxStsRenewReadLockRequestProto>()},
      {"short circuit with data verify (the default: absent)",
       [&] {
         // The second entry uses partition 0, so this row covers two absent defaults at once:
         // dataVerify on the request and partitionId within an entry.
         auto entries = std::make_shared<EntryList>(EntryList{entry("inode-7-3", 1), entry("inode-7-4", 0)});
         return run(std::make_shared<QvfsxCacheShortCircuitReadCall>(e, entries, true, alice), CacheService::kStorage, 2010);
       },
       describeShortCircuit,
       std::string(kAlice) + R"(,blockletRequests=[{blockletId="inode-7-3",partitionId=1},{blockletId="inode-7-4"}])",
       sameBytesBack<QvfsxStsShortCircuitReadRequestProto>()},
      {"short circuit without data verify",
       [&] {
         // Here false differs from the default, so dataVerify must be written; leaving it out
         // would make the receiver read true.
         auto entries = std::make_shared<EntryList>(EntryList{entry("inode-7-3", 2)});
         return run(std::make_shared<QvfsxCacheShortCircuitReadCall>(e, entries, false, alice), CacheService::kStorage, 2010);
       },
       describeShortCircuit,
       std::string(kAlice) + R"(,dataVerify=false,blockletRequests=[{blockletId="inode-7-3",partitionId=2}])",
       sameBytesBack<QvfsxStsShortCircuitReadRequestProto>()},
  };
  // Sends happen inside this loop, not while the table is built, and the description and the round
  // trip look at the same bytes.
  for (const auto& c : cases) {
    const std::string sent = c.send();
    EXPECT_EQ(c.describe(sent), c.expected) << c.name;
    EXPECT_TRUE(c.roundTrip(sent)) << c.name;
  }
  // Goes through the fake's log rather than the kept requests, so a logged call under another user
  // or with another call id fails even if no row describes it. The loop variable hides the entry()
  // helper within this loop.
  for (const auto& entry : cluster.log()) {
    EXPECT_EQ(entry.call_id, 0u) << "engine calls carry call id 0, method " << entry.method_id;
    EXPECT_EQ(entry.user, "alice") << entry.method_id;
  }
}

TEST_F(CacheCallsTest, ConnectAndHeartbeatRequestsCarryExactlyTheirFields) {
  // Must precede connector(): the connector sends its first namespace connect on its own at start,
  // and the first row of the table reads that request.
  for (auto [s, id] : {std::pair{CacheService::kNamespace, 1003}, std::pair{CacheService::kNamespace, 1004},
                       std::pair{CacheService::kStorage, 1001}, std::pair{CacheService::kStorage, 1002}}) {
    cluster.keepRequests(s, id);
  }
  const auto c = connector();  // connects to the namespace at start, with the new client record
  ASSERT_TRUE(eventually([&] { return c->isConnected(); }));
  // This is the connector's own record, not a private copy for the test: ids set on it below show
  // up in the storage heartbeats built from the connector.
  const auto record = c->getClient();
  ASSERT_TRUE(record);
  // Unlike the helper of the engine test, this one also expects success, so a call that the fake
  // refused is reported with its method id.
  const auto run = [&](std::shared_ptr<QvfsxClientCallBase> call, CacheService s, int id) {
    call->execute();
    EXPECT_TRUE(call->isSuccess()) << id;
    return lastRequest(cluster, s, id);
  };
  // The metrics string is empty but not null, so the field is present and shows as
  // reportMetrics="" instead of being absent.
  const auto heartbeat2Nss = [&] {
    return run(std::make_shared<QvfsxClientHeartbeat2NssCall>(c, text("")), CacheService::kNamespace, 1004);
  };
  // The id is set before the call is constructed because the heartbeat takes it at construction;
  // setting it afterwards would leave the earlier id in the request.
  const auto heartbeat2Sts = [&](int32_t id) {
    record->setClientId(id);
    return run(std::make_shared<QvfsxClientHeartbeat2StsCall>(c, text("{\"reads\":3}")), CacheService::kStorage, 1002);
  };
  // Gives the manager an empty mount list of version 0, passed through encode and fromData so that
  // it arrives in decoded form. It changes the connector's state for the rows that follow.
  const auto acceptMountsVersion0 = [&] {
    QvfsxMountPointletListProto list;
    list.setVersion(0);
    list.setMessages(std::make_shared<std::vector<std::shared_ptr<QvfsxMountPointletProto>>>());
    c->getMountPointsManager()->updateMountPoints(QvfsxMountPointletListProto::fromData(list.encode()));
  };
  // A null storageId leaves the field unset, so it is absent from the request, which differs from
  // setting an empty string.
  const auto recordWith = [](int32_t id, const char* storageId) {
    auto r = std::make_shared<QvfsxClient>();
    r->setClientId(id);
    if (storageId) r->setStorageId(text(storageId));
    return r;
  };
  // Row order matters. The first row reads the connect sent at start and must run before another
  // namespace connect replaces it as the newest. The heartbeat expecting mountPointsVersion=-1
  // must run before the row that accepts a mount list. Client id 0 is the default and vanishes
  // from the text, whereas -1 is written.
  const std::vector<SentCase> cases = {
      {"the first namespace connect", [&] { return lastRequest(cluster, CacheService::kNamespace, 1003); },
       describeConnect, std::string(kHadoop) + ",client{clientId=-1}", sameBytesBack<QvfsxCltConnectRequestProto>()},
      {"a namespace connect with client id 0",
       [&] { return run(std::make_shared<QvfsxClientConnect2NssCall>(c, recordWith(0, nullptr)), CacheService::kNamespace, 1003); },
       describeConnect, std::string(kHadoop) + ",client{}", sameBytesBack<QvfsxCltConnectRequestProto>()},
      {"a storage connect with a storage id",
       [&] { return run(std::make_shared<QvfsxClientConnect2StsCall>(c, recordWith(7, "storage-1")), CacheService::kStorage, 1001); },
       describeConnect, std::string(kHadoop) + R"(,client{clientId=7,storageId="storage-1"})",
       sameBytesBack<QvfsxStsConnectRequestProto>()},
      {"a connect without a client record",
       [&] { return run(std::make_shared<QvfsxClientConnect2StsCall>(c, nullptr), CacheService::kStorage, 1001); },
       describeConnect, kHadoop, sameBytesBack<QvfsxStsConnectRequestProto>()},
      {"a namespace heartbeat before any mount list", heartbeat2Nss, describeNsHeartbeat,
       std::string(kHadoop) + R"(,mountPointsVersion=-1,clientId=1,reportMetrics="")",
       sameBytesBack<QvfsxCltHeartbeatRequestProto>()},
      {"a namespace heartbeat after mount list 0, whatever the client id",
       [&] {
         // Accepting version 0 moves mountPointsVersion from -1 to 0, its default, so the field
         // disappears, here and in the storage heartbeats below. The record's id becomes 42, yet
         // clientId=1 is still expected: the namespace heartbeat does not take its id from the
         // record.
         acceptMountsVersion0();
         record->setClientId(42);
         return heartbeat2Nss();
       },
       describeNsHeartbeat, std::string(kHadoop) + R"(,clientId=1,reportMetrics="")",
       sameBytesBack<QvfsxCltHeartbeatRequestProto>()},
      {"a storage heartbeat with the record's id", [&] { return heartbeat2Sts(42); }, describeStsHeartbeat,
       std::string(kHadoop) + R"(,clientId=42,reportMetrics="{"reads":3}")", sameBytesBack<QvfsxStsHeartbeatRequestProto>()},
      {"a storage heartbeat with client id 0", [&] { return heartbeat2Sts(0); }, describeStsHeartbeat,
       std::string(kHadoop) + R"(,reportMetrics="{"reads":3}")", sameBytesBack<QvfsxStsHeartbeatRequestProto>()},
  };
  for (const auto& k : cases) {
    const std::string sent = k.send();
    EXPECT_EQ(k.describe(sent), k.expected) << k.name;
    EXPECT_TRUE(k.roundTrip(sent)) << k.name;
  }
}

// Changes the record between construction and execution to pin down when a heartbeat reads its
// values: id 5 is set, the call is constructed, id 6 is set, and the request must carry 5.
TEST_F(CacheCallsTest, HeartbeatValuesAreThoseOfConstruction) {
  cluster.keepRequests(CacheService::kStorage, 1002);
  const auto c = connector();
  ASSERT_TRUE(eventually([&] { return c->isConnected(); }));
  c->getClient()->setClientId(5);
  auto call = std::make_shared<QvfsxClientHeartbeat2StsCall>(c, text("{}"));
  c->getClient()->setClientId(6);
  // No request object exists before execute(), so the id 5 found later has to be held by the call
  // itself in the meantime.
  EXPECT_EQ(call->getRequestObject(), nullptr) << "the request is built when it is sent";
  call->execute();
  ASSERT_TRUE(call->isSuccess());
  // No mount list has been accepted by this connector, so the version is still -1 and, not being
  // the default, is written.
  EXPECT_EQ(describeStsHeartbeat(cluster.requests(CacheService::kStorage, 1002).back()),
            std::string(kHadoop) + R"(,clientId=5,mountPointsVersion=-1,reportMetrics="{}")");
}

// Covers the two ways a cluster call can lack a client: a connector that was constructed but has
// no RPC client, and no connector at all. Each must end as a failed call with its own message, not
// hang or dereference null.
TEST_F(CacheCallsTest, ClusterCallsWithoutAClientCompleteAtOnceWithoutARequest) {
  const auto bare = std::make_shared<QvfsxClientNsConnector>();
  const std::string noSts = "Storage RPC client is not initialized for this namespace";
  const std::string noNs = "Namespace RPC client is not initialized for this namespace";
  const std::string noConnector = "Namespace Connector is not initialized.";
  struct Case {
    const char* name;
    std::shared_ptr<QvfsxClientCallBase> call;
    std::string message;
  };
  // The bare connector yields a message that depends on the service, storage or namespace, while a
  // null connector yields one message for heartbeat and connect alike.
  const std::vector<Case> cases = {
      {"storage heartbeat", std::make_shared<QvfsxClientHeartbeat2StsCall>(bare, text("")), noSts},
      {"namespace heartbeat", std::make_shared<QvfsxClientHeartbeat2NssCall>(bare, text("")), noNs},
      {"heartbeat without a connector", std::make_shared<QvfsxClientHeartbeat2NssCall>(nullptr, text("")), noConnector},
      {"storage connect", std::make_shared<QvfsxClientConnect2StsCall>(bare, std::make_shared<QvfsxClient>()), noSts},
      {"connect without a connector", std::make_shared<QvfsxClientConnect2NssCall>(nullptr, nullptr), noConnector},
  };
  for (const auto& c : cases) {
    c.call->execute();
    // With a timeout of 0 there is no time for a later completion, so execute() itself must have
    // finished the call. A false result here means finished, not timed out.
    EXPECT_FALSE(c.call->waitFinish(0)) << c.name << ": completed";
    EXPECT_FALSE(c.call->isSuccess()) << c.name;
    const auto& r = c.call->getRequestObject();
    // Stops the test if there is no request object, since the checks below dereference it. It
    // exists after execute() even though nothing was sent, because it carries the error.
    ASSERT_TRUE(r) << c.name;
    // The code is the same for the five cases, so the message is what tells the causes apart.
    EXPECT_EQ(r->getErrorCode(), 13008) << c.name;
    EXPECT_EQ(*r->getErrorMessage(), c.message) << c.name;
  }
  EXPECT_FALSE(cases[0].call->getRequestObject()->prepareRequest()) << "no request table was built";
  EXPECT_TRUE(cluster.log().empty());
}

// Checks the header on its own: the two ways the client makes one, empty and null input, and
// changing a decoded header without losing or inventing fields.
TEST(CacheCallsHeader, ClientHeadersAndDecodedOnes) {
  EXPECT_EQ(describeHeader(*QvfsxClientCallBase::superUserHeaderData()), R"(username="hadoop")");
  EXPECT_EQ(describeHeader(*QvfsxClientCallBase::make_request_header_data("bob")), R"(username="bob")");
  EXPECT_EQ(describeHeader(*QvfsxRequestHeaderProto().encode()), "") << "a null user gives an empty table";
  // Null and empty input both give a null wrapper instead of an empty header, so callers must test
  // the result before use.
  EXPECT_FALSE(QvfsxRequestHeaderProto::fromData(nullptr));
  EXPECT_FALSE(QvfsxRequestHeaderProto::fromData(text("")));

  // Decoded from a header another party built: what the client never fills is carried over.
  flatbuffers::FlatBufferBuilder b;
  // FlatBuffers does not allow nested building, so strings and vectors have to be finished before
  // the table that refers to them is started.
  const auto user = b.CreateString("carol");
  const auto endpoint = b.CreateString("https://store.example");
  const auto noHeaders = b.CreateVector(std::vector<flatbuffers::Offset<oracle::UserHeader>>{});
  // Arguments are positional. The zeros, the false and the -1 are defaults or null offsets and so
  // are not stored, which is why the expected text further down lists only the remaining fields.
  b.Finish(oracle::CreateHeader(b, user, 0, 0, 77, endpoint, true, false, 3, -1, 9, noHeaders, 2));
  // The size is passed explicitly because the buffer is binary and may contain zero bytes, at
  // which a plain C string would be cut short.
  const auto other = text(std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize()));
  auto h = QvfsxRequestHeaderProto::fromData(other);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->encode(), other) << "unchanged: the very bytes it was decoded from";
  ASSERT_TRUE(h->getUserRequestHeaders());
  // A vector that is present but empty must stay distinct from an absent one: here the getter
  // gives an empty list, for the header with only a user it gives null.
  EXPECT_TRUE(h->getUserRequestHeaders()->empty());
  // Changing one field means the original buffer can no longer be returned as it is. The new bytes
  // must hold the new name plus the other fields, including the empty vector.
  h->setUsername(text("dave"));
  EXPECT_EQ(describeHeader(*h->encode()),
            R"(username="dave",nsConnectorPtr=77,endpoint="https://store.example",useSLD=true,retryCount=3,)"
            R"(connectionTimeout=9,userRequestHeaders=[],version=2)");

  // The counterpart of the case above: the vector was never there, so changing the name must not
  // add an empty one.
  auto onlyUser = QvfsxRequestHeaderProto::fromData(QvfsxClientCallBase::make_request_header_data("erin"));
  EXPECT_FALSE(onlyUser->getUserRequestHeaders());
  onlyUser->setUsername(text("frank"));
  EXPECT_EQ(describeHeader(*onlyUser->encode()), R"(username="frank")") << "no vector written for an absent one";
}

// Follows one non-default value through build, decode, a change to another field, and a change to
// the value itself.
TEST(CacheCallsHeader, DataVerifyFalseSurvivesADecodeAndRebuild) {
  QvfsxStsShortCircuitReadRequestProto built;
  built.setRequestHeaderData(QvfsxClientCallBase::make_request_header_data("u"));
  built.setDataVerify(false);
  built.setBlockletRequests(std::make_shared<EntryList>(EntryList{entry("b-0", 1)}));
  // From here on, false is known only from the decoded buffer; nothing sets it again before the
  // next encode.
  auto decoded = QvfsxStsShortCircuitReadRequestProto::fromData(built.encode());
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->getDataVerify());
  // Replacing the list changes the request's contents, so encode() must produce new bytes. If
  // dataVerify were not carried over from the decoded request, it would fall back to its default,
  // true, and be missing from the text.
  decoded->setBlockletRequests(std::make_shared<EntryList>(EntryList{entry("b-1", 1)}));
  EXPECT_EQ(describeShortCircuit(*decoded->encode()),
            R"(requestHeader{username="u"},dataVerify=false,blockletRequests=[{blockletId="b-1",partitionId=1}])");
  // Written in place where the buffer holds the field: it stays present, now true.
  decoded->setDataVerify(true);
  // A freshly built request with true omits the field, as the short circuit row with data verify
  // shows, so the explicit dataVerify=true here tells an in-place write from a rebuild.
  EXPECT_EQ(describeShortCircuit(*decoded->encode()),
            R"(requestHeader{username="u"},dataVerify=true,blockletRequests=[{blockletId="b-1",partitionId=1}])");
}

}  // namespace
}  // namespace cachecalls_test
