// The fake namespace service on one node: envelope, routing, signatures and the namespace's main
// operations, driven over raw HTTP.
#include <gtest/gtest.h>

#include <atomic>

#include "fakenamespace_client.h"
#include "testing/fake_namespace_service.h"

namespace qvo::testing {
namespace {

using nsclient::Call;
using nsclient::Result;

// The service clock stands still at this second, and run() stamps its requests with it, so
// signatures do not depend on when the tests run.
constexpr std::int64_t kCoreNow = 1767236645;  // 2026-01-01T03:04:05Z

// AK is a lasting key without a token. STSAK needs TOKEN1 and expires 60 seconds after the fixed
// clock. Two entries to a listing page make a handful of files enough to need several pages.
FakeNamespaceService::Options coreOptions() {
  FakeNamespaceService::Options o;
  o.keys = {{"AK", "SECRET", "", {}}, {"STSAK", "STSSECRET", "TOKEN1", kCoreNow + 60}};
  // The service counts in milliseconds, the constant in seconds.
  o.clockMs = [] { return kCoreNow * 1000; };
  o.settings.listingPageSize = 2;
  return o;
}

class FakeNamespaceCoreTest : public ::testing::Test {
 protected:
  FakeNamespaceService ns{coreOptions()};
  // Overwrites type and params of the given call, and fills in the time only where it is still 0,
  // so a caller can pass a call with other credentials or its own time. Requests go to node 0, the
  // only node used here.
  Result run(const std::string& type, const std::string& params, Call c = {}) {
    c.type = type;
    c.params = params;
    if (c.time == 0) c.time = kCoreNow;
    return nsclient::call(ns.port(0), c);
  }
};

// The value goes in as it is, so it must already be percent-encoded. That suits nextMarker, which
// comes back encoded and can be sent again unchanged.
std::string pathParam(const std::string& name, const std::string& encoded) {
  return "<" + name + ">" + encoded + "</" + name + ">";
}

// One long story on one tree: each step works on what the earlier ones left, so steps cannot be
// moved or dropped alone.
TEST_F(FakeNamespaceCoreTest, MainRoadCreateListRenameRemove) {
  // 493 is octal 755. Neither /d nor /d/sub exists yet, so createParent has to be true.
  auto r = run("mkdirs", "<path>%2Fd%2Fsub</path><permission>493</permission><createParent>true</createParent>");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(nsclient::text(r.body, "result"), "true");
  r = run("createFile", "<path>%2Fd%2Fa%20b</path><clientName>c1</clientName><blockSize>1024</blockSize>"
                        "<replication>1</replication><createParent>false</createParent>");
  ASSERT_EQ(r.errCode, 0) << r.body;
  // Kept to show later that lookup and rename still mean the same file.
  std::string id = nsclient::text(r.body, "fileId");
  EXPECT_EQ(nsclient::text(r.body, "path"), "%2Fd%2Fa%20b");
  EXPECT_EQ(nsclient::text(r.body, "owner"), "alice");
  // Creating a file leaves it open for its client. The helpers of the fake take plain paths, with
  // a real space, while the requests carry encoded ones.
  EXPECT_EQ(ns.leaseHolder("bucket", "/d/a b"), "c1");

  r = run("getFileInfo", "<path>%2Fd%2Fa%20b</path>");
  ASSERT_EQ(r.errCode, 0) << r.body;
  EXPECT_EQ(nsclient::text(r.body, "fileId"), id);
  EXPECT_EQ(nsclient::text(r.body, "isDir"), "false");
  EXPECT_EQ(nsclient::text(r.body, "blockSize"), "1024");
  r = run("getFileInfo", "<path>%2Fd</path>");
  EXPECT_EQ(nsclient::text(r.body, "isDir"), "true");
  // The two children are "a b" and sub.
  EXPECT_EQ(nsclient::text(r.body, "childNum"), "2");

  // With these, /d has five children, so pages of two entries come out as 2, 2 and 1.
  for (const char* name : {"c", "e", "f"}) ns.putFile("bucket", std::string("/d/") + name, 3);
  // Page size 2: the pages follow the markers; nextMarker is the full, encoded path.
  std::vector<std::string> names;
  // Empty means the first page, for which the marker parameter is left out altogether.
  std::string marker;
  // The bound ends the loop if the marker makes no progress. The names gathered by then are wrong,
  // and the comparison below fails instead of the test hanging.
  for (int page = 0; page < 10; ++page) {
    r = run("getListing", "<path>%2Fd</path><maxkeys>-1</maxkeys>" +
                              (marker.empty() ? "" : pathParam("marker", marker)) +
                              "<needLocation>false</needLocation>");
    ASSERT_EQ(r.errCode, 0) << r.body;
    auto page_names = nsclient::texts(r.body, "path");
    EXPECT_LE(page_names.size(), 2u);
    names.insert(names.end(), page_names.begin(), page_names.end());
    if (nsclient::text(r.body, "isTruncated") != "true") break;
    marker = nsclient::text(r.body, "nextMarker");
    // A prefix test: rfind from position 0 can match only at the start of the marker.
    EXPECT_EQ(marker.rfind("%2Fd%2F", 0), 0u) << marker;
  }
  // Entries carry the bare name, still encoded, unlike the markers. The whole list also proves
  // that no entry is lost or repeated where two pages meet.
  EXPECT_EQ(names, (std::vector<std::string>{"a%20b", "c", "e", "f", "sub"}));

  r = run("rename", "<source>%2Fd%2Fa%20b</source><destination>%2Fd%2Fsub%2Fx</destination>");
  EXPECT_EQ(nsclient::text(r.body, "result"), "true");
  EXPECT_EQ(ns.fileId("bucket", "/d/sub/x"), std::stoll(id));  // the inode moves, its id stays
  EXPECT_FALSE(ns.exists("bucket", "/d/a b"));

  // /d still has children, so a remove that is not recursive is refused, and the recursive one
  // below finds the tree intact.
  r = run("remove", "<path>%2Fd</path><recursive>false</recursive>");
  EXPECT_EQ(r.errCode, 30028);
  EXPECT_FALSE(r.errMsg.empty());
  r = run("remove", "<path>%2Fd</path><recursive>true</recursive>");
  EXPECT_EQ(nsclient::text(r.body, "result"), "true");
  // The root does not count as a path, so an emptied bucket gives an empty list.
  EXPECT_EQ(ns.paths("bucket"), std::vector<std::string>{});
  r = run("getFileInfo", "<path>%2Fd%2Fsub%2Fx</path>");
  EXPECT_EQ(r.errCode, 30001);
  EXPECT_EQ(r.errMsg.find(' '), std::string::npos) << "errMsg goes out percent-encoded: " << r.errMsg;
  // The message names the missing path in encoded form.
  EXPECT_NE(r.errMsg.find("%2Fd%2Fsub%2Fx"), std::string::npos) << r.errMsg;
}

TEST_F(FakeNamespaceCoreTest, ServiceErrorsOfTheCommonOperations) {
  ns.putDirectory("bucket", "/dir");
  ns.putFile("bucket", "/dir/file", 10);
  // A failure comes in one of two ways: as an error code, or as code 0 with the result "false". In
  // this table 30001 stands for something missing, 30004 for a path or rename that is not valid,
  // 30020 for a file where a directory is needed and 30026 for a name already taken.
  struct Row {
    const char* what;
    const char* type;
    const char* params;
    int errCode;
    const char* result;  // expected <result> when errCode is 0
  } rows[] = {
      {"create over a file", "createFile", "<path>%2Fdir%2Ffile</path><clientName>c</clientName><createParent>false</createParent><flag>1</flag>", 30026, ""},
      {"create over a directory", "createFile", "<path>%2Fdir</path><clientName>c</clientName><createParent>true</createParent><flag>3</flag>", 30026, ""},
      {"create without parent", "createFile", "<path>%2Fno%2Ff</path><clientName>c</clientName><createParent>false</createParent>", 30001, ""},
      {"create under a file", "createFile", "<path>%2Fdir%2Ffile%2Fx</path><clientName>c</clientName><createParent>true</createParent>", 30020, ""},
      {"mkdirs over a file", "mkdirs", "<path>%2Fdir%2Ffile</path><createParent>true</createParent>", 30026, ""},
      {"mkdirs existing directory", "mkdirs", "<path>%2Fdir</path><createParent>false</createParent>", 0, "true"},
      {"mkdirs without parent", "mkdirs", "<path>%2Fa%2Fb</path><createParent>false</createParent>", 30001, ""},
      {"mkdirs under a file", "mkdirs", "<path>%2Fdir%2Ffile%2Fd</path><createParent>true</createParent>", 30020, ""},
      {"rename into itself", "rename", "<source>%2Fdir</source><destination>%2Fdir%2Fin</destination>", 30004, ""},
      {"rename onto an existing entry", "rename", "<source>%2Fdir%2Ffile</source><destination>%2Fdir</destination>", 0, "false"},
      {"rename a missing source", "rename", "<source>%2Fnothing</source><destination>%2Fx</destination>", 0, "false"},
      {"remove a missing path", "remove", "<path>%2Fnothing</path><recursive>true</recursive>", 0, "false"},
      {"remove the root", "remove", "<path>%2F</path><recursive>true</recursive>", 0, "false"},
      {"relative path", "getFileInfo", "<path>dir</path>", 30004, ""},
      {"dot-dot component", "getFileInfo", "<path>%2Fdir%2F..%2Fdir</path>", 30004, ""},
      {"malformed escape", "getFileInfo", "<path>%2Fdir%2G</path>", 30004, ""},
      {"unknown request type", "frobnicate", "<path>%2Fdir</path>", 30003, ""},
      {"listing a missing directory", "getListing", "<path>%2Fnothing</path><maxkeys>-1</maxkeys>", 30001, ""},
  };
  // The rows share one tree, which works because none of them may change it. The comparison after
  // the loop holds them to that.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto r = run(row.type, row.params);
    // Errors of the namespace travel in the body of a 200 reply. Other statuses are kept for
    // requests refused before they reach the namespace.
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.errCode, row.errCode) << r.body;
    if (row.errCode != 0) {
      EXPECT_FALSE(r.errMsg.empty());
    } else {
      EXPECT_EQ(nsclient::text(r.body, "result"), row.result) << r.body;
    }
  }
  // Nothing of the refused requests changed the tree.
  EXPECT_EQ(ns.paths("bucket"), (std::vector<std::string>{"/dir", "/dir/file"}));
}

