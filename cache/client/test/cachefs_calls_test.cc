// The file-system client calls against the fake cache cluster's namespace: the route by cache-set
// strategy and write policy, the codes and texts of every refusal, which requests reached the
// namespace and that they are the bytes the caller encoded, and the replies the calls pass on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cachefs_fixture.h"
#include "call/qvfsx_call_common.h"
#include "client/qvfsx_client_ns_connector.h"
#include "common/qvfsx_cache_set_info.h"
#include "corecall/admin/qvfsx_client_admin_calls.h"
#include "corecall/fs/qvfsx_client_fs_calls.h"
#include "corecall/qvfsx_simple_client2_ns_call.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "format/qvfsx_path.h"
#include "testing/log_capture.h"

namespace {

using cachefs::CacheFsCluster;
using cachefs::str;
using Bytes = std::shared_ptr<std::string>;
using qvtest::CacheFault;
using qvtest::CacheService;

// Drives the client's namespace calls against a fake cluster and compares codes, texts, replies
// and wire traffic with expected values. A test picks a Kind, request() builds the matching
// request table, and run() executes the call object from callOf(), waits for it and gathers an
// Outcome. The suite shares one cluster and one connected store, and SetUp removes no files, so
// the tests work on paths of their own. Faults must be arranged before run(), which clears the
// recorded requests and the log but leaves faults in place.
enum class Kind { kCreate, kAppend, kComplete, kFsync, kSymlink, kDelete, kInodeId, kRefresh };

// Used for failure messages. The switch has no default, so a compiler that warns about unhandled
// enumerators points here when a Kind is added; request() and callOf() are built the same way and
// need the new case too.
const char* kindName(Kind k) {
  switch (k) {
    case Kind::kCreate: return "create";
    case Kind::kAppend: return "append";
    case Kind::kComplete: return "complete";
    case Kind::kFsync: return "fsync";
    case Kind::kSymlink: return "symlink";
    case Kind::kDelete: return "delete";
    case Kind::kInodeId: return "inode id";
    case Kind::kRefresh: return "refresh";
  }
  return "";
}

// Names the set after its two numbers, so (1, 3) becomes "s1w3". The casts do no range check,
// which lets a test hand over strategies such as 5 or 7 and see how the calls refuse them.
std::shared_ptr<QvfsxCacheSetInfo> setOf(int strategy, int writePolicy) {
  auto set = std::make_shared<QvfsxCacheSetInfo>();
  set->setName(str("s" + std::to_string(strategy) + "w" + std::to_string(writePolicy)));
  set->setCacheStrategy(static_cast<QvfsxCacheStrategy>(strategy));
  set->setWritePolicy(static_cast<QvfsxWritePolicy>(writePolicy));
  return set;
}

// What one run() leaves behind. The requests are held in a vector of its own, so an Outcome stays
// valid after the next run clears the fake's list. A null error message is stored as an empty
// string, so tests compare texts without a null check.
struct Outcome {
  int32_t code = 0;
  std::string message;
  Bytes reply;
  bool symlinkCreated = false;
  std::vector<qvtest::CacheFsRequest> requests;
};

class CacheFsCallsTest : public ::testing::Test {
 protected:
  // Built once for the suite, so the tests share the connection. The store comes second because
  // its settings contain the address of the running cluster.
  static void SetUpTestSuite() {
    _fake = new CacheFsCluster();
    _store = _fake->store();
  }
  static void TearDownTestSuite() {
    // The store is connected to the cluster, so the suite's reference to it is dropped before the
    // cluster is deleted.
    _store.reset();
    delete _fake;
    _fake = nullptr;
  }
  void SetUp() override {
    // Resets faults and recorded requests between tests. Reply encodings and the inode id reply
    // are not reset here, so a test that changes them has to put them back itself.
    _fake->cluster.clearFaults();
    _fake->ns.clearRequests();
  }

  static std::shared_ptr<QvfsxClientMain> runtime() { return _store->getInternalSystem(); }
  // Encodes the request header from the shared store's context. The cast is needed because
  // getStoreContext() does not return the QvfsxContext type that makeHeaderData takes.
  static Bytes header() {
    return QvfsxCallCommon2::makeHeaderData(std::dynamic_pointer_cast<QvfsxContext>(_store->getStoreContext()));
  }

