// What the service-call tests share: a fake cache cluster with one namespace node and two storage
// nodes, engines and namespace connectors pointed at it, request headers, and the readers of
// what the client sent (flatc's code of the tests' own schema).
#pragma once

#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/qvfsx_client_ns_connector.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_client.h"
#include "core/qvfsx_rpc_base_client.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbs/cachecalls_oracle_generated.h"
#include "p2p/qvfsx_p2p_start.h"
#include "testing/fake_cache_cluster.h"

namespace cachecalls_test {

using qvtest::CacheService;
using qvtest::FakeCacheCluster;
using Bytes = std::shared_ptr<std::string>;
namespace oracle = cachecalls::oracle;

// Setters and call constructors here take shared strings, so literals are wrapped in a fresh one
// at each use and no two calls share text by accident.
inline Bytes text(const std::string& s) { return std::make_shared<std::string>(s); }

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". An empty part would match at each position and once more at the end.
inline std::size_t occurrencesOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

inline std::string hostOf(const std::string& address) { return address.substr(0, address.rfind(':')); }
inline std::string portOf(const std::string& address) { return address.substr(address.rfind(':') + 1); }

// Polls a condition that another thread will make true. The condition is tried before the deadline
// is looked at, so one that already holds returns true without sleeping, whatever the limit. The
// steady clock keeps the deadline unaffected by changes of the wall time.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Only the user name is set, so a request built with this header is expected to read
// requestHeader{username="alice"}; a further field in the text means the client added it.
inline std::shared_ptr<QvfsxRequestHeaderProto> userHeader(const std::string& user) {
  auto h = std::make_shared<QvfsxRequestHeaderProto>();
  h->setUsername(text(user));
  return h;
}

// The root of `bytes` as an oracle table, null when they do not verify as one.
template <typename T>
const T* oracleRoot(const std::string& bytes) {
  // Empty bytes hold no root offset and are refused before a verifier is built. The pointer
  // returned at the end points into the caller's string, which must therefore outlive each use of
  // the table.
  if (bytes.empty()) return nullptr;
  flatbuffers::Verifier v(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // The null identifier means no file identifier is demanded. Verification is structural only:
  // bytes of another table pass if their slots happen to fit T, so the describers' field lists are
  // what tells two requests apart.
  return v.VerifyBuffer<T>(nullptr) ? flatbuffers::GetRoot<T>(bytes.data()) : nullptr;
}

// "name=value" for each field present, in slot order, comma-separated. Nested tables are
// described inside braces by their own describer.
class Fields {
 public:
  // The table is borrowed, not copied. The describers use a temporary chain that ends in str(),
  // which returns a copy, so the text stays usable after the buffer is gone.
  explicit Fields(const flatbuffers::Table* t) : _t(t) {}
  template <typename V>
  Fields& scalar(uint16_t vt, const char* name, V value) {
    // CheckField asks the table whether the slot was written, not whether the value differs from
    // its default. A zero that was sent prints as "size=0", an absent field prints nothing, and so
    // the tests can tell the two apart.
    if (_t->CheckField(vt)) add(std::string(name) + "=" + std::to_string(value));
    return *this;
  }
  Fields& flag(uint16_t vt, const char* name, bool value) {
    // Booleans have their own method because std::to_string would print them as 0 or 1.
    if (_t->CheckField(vt)) add(std::string(name) + "=" + (value ? "true" : "false"));
    return *this;
  }
  Fields& string(uint16_t vt, const char* name, const flatbuffers::String* s) {
    // Quotes inside the value are not escaped, so the text is meant for comparison with an
    // expected string and not for parsing back.
    if (_t->CheckField(vt)) add(std::string(name) + "=\"" + (s ? s->str() : "") + "\"");
    return *this;
  }
  Fields& nested(uint16_t vt, const char* name, const flatbuffers::String* s,
                 const std::function<std::string(const std::string&)>& describe) {
    // The field holds another serialized buffer carried as a string. It is copied out and handed
    // to its describer, which verifies it by itself; the copy lives until the describer has
    // returned its text. An absent field never reaches the describer.
    if (_t->CheckField(vt)) add(std::string(name) + "{" + describe(s ? s->str() : std::string()) + "}");
    return *this;
  }
  Fields& list(uint16_t vt, const char* name, const std::vector<std::string>& items) {
    // Presence is decided by the slot and not by the items: a vector sent empty prints as
    // "locks=[]", while one that was not sent prints nothing.
    if (!_t->CheckField(vt)) return *this;
    std::string all;
    // Each item gets its own braces and a comma goes before all but the first, so the items a and
    // b become {a},{b}.
    for (const auto& i : items) all += (all.empty() ? "" : ",") + ("{" + i + "}");
    add(std::string(name) + "=[" + all + "]");
    return *this;
  }
  std::string str() const { return _out; }

 private:
  // The comma depends on whether something was written before, so skipped fields leave no stray
  // separators.
  void add(const std::string& s) { _out += (_out.empty() ? "" : ",") + s; }
  const flatbuffers::Table* _t;
  std::string _out;
};

// flatc's classes inherit from flatbuffers::Table privately, so there is no implicit conversion.
// The cast holds because they add no data members and the object is just a view of the bytes.
inline const flatbuffers::Table* tableOf(const void* root) { return reinterpret_cast<const flatbuffers::Table*>(root); }

inline std::string describeHeader(const std::string& bytes) {
  const auto* h = oracleRoot<oracle::Header>(bytes);
  // Bytes that do not verify yield a marker instead of a null dereference, so a comparison fails
  // with readable text. The other describers do the same with markers of their own.
  if (!h) return "<not a header>";
  using H = oracle::Header;
  // The list of user request headers is passed no items, so it prints as userRequestHeaders=[]
  // whenever the slot is present, whatever it contains.
  return Fields(tableOf(h))
      .string(H::VT_USERNAME, "username", h->username())
      .string(H::VT_IP, "ip", h->ip())
      .string(H::VT_CREDENTIALS, "credentials", h->credentials())
      .scalar(H::VT_NSCONNECTORPTR, "nsConnectorPtr", h->nsConnectorPtr())
      .string(H::VT_ENDPOINT, "endpoint", h->endpoint())
      .flag(H::VT_USESLD, "useSLD", h->useSLD())
      .flag(H::VT_ENABLEHTTPS, "enableHttps", h->enableHttps())
      .scalar(H::VT_RETRYCOUNT, "retryCount", h->retryCount())
      .scalar(H::VT_TIMEOUT, "timeout", h->timeout())
      .scalar(H::VT_CONNECTIONTIMEOUT, "connectionTimeout", h->connectionTimeout())
      .list(H::VT_USERREQUESTHEADERS, "userRequestHeaders", {})
      .scalar(H::VT_VERSION, "version", h->version())
      .str();
}

inline std::string describeClient(const std::string& bytes) {
  const auto* c = oracleRoot<oracle::ClientInfo>(bytes);
  if (!c) return "<not a client record>";
  using C = oracle::ClientInfo;
  // An empty result is possible and differs from the marker above: it stands for a valid record in
  // which none of these slots was written.
  return Fields(tableOf(c))
      .scalar(C::VT_CLIENTID, "clientId", c->clientId())
      .string(C::VT_STORAGEID, "storageId", c->storageId())
      .string(C::VT_OPTIONS, "options", c->options())
      .str();
}

inline std::string describeConnect(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::ConnectRequest>(bytes);
  if (!r) return "<not a connect request>";
  using R = oracle::ConnectRequest;
  // Header and client are separate buffers inside the request, so one can fail alone: the result
  // is then, for example, requestHeader{<not a header>} followed by a normal client part.
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .nested(R::VT_CLIENT, "client", r->client(), describeClient)
      .str();
}

inline std::string describeNsHeartbeat(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::NsHeartbeatRequest>(bytes);
  if (!r) return "<not a namespace heartbeat>";
  using R = oracle::NsHeartbeatRequest;
  // Fields prints in the order of the calls and does not sort, so this chain fixes the order that
  // expected strings must use. Here clientId follows the two versions; in the storage heartbeat it
  // precedes them.
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .scalar(R::VT_CONFIGURATIONVERSION, "configurationVersion", r->configurationVersion())
      .scalar(R::VT_MOUNTPOINTSVERSION, "mountPointsVersion", r->mountPointsVersion())
      .scalar(R::VT_CLIENTID, "clientId", r->clientId())
      .string(R::VT_MESSAGES, "messages", r->messages())
      .string(R::VT_REPORTMETRICS, "reportMetrics", r->reportMetrics())
      .str();
}

inline std::string describeStsHeartbeat(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::StsHeartbeatRequest>(bytes);
  if (!r) return "<not a storage heartbeat>";
  using R = oracle::StsHeartbeatRequest;
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .scalar(R::VT_CLIENTID, "clientId", r->clientId())
      .scalar(R::VT_CONFIGURATIONVERSION, "configurationVersion", r->configurationVersion())
      .scalar(R::VT_MOUNTPOINTSVERSION, "mountPointsVersion", r->mountPointsVersion())
      .string(R::VT_MESSAGES, "messages", r->messages())
      .string(R::VT_REPORTMETRICS, "reportMetrics", r->reportMetrics())
      .str();
}

inline std::string describeAsk(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::AskRequest>(bytes);
  if (!r) return "<not an ask-blocklets request>";
  using R = oracle::AskRequest;
  // The indexes are printed as sent, so startIndex=0 appears only if the client really wrote that
  // slot.
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .string(R::VT_BLOBID, "blobId", r->blobId())
      .scalar(R::VT_STARTINDEX, "startIndex", r->startIndex())
      .scalar(R::VT_ENDINDEX, "endIndex", r->endIndex())
      .str();
}

// Takes a table and not bytes, because locks inside a list were already verified together with the
// list's buffer. describeLock verifies a standalone lock first and then shares this text.
inline std::string describeLockTable(const oracle::Lock* l) {
  using L = oracle::Lock;
  return Fields(tableOf(l))
      .scalar(L::VT_CONTAINERID, "containerId", l->containerId())
      .string(L::VT_CONTAINERPATH, "containerPath", l->containerPath())
      .scalar(L::VT_PARTITIONID, "partitionId", l->partitionId())
      .scalar(L::VT_OFFSET, "offset", l->offset())
      .scalar(L::VT_SIZE, "size", l->size())
      .scalar(L::VT_ID, "id", l->id())
      .scalar(L::VT_TIMESTAMP, "timestamp", l->timestamp())
      .str();
}

inline std::string describeLock(const std::string& bytes) {
  const auto* l = oracleRoot<oracle::Lock>(bytes);
  return l ? describeLockTable(l) : "<not a lock>";
}

inline std::string describeLockList(const std::string& bytes) {
  const auto* list = oracleRoot<oracle::LockList>(bytes);
  if (!list) return "<not a lock list>";
  std::vector<std::string> items;
  // The accessor returns null for an absent vector, which must not be iterated. The items stay
  // empty then, and list() still tells absent from empty by the slot.
  if (list->locks()) {
    for (const auto* l : *list->locks()) items.push_back(describeLockTable(l));
  }
  return Fields(tableOf(list)).list(oracle::LockList::VT_LOCKS, "locks", items).str();
}

inline std::string describeRelease(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::ReleaseRequest>(bytes);
  if (!r) return "<not a release request>";
  using R = oracle::ReleaseRequest;
  // The locks field is a buffer that itself holds a list, so the name appears twice:
  // locks{locks=[{...},{...}]}.
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .nested(R::VT_LOCKS, "locks", r->locks(), describeLockList)
      .str();
}

inline std::string describeRenew(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::RenewRequest>(bytes);
  if (!r) return "<not a renew request>";
  using R = oracle::RenewRequest;
  // An expired lock that was sent but cannot be read shows as expiredLock{<not a lock>}, which
  // differs from one that was left out.
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .string(R::VT_BLOCKLETID, "blockletId", r->blockletId())
      .nested(R::VT_EXPIREDLOCK, "expiredLock", r->expiredLock(), describeLock)
      .str();
}

inline std::string describeShortCircuit(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::ShortCircuitRequest>(bytes);
  if (!r) return "<not a short-circuit request>";
  using R = oracle::ShortCircuitRequest;
  std::vector<std::string> items;
  if (r->blockletRequests()) {
    for (const auto* e : *r->blockletRequests()) {
      using E = oracle::ShortCircuitEntry;
      // Each entry is described by a Fields of its own, so presence is judged per entry: one entry
      // may show a partitionId and its neighbour none.
      items.push_back(Fields(tableOf(e))
                          .string(E::VT_BLOCKLETID, "blockletId", e->blockletId())
                          .scalar(E::VT_PARTITIONID, "partitionId", e->partitionId())
                          .str());
    }
  }
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .flag(R::VT_DATAVERIFY, "dataVerify", r->dataVerify())
      .list(R::VT_BLOCKLETREQUESTS, "blockletRequests", items)
      .str();
}

// GoogleTest makes a new fixture object for each test, so the cluster, its logs and its granted
// locks start afresh. What is process-wide, the client's sleeper, has to be put back by hand in
// TearDown.
class CacheCallsTest : public ::testing::Test {
 protected:
  CacheCallsTest() : cluster(clusterOptions()) {}
  // Static, because it is called from the constructor's initializer list while the cluster member
  // is still being made.
  static FakeCacheCluster::Options clusterOptions() {
    FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    o.storage_nodes = 2;
    return o;
  }
  void SetUp() override {
    // The sleeper is shared by all clients in the process. With this one the waits that the client
    // takes through it return at once, so failing calls do not slow the tests.
    QvfsxRpcBaseClient::setSleeper([](int64_t) {});
  }
  void TearDown() override {
    // Connectors and engines are stopped while the cluster still runs, since members are destroyed
    // only after TearDown. The sleeper is reset last, so it still covers what the stopping does.
    for (auto& c : _connectors) c->stop();
    for (auto& e : _engines) e->stop();
    QvfsxRpcBaseClient::setSleeper(nullptr);
  }

  // Settings naming the fake's namespace node and storage node 0 as the local one.
  std::shared_ptr<QvfsxStoreConfig> config(std::map<std::string, std::string> settings = {}) {
    auto c = std::make_shared<QvfsxStoreConfig>();
    // emplace leaves an existing key alone, so a test's own setting wins over the default: passing
    // "vozedevo.storage.port" keeps that port while the host still comes from node 0.
    settings.emplace("vozedevo.namespace.rpc.address", cluster.address(CacheService::kNamespace));
    const std::string sts = cluster.address(CacheService::kStorage, 0);
    settings.emplace("vozedevo.storage.host", hostOf(sts));
    settings.emplace("vozedevo.storage.port", portOf(sts));
    for (const auto& [k, v] : settings) c->setString(k, v);
    return c;
  }

  // An initialised and started engine on config(settings); stopped at the end of the test.
  std::shared_ptr<QvfsxDistCacheEngine> engine(std::map<std::string, std::string> settings = {}) {
    auto e = std::make_shared<QvfsxDistCacheEngine>();
    e->init(std::make_shared<QvfsxCacheConnectorOptions>(config(std::move(settings))));
    e->start();
    // The fixture keeps a reference, so the engine is still there to be stopped after the test has
    // dropped its own.
    _engines.push_back(e);
    return e;
  }

  // A started namespace connector whose timer connects at once and then stays quiet (a heartbeat
  // every third tick of a minute); stopped at the end of the test.
  std::shared_ptr<QvfsxClientNsConnector> connector(std::map<std::string, std::string> settings = {}) {
    settings.emplace("vozedevo.namespace.heartbeat.interval", "60000");
    auto c = std::make_shared<QvfsxClientNsConnector>(config(std::move(settings)), QvfsxP2PStart::engineMaker());
    c->start();
    _connectors.push_back(c);
    return c;
  }

  // Declared before the two vectors and therefore destroyed after them: the fake nodes outlive the
  // clients that point at them.
  FakeCacheCluster cluster;

 private:
  std::vector<std::shared_ptr<QvfsxClientNsConnector>> _connectors;
  std::vector<std::shared_ptr<QvfsxDistCacheEngine>> _engines;
};

}  // namespace cachecalls_test