// The one entry has an empty name because the listed path is already the whole path of the file. A
// list holding one empty string is not the same as an empty list, which would mean a directory
// without children.
TEST_F(FakeNamespaceCoreTest, ListingAFileAnswersTheFileWithAnEmptyName) {
  ns.putFile("bucket", "/only", 5);
  auto r = run("getListing", "<path>%2Fonly</path><maxkeys>-1</maxkeys><needLocation>false</needLocation>");
  ASSERT_EQ(r.errCode, 0) << r.body;
  EXPECT_EQ(nsclient::texts(r.body, "path"), std::vector<std::string>{""});
  EXPECT_EQ(nsclient::text(r.body, "length"), "5");
  EXPECT_EQ(nsclient::text(r.body, "isTruncated"), "false");
}

TEST_F(FakeNamespaceCoreTest, EnvelopeAndRoutingRules) {
  ns.putDirectory("bucket", "/d");
  struct Row {
    const char* what;
    Call call;
    int status;
  };
  // These calls go to nsclient::call directly and not through run(), so the time has to be set
  // here to match the fixed clock.
  auto base = [] {
    Call c;
    c.type = "getFileInfo";
    c.params = "<path>%2Fd</path>";
    c.time = kCoreNow;
    return c;
  };
  std::vector<Row> rows;
  rows.push_back({"new envelope, path style", base(), 200});
  {
    Call c = base();
    c.oldEnvelope = true;
    rows.push_back({"old envelope with several roots", c, 200});
  }
  {
    Call c = base();
    c.virtualHost = true;
    rows.push_back({"virtual host", c, 200});
  }
  {
    // The header still says getListing while the envelope says getFileInfo, and the service must
    // not choose between them.
    Call c = base();
    c.typeHeader = "getListing";
    rows.push_back({"requestType differs from the header", c, 400});
  }
  {
    Call c = base();
    c.bucket = "other";
    rows.push_back({"unknown bucket", c, 404});
  }
  {
    Call c = base();
    c.subResource = "dfsadmin";
    rows.push_back({"getFileInfo on dfsadmin", c, 400});
  }
  {
    // Paired with the next case: the same request is refused on dfs and passes on dfsadmin, so the
    // sub-resource alone decides.
    Call c = base();
    c.type = "allowSnapshot";
    rows.push_back({"allowSnapshot on dfs", c, 400});
  }
  {
    Call c = base();
    c.type = "allowSnapshot";
    c.subResource = "dfsadmin";
    rows.push_back({"allowSnapshot on dfsadmin", c, 200});
  }
  {
    Call c = base();
    c.subResource = "acl";
    rows.push_back({"neither dfs nor dfsadmin", c, 400});
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto r = nsclient::call(ns.port(0), row.call);
    EXPECT_EQ(r.status, row.status) << r.body;
    // Refused requests get a request id as well.
    EXPECT_FALSE(r.raw.header("x-vos-request-id").empty());
    // An error code is looked for only where the request got as far as the namespace.
    if (row.status == 200) {
      EXPECT_EQ(r.errCode, 0) << r.body;
    }
  }

  // The envelope's instanceName must name the addressed bucket; bodies that are not XML fail.
  Call c = base();
  std::string env = nsclient::envelope(c);
  std::string wrong = env;
  // The searched text has 20 characters, 14 for the opening tag and 6 for "bucket". The
  // replacement is as long, so just the name changes and the XML stays well formed.
  wrong.replace(wrong.find("<instanceName>bucket"), 20, "<instanceName>bucke2");
  EXPECT_EQ(nsclient::callWithBody(ns.port(0), c, wrong).status, 400);
  EXPECT_EQ(nsclient::callWithBody(ns.port(0), c, "not xml <").status, 400);
  // Well-formed XML with the right bucket is still not enough, as it names no request type.
  EXPECT_EQ(nsclient::callWithBody(ns.port(0), c, "<request><instanceName>bucket</instanceName></request>").status, 400);

  // A GET of a namespace request is refused; the path must be "/<bucket>/".
  RawHttpConnection conn(ns.port(0));
  // Both requests are unsigned, which this service answers with 403, yet 400 is expected: method
  // and path are judged before the signature. The second request uses the same connection, so a
  // refusal must not close it.
  conn.send("GET /bucket/?dfs HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(conn.readResponse().status, 400);
  conn.send("POST /bucket/key?dfs HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(conn.readResponse().status, 400);
}

TEST_F(FakeNamespaceCoreTest, SignaturesKeysTokensAndClock) {
  ns.putDirectory("bucket", "/d");
  // signer picks the signature version, 4 or 1, and 0 sends no signature. code is a text the body
  // must hold when the status is not 200.
  struct Row {
    const char* what;
    int signer;
    const char* key;
    const char* secret;
    const char* token;
    std::int64_t time;
    int status;
    const char* code;
  } rows[] = {
      {"V4", 4, "AK", "SECRET", "", kCoreNow, 200, ""},
      {"V1", 1, "AK", "SECRET", "", kCoreNow, 200, ""},
      {"V4 with token", 4, "STSAK", "STSSECRET", "TOKEN1", kCoreNow, 200, ""},
      {"V1 with token", 1, "STSAK", "STSSECRET", "TOKEN1", kCoreNow, 200, ""},
      {"V4 wrong secret", 4, "AK", "SECRET2", "", kCoreNow, 403, "SignatureDoesNotMatch"},
      {"V1 wrong secret", 1, "AK", "SECRET2", "", kCoreNow, 403, "SignatureDoesNotMatch"},
      {"unknown key", 4, "NOPE", "SECRET", "", kCoreNow, 403, "InvalidAccessKeyId"},
      {"wrong token", 4, "STSAK", "STSSECRET", "TOKEN2", kCoreNow, 403, "SecurityTokenExpired"},
      {"missing token", 1, "STSAK", "STSSECRET", "", kCoreNow, 403, "SecurityTokenExpired"},
      {"token on a key without one", 4, "AK", "SECRET", "TOKEN1", kCoreNow, 403, "SecurityTokenExpired"},
      {"V4 sixteen minutes early", 4, "AK", "SECRET", "", kCoreNow - 16 * 60, 403, "RequestTimeTooSkewed"},
      {"V1 sixteen minutes late", 1, "AK", "SECRET", "", kCoreNow + 16 * 60, 403, "RequestTimeTooSkewed"},
      {"V4 fourteen minutes late", 4, "AK", "SECRET", "", kCoreNow + 14 * 60, 200, ""},
      {"unsigned", 0, "AK", "SECRET", "", kCoreNow, 403, "AccessDenied"},
  };
  // The allowed clock difference lies between 14 and 16 minutes, 840 and 960 seconds, and is
  // tested in both directions. A wrong, a missing and an unneeded token all give the same code.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Call c;
    c.type = "getFileInfo";
    c.params = "<path>%2Fd</path>";
    c.signer = row.signer;
    c.keyId = row.key;
    c.secret = row.secret;
    c.token = row.token;
    c.time = row.time;
    auto r = nsclient::call(ns.port(0), c);
    EXPECT_EQ(r.status, row.status) << r.body;
    if (row.status != 200) {
      EXPECT_NE(r.body.find(row.code), std::string::npos) << r.body;
    }
  }
  auto entries = ns.log(0);
  // Refused requests are logged too, one entry for each row and in the same order, so entry 2 is
  // "V4 with token" and entry 6 is "unknown key".
  ASSERT_EQ(entries.size(), std::size(rows));
  EXPECT_EQ(entries[2].keyId, "STSAK");
  EXPECT_EQ(entries[6].keyId, "NOPE");
  EXPECT_EQ(entries[6].status, 403);

  // The key expires by the service clock; unsigned requests pass only when switched on.
  std::atomic<std::int64_t> now{kCoreNow + 60};
  // The service may read the clock on a thread of its own, hence the atomic.
  ns.setClock([&] { return now.load() * 1000; });
  Call c;
  c.type = "getFileInfo";
  c.params = "<path>%2Fd</path>";
  c.keyId = "STSAK";
  c.secret = "STSSECRET";
  c.token = "TOKEN1";
  // The request time moves along with the clock, so there is no skew and the refusal can come only
  // from the key. At exactly 60 seconds the key already counts as expired.
  c.time = kCoreNow + 60;
  auto r = nsclient::call(ns.port(0), c);
  EXPECT_EQ(r.status, 403);
  EXPECT_NE(r.body.find("SecurityTokenExpired"), std::string::npos);
  ns.setAcceptUnsigned(true);
  // The expired key and its token are still set in the call, but without a signature they no
  // longer matter.
  c.signer = 0;
  EXPECT_EQ(nsclient::call(ns.port(0), c).status, 200);
  // Accepting unsigned requests must not turn a bad signature into a pass.
  c.signer = 4;
  c.keyId = "AK";
  c.secret = "WRONG";
  c.token = "";
  EXPECT_EQ(nsclient::call(ns.port(0), c).status, 403) << "a signed request is still checked";
}

TEST_F(FakeNamespaceCoreTest, LogKeepsParametersInOrder) {
  auto r = run("createFile", "<path>%2Ff</path><clientName>c9</clientName><blockSize>8</blockSize>"
                             "<replication>1</replication><createParent>true</createParent><flag>1</flag>");
  ASSERT_EQ(r.errCode, 0) << r.body;
  // Node 0, and entries of this request type alone.
  auto entries = ns.logOfType(0, "createFile");
  ASSERT_EQ(entries.size(), 1u);
  std::vector<std::pair<std::string, std::string>> want = {
      {"path", "%2Ff"}, {"clientName", "c9"}, {"blockSize", "8"}, {"replication", "1"},
      {"createParent", "true"}, {"flag", "1"}};
  // Pairs in the order sent, with values as they came over the wire: the path is still encoded.
  EXPECT_EQ(entries[0].parameters, want);
  EXPECT_EQ(entries[0].keyId, "AK");
  EXPECT_EQ(entries[0].status, 200);
  // Exact equality is possible because the clock of this fixture does not move.
  EXPECT_EQ(entries[0].timeMs, kCoreNow * 1000);
  EXPECT_EQ(entries[0].query, "dfs");
}

}  // namespace
}  // namespace qvo::testing