  // The request table of a call, on `url`, with or without the request header.
  static std::shared_ptr<QvfsxSimpleRequest> request(Kind k, const std::string& url, bool withHeader = true,
                                                     int32_t flag = 1) {
    // A null header is how the tests produce a request that must be refused for lacking one. The
    // flag argument is used by create alone, and the inode id and refresh tables ignore the url.
    const Bytes h = withHeader ? header() : nullptr;
    switch (k) {
      case Kind::kCreate: {
        auto t = std::make_shared<QvfsxNssFileletCreateRequestProto>();
        t->setRequestHeaderData(h);
        t->setPath(str(url));
        t->setPerm(0644);
        t->setCreateParent(true);
        t->setFlag(flag);
        return std::make_shared<QvfsxSimpleRequest>(t);
      }
      case Kind::kAppend: {
        auto t = std::make_shared<QvfsxNssFileletAppendRequestProto>();
        t->setRequestHeaderData(h);
        t->setPath(str(url));
        return std::make_shared<QvfsxSimpleRequest>(t);
      }
      case Kind::kComplete: {
        auto t = std::make_shared<QvfsxNssFileletCompleteRequestProto>();
        t->setRequestHeaderData(h);
        t->setSrc(str(url));
        t->setFileId(str("id-1"));
        // This length differs from the 3 with which the route test puts its files, so a size of 42
        // afterwards shows that the complete request took effect.
        t->setLength(42);
        return std::make_shared<QvfsxSimpleRequest>(t);
      }
      case Kind::kFsync: {
        auto t = std::make_shared<QvfsxNssFileletFsyncRequestProto>();
        t->setRequestHeaderData(h);
        t->setSrc(str(url));
        t->setFileId(str("id-1"));
        t->setLength(7);
        return std::make_shared<QvfsxSimpleRequest>(t);
      }
      case Kind::kSymlink: {
        auto t = std::make_shared<QvfsxNssFileletCreateSymlinkRequestProto>();
        t->setRequestHeaderData(h);
        t->setPath(str(url));
        t->setTarget(str(url + ".target"));
        t->setCreateParent(true);
        return std::make_shared<QvfsxSimpleRequest>(t);
      }
      case Kind::kDelete: {
        auto t = std::make_shared<QvfsxCltDeleteRequestProto>();
        t->setRequestHeaderData(h);
        t->setPath(str(url));
        // The four options are switched on together so that NamespaceErrorsPassUnchanged can find
        // each one as "1" in the request the namespace received.
        t->setRecursive(true);
        t->setIgnoreHidden(true);
        t->setDeleteWithVersions(true);
        t->setReserveRemoteStore(true);
        return std::make_shared<QvfsxSimpleRequest>(t);
      }
      case Kind::kInodeId: {
        auto t = std::make_shared<QvfsxNssCacheGetInodeIdRequestProto>();
        t->setRequestHeaderData(h);
        return std::make_shared<QvfsxSimpleRequest>(t);
      }
      case Kind::kRefresh: {
        auto sets = std::make_shared<QvfsxCacheSetListProto>();
        auto items = std::make_shared<std::vector<std::shared_ptr<QvfsxCacheSetProto>>>();
        // The list has one set, "s0w0", whatever set is passed to run(). It is encoded separately
        // and carried as bytes inside the refresh request, and RepliesOfTheNamespace decodes it
        // again to check the name.
        items->push_back(setOf(0, 0)->toProto());
        sets->setStatuses(items);
        auto t = std::make_shared<QvfsxNssRefreshCacheSetRequestProto>();
        t->setRequestHeaderData(h);
        t->setCacheSetsData(sets->encode());
        return std::make_shared<QvfsxSimpleRequest>(t);
      }
    }
    return nullptr;
  }

