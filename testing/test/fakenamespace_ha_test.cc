// Leader and standby nodes of the fake namespace service, their hints, and scripted faults.
#include <gtest/gtest.h>

#include <mutex>

#include "fakenamespace_client.h"
#include "helpers/run_program.h"
#include "testing/fake_namespace_service.h"

namespace qvo::testing {
namespace {

using nsclient::Call;

// Three nodes give a leader and two standbys, so a hint can also point at a standby other than the
// one asked. Node 0 leads until setLeader says otherwise. The clock is left alone, unlike in the
// core tests.
FakeNamespaceService::Options haOptions() {
  FakeNamespaceService::Options o;
  o.nodes = 3;
  o.keys = {{"AK", "SECRET", "", {}}};
  return o;
}

// Sets just type and parameters. Signer, key, bucket and time keep the defaults of Call.
Call haCall(const std::string& type, const std::string& params) {
  Call c;
  c.type = type;
  c.params = params;
  return c;
}

TEST(FakeNamespaceHa, StandbysAnswer502WithTheHintOfEachMode) {
  FakeNamespaceService ns(haOptions());
  // With node 1 leading, node 0 is a standby and receives all requests of this test.
  ns.setLeader(1);
  std::string leader = ns.address(1);
  // hint is the endpoint the client would read once the reply is decoded, whatever form it had on
  // the wire.
  struct Row {
    LeaderHintMode mode;
    LeaderHintPlace place;
    std::string hint;  // expected text after decoding
  } rows[] = {
      {LeaderHintMode::kNone, LeaderHintPlace::kBody, ""},
      {LeaderHintMode::kRaw, LeaderHintPlace::kBody, leader},
      {LeaderHintMode::kPercentEncoded, LeaderHintPlace::kBody, leader},
      {LeaderHintMode::kHostName, LeaderHintPlace::kBody, "localhost:" + std::to_string(ns.port(1))},
      {LeaderHintMode::kZeroAddress, LeaderHintPlace::kBody, "0.0.0.0:0"},
      {LeaderHintMode::kOutsideList, LeaderHintPlace::kBody, "127.0.0.1:1"},
      {LeaderHintMode::kOtherStandby, LeaderHintPlace::kBody, ns.address(2)},
      {LeaderHintMode::kRaw, LeaderHintPlace::kErrHeader, leader},
  };
  for (const auto& row : rows) {
    // The trace is a number: the mode times ten plus the place.
    SCOPED_TRACE(static_cast<int>(row.mode) * 10 + static_cast<int>(row.place));
    ns.setHint(row.mode, row.place);
    auto r = nsclient::call(ns.port(0), haCall("mkdirs", "<path>%2Fx</path><createParent>true</createParent>"));
    EXPECT_EQ(r.status, 502);
    std::string text = r.body;
    // In this place the body stays empty and the same text travels in a header, encoded as base64.
    // A header that cannot be decoded becomes an empty text, and the comparison below fails.
    if (row.place == LeaderHintPlace::kErrHeader) {
      EXPECT_TRUE(r.body.empty());
      text = base64Decode(r.raw.header("x-vos-err")).value_or("");
    }
    // The whole text is encoded, its tags included, so no "<" may be seen before decoding.
    if (row.mode == LeaderHintMode::kPercentEncoded) {
      EXPECT_EQ(text.find('<'), std::string::npos) << text;
      text = percentDecode(text);
    }
    // A missing element reads as an empty text, which is what the row without a hint expects.
    EXPECT_EQ(nsclient::text(text, "leaderEndpoint"), row.hint) << text;
  }
  EXPECT_FALSE(ns.exists("bucket", "/x")) << "a standby never applies a request";
  // Each node keeps its own log. The standby has logged one entry per row while the leader's log
  // stays empty, so a standby does not pass requests on.
  EXPECT_EQ(ns.log(0).size(), std::size(rows));
  EXPECT_TRUE(ns.log(0)[0].standby);
  EXPECT_TRUE(ns.log(1).empty());
}

TEST(FakeNamespaceHa, AMovedLeaderIsSeenByAllNodesAtOnce) {
  FakeNamespaceService ns(haOptions());
  // The root directory is there from the start, so the status depends on the role of the node
  // alone.
  auto statusAt = [&](std::size_t node) {
    return nsclient::call(ns.port(node), haCall("getFileInfo", "<path>%2F</path>")).status;
  };
  EXPECT_EQ(statusAt(0), 200);
  EXPECT_EQ(statusAt(1), 502);
  ns.setLeader(2);
  EXPECT_EQ(statusAt(0), 502);
  EXPECT_EQ(statusAt(1), 502);
  EXPECT_EQ(statusAt(2), 200);
  // One namespace: what the old leader made, the new one shows.
  ns.setLeader(0);
  // Made while node 0 leads and then read through node 2, which works only if the nodes share one
  // tree.
  ASSERT_EQ(nsclient::call(ns.port(0), haCall("mkdirs", "<path>%2Fm</path><createParent>true</createParent>")).errCode, 0);
  ns.setLeader(2);
  EXPECT_EQ(nsclient::call(ns.port(2), haCall("getFileInfo", "<path>%2Fm</path>")).errCode, 0);
  // A flip makes the leader answer as a standby for n requests.
  ns.flipToStandby(2, 2);
  // Two requests use up the flip, giving 502 twice and then 200, with no call to setLeader in
  // between.
  EXPECT_EQ(statusAt(2), 502);
  EXPECT_EQ(statusAt(2), 502);
  EXPECT_EQ(statusAt(2), 200);
}

TEST(FakeNamespaceHa, AStoppedNodeRefusesConnectionsAndRestartsOnItsPort) {
  FakeNamespaceService ns(haOptions());
  // Read before the stop, to compare with the port after the restart.
  std::uint16_t port = ns.port(1);
  ns.stopNode(1);
  EXPECT_FALSE(ns.nodeRunning(1));
  // The constructor itself connects, so the refusal appears as an exception there.
  EXPECT_THROW(RawHttpConnection{port}, std::runtime_error) << "connection refused";
  // A stopped node has no server to hand out, and asking for one is treated as a misuse by the
  // caller.
  EXPECT_THROW(ns.server(1), std::logic_error);
  ns.restartNode(1);
  EXPECT_EQ(ns.port(1), port);
  // Without this the restarted node would be a standby and answer 502.
  ns.setLeader(1);
  EXPECT_EQ(nsclient::call(port, haCall("getFileInfo", "<path>%2F</path>")).status, 200);
}

TEST(FakeNamespaceFaults, ApplyThenDropShowsInTheNextGetFileInfo) {
  FakeNamespaceService ns(haOptions());
  // The request is carried out and the connection is then cut before the reply. A client cannot
  // tell this from a request that never arrived.
  ns.addTransportFaults("mkdirs", {FakeFault::resetAfterHandling()});
  auto r = nsclient::call(ns.port(0), haCall("mkdirs", "<path>%2Fdropped</path><createParent>true</createParent>"));
  // No full reply came back. The next request has to show whether the change was made.
  EXPECT_FALSE(r.raw.complete);
  auto info = nsclient::call(ns.port(0), haCall("getFileInfo", "<path>%2Fdropped</path>"));
  EXPECT_EQ(info.errCode, 0) << info.body;
  EXPECT_EQ(nsclient::text(info.body, "isDir"), "true");
  // The fault chose mkdirs only: the getFileInfo above was answered, and so is the next mkdirs.
  EXPECT_EQ(nsclient::call(ns.port(0), haCall("mkdirs", "<path>%2Fy</path><createParent>true</createParent>")).status, 200);
}

TEST(FakeNamespaceFaults, TransportFaultsByRequestType) {
  FakeNamespaceService ns(haOptions());
  // Faults queue up under their request type, and each is spent on one request, in this order:
  // 404, 503, a cut connection.
  ns.addTransportFaults("getFileInfo", {FakeFault::withStatus(404, "404 Not Found NoSuchKey"),
                                        FakeFault::withStatus(503), FakeFault::resetBeforeReply()});
  auto r = nsclient::call(ns.port(0), haCall("getFileInfo", "<path>%2F</path>"));
  EXPECT_EQ(r.status, 404);
  EXPECT_NE(r.body.find("NoSuchKey"), std::string::npos);
  // Another request type in between is served normally and does not use up the 503 that is
  // waiting.
  EXPECT_EQ(nsclient::call(ns.port(0), haCall("getListing", "<path>%2F</path>")).status, 200);
  EXPECT_EQ(nsclient::call(ns.port(0), haCall("getFileInfo", "<path>%2F</path>")).status, 503);
  EXPECT_FALSE(nsclient::call(ns.port(0), haCall("getFileInfo", "<path>%2F</path>")).raw.complete);
  // The three faults are spent, so the real answer is back.
  EXPECT_EQ(nsclient::call(ns.port(0), haCall("getFileInfo", "<path>%2F</path>")).status, 200);
  // A delayed reply (a client's time-out would fire first) still carries the applied change.
  ns.addTransportFaults("mkdirs", {FakeFault::delayed(std::chrono::milliseconds(200))});
  // The reply arrives 200 ms late but whole, as this call waits long enough for it.
  auto slow = nsclient::call(ns.port(0), haCall("mkdirs", "<path>%2Fslow</path><createParent>true</createParent>"));
  EXPECT_EQ(nsclient::text(slow.body, "result"), "true");
  EXPECT_TRUE(ns.exists("bucket", "/slow"));
  // Nothing may be left over, or a fault would have missed its request.
  EXPECT_EQ(ns.server(0).pendingFaults(), 0u);
}

TEST(FakeNamespaceFaults, ReplyFaultsOnTheWire) {
  FakeNamespaceService ns(haOptions());
  ns.putDirectory("bucket", "/d");
  ns.putFile("bucket", "/d/a");
  // Each call takes one fault from the queue below, so the number and order of the info() calls
  // must match that list.
  auto info = [&] { return nsclient::call(ns.port(0), haCall("getFileInfo", "<path>%2Fd</path>")); };
  // Unlike transport faults these leave the connection whole and change what the reply says: its
  // error, its body, its headers or one element.
  ns.addReplyFaults("getFileInfo", {NamespaceReplyFault::errCode(30001, ""),
                                    NamespaceReplyFault::errCode(30001, "File+not+found%21"),
                                    NamespaceReplyFault::errCode(30004, "bad%G1escape"),
                                    NamespaceReplyFault::body("not xml at all"),
                                    NamespaceReplyFault::body("<other/>"),
                                    NamespaceReplyFault::body("", 200, {{"x-vos-ec", "30005"}, {"x-vos-err", "ZXJy"}}),
                                    NamespaceReplyFault::dropElement("fileId"),
                                    NamespaceReplyFault::replaceElement("length", "12abc")});
  auto r = info();
  EXPECT_EQ(r.errCode, 30001);
  // An empty message leaves the element out entirely, so a client has to cope with a code that
  // comes without a text.
  EXPECT_FALSE(nsclient::has(r.body, "errMsg")) << r.body;
  // The message goes out exactly as scripted, with its plus signs and escape untouched. The one
  // after it is not even a valid escape and passes through the same way.
  EXPECT_EQ(info().errMsg, "File+not+found%21");
  EXPECT_EQ(info().errMsg, "bad%G1escape");
  EXPECT_EQ(info().body, "not xml at all");
  EXPECT_EQ(info().body, "<other/>");
  r = info();
  // Here the error exists in the headers alone.
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.raw.header("x-vos-ec"), "30005");
  EXPECT_EQ(r.raw.header("x-vos-err"), "ZXJy");
  r = info();
  EXPECT_FALSE(nsclient::has(r.body, "fileId")) << r.body;
  // Just the named element is gone and the rest of the real answer stays.
  EXPECT_TRUE(nsclient::has(r.body, "length"));
  EXPECT_EQ(nsclient::text(info().body, "length"), "12abc");
  // Eight faults and eight info() calls so far. The call after this one gets the plain answer
  // again.
  EXPECT_EQ(ns.pendingReplyFaults(), 0u);
  EXPECT_TRUE(nsclient::has(info().body, "fileId"));

