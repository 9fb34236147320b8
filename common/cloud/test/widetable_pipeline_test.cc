// The wide-table request pipeline against the fake service: attempts and error kinds per
// (action, status, code), what a retry sends again, the reply checks, the connection wait, and
// partial batch retries.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/kyt_client_impl.h"
#include "widetable_client_support.h"

using namespace corvane::columba;
using qvo::testing::FakeWideTableFault;
using qvo::testing::FakeWideTableService;
using widetable_support::RecordedSleeps;

namespace {

// Drives a real client against an in-process fake service and compares two views of one call: what
// the caller got back, and what the service saw on the wire. A test queues faults per action on
// the service first, then makes the call, since a fault is used up by the request that meets it.
// runCall folds the result or the exception into an Outcome, while the service log, its counters
// and the recorded sleeps show the attempts and the pauses between them. The parameterized cases
// cover single requests and their retries; the later tests cover signing, the connection pool and
// batches that fail row by row.
const std::string kPipeTable = "pipe_table";
const std::string kPipePk = "pk";

// The key value is a Blob because pipeCreate declares the key column as PKT_BINARY.
PrimaryKey pipeKey(const std::string& key) {
  PrimaryKey primaryKey;
  primaryKey.AddPrimaryKeyColumn(kPipePk, PrimaryKeyValue(Blob(key)));
  return primaryKey;
}

std::shared_ptr<GetRowRequest> pipeGet(const std::string& key) {
  SingleRowQueryCriteria criteria(kPipeTable);
  criteria.SetPrimaryKey(pipeKey(key));
  criteria.SetMaxVersions(1);
  return std::make_shared<GetRowRequest>(criteria);
}

std::shared_ptr<PutRowRequest> pipePut(const std::string& key, const std::string& value) {
  RowPutChange change(kPipeTable);
  change.SetPrimaryKey(pipeKey(key));
  change.SetColumns({Column("VALUE", ColumnValue(Blob(value)))});
  return std::make_shared<PutRowRequest>(change);
}

std::shared_ptr<DeleteRowRequest> pipeDelete(const std::string& key) {
  RowDeleteChange change(kPipeTable);
  change.SetPrimaryKey(pipeKey(key));
  return std::make_shared<DeleteRowRequest>(change);
}

std::shared_ptr<CreateTableRequest> pipeCreate(const std::string& table) {
  TableMeta meta(table);
  meta.AddPrimaryKeySchema(kPipePk, PKT_BINARY);
  return std::make_shared<CreateTableRequest>(meta, ReservedThroughput(0, 0), TableOptions());
}

// What a call ended with.
struct Outcome {
  std::string kind;  // "ok", "KYTException" or "KYTClientException"
  std::string code;
  // Stays 0 when there is no HTTP status to report: after a success and after a
  // KYTClientException.
  int status = 0;
  std::string message;
};

// Turns the end of a call into plain values, so that a test can compare kind, code and status
// without its own try block. Only the client's two exception types are caught; anything else
// escapes and fails the test. Success returns just {"ok"}, which leaves the code and message empty
// and the status 0, and the parameter table relies on that for its "ok" rows.
Outcome runCall(const std::function<void()>& call) {
  try {
    call();
    return {"ok"};
  } catch (const KYTException& e) {
    return {"KYTException", e.GetErrorCode(), e.GetHttpStatus(), e.GetMessage()};
  } catch (const KYTClientException& e) {
    return {"KYTClientException", "", 0, e.GetMessage()};
  }
}

// gtest builds a new fixture for each test, so queued faults, the request log, stored rows and
// recorded sleeps never carry over from one test to another.
class PipelineTest : public ::testing::Test {
 protected:
  // The table is created directly on the service and not through a client, so it leaves no entry
  // in the log. Tests that expect an exact log size, or read entry 0, depend on this.
  PipelineTest() : service(widetable_support::serviceOptions()) { service.createTable(kPipeTable, kPipePk); }

