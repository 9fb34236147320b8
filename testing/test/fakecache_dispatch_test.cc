// Dispatch of the fake cache cluster: requests the services refuse (names, envelopes, compression,
// request tables), each with its code and text, logged and with nothing applied; handlers a test
// adds see the parsed envelope and the verified request.
#include <gtest/gtest.h>

#include "fakecache_client.h"

namespace fakecache {
namespace {

// One request the dispatcher must refuse, given as raw parts so that any of them can be wrong
// independently of the others, together with the expected error and log entry.
struct StrictCase {
  const char* name;
  // Selects the node that is dialled. The service named on the wire is serviceName, and
  // OtherServiceOnThisNode makes the two disagree.
  CacheService service;
  std::string serviceName;
  std::string methodName;
  std::string envelope;
  std::string attachment;
  int compressType;
  int code;
  std::string text;  // contained in the error text
  // 0 where the request is refused before its method id is accepted: a wrong name, a bad envelope,
  // or an id outside the enumeration. Id 1014 therefore logs as 0, while a bad attachment for 1003
  // logs 1003.
  int loggedId;
};

// Serves rows whose id the enumeration has. Rows with a foreign or missing id, or a broken
// envelope, spell out the bytes themselves.
std::string nsEnvelope(int id, std::uint64_t callId) {
  tarvofsxrpc::NamespaceRequest r;
  r.set_method(static_cast<tarvofsxrpc::NamespaceMethod>(id));
  r.set_callid(callId);
  return r.SerializeAsString();
}

// Builds the table at registration time, when the suite is instantiated, so nothing here may
// depend on a running cluster.
std::vector<StrictCase> strictCases() {
  const std::string ns = "tarvofsxrpc.NamespaceService";
  const std::string nsm = "namespaceRpcCall";
  // Valid in full, so rows that use it unchanged can fail only through their names, envelope or
  // compress type.
  const std::string good = connectRequest(CacheService::kNamespace, headerBytes("hadoop"), std::nullopt);
  const std::string noUser = connectRequest(CacheService::kNamespace, headerBytes(""), std::nullopt);
  // The bad bytes sit inside a nested string, so the outer request still verifies and the refusal
  // has to come from the check of the header itself. The bad client record below works the same
  // way.
  const std::string badHeader = connectRequest(CacheService::kNamespace, "not a header", std::nullopt);
  const std::string badClient = connectRequest(CacheService::kNamespace, headerBytes("hadoop"), std::string("junk"));
  flatbuffers::FlatBufferBuilder b(1024);
  // A table with no fields set is still a valid FlatBuffer, so this one passes verification and
  // gets as far as the missing-header check.
  b.Finish(fb::CreateQvfsxCltConnectRequest(b));
  const std::string noHeader = fbBytes(b);
  // Hand-written envelopes are protobuf wire bytes: 08 is the tag of field 1, the method id, and
  // 10 that of field 2, the call id, both varints. f6 07 is 118 + 7 * 128 = 1014, and d1 0f is 81
  // + 15 * 128 = 2001. A lone ff promises another byte that does not come, so the envelope fails
  // to parse; 10 01 parses but has no method. The last row shows that an id without a handler is
  // refused before its attachment is looked at.
  return {
      {"UnknownService", CacheService::kNamespace, "tarvofsxrpc.NoSuchService", nsm, nsEnvelope(1003, 1), good, 0, 1002,
       "Fail to find method=namespaceRpcCall of service=tarvofsxrpc.NoSuchService", 0},
      {"UnknownMethodName", CacheService::kNamespace, ns, "storageRpcCall", nsEnvelope(1003, 1), good, 0, 1002,
       "Fail to find method=storageRpcCall of service=tarvofsxrpc.NamespaceService", 0},
      {"OtherServiceOnThisNode", CacheService::kStorage, ns, nsm, nsEnvelope(1003, 1), good, 0, 1002,
       "Fail to find method=namespaceRpcCall", 0},
      {"EnvelopeDoesNotParse", CacheService::kNamespace, ns, nsm, std::string("\x08\xff", 2), good, 0, 1003,
       "Fail to parse request message NamespaceRequest", 0},
      {"EnvelopeWithoutMethod", CacheService::kNamespace, ns, nsm, std::string("\x10\x01", 2), good, 0, 1003,
       "NamespaceRequest lacks the required field method", 0},
      {"IdOutsideTheEnumeration", CacheService::kNamespace, ns, nsm, std::string("\x08\xf6\x07\x10\x01", 5), good, 0,
       1003, "NamespaceRequest names method id 1014, which NamespaceMethod does not have", 0},
      {"StorageIdOnNamespace", CacheService::kNamespace, ns, nsm, std::string("\x08\xd1\x0f", 3), good, 0, 1003,
       "names method id 2001, which NamespaceMethod does not have", 0},
      {"CompressType", CacheService::kNamespace, ns, nsm, nsEnvelope(1003, 1), good, 1, 1003,
       "Request sets compress_type 1", 1003},
      {"NoAttachment", CacheService::kNamespace, ns, nsm, nsEnvelope(1003, 1), "", 0, 1003,
       "Method id 1003 (nssClientConnectRequestId): request has no attachment; expected a QvfsxCltConnectRequest", 1003},
      {"AttachmentDoesNotVerify", CacheService::kNamespace, ns, nsm, nsEnvelope(1004, 1), "0123456789abcdef", 0, 1003,
       "attachment is not a valid QvfsxCltHeartbeatRequest", 1004},
      {"TruncatedTable", CacheService::kNamespace, ns, nsm, nsEnvelope(1003, 1), good.substr(0, good.size() - 9), 0, 1003,
       "attachment is not a valid QvfsxCltConnectRequest", 1003},
      {"NoRequestHeader", CacheService::kNamespace, ns, nsm, nsEnvelope(1003, 1), noHeader, 0, 1003,
       "request has no request header", 1003},
      {"HeaderDoesNotVerify", CacheService::kNamespace, ns, nsm, nsEnvelope(1003, 1), badHeader, 0, 1003,
       "request header is not a valid QvfsxRequestHeader", 1003},
      {"HeaderWithoutUser", CacheService::kNamespace, ns, nsm, nsEnvelope(1003, 1), noUser, 0, 1003,
       "request header names no user", 1003},
      {"ClientRecordDoesNotVerify", CacheService::kNamespace, ns, nsm, nsEnvelope(1003, 1), badClient, 0, 1003,
       "client record is not a valid QvfsxClientletInfo", 1003},
      {"KnownIdWithoutHandler", CacheService::kNamespace, ns, nsm, nsEnvelope(3001, 1), "anything", 0, 1002,
       "No handler for method id 3001 (nssCacheCreateFileletRequestId) of tarvofsxrpc.NamespaceService", 3001},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StrictCase. Without it a failing row would be printed as a dump of its bytes.
void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }

class FakeCacheStrict : public ::testing::TestWithParam<StrictCase> {};

// Starts a cluster per row, which is what lets the test demand exactly one log entry and empty
// connect and heartbeat lists.
TEST_P(FakeCacheStrict, RefusedWithCodeAndTextLoggedNothingApplied) {
  const StrictCase& c = GetParam();
  qvtest::FakeCacheCluster cluster;
  // Uses rawCall because cacheCall takes neither names, envelope nor compress type from the
  // caller.
  auto r = rawCall(cluster.address(c.service, 0), c.serviceName, c.methodName, c.envelope, c.attachment, c.compressType);
  ASSERT_TRUE(r.answered);
  EXPECT_EQ(r.code, c.code);
  EXPECT_NE(r.text.find(c.text), std::string::npos) << r.text;
  EXPECT_TRUE(r.attachment.empty());
  auto log = cluster.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].outcome, qvtest::CacheOutcome::kRpcError);
  EXPECT_EQ(log[0].error_code, c.code);
  // The row gives a fragment of the text, but the log must hold exactly what went out on the wire.
  EXPECT_EQ(log[0].error_text, r.text);
  EXPECT_EQ(log[0].method_id, c.loggedId);
  EXPECT_EQ(log[0].service_name, c.serviceName);
  EXPECT_EQ(log[0].method_name, c.methodName);
  EXPECT_EQ(log[0].attachment_size, c.attachment.size());
  // Stays false since the refusal comes before any handler runs.
  EXPECT_FALSE(log[0].handled);
  EXPECT_TRUE(cluster.connects().empty());
  EXPECT_TRUE(cluster.heartbeats().empty());
}

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, FakeCacheStrict, ::testing::ValuesIn(strictCases()),
                         [](const ::testing::TestParamInfo<StrictCase>& i) { return std::string(i.param.name); });

