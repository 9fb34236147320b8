// The client facade: every action method sends its own action name through the pipeline, the
// range iterator's first page failure, and the pipeline's log records (per-attempt debug records,
// trace information, the profiling record of slow calls).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/kyt/coreimpl/kyt_client_impl.h"
#include "core/kyt/coreimpl/kyt_exception.h"
#include "testing/log_capture.h"
#include "widetable_client_support.h"

using namespace corvane::columba;
using qvo::testing::FakeWideTableFault;
using qvo::testing::FakeWideTableService;

namespace {

// Wraps the text in a Blob, so the key value is a binary one like the rows the fake service holds,
// not a string value.
PrimaryKey facadeKey(const std::string& key) {
  PrimaryKey primaryKey;
  primaryKey.AddPrimaryKeyColumn("pk", PrimaryKeyValue(Blob(key)));
  return primaryKey;
}

// Pairs the action name expected in the service's log with the call that should send it. The call
// is given the concrete client; the entries that go through the interface reference ignore that
// argument and use the captured one.
struct ActionCase {
  std::string sent;
  std::function<void(KYTClient&)> call;
};

TEST(FacadeActions, EveryMethodSendsItsActionName) {
  FakeWideTableService service(widetable_support::serviceOptions());
  service.createTable("t", "pk");
  widetable_support::RecordedSleeps sleeps;
  auto client = widetable_support::clientFor(service);
  // Calls made through this reference go by virtual dispatch, so the cases cover both the
  // interface and the concrete class with one client. The lambdas capture the reference itself, so
  // the list must not outlive the client.
  IKytClient& asInterface = *client;
  // The name sent is not always the method's name: ComputeSplitsBySize has to send
  // ComputeSplitPointsBySize, which is why each case spells its action out.
  const std::vector<ActionCase> cases = {
      {"ListTable", [&](KYTClient&) { asInterface.ListTable(); }},
      {"DescribeTableSecret",
       [](KYTClient& c) { c.DescribeTableSecret(std::make_shared<DescribeTableSecretRequest>("t")); }},
      {"DropIndex", [](KYTClient& c) { c.DropIndex(std::make_shared<DropIndexRequest>("t", "i")); }},
      {"UpdateTable", [&](KYTClient&) { asInterface.UpdateTable(std::make_shared<UpdateTableRequest>("t")); }},
      {"StartLocalTransaction",
       [&](KYTClient&) {
         asInterface.StartLocalTransaction(std::make_shared<StartLocalTransactionRequest>("t", facadeKey("k")));
       }},
      {"CommitTransaction",
       [&](KYTClient&) { asInterface.CommitTransaction(std::make_shared<CommitTransactionRequest>("txn")); }},
      {"AbortTransaction",
       [&](KYTClient&) { asInterface.AbortTransaction(std::make_shared<AbortTransactionRequest>("txn")); }},
      {"ComputeSplitPointsBySize",
       [&](KYTClient&) {
         asInterface.ComputeSplitsBySize(std::make_shared<ComputeSplitsBySizeRequest>("t", 1, 1, 10));
       }},
  };
  for (const ActionCase& c : cases) {
    // Emptied before each call, so that the size check counts this case's requests alone and entry
    // 0 belongs to it.
    service.clearLog();
    try {
      // Only a service error is swallowed here. A KYTClientException is an unrelated type and
      // would leave the loop and fail the test, so a request refused before it was sent cannot
      // pass unnoticed.
      c.call(*client);
    } catch (const KYTException&) {
      // The fake serves the lock's actions; the others are refused after they were read.
    }
    // Must be an ASSERT, because the next lines index entry 0. Exactly one entry also shows that a
    // refused action was not sent again.
    ASSERT_EQ(service.log().size(), 1u) << c.sent;
    EXPECT_EQ(service.log()[0].action, c.sent);
    EXPECT_TRUE(service.log()[0].signatureValid) << c.sent;
  }
}

// No table is created, so the service refuses the read. The iterator reads its first page while it
// is built, so the error leaves GetRangeIterator and not a later Next.
TEST(FacadeActions, RangeIteratorThrowsTheFirstPagesFailure) {
  FakeWideTableService service(widetable_support::serviceOptions());
  auto client = widetable_support::clientFor(service);
  RangeRowQueryCriteria criteria("t");
  criteria.SetDirection(RangeRowQueryCriteria::FORWARD);
  PrimaryKey start;
  // The two infinite bounds span every possible key, which leaves the range itself valid.
  start.AddPrimaryKeyColumn("pk", PrimaryKeyValue(InfMin()));
  PrimaryKey end;
  end.AddPrimaryKeyColumn("pk", PrimaryKeyValue(InfMax()));
  criteria.SetInclusiveStartPrimaryKey(start);
  criteria.SetExclusiveEndPrimaryKey(end);
  std::shared_ptr<Iterator<std::shared_ptr<Row>>> iterator;
  EXPECT_THROW(iterator = client->GetRangeIterator(std::make_shared<GetRangeRequest>(criteria)), KYTException);
  // The exception came before the assignment, so the pointer is still empty.
  EXPECT_FALSE(iterator);
  EXPECT_EQ(service.count("GetRange"), 1u);
}

// DescribeTable is called by no other test of this program: its slow-call threshold is fixed by
// the first call of the action in the process, here 0 (every call is logged).
TEST(FacadeLogging, RecordsOfAttemptsTraceAndProfiling) {
  auto options = widetable_support::serviceOptions();
  options.traceInfo = true;
  FakeWideTableService service(options);
  service.createTable("t", "pk");
  widetable_support::RecordedSleeps sleeps;
  ClientConfiguration config;
  config.ClientTracerThresholdInMS = 0;
  auto client = widetable_support::clientFor(service, config);
  // One fault serves one attempt. Attempt 0 gets the 503, attempt 1 finds no fault left and gets
  // 200, which gives the two Response Info records below.
  service.addFaults("DescribeTable", {FakeWideTableFault::error(503, "KYTServerBusy", "busy")});
  qvo::testing::LogCapture log;
  auto described = client->DescribeTable(std::make_shared<DescribeTableRequest>("t"));
  ASSERT_TRUE(described);
  EXPECT_TRUE(log.contains("[DEBUG] Response Info ## [Action]: DescribeTable [Status]: 503 [Retry]: 0"));
  EXPECT_TRUE(log.contains("[DEBUG] Response Info ## [Action]: DescribeTable [Status]: 200 [Retry]: 1"));
  EXPECT_TRUE(log.contains("Trace Info ## [Action]: DescribeTable [RequestId]: req-"));
  EXPECT_TRUE(log.contains("[TraceInfo]: trace-DescribeTable"));
  EXPECT_TRUE(log.contains("[ErrorCode]: KYTServerBusy [ErrorMessage]: busy"));
  // The profiling record carries the final attempt's status and id: the refused attempt used up
  // the first request id, so the successful one is req-2.
  EXPECT_TRUE(log.contains("Profiling Info ## [Action]: DescribeTable [Status]: 200 [RequestId]: req-2"));
  EXPECT_TRUE(log.contains("FINISH_PROCESS: "));
  // A second client with another threshold does not change the action's.
  ClientConfiguration slow;
  // No local call takes 100 seconds, so a profiling record for this client can only mean that the
  // threshold of 0 is still in force.
  slow.ClientTracerThresholdInMS = 100000;
  auto other = widetable_support::clientFor(service, slow);
  // A new capture is needed because the first one already holds a profiling record for this action
  // and would match whatever the second call did.
  qvo::testing::LogCapture again;
  other->DescribeTable(std::make_shared<DescribeTableRequest>("t"));
  EXPECT_TRUE(again.contains("Profiling Info ## [Action]: DescribeTable"));
}

}  // namespace