  FakeWideTableService service;
  RecordedSleeps sleeps;
};

struct AttemptCase {
  const char* name;
  std::string action;  // CreateTable, GetRow, PutRow or DeleteRow
  // Requests take the faults in list order, and once the list is used up the service answers
  // normally: two faults and a retried action give three attempts and "ok". To see a call give up,
  // the list must cover all four attempts. GetRowBusyAlways queues five, so a fifth attempt would
  // fail too and show up in the count.
  std::vector<FakeWideTableFault> faults;
  std::size_t attempts;
  std::string kind;
  std::string code;
  int status;
};

// gtest finds this by argument-dependent lookup, so it must stay in the same namespace as
// AttemptCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const AttemptCase& c, std::ostream* os) { *os << c.name; }

class PipelineAttemptTest : public PipelineTest, public ::testing::WithParamInterface<AttemptCase> {};

// Both are retried for row operations, but CreateTable is sent again only after the busy error,
// not after the internal one. The two constants let the cases show that difference.
const auto kBusy = FakeWideTableFault::error(503, "KYTServerBusy", "busy");
const auto kInternal = FakeWideTableFault::error(500, "KYTInternalServerError", "internal");

// Runs one row of the table below. The attempts are checked twice, by the requests the server read
// and by the pauses recorded between them, so a retry without a pause, or a pause without a retry,
// fails the test.
TEST_P(PipelineAttemptTest, AttemptsAndErrorKind) {
  const AttemptCase& c = GetParam();
  service.addFaults(c.action, c.faults);
  auto client = widetable_support::clientFor(service);
  const Outcome outcome = runCall([&] {
    // The name must differ from the fixture's table: creating that one again gives a 409 and not
    // the queued outcome. An action outside these four would make no call at all, and the attempt
    // count would then fail.
    if (c.action == "CreateTable") client->CreateTable(pipeCreate("made_here"));
    if (c.action == "GetRow") client->GetRow(pipeGet("k"));
    if (c.action == "PutRow") client->PutRow(pipePut("k", "v"));
    if (c.action == "DeleteRow") client->DeleteRow(pipeDelete("k"));
  });
  // Transport resets never reach the service's handler: count what the server read.
  EXPECT_EQ(service.server().countRequests("POST", "/" + c.action), c.attempts);
  EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
  EXPECT_EQ(outcome.code, c.code);
  EXPECT_EQ(outcome.status, c.status);
  // The pauses between attempts double from 500 ms.
  std::vector<long long> expected;
  // There is one pause fewer than there are attempts. Four attempts give 500, 1000 and 2000; a
  // single attempt gives an empty list, which also proves that the client did not wait before
  // giving up.
  for (std::size_t i = 1; i < c.attempts; ++i) expected.push_back(500LL << (i - 1));
  EXPECT_EQ(sleeps.millis(), expected);
}

const std::string kQuota = "KYTQuotaExhausted";
// The text decides the retry, not just the code: kQuota at 403 is sent again with this message and
// ends the call at once with "other". At 503 the status is enough, and the same code with "other"
// is retried.
const std::string kFrequent = "Too frequent table operations.";

// Read as rules, the cases say: a call makes at most four attempts. Row operations are repeated
// after 5xx errors and connection resets. CreateTable is repeated only for the busy code or the
// too-frequent message, and never after a reset, when the client cannot know whether the table was
// made. A 200 reply that fails its checks is not repeated, even for GetRow. A 503 with a wrong
// digest is repeated for PutRow but ends CreateTable as KYTCorruptedResponse. The last argument
// supplies the test names, which gtest requires to be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, PipelineAttemptTest,
    ::testing::Values(
        AttemptCase{"GetRowOk", "GetRow", {}, 1, "ok", "", 0},
        AttemptCase{"GetRowBusyAlways", "GetRow", {kBusy, kBusy, kBusy, kBusy, kBusy}, 4, "KYTException",
                    "KYTServerBusy", 503},
        AttemptCase{"PutRowInternalTwiceThenOk", "PutRow", {kInternal, kInternal}, 3, "ok", "", 0},
        AttemptCase{"CreateTableInternalNotRetried", "CreateTable", {kInternal}, 1, "KYTException",
                    "KYTInternalServerError", 500},
        AttemptCase{"CreateTableBusyRetried", "CreateTable", {kBusy, kBusy, kBusy, kBusy}, 4, "KYTException",
                    "KYTServerBusy", 503},
        AttemptCase{"CreateTableTooFrequentRetried",
                    "CreateTable",
                    {FakeWideTableFault::error(403, kQuota, kFrequent)},
                    2,
                    "ok",
                    "",
                    0},
        AttemptCase{"GetRowQuotaOtherMessageAt403",
                    "GetRow",
                    {FakeWideTableFault::error(403, kQuota, "other")},
                    1,
                    "KYTException",
                    kQuota,
                    403},
        AttemptCase{"GetRowQuotaOtherMessageAt503",
                    "GetRow",
                    {FakeWideTableFault::error(503, kQuota, "other")},
                    2,
                    "ok",
                    "",
                    0},
        AttemptCase{"DeleteRowUnknownCodeAt502",
                    "DeleteRow",
                    {FakeWideTableFault::error(502, "KYTSomething", "x"), FakeWideTableFault::error(502, "KYTSomething", "x"),
                     FakeWideTableFault::error(502, "KYTSomething", "x"), FakeWideTableFault::error(502, "KYTSomething", "x")},
                    4,
                    "KYTException",
                    "KYTSomething",
                    502},
        AttemptCase{"GetRowUnknownCodeAt400",
                    "GetRow",
                    {FakeWideTableFault::error(400, "KYTParameterInvalid", "bad")},
                    1,
                    "KYTException",
                    "KYTParameterInvalid",
                    400},
        AttemptCase{"GetRowResetsAlways",
                    "GetRow",
                    {FakeWideTableFault::reset(), FakeWideTableFault::reset(), FakeWideTableFault::reset(),
                     FakeWideTableFault::reset()},
                    4,
                    "KYTClientException",
                    "",
                    0},
        AttemptCase{"PutRowResetOnceThenOk", "PutRow", {FakeWideTableFault::reset()}, 2, "ok", "", 0},
        AttemptCase{"CreateTableResetNotRetried",
                    "CreateTable",
                    {FakeWideTableFault::reset()},
                    1,
                    "KYTClientException",
                    "",
                    0},
        AttemptCase{"GetRowWithoutRequestId", "GetRow", {FakeWideTableFault::noRequestId()}, 1, "KYTException",
                    "KYTCorruptedResponse", 200},
        AttemptCase{"GetRowWithWrongDigest", "GetRow", {FakeWideTableFault::wrongDigest()}, 1, "KYTException",
                    "KYTCorruptedResponse", 200},
        AttemptCase{"GetRowWithoutDigest", "GetRow", {FakeWideTableFault::noDigest()}, 1, "KYTException",
                    "KYTCorruptedResponse", 200},
        AttemptCase{"GetRowErrorWithoutRequestIdRetried",
                    "GetRow",
                    {FakeWideTableFault::errorWithoutRequestId(503, "KYTServerBusy"),
                     FakeWideTableFault::errorWithoutRequestId(503, "KYTServerBusy"),
                     FakeWideTableFault::errorWithoutRequestId(503, "KYTServerBusy"),
                     FakeWideTableFault::errorWithoutRequestId(503, "KYTServerBusy")},
                    4,
                    "KYTException",
                    "",
                    503},
        AttemptCase{"CreateTableErrorWithWrongDigest",
                    "CreateTable",
                    {FakeWideTableFault::errorWithWrongDigest(503, "KYTServerBusy")},
                    1,
                    "KYTException",
                    "KYTCorruptedResponse",
                    503},
        AttemptCase{"PutRowErrorWithWrongDigestRetried",
                    "PutRow",
                    {FakeWideTableFault::errorWithWrongDigest(503, "KYTServerBusy")},
                    2,
                    "ok",
                    "",
                    0},
        AttemptCase{"PutRowCorruptedReplyNotRetried",
                    "PutRow",
                    {FakeWideTableFault::wrongDigest(), FakeWideTableFault::pass()},
                    1,
                    "KYTException",
                    "KYTCorruptedResponse",
                    200}),
    [](const ::testing::TestParamInfo<AttemptCase>& info) { return std::string(info.param.name); });