// A strict refusal applies no fault: the scripted one is still there for the next valid request.
TEST(FakeCacheDispatch, RefusalsTakeNoFault) {
  qvtest::FakeCacheCluster cluster;
  // No count is given, and the fault then serves one request: the second valid call below gets 0.
  cluster.addFault(CacheService::kNamespace, 1003, qvtest::CacheFault::rpcError(2001, "scripted"));
  const auto ns = cluster.address(CacheService::kNamespace, 0);
  // Had this refusal used up the fault, the next call would return 0 instead of 2001.
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1003, 1, "garbage").code, 1003);
  auto r = cacheCall(CacheService::kNamespace, ns, 1003, 2, connectRequest(CacheService::kNamespace, headerBytes("u"), std::nullopt));
  EXPECT_EQ(r.code, 2001);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1003, 3,
                      connectRequest(CacheService::kNamespace, headerBytes("u"), std::nullopt)).code, 0);
}

// A test's handler sees the envelope and the verified request, and replaces a built-in one.
TEST(FakeCacheDispatch, HandlersSeeEnvelopeAndVerifiedRequest) {
  qvtest::FakeCacheCluster cluster;
  std::vector<qvtest::CacheCall> seen;
  // The cluster may call the handlers on a thread other than the test's, so additions to seen are
  // guarded.
  std::mutex mu;
  // Keeps a copy of the call, so it can be examined after the handler has returned, and names the
  // method id in the reply so that each answer can be matched to its request.
  const auto record = [&](const qvtest::CacheCall& c) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(c);
    return qvtest::CacheReply{0, {}, "reply-of-" + std::to_string(c.method_id)};
  };
  // The cluster's own 3009 handler refuses bytes that are not a status request. With this one in
  // its place "request-bytes" gets through, so that check belongs to the handler and not to the
  // dispatcher.
  cluster.handle(CacheService::kNamespace, 3009, record);
  // For 1004 the table is known to the dispatcher, so the handler gets a verified request and the
  // user taken from its header.
  cluster.handle(CacheService::kNamespace, 1004, record);
  cluster.handle(CacheService::kStorage, 2016, [](const qvtest::CacheCall&) {
    return qvtest::CacheReply{2001, "storage says no"};
  });
  const auto ns = cluster.address(CacheService::kNamespace, 0);
  // Sends no call id, which the handler must see as nullopt and not as 0.
  auto a = cacheCall(CacheService::kNamespace, ns, 3009, std::nullopt, "request-bytes");
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.attachment, "reply-of-3009");
  const std::string hb = heartbeatRequest(CacheService::kNamespace, headerBytes("bob"), 1, 3, "{}");
  auto b = cacheCall(CacheService::kNamespace, ns, 1004, 77, hb);
  EXPECT_EQ(b.attachment, "reply-of-1004");
  auto c = cacheCall(CacheService::kStorage, cluster.address(CacheService::kStorage, 0), 2016, 5, "x");
  EXPECT_EQ(c.code, 2001);
  // Looks for the text inside the error rather than comparing it whole, because this call goes
  // through cacheCall and not the raw client.
  EXPECT_NE(c.text.find("storage says no"), std::string::npos);

  // The storage handler does not record, so the third call is not among these.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method_id, 3009);
  EXPECT_EQ(seen[0].call_id, std::nullopt);
  EXPECT_EQ(seen[0].attachment, "request-bytes");
  EXPECT_EQ(seen[0].user, "");  // no known table
  EXPECT_EQ(seen[1].call_id, std::optional<std::uint64_t>(77));
  EXPECT_EQ(seen[1].user, "bob");
  EXPECT_EQ(seen[1].attachment, hb);
  EXPECT_EQ(seen[1].address, ns);
  EXPECT_TRUE(cluster.heartbeats().empty());  // the built-in handler did not run
}