  // The runtime is a parameter so that the same call types can also run on a runtime without a
  // namespace connection.
  static std::shared_ptr<QvfsxClientCallBase> callOf(Kind k, const std::shared_ptr<QvfsxClientMain>& rt) {
    switch (k) {
      case Kind::kCreate: return std::make_shared<QvfsxClientCreateCall>(rt);
      case Kind::kAppend: return std::make_shared<QvfsxClientAppendCall>(rt);
      case Kind::kComplete: return std::make_shared<QvfsxClientCompleteCall>(rt);
      case Kind::kFsync: return std::make_shared<QvfsxClientFsyncCall>(rt);
      case Kind::kSymlink: return std::make_shared<QvfsxClientCreateSymlinkCall>(rt);
      case Kind::kDelete: return std::make_shared<QvfsxClientDeleteObjectCall>(rt);
      case Kind::kInodeId: return std::make_shared<QvfsxClientGetInodeIdCall>(rt);
      case Kind::kRefresh: return std::make_shared<QvfsxClientRefreshCacheSetCall>(rt);
    }
    return nullptr;
  }

  // Runs the call as the call logic does: request, context, path and cache set, execute, wait.
  static Outcome run(Kind k, const std::shared_ptr<QvfsxSimpleRequest>& request,
                     const std::shared_ptr<QvfsxCacheSetInfo>& set, const std::string& url,
                     std::shared_ptr<QvfsxClientMain> rt = nullptr) {
    // Both records are emptied first, so o.requests and received() describe this call and not an
    // earlier one on the shared cluster.
    _fake->ns.clearRequests();
    _fake->cluster.clearLog();
    auto call = callOf(k, rt ? rt : runtime());
    call->setRequestObject(request);
    call->setCacheSet(set);
    call->setPath(std::make_shared<QvfsxPath>(str(url)));
    call->execute();
    // The outcome is read from the request object, where the call leaves its code, message and
    // reply, so nothing may be read before the call has finished.
    call->waitFinish();
    Outcome o;
    o.code = request->getErrorCode();
    o.message = request->getErrorMessage() ? *request->getErrorMessage() : "";
    o.reply = request->getReplyBytes();
    // The created flag exists on the symlink call alone; for other kinds the cast gives null and
    // the field stays false.
    if (auto symlink = std::dynamic_pointer_cast<QvfsxClientCreateSymlinkCall>(call)) {
      o.symlinkCreated = symlink->isSymlinkCreated();
    }
    o.requests = _fake->ns.requests();
    return o;
  }

  // Whether the namespace received a request of `method` since the last run began.
  static bool received(int method) {
    for (const auto& e : _fake->cluster.log()) {
      if (e.method_id == method) return true;
    }
    return false;
  }