// Three calls meet the three faults in order. This works only because a corrupted reply is not
// retried: a second attempt would use up the next call's fault, and the messages would no longer
// line up.
TEST_F(PipelineTest, CorruptedReplyMessagesNameTheCheck) {
  auto client = widetable_support::clientFor(service);
  service.addFaults("GetRow", {FakeWideTableFault::noRequestId(), FakeWideTableFault::wrongDigest(),
                               FakeWideTableFault::noDigest()});
  EXPECT_EQ(runCall([&] { client->GetRow(pipeGet("k")); }).message, "No x-kyt-requestid in response header.");
  EXPECT_EQ(runCall([&] { client->GetRow(pipeGet("k")); }).message, "Response content MD5 mismatch.");
  EXPECT_EQ(runCall([&] { client->GetRow(pipeGet("k")); }).message, "No x-kyt-contentmd5 in response header.");
}

TEST_F(PipelineTest, DigestCheckCanBeSwitchedOff) {
  ClientConfiguration config;
  // The first call now accepts the reply that GetRowWithWrongDigest sees refused. The setting is
  // passed in when the client is made, so this test needs a client of its own.
  config.EnableCheckResponseMD5 = false;
  auto client = widetable_support::clientFor(service, config);
  service.addFaults("GetRow", {FakeWideTableFault::wrongDigest(), FakeWideTableFault::noRequestId()});
  EXPECT_EQ(runCall([&] { client->GetRow(pipeGet("k")); }).kind, "ok");
  // The request id is checked whatever the setting.
  EXPECT_EQ(runCall([&] { client->GetRow(pipeGet("k")); }).code, "KYTCorruptedResponse");
}