// The log: user, size and digest of the attachment, connection, outcome, and the attempt number
// of the same (address, method id, call id).
TEST(FakeCacheDispatch, LogCountsAttemptsPerAddressMethodAndCallId) {
  qvtest::FakeCacheCluster cluster;
  const auto ns = cluster.address(CacheService::kNamespace, 0);
  const auto st = cluster.address(CacheService::kStorage, 0);
  const std::string hb = heartbeatRequest(CacheService::kNamespace, headerBytes("carol"), 1, 0, "");
  const std::string sh = heartbeatRequest(CacheService::kStorage, headerBytes("carol"), 1, 0, "");
  // Covers the first two of the three calls below; the third is served, which is why log[2] is the
  // entry with a reply and a handler.
  cluster.addFault(CacheService::kNamespace, 1004, qvtest::CacheFault::rpcError(2001, "busy"), 2);
  for (int i = 0; i < 3; ++i) cacheCall(CacheService::kNamespace, ns, 1004, 9, hb);
  // A new call id at the same address and method starts again at 1.
  cacheCall(CacheService::kNamespace, ns, 1004, 10, hb);
  // Repeats call id 9, but at another address and method, so it counts as a first attempt.
  cacheCall(CacheService::kStorage, st, 1002, 9, sh);
  // Calls without an id share one key: the second is attempt 2 although its attachment differs.
  cacheCall(CacheService::kNamespace, ns, 3001, std::nullopt, "a");
  cacheCall(CacheService::kNamespace, ns, 3001, std::nullopt, "b");
  auto log = cluster.log();
  ASSERT_EQ(log.size(), 7u);
  std::vector<int> attempts;
  for (const auto& e : log) attempts.push_back(e.attempt);
  // In order: call id 9 three times, call id 10, the storage call, then the two calls without an
  // id.
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3, 1, 1, 1, 2}));
  EXPECT_EQ(log[0].outcome, qvtest::CacheOutcome::kRpcError);
  EXPECT_EQ(log[0].fault, "rpc error 2001");
  EXPECT_EQ(log[2].outcome, qvtest::CacheOutcome::kReply);
  EXPECT_TRUE(log[2].handled);
  EXPECT_GT(log[2].reply_size, 0u);
  EXPECT_EQ(log[2].user, "carol");
  EXPECT_EQ(log[2].attachment_size, hb.size());
  // A SHA-256 digest is 32 bytes, so 64 characters in hexadecimal.
  EXPECT_EQ(log[2].attachment_sha256.size(), 64u);
  // Retries of the same bytes share a digest, so the log can show that a retry was sent unchanged.
  EXPECT_EQ(log[2].attachment_sha256, log[0].attachment_sha256);
  EXPECT_NE(log[4].attachment_sha256, log[0].attachment_sha256);
  EXPECT_EQ(log[4].service, CacheService::kStorage);
  EXPECT_EQ(log[4].service_name, "tarvofsxrpc.StorageService");
  EXPECT_EQ(log[4].method_name, "storageRpcCall");
  EXPECT_GT(log[0].connection, 0u);
  EXPECT_EQ(log[5].call_id, std::nullopt);
  EXPECT_EQ(log[5].error_code, 1002);  // no handler for 3001 yet
  // Clears the attempt counters along with the entries: call id 9 comes a fourth time below and is
  // logged as attempt 1.
  cluster.clearLog();
  cacheCall(CacheService::kNamespace, ns, 1004, 9, hb);
  ASSERT_EQ(cluster.log().size(), 1u);
  EXPECT_EQ(cluster.log()[0].attempt, 1);
}

}  // namespace
}  // namespace fakecache