  // Listing pages without progress, and entry names a client must refuse.
  auto list = [&] {
    // The marker is fixed, so that a reply repeating it can be recognised.
    return nsclient::call(ns.port(0), haCall("getListing", "<path>%2Fd</path><maxkeys>-1</maxkeys><marker>a</marker>"));
  };
  ns.addReplyFaults("getListing", {NamespaceReplyFault::listingRepeatMarker(),
                                   NamespaceReplyFault::listingEmptyTruncated(),
                                   NamespaceReplyFault::listingNames({"x%2Fy", ".."})});
  r = list();
  EXPECT_EQ(nsclient::text(r.body, "isTruncated"), "true");
  // The next marker equals the one sent while more entries are promised, so a client that simply
  // followed it would ask for the same page for ever.
  EXPECT_EQ(nsclient::text(r.body, "nextMarker"), "a");
  r = list();
  EXPECT_EQ(nsclient::text(r.body, "isTruncated"), "true");
  // More entries are promised, but this page holds none.
  EXPECT_TRUE(nsclient::texts(r.body, "path").empty());
  // An encoded slash or ".." in an entry name would lead a client out of the listed directory if
  // it joined the name to the path.
  EXPECT_EQ(nsclient::texts(list().body, "path"), (std::vector<std::string>{"x%2Fy", ".."}));
}

TEST(FakeNamespaceFaults, ScriptedHandlersSeeTheParsedEnvelope) {
  FakeNamespaceService ns(haOptions());
  ns.putDirectory("bucket", "/s");
  std::mutex seenMu;  // the handler runs on the server's threads
  std::vector<NamespaceRequestView> seenList;
  // Returns a copy taken under the lock, so the checks below can read it while the server's
  // threads may still add to the original.
  auto seenNow = [&] {
    std::lock_guard<std::mutex> lock(seenMu);
    return seenList;
  };
  // A handler may answer by itself or return nullopt, which hands the request on to the namespace.
  ns.setHandler("snapshotDiff", [&](const NamespaceRequestView& v) -> std::optional<NamespaceScriptedReply> {
    std::lock_guard<std::mutex> lock(seenMu);
    // Recorded before the decision, so requests handed on are counted as well.
    seenList.push_back(v);
    if (v.parameters.size() < 2) return std::nullopt;  // the namespace answers
    return NamespaceScriptedReply{200, "<?xml version=\"1.0\"?><response><result><diffList><diffEntry>"
                                       "<diffType>Append</diffType></diffEntry></diffList></result></response>", {}};
  });
  // Two parameters, enough for the scripted reply.
  nsclient::Call c = haCall("snapshotDiff", "<path>%2Fs</path><fromSnapshot>a</fromSnapshot>");
  c.user = "carol";
  std::string env = nsclient::envelope(c);
  // Replacing zero characters inserts the element in front of the parameters and leaves the rest
  // of the envelope alone.
  env.replace(env.find("<parameters>"), 0,
              "<callerContext><context>k%3Dv</context><signature>sig</signature></callerContext>");
  auto r = nsclient::callWithBody(ns.port(0), c, env);
  EXPECT_NE(r.body.find("<diffType>Append</diffType>"), std::string::npos) << r.body;
  auto seen = seenNow();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].bucket, "bucket");
  EXPECT_EQ(seen[0].instanceName, "bucket");
  EXPECT_EQ(seen[0].clientVersion, "6.13.4");
  EXPECT_EQ(seen[0].user, "carol");
  // The handler sees the value as sent, still percent-encoded.
  EXPECT_EQ(seen[0].callerContext, "k%3Dv");
  EXPECT_EQ(seen[0].callerSignature, "sig");
  EXPECT_EQ(seen[0].keyId, "AK");
  EXPECT_FALSE(seen[0].oldEnvelope);
  EXPECT_EQ(ns.log(0).back().user, "carol");
  // Falling through: the namespace refuses a diff on a directory that allows no snapshots.
  c.oldEnvelope = true;
  // With a single parameter the handler returns nullopt, and the error now comes from the
  // namespace itself.
  c.params = "<path>%2Fs</path>";
  EXPECT_EQ(nsclient::call(ns.port(0), c).errCode, 30029);
  seen = seenNow();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].oldEnvelope);
  // A null handler removes the script. The answer to the next call is the same as before, so the
  // unchanged count of 2 is what proves the removal.
  ns.setHandler("snapshotDiff", nullptr);
  EXPECT_EQ(nsclient::call(ns.port(0), c).errCode, 30029);
  EXPECT_EQ(seenNow().size(), 2u);
}