// A reset and an unreadable body both surface as KYTClientException, but only the reset is retried
// for GetRow. The request count of one is what tells the two apart here.
TEST_F(PipelineTest, UnparsableBodyEndsTheCallAtOnce) {
  auto client = widetable_support::clientFor(service);
  service.addFaults("GetRow", {FakeWideTableFault::garbageBody()});
  const Outcome outcome = runCall([&] { client->GetRow(pipeGet("k")); });
  EXPECT_EQ(outcome.kind, "KYTClientException");
  EXPECT_EQ(outcome.message, "Invalid response body.");
  EXPECT_EQ(service.count("GetRow"), 1u);
}

// Two busy replies force three requests. The body, its digest and the trace id must be the same in
// all of them, so that the service can recognise one call, while the date and the signature over
// it are made again for each attempt.
TEST_F(PipelineTest, RetryKeepsBodyDigestAndTraceIdAndSignsAnew) {
  auto client = widetable_support::clientFor(service);
  service.addFaults("PutRow", {kBusy, kBusy});
  auto result = client->PutRow(pipePut("key", "value"));
  const auto log = service.log();
  // An ASSERT, because the loop and the checks after it read log[0].
  ASSERT_EQ(log.size(), 3u);
  std::set<std::string> dates;
  std::set<std::string> signatures;
  for (const auto& entry : log) {
    EXPECT_TRUE(entry.signatureValid);
    EXPECT_EQ(entry.body, log[0].body);
    EXPECT_EQ(entry.headers.at("x-kyt-contentmd5"), log[0].headers.at("x-kyt-contentmd5"));
    EXPECT_EQ(entry.headers.at("x-kyt-sdk-traceid"), log[0].headers.at("x-kyt-sdk-traceid"));
    // The form is 2026-01-02T03:04:05.000006Z: 10 characters of date, the T, 8 of time, a dot, 6
    // digits of microseconds and the Z make 27.
    EXPECT_EQ(entry.headers.at("x-kyt-date").size(), 27u);
    dates.insert(entry.headers.at("x-kyt-date"));
    signatures.insert(entry.headers.at("x-kyt-signature"));
  }
  // The sets drop duplicates, so a stamp or signature reused by a retry would leave fewer than
  // three entries.
  EXPECT_EQ(dates.size(), 3u);
  EXPECT_EQ(signatures.size(), 3u);
  // The result carries the call's trace id and the last reply's request id.
  EXPECT_EQ(result->GetTraceId(), log[0].headers.at("x-kyt-sdk-traceid"));
  EXPECT_FALSE(result->GetRequestId().empty());
  EXPECT_EQ(service.cell(kPipeTable, "key"), "value");
}