  static CacheFsCluster* _fake;
  static std::shared_ptr<QvfsxStoreSystem> _store;
};

// Static members need a definition outside the class. The pointer stays null until SetUpTestSuite
// runs.
CacheFsCluster* CacheFsCallsTest::_fake = nullptr;
std::shared_ptr<QvfsxStoreSystem> CacheFsCallsTest::_store;

TEST_F(CacheFsCallsTest, RouteByStrategyAndWritePolicy) {
  constexpr const char* kDhtAround = "Cache set unsupport: DHT policy only support WRITE_AROUND currently";
  struct Expect {
    int method;  // 0: no request
    int32_t code;
    std::string message;
  };
  // Per call, what a cache set of (strategy, write policy) gives.
  const auto expected = [&](Kind k, int s, int wp) -> Expect {
    const std::string keep = "Invalid cache set strategy: " + std::to_string(s);
    switch (k) {
      case Kind::kCreate:
      case Kind::kComplete: {
        const int method = k == Kind::kCreate ? 3001 : 3038;
        if (s == 0 || (s == 1 && wp == 0)) return {method, 0, ""};
        if (s == 1) return {0, 13005, kDhtAround};
        if (s == 2) return {0, 11007, "Local cache"};
        return {0, k == Kind::kCreate ? 13005 : 14120, keep};
      }
      case Kind::kAppend:
        if (s == 0) return {3040, 0, ""};
        // Append on a DHT set ends with code 0, no message and no request sent, so success here
        // does not mean that a file status came back.
        if (s == 1) return {0, 0, ""};
        return {0, 11007, s == 2 ? std::string("Local cache") : keep};
      case Kind::kFsync:
        if (s == 0) return {3041, 0, ""};
        if (s == 1) return {0, 13005, "DHT policy does not support write op"};
        if (s == 2) return {0, 11007, "Local cache"};
        return {0, 14120, keep};
      case Kind::kSymlink:
        // Write policy plays no part for symlinks: (1, 3) is sent just like (0, 0).
        if (s == 0 || s == 1) return {3044, 0, ""};
        if (s == 2) return {0, 11007, "Local cache"};
        return {0, 13005, keep};
      // Delete, inode id and refresh ignore the cache set, so even the invalid strategies 5 and 7
      // reach the namespace.
      case Kind::kDelete: return {3002, 0, ""};
      case Kind::kInodeId: return {3046, 0, ""};
      case Kind::kRefresh: return {4300, 0, ""};
    }
    return {};
  };
  int n = 0;
  // The order of the kinds matters to the check after the loops. With nine sets per kind, create
  // takes f1 to f9 and append f10 to f18, so f19 is the complete call on set (0, 0).
  for (Kind k : {Kind::kCreate, Kind::kAppend, Kind::kComplete, Kind::kFsync, Kind::kSymlink, Kind::kDelete,
                 Kind::kInodeId, Kind::kRefresh}) {
    for (const auto& [s, wp] : std::vector<std::pair<int, int>>{
             {0, 0}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {5, 0}, {7, 1}}) {
      const std::string url = "local:///tmp/qvfsx-cachefs/calls/f" + std::to_string(++n);
      // These four calls work on an existing file, so one is put there first; create and symlink
      // make their own entry.
      if (k == Kind::kAppend || k == Kind::kComplete || k == Kind::kFsync || k == Kind::kDelete) {
        _fake->ns.putFile(url, 3);
      }
      auto req = request(k, url);
      // Encoded before the call runs, to have bytes that the call cannot have influenced when they
      // are compared with the received attachment.
      const Bytes sent = req->prepareRequest();
      const Outcome o = run(k, req, setOf(s, wp), url);
      const Expect e = expected(k, s, wp);
      const std::string what = std::string(kindName(k)) + " strategy " + std::to_string(s) + " write policy " +
                               std::to_string(wp);
      EXPECT_EQ(o.code, e.code) << what << ": " << o.message;
      EXPECT_EQ(o.message, e.message) << what;
      if (e.method == 0) {
        EXPECT_TRUE(o.requests.empty()) << what << ": nothing reaches the namespace";
      } else {
        // Must be an ASSERT, since the next lines index the first request.
        ASSERT_EQ(o.requests.size(), 1u) << what;
        EXPECT_EQ(o.requests[0].method_id, e.method) << what;
        EXPECT_EQ(o.requests[0].attachment, *sent) << what << ": sent byte for byte";
      }
      // Create and append hand back a file status, but not when append on a DHT set succeeds
      // without sending; hence the test on the method as well as on the code.
      const bool statusReply = e.code == 0 && e.method != 0 && (k == Kind::kCreate || k == Kind::kAppend);
      if (statusReply) {
        auto status = QvfsxFileletStatusProto::fromData(o.reply);
        ASSERT_NE(status, nullptr) << what;
        ASSERT_NE(status->getInode(), nullptr) << what;
        EXPECT_EQ(*status->getInode()->getFileName(), url) << what;
      } else if (k != Kind::kInodeId) {
        EXPECT_EQ(o.reply, nullptr) << what << ": no reply bytes passed on";
      }
      // The created flag has to follow the outcome exactly: true after a sent request that
      // succeeded, false after a refusal by strategy.
      if (k == Kind::kSymlink) {
        EXPECT_EQ(o.symlinkCreated, e.code == 0) << what;
      }
    }
  }
  // The fake's effects: the length of a completed file, the symbolic link made.
  ASSERT_TRUE(_fake->ns.filelet("local:///tmp/qvfsx-cachefs/calls/f19").has_value());
  EXPECT_EQ(_fake->ns.filelet("local:///tmp/qvfsx-cachefs/calls/f19")->size, 42);
}

TEST_F(CacheFsCallsTest, ObjectPathsCreateOnlyWithTheAppendBit) {
  const std::string url = "vos://bkt.vos.example:9000/dist/obj";
  // Flag 1 lacks the bit that an object path needs, so create stops before sending. Flag 5 is 4 +
  // 1 and adds it, which is why the last run reaches the namespace on the same path.
  Outcome o = run(Kind::kCreate, request(Kind::kCreate, url, true, 1), setOf(0, 0), url);
  EXPECT_EQ(o.code, 11007);
  EXPECT_EQ(o.message, "Failed to create through nss");
  EXPECT_TRUE(o.requests.empty());
  // Strategy 7 would give "Invalid cache set strategy: 7" on a local path. Getting the path's
  // message instead shows that the path check comes before the strategy check.
  o = run(Kind::kCreate, request(Kind::kCreate, url, true, 1), setOf(7, 0), url);
  EXPECT_EQ(o.message, "Failed to create through nss") << "whatever the cache set";
  o = run(Kind::kCreate, request(Kind::kCreate, url, true, 5), setOf(0, 0), url);
  EXPECT_EQ(o.code, 0) << o.message;
  ASSERT_EQ(o.requests.size(), 1u);
  EXPECT_EQ(o.requests[0].fields.at("flag"), "5");
  EXPECT_EQ(o.requests[0].fields.count("overWrite"), 0u) << "never set";
}

TEST_F(CacheFsCallsTest, RequestsThatCannotBeRead) {
  for (Kind k : {Kind::kCreate, Kind::kAppend, Kind::kComplete, Kind::kFsync, Kind::kSymlink, Kind::kDelete}) {
    // Declared inside the loop, so each kind starts with an empty capture and a receive line from
    // the previous kind cannot spoil the check.
    qvo::testing::LogCapture log;
    Outcome o = run(k, request(k, "local:///tmp/qvfsx-cachefs/x", false), setOf(0, 0), "local:///tmp/qvfsx-cachefs/x");
    EXPECT_EQ(o.code, 11002) << kindName(k);
    EXPECT_EQ(o.message, "Client RequestHeader is null") << kindName(k);
    EXPECT_TRUE(o.requests.empty()) << kindName(k);
    EXPECT_FALSE(log.contains("Receive ")) << kindName(k) << ": refused before the receive line";

    auto garbage = QvfsxSimpleRequest::fromBytes(str("not a table"));
    // The header is set separately because it cannot be read from the garbage bytes. Without it
    // the call would stop at the missing header with 11002 and never get to the decoding error
    // 13007.
    garbage->setHeader(QvfsxRequestHeaderProto::fromData(header()));
    o = run(k, garbage, setOf(0, 0), "local:///tmp/qvfsx-cachefs/x");
    EXPECT_EQ(o.code, 13007) << kindName(k);
    EXPECT_NE(o.message.find("request is corrupted."), std::string::npos) << kindName(k) << ": " << o.message;
    EXPECT_TRUE(o.requests.empty()) << kindName(k);
  }
  // Without a cache set the calls that route by it refuse; delete does not look.
  Outcome o = run(Kind::kCreate, request(Kind::kCreate, "local:///tmp/qvfsx-cachefs/y"), nullptr,
                  "local:///tmp/qvfsx-cachefs/y");
  EXPECT_EQ(o.code, 11007);
  EXPECT_EQ(o.message, "No cache set matched");
  // Delete needs an existing path; otherwise the namespace would answer 13001 and hide that a null
  // cache set is accepted.
  _fake->ns.putFile("local:///tmp/qvfsx-cachefs/y");
  o = run(Kind::kDelete, request(Kind::kDelete, "local:///tmp/qvfsx-cachefs/y"), nullptr, "local:///tmp/qvfsx-cachefs/y");
  EXPECT_EQ(o.code, 0) << o.message;
  // The two administrative calls send a request without header all the same; the service refuses it.
  for (Kind k : {Kind::kInodeId, Kind::kRefresh}) {
    o = run(k, request(k, "", false), nullptr, "");
    // The code belongs to the service and not to the client, so the test asks for a failure and
    // for the text without fixing a number.
    EXPECT_NE(o.code, 0) << kindName(k) << ": the namespace's refusal";
    EXPECT_NE(o.message.find("request has no request header"), std::string::npos) << o.message;
    EXPECT_TRUE(received(k == Kind::kInodeId ? 3046 : 4300)) << kindName(k);
  }
}

TEST_F(CacheFsCallsTest, NamespaceErrorsPassUnchanged) {
  Outcome o = run(Kind::kDelete, request(Kind::kDelete, "local:///tmp/qvfsx-cachefs/missing"), setOf(2, 0),
                  "local:///tmp/qvfsx-cachefs/missing");
  EXPECT_EQ(o.code, 13001) << "a path the namespace does not know";
  EXPECT_NE(o.message.find("File does not exist: local:///tmp/qvfsx-cachefs/missing"), std::string::npos) << o.message;
  ASSERT_EQ(o.requests.size(), 1u);
  for (const char* f : {"recursive", "ignoreHidden", "deleteWithVersions", "reserveRemoteStore"}) {
    EXPECT_EQ(o.requests[0].fields.at(f), "1") << f;
  }
  // Covers the 14 codes from 14101 to 14114, both ends included. The client must hand over the
  // number as it is and keep the namespace's text within its message.
  for (int code = 14101; code <= 14114; ++code) {
    const std::string url = "local:///tmp/qvfsx-cachefs/failing";
    _fake->ns.putFile(url);
    _fake->ns.failPath(url, code, "rename refused " + std::to_string(code));
    o = run(Kind::kFsync, request(Kind::kFsync, url), setOf(0, 0), url);
    EXPECT_EQ(o.code, code);
    EXPECT_NE(o.message.find("rename refused " + std::to_string(code)), std::string::npos) << o.message;
    // Sets the failure code of this path back to 0, so that no refusal outlives its round.
    _fake->ns.failPath(url, 0);
  }
  // A damaged reply frame fails in the client, not in the namespace: the code is then -1 with the
  // client's own text, though the file exists and the delete itself was valid.
  _fake->cluster.addFault(CacheService::kNamespace, 3002, CacheFault::corruptFrame());
  _fake->ns.putFile("local:///tmp/qvfsx-cachefs/z");
  o = run(Kind::kDelete, request(Kind::kDelete, "local:///tmp/qvfsx-cachefs/z"), setOf(0, 0),
          "local:///tmp/qvfsx-cachefs/z");
  EXPECT_EQ(o.code, -1);
  EXPECT_EQ(o.message, "Failed to decompress rpc attachment data.");
}

TEST_F(CacheFsCallsTest, RepliesOfTheNamespace) {
  // One row per reply. The arrange function runs just before the call, and a null message means
  // that the text is not compared, as for the restarting service, where the code 5300 is what
  // counts.
  struct Case {
    const char* name;
    Kind kind;
    int method;
    std::function<void()> arrange;
    int32_t code;
    const char* message;
    bool reply;  // reply bytes passed on
  };
  const std::string f = "local:///tmp/qvfsx-cachefs/replies";
  auto& cluster = _fake->cluster;
  const Case cases[] = {
      {"inode id", Kind::kInodeId, 3046, [] {}, 0, "", true},
      {"inode id, compressed", Kind::kInodeId, 3046,
       [&] { cluster.setReplyEncoding(CacheService::kNamespace, 3046, qvtest::CacheReplyEncoding::kZstd); }, 0, "", true},
      {"inode id, empty attachment", Kind::kInodeId, 3046, [&] { cluster.addFault(CacheService::kNamespace, 3046, CacheFault::emptyReply()); },
       13006, "Failed to parse get inodeId reply", false},
      {"inode id, undecodable", Kind::kInodeId, 3046,
       [&] { cluster.addFault(CacheService::kNamespace, 3046, CacheFault::invalidFlatBuffers()); }, 13006,
       "Failed to parse get inodeId reply", false},
      {"inode id without an id", Kind::kInodeId, 3046, [&] { _fake->ns.setInodeIdReply(std::nullopt); }, 0, "", true},
      {"refresh, empty reply", Kind::kRefresh, 4300, [] {}, 0, "", false},
      {"refresh, reply not a table", Kind::kRefresh, 4300,
       [&] { cluster.addFault(CacheService::kNamespace, 4300, CacheFault::replaceReply("junk")); }, 0, "", true},
      {"create, compressed", Kind::kCreate, 3001,
       [&] { cluster.setReplyEncoding(CacheService::kNamespace, 3001, qvtest::CacheReplyEncoding::kZstd); }, 0, "", true},
      {"create, undecodable", Kind::kCreate, 3001,
       [&] { cluster.addFault(CacheService::kNamespace, 3001, CacheFault::invalidFlatBuffers()); }, 13007,
       "Create reply is corrupted.", false},
      {"append, no status", Kind::kAppend, 3040,
       [&] { cluster.addFault(CacheService::kNamespace, 3040, CacheFault::emptyReply()); }, 13007,
       "Append reply is corrupted.", false},
      {"complete, the service restarting", Kind::kComplete, 3038,
       [&] { cluster.addFault(CacheService::kNamespace, 3038, CacheFault::rpcError(5300, "restarting")); }, 5300,
       nullptr, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string url = f + std::to_string(++n);
    // Create makes its own file; the other kinds get one in advance. The number in the url gives
    // each case a fresh path.
    if (c.kind != Kind::kCreate) _fake->ns.putFile(url);
    c.arrange();
    const Outcome o = run(c.kind, request(c.kind, url), setOf(0, 0), url);
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.message;
    if (c.message) {
      EXPECT_EQ(o.message, c.message) << c.name;
    }
    // A null reply and an empty one count alike as "nothing passed on", which is what the refresh
    // case with an empty reply expects.
    EXPECT_EQ(o.reply != nullptr && !o.reply->empty(), c.reply) << c.name;
    EXPECT_TRUE(received(c.method)) << c.name;
    if (c.kind == Kind::kInodeId && c.code == 0) {
      auto reply = QvfsxNssCacheGetInodeIdReplyProto::fromData(o.reply);
      ASSERT_NE(reply, nullptr) << c.name;
      // A reply without an id still decodes and keeps code 0; the getter then returns null.
      // Callers of the inode id call therefore have to check the id apart from the code.
      EXPECT_EQ(reply->getInodeId() != nullptr, std::string(c.name) != "inode id without an id") << c.name;
    }
    if (std::string(c.name) == "refresh, reply not a table") {
      EXPECT_EQ(*o.reply, "junk") << "passed on undecoded";
    }
    // Puts the fake back after each case, since SetUp does not reset the encodings or the inode
    // id. Otherwise the compressed or id-less reply would carry over into the following cases.
    _fake->ns.setInodeIdReply(std::string("inode-x"));
    cluster.setReplyEncoding(CacheService::kNamespace, 3046, qvtest::CacheReplyEncoding::kPlain);
    cluster.setReplyEncoding(CacheService::kNamespace, 3001, qvtest::CacheReplyEncoding::kPlain);
    cluster.clearFaults();
  }
  ASSERT_FALSE(_fake->ns.refreshedCacheSets().empty());
  // The last refresh the namespace recorded, decoded from the bytes nested in the request; "s0w0"
  // is the set that request() put there.
  auto list = QvfsxCacheSetListProto::fromData(str(_fake->ns.refreshedCacheSets().back()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(*(*list->getStatuses())[0]->getName(), "s0w0");
}

TEST_F(CacheFsCallsTest, ReceiveLinesAndUnchangedCompleteRequests) {
  const std::string url = "local:///tmp/qvfsx-cachefs/logged";
  _fake->ns.putFile(url);
  auto t = std::make_shared<QvfsxNssFileletCompleteRequestProto>();
  t->setRequestHeaderData(header());
  t->setSrc(str(url));
  // No file id is set and the length is -1, so the checks below can tell that the client neither
  // fills in the missing field nor replaces the length.
  t->setLength(-1);
  t->setUploadId(str("upload-9"));
  auto req = std::make_shared<QvfsxSimpleRequest>(t);
  qvo::testing::LogCapture log;
  // Strategy 1 with write policy 0 is the DHT combination that complete sends on, so the request
  // does reach the namespace.
  Outcome o = run(Kind::kComplete, req, setOf(1, 0), url);
  EXPECT_EQ(o.code, 0) << o.message;
  EXPECT_TRUE(log.contains("Receive complete call, path " + url + " length -1"));
  EXPECT_TRUE(log.contains("Successfully complete path " + url + " with length -1, dur "));
  ASSERT_EQ(o.requests.size(), 1u);
  EXPECT_EQ(o.requests[0].attachment, *req->prepareRequest());
  EXPECT_EQ(o.requests[0].fields.at("uploadId"), "upload-9");
  EXPECT_EQ(o.requests[0].fields.count("fileId"), 0u);
  EXPECT_EQ(_fake->ns.filelet(url)->upload_id, "upload-9");
  EXPECT_EQ(_fake->ns.filelet(url)->size, 0) << "-1 leaves the length";

  // A second capture, started after the complete call, so that its checks look at the lines of the
  // create call.
  qvo::testing::LogCapture createLog;
  run(Kind::kCreate, request(Kind::kCreate, url + "-new"), setOf(0, 0), url + "-new");
  // The log prints the permission in decimal: 0644 octal is 6 * 64 + 4 * 8 + 4 = 420. Overwrite
  // shows 0 because request() does not set it.
  EXPECT_TRUE(createLog.contains("Receive create call, path " + url + "-new overwrite 0 create parent 1 permission 420"));
  EXPECT_TRUE(createLog.contains("Successfully create status for path " + url + "-new, dur "));
}

TEST_F(CacheFsCallsTest, NoNamespaceConnection) {
  // With connected set to false the store has no namespace address. The header still comes from
  // the connected store, and set (0, 0) gets create past its routing, so what fails is the missing
  // connector.
  auto offline = _fake->store({}, "alice", false)->getInternalSystem();
  for (Kind k : {Kind::kDelete, Kind::kInodeId, Kind::kCreate}) {
    Outcome o = run(k, request(k, "local:///tmp/qvfsx-cachefs/n"), setOf(0, 0), "local:///tmp/qvfsx-cachefs/n", offline);
    EXPECT_EQ(o.code, 13008) << kindName(k);
    EXPECT_EQ(o.message, "Namespace Connector is not initialized.") << kindName(k);
  }
  auto noClient = _fake->store({}, "alice", false)->getInternalSystem();
  // A connector that holds no RPC client is a different state from no connector at all: the code
  // stays 13008 but the text changes.
  noClient->attachNsConnector(std::make_shared<QvfsxClientNsConnector>());
  Outcome o = run(Kind::kRefresh, request(Kind::kRefresh, ""), nullptr, "", noClient);
  EXPECT_EQ(o.code, 13008);
  EXPECT_EQ(o.message, "Namespace RPC client is not initialized for this namespace");

  // The simple call alone: its method id in the envelope, whatever the table; a call id each.
  std::shared_ptr<QvfsxClientRequestBase> req = request(Kind::kInodeId, "");
  auto a = std::make_shared<QvfsxSimpleClient2NsCall>(runtime(), 3046, std::make_shared<QvfsxSimpleRequest>(req));
  auto b = std::make_shared<QvfsxSimpleClient2NsCall>(runtime(), 3046, std::make_shared<QvfsxSimpleRequest>(req));
  EXPECT_NE(a->getCallId(), b->getCallId());
  // This call does not go through run(), so the log has to be cleared by hand.
  _fake->cluster.clearLog();
  a->executeSync();
  EXPECT_TRUE(a->isSuccess());
  bool seen = false;
  // Both ids must match in the same log entry; two entries that each match one of them would prove
  // nothing.
  for (const auto& e : _fake->cluster.log()) seen = seen || (e.method_id == 3046 && e.call_id == a->getCallId());
  EXPECT_TRUE(seen) << "method id and call id in the envelope";
}

}  // namespace