TEST(FakeNamespaceGateway, IssuesCountedExpiringCredentials) {
  FakeNamespaceService::Options o = haOptions();
  o.nodes = 1;
  // The raw requests below carry no signature.
  o.acceptUnsigned = true;
  o.clockMs = [] { return 1704160000000; };
  // The clock plus this lifetime gives 1704160000000 + 4645000 = 1704164645000 ms, the expiry
  // expected below both as a date and as a number.
  o.settings.gatewayCredentialTtlMs = 4645000;
  FakeNamespaceService ns(o);
  // Both methods are answered, and each call issues a new credential with a key id of its own.
  for (const char* method : {"GET", "POST"}) {
    RawHttpConnection conn(ns.port(0));
    conn.send(std::string(method) +
              " /?GatewayGetAssumeRoleToken&AccountId=1000&InternalDstId=data HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    auto r = conn.readResponse();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"Expiration\":\"2024-01-02T03:04:05Z\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"AccessKeyId\":\"STS."), std::string::npos) << r.body;
  }
  ASSERT_EQ(ns.gatewayCalls(), 2u);
  auto creds = ns.gatewayCredentials();
  ASSERT_EQ(creds.size(), 2u);
  EXPECT_NE(creds[0].accessKeyId, creds[1].accessKeyId);
  EXPECT_EQ(creds[0].expirationMs, 1704164645000);
  auto entry = ns.log(0).back();
  EXPECT_EQ(entry.requestType, "GatewayGetAssumeRoleToken");
  // The gateway request has no envelope, so its query arguments are logged as the parameters.
  // AccountId stands second in the query, hence index 1.
  EXPECT_EQ(entry.parameters[1], (std::pair<std::string, std::string>{"AccountId", "1000"}));
  // A bad body, scripted.
  ns.addReplyFaults("GatewayGetAssumeRoleToken", {NamespaceReplyFault::body("{\"Credentials\":\"x\"}")});
  RawHttpConnection conn(ns.port(0));
  // The name in the query picks the scripted reply, just as the request type does for the
  // namespace requests.
  conn.send("GET /?GatewayGetAssumeRoleToken HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(conn.readResponse().body, "{\"Credentials\":\"x\"}");
}

}  // namespace
}  // namespace qvo::testing