// Uses two services because a token is expected by one and absent from the other. The token client
// must send x-kyt-ststoken, and the plain one must leave the header out altogether rather than
// send it empty.
TEST_F(PipelineTest, RequestHeadersAsTheServiceSeesThem) {
  FakeWideTableService withToken(widetable_support::serviceOptions(true));
  withToken.createTable(kPipeTable, kPipePk);
  auto client = widetable_support::clientFor(withToken, {}, widetable_support::kToken);
  client->GetRow(pipeGet("k"));
  auto tokenless = widetable_support::clientFor(service);
  tokenless->GetRow(pipeGet("k"));
  const auto signedEntry = withToken.log().at(0);
  const auto plainEntry = service.log().at(0);
  EXPECT_TRUE(signedEntry.signatureValid);
  EXPECT_TRUE(plainEntry.signatureValid);
  EXPECT_EQ(signedEntry.headers.at("x-kyt-ststoken"), widetable_support::kToken);
  EXPECT_EQ(plainEntry.headers.count("x-kyt-ststoken"), 0u);
  EXPECT_EQ(plainEntry.headers.at("x-kyt-apiversion"), "2015-12-31");
  EXPECT_EQ(plainEntry.headers.at("x-kyt-instancename"), widetable_support::kInstance);
  EXPECT_EQ(plainEntry.headers.at("x-kyt-accesskeyid"), widetable_support::kAk);
  EXPECT_EQ(plainEntry.headers.at("useragent"), "PYX TarvoFS");
  // The agent string goes out under two header names, with and without the hyphen, and both are
  // checked.
  EXPECT_EQ(plainEntry.headers.at("user-agent"), "PYX TarvoFS");
  // A UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(plainEntry.headers.at("x-kyt-sdk-traceid").size(), 36u);
  // Base64 turns a 20-byte digest into 7 groups of 4 characters, the last one padded, which gives
  // 28.
  EXPECT_EQ(plainEntry.headers.at("x-kyt-signature").size(), 28u);
}

TEST_F(PipelineTest, ServiceRefusesAWrongSecret) {
  // Built by hand because this test needs a secret that does not match the service's. The access
  // key id is the right one, so the refusal comes from the signature and not from an unknown key.
  auto client = std::make_unique<KYTClient>(service.endpoint(), widetable_support::kInstance,
                                            Credential(widetable_support::kAk, "not-the-secret"), ClientConfiguration());
  const Outcome outcome = runCall([&] { client->GetRow(pipeGet("k")); });
  EXPECT_EQ(outcome.code, "KYTAuthFailed");
  EXPECT_EQ(outcome.status, 403);
  // The refused request is logged as well, so the log can show why it was turned down.
  EXPECT_FALSE(service.log().at(0).signatureValid);
}

// Golden signatures computed with Python's hmac, hashlib and base64 from the published rule.
TEST(PipelineSignature, MatchesAnIndependentReference) {
  // The map includes an x-kyt-signature entry on purpose. A signature cannot cover itself, so an
  // old value left in the headers, as on a retry, must not change the result.
  const std::map<std::string, std::string> headers = {
      {"x-kyt-accesskeyid", "AKID"},
      {"x-kyt-apiversion", "2015-12-31"},
      {"x-kyt-contentmd5", "1B2M2Y8AsgTpgAmY7PhCfg=="},
      {"x-kyt-date", "2026-01-02T03:04:05.000006Z"},
      {"x-kyt-instancename", "inst"},
      {"x-kyt-sdk-traceid", "00000000-0000-0000-0000-000000000001"},
      {"x-kyt-signature", "ignored-when-signing"},
      {"UserAgent", "PYX TarvoFS"},
  };
  // No request is sent in this test; the client object is needed only to call CreateSignature with
  // a known key and secret.
  KYTClientImpl impl("http://127.0.0.1:1", "inst", Credential("AKID", "SECRET"), ClientConfiguration());
  // Starts with text in it, so the exact comparison also proves that CreateSignature replaces the
  // old content and does not append to it.
  std::string signature = "left over";
  impl.CreateSignature("ComputeSplitPointsBySize", POST, headers, &signature);
  EXPECT_EQ(signature, "XZEMuu1ZcnDWd/P6dXpEYNkGOj0=");
  auto withToken = headers;
  withToken["x-kyt-ststoken"] = "TOKEN";
  // The action and the token header both change against the first signature, and the same output
  // string is used again.
  impl.CreateSignature("GetRow", POST, withToken, &signature);
  EXPECT_EQ(signature, "pwFZJxWOYU2El/fI79QjJ2r5lfM=");
  // The fake service's own verifier agrees.
  std::map<std::string, std::string> lowered;
  // The fake's verifier is given lower-case names, the form in which the request log holds them.
  for (const auto& [name, value] : withToken) lowered[KYTHelper::StringToLower(name)] = value;
  // Client and verifier are each held to the same fixed value. If they were only compared with
  // each other, a mistake made in both would go unseen, and the signatureValid checks in this file
  // would prove little.
  EXPECT_EQ(qvo::testing::wideTableSignature("SECRET", "GetRow", lowered), "pwFZJxWOYU2El/fI79QjJ2r5lfM=");
}

TEST_F(PipelineTest, ComputeSplitsBySizeTravelsUnderItsProtocolName) {
  auto client = widetable_support::clientFor(service);
  // The outcome is dropped on purpose: the test is about the action name and the signature of the
  // request, not about the answer the fake gives.
  runCall([&] { client->ComputeSplitsBySize(std::make_shared<ComputeSplitsBySizeRequest>(kPipeTable, 1, 1, 10)); });
  ASSERT_EQ(service.log().size(), 1u);
  EXPECT_EQ(service.log()[0].action, "ComputeSplitPointsBySize");
  EXPECT_TRUE(service.log()[0].signatureValid);
}

TEST_F(PipelineTest, ServiceErrorsReachTheCallerWithTheirFields) {
  auto client = widetable_support::clientFor(service);
  const Outcome created = runCall([&] { client->CreateTable(pipeCreate(kPipeTable)); });
  EXPECT_EQ(created.status, 409);
  EXPECT_EQ(created.code, "KYTObjectAlreadyExist");
  auto missing = std::make_shared<DeleteTableRequest>("no_such_table");
  const Outcome deleted = runCall([&] { client->DeleteTable(missing); });
  EXPECT_EQ(deleted.status, 404);
  EXPECT_EQ(deleted.code, "KYTObjectNotExist");
  auto listed = client->ListTable();
  ASSERT_TRUE(listed);
  // Only the fixture's table is listed, so the refused create and the refused delete changed
  // nothing.
  EXPECT_EQ(listed->GetTableNames().size(), 1u);
}