namespace qvo::testing {
namespace {

TEST(FakeNamespaceTls, NodesServeTlsWithOneCertificateSet) {
  // curl makes the handshake and checks the certificate, so without it there is nothing to run.
  if (!programAvailable("curl")) GTEST_SKIP() << "curl is not installed";
  FakeNamespaceService::Options o;
  o.nodes = 2;
  o.tls = true;
  // curl is given no signature to send.
  o.acceptUnsigned = true;
  FakeNamespaceService ns(o);
  ASSERT_NE(ns.certificates(), nullptr);
  // Node 1 is asked, to show that the scheme applies beyond the first node.
  EXPECT_EQ(ns.baseUrl(1).rfind("https://127.0.0.1:", 0), 0u);
  nsclient::Call c;
  c.type = "getFileInfo";
  c.params = "<path>%2F</path>";
  for (std::size_t node : {0u, 1u}) {
    // Both nodes must be accepted with the same CA file. If the certificate did not verify, curl
    // would end with an exit code other than 0. The -w option adds the status on a line of its own
    // after the body.
    auto r = runProgram({"curl", "-sS", "--cacert", ns.certificates()->caCertFile(), "-X", "POST",
                         "-H", "x-vos-hdfs-extend-field: getFileInfo", "-H", "Content-Type: text/plain",
                         "--data-binary", nsclient::envelope(c), "-w", "\n%{http_code}",
                         ns.baseUrl(node) + "/bucket/?dfs"},
                        {}, std::chrono::seconds(60));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Node 0 leads and describes the root directory; node 1 is a standby and answers with a hint,
    // here over TLS.
    EXPECT_NE(r.out.find(node == 0 ? "<isDir>true</isDir>" : "leaderEndpoint"), std::string::npos) << r.out;
    // The status is the text after the last line break, so line breaks within the body do no harm.
    EXPECT_EQ(r.out.substr(r.out.rfind('\n') + 1), node == 0 ? "200" : "502");
  }
}

}  // namespace
}  // namespace qvo::testing