TEST_F(PipelineTest, ConnectionWaitGivesUpAfterTenPolls) {
  ClientConfiguration config;
  config.MaxConnections = 1;
  auto client = widetable_support::clientFor(service, config);
  HttpClient& pool = client->GetImpl().GetConnectionPool();
  // Takes the only connection the pool may hand out, so the call below finds none at each of its
  // polls. The test must give it back itself.
  HttpConnection* held = pool.GetConnection();
  ASSERT_NE(held, nullptr);
  const Outcome outcome = runCall([&] { client->GetRow(pipeGet("k")); });
  EXPECT_EQ(outcome.kind, "KYTClientException");
  EXPECT_EQ(outcome.message, "No available connection.");
  // Ten polls with 2, 4, ..., 512 ms between them: 1022 ms, under the 2000 ms connect time-out.
  std::vector<long long> expected;
  long long total = 0;
  // Ten polls have nine gaps between them, and there is no sleep after the last poll. The list
  // also holds no 500 ms pause, so running out of connections is not retried as a failed attempt,
  // even for GetRow.
  for (int i = 0; i < 9; ++i) {
    expected.push_back(2LL << i);
    total += 2LL << i;
  }
  EXPECT_EQ(sleeps.millis(), expected);
  EXPECT_EQ(total, 1022);
  // The call failed before anything was sent.
  EXPECT_EQ(service.count("GetRow"), 0u);
  // Needed before the next call, which would otherwise run out of polls in the same way. Its
  // success shows that the pool still works after a wait that failed.
  pool.AddConnection(held);
  EXPECT_EQ(runCall([&] { client->GetRow(pipeGet("k")); }).kind, "ok");
}

// Covers three ways out of a call: a good reply, a reply whose body cannot be parsed, and a
// request without a primary key. If one of them kept its connection, the idle count would fall
// below the connection count or a second connection would be opened.
TEST_F(PipelineTest, ConnectionGoesBackToThePoolOnEveryPath) {
  auto client = widetable_support::clientFor(service);
  HttpClient& pool = client->GetImpl().GetConnectionPool();
  client->GetRow(pipeGet("k"));
  service.addFaults("GetRow", {FakeWideTableFault::garbageBody()});
  runCall([&] { client->GetRow(pipeGet("k")); });
  runCall([&] { client->PutRow(std::make_shared<PutRowRequest>(RowPutChange(kPipeTable))); });  // no key
  EXPECT_EQ(pool.GetConnectionCount(), 1);
  EXPECT_EQ(pool.GetIdleCount(), 1);
}

TEST_F(PipelineTest, BatchRetrySendsOnlyTheFailedRowsAndKeepsRowOrder) {
  auto client = widetable_support::clientFor(service);
  BatchWriteRowRequest batch;
  for (int i = 0; i < 5; ++i) {
    RowPutChange change(kPipeTable);
    change.SetPrimaryKey(pipeKey("row" + std::to_string(i)));
    change.SetColumns({Column("VALUE", ColumnValue(Blob("v" + std::to_string(i))))});
    batch.AddRowPutChange(change);
  }
  // Each named row fails the given number of times and then succeeds. Here the first request
  // carries row0 to row4 and the second only row1 and row3.
  service.failBatchRows({{"row1", 1}, {"row3", 1}});
  auto result = client->BatchWriteRow(std::make_shared<BatchWriteRowRequest>(batch));
  const auto log = service.log();
  ASSERT_EQ(log.size(), 2u);
  // Unlike a whole-call retry, a partial one has a new, smaller body and so a new digest. The
  // trace id stays, because it is still the same call for the caller.
  EXPECT_NE(log[1].body, log[0].body);
  EXPECT_NE(log[1].headers.at("x-kyt-contentmd5"), log[0].headers.at("x-kyt-contentmd5"));
  EXPECT_EQ(log[1].headers.at("x-kyt-sdk-traceid"), log[0].headers.at("x-kyt-sdk-traceid"));
  EXPECT_LT(log[1].body.size(), log[0].body.size());
  // The results of the second reply are merged into those of the first, so the caller sees five
  // rows and not just the two sent last.
  ASSERT_EQ(result->GetPutRowResults(kPipeTable).size(), 5u);
  for (const auto& row : result->GetPutRowResults(kPipeTable)) EXPECT_TRUE(row.IsSuccessful());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(service.cell(kPipeTable, "row" + std::to_string(i)), "v" + std::to_string(i));
  EXPECT_EQ(sleeps.millis(), std::vector<long long>{500});
}

TEST_F(PipelineTest, BatchReadRetryKeepsEachRowInItsPlace) {
  auto client = widetable_support::clientFor(service);
  MultiRowQueryCriteria criteria(kPipeTable);
  for (int i = 0; i < 5; ++i) {
    // Rows are stored directly in the service, so the read is tested without depending on the
    // client's write path. The values differ from row to row, which makes a result in the wrong
    // place visible.
    service.putCell(kPipeTable, kPipePk, "row" + std::to_string(i), "VALUE", "value" + std::to_string(i));
    criteria.AddPrimaryKey(pipeKey("row" + std::to_string(i)));
  }
  criteria.SetMaxVersions(1);
  auto request = std::make_shared<BatchGetRowRequest>();
  request->AddMultiRowQueryCriteria(criteria);
  // Gives three requests of shrinking size: all five rows, then row1 and row3, then row3 alone.
  // The second merge has to map a one-row reply back to position 3 of the original request.
  service.failBatchRows({{"row1", 1}, {"row3", 2}});
  auto result = client->BatchGetRow(request);
  EXPECT_EQ(service.count("BatchGetRow"), 3u);
  const auto& rows = result->GetRowResults(kPipeTable);
  ASSERT_EQ(rows.size(), 5u);
  int i = 0;
  for (const auto& row : rows) {
    ASSERT_TRUE(row.IsSuccessful()) << i;
    ASSERT_TRUE(row.GetRow());
    EXPECT_EQ(row.GetRow()->GetColumns().front().GetValue().AsBinary().GetValue(), "value" + std::to_string(i));
    ++i;
  }
}

// A row that keeps failing does not make the call throw. After the fourth request the result is
// returned as it stands, so callers must look at each row and not rely on an exception.
TEST_F(PipelineTest, BatchRowsStillFailingAreReportedInTheResult) {
  auto client = widetable_support::clientFor(service);
  BatchWriteRowRequest batch;
  for (const char* key : {"a", "b"}) {
    RowPutChange change(kPipeTable);
    change.SetPrimaryKey(pipeKey(key));
    change.SetColumns({Column("VALUE", ColumnValue(Blob("x")))});
    batch.AddRowPutChange(change);
  }
  // Any number of at least four would do; 100 makes sure that the row never recovers within the
  // call.
  service.failBatchRows({{"b", 100}});
  auto result = client->BatchWriteRow(std::make_shared<BatchWriteRowRequest>(batch));
  EXPECT_EQ(service.count("BatchWriteRow"), 4u);
  ASSERT_EQ(result->GetPutRowResults(kPipeTable).size(), 2u);
  // Row "a" succeeded in the first request and was not sent again; its result must survive the
  // three later merges.
  EXPECT_TRUE(result->GetPutRowResults(kPipeTable).front().IsSuccessful());
  EXPECT_FALSE(result->GetPutRowResults(kPipeTable).back().IsSuccessful());
  EXPECT_EQ(result->GetPutRowResults(kPipeTable).back().GetError().GetCode(), "KYTServerBusy");
}

}  // namespace
