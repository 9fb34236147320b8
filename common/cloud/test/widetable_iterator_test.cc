// The row-range iterator over a scripted client (pages, empty pages, failing page reads, pages
// that do not move the start key) and over the fake service, and the profiling record of a
// request.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/kyt/coreimpl/kyt_client.h"
#include "core/kyt/coreimpl/kyt_client_interface.h"
#include "core/kyt/coreimpl/profiling.h"
#include "widetable_client_support.h"

using namespace corvane::columba;

namespace {

PrimaryKey iterKey(const std::string& value) {
  PrimaryKey key;
  key.AddPrimaryKeyColumn("pk", PrimaryKeyValue(value));
  return key;
}

std::string iterKeyText(const std::shared_ptr<Row>& row) {
  return row->GetPrimaryKey().GetColumn(0).GetValue().AsString();
}

// One scripted page: rows and the next start key ("" for none), or a failure.
struct ScriptedPage {
  std::vector<std::string> rows;
  std::string nextStart;
  bool fail = false;
};

// Serves GetRange from a script of pages and records the start key of every call; the other
// actions are not used by the iterator.
class ScriptedRangeClient : public IKytClient {
 public:
  explicit ScriptedRangeClient(std::deque<ScriptedPage> pages) : mPages(std::move(pages)) {}

  std::shared_ptr<GetRangeResult> GetRange(const std::shared_ptr<GetRangeRequest>& request) override {
    mStarts.push_back(iterKeyTextOf(request->GetRowQueryCriteria().GetInclusiveStartPrimaryKey()));
    if (mPages.empty()) throw std::logic_error("no page left in the script");
    ScriptedPage page = mPages.front();
    mPages.pop_front();
    if (page.fail) throw KYTException("KYTServerBusy", "busy", "req", "trace", 503);
    auto result = std::make_shared<GetRangeResult>();
    std::list<std::shared_ptr<Row>> rows;
    for (const std::string& key : page.rows) {
      auto row = std::make_shared<Row>();
      row->SetPrimaryKey(iterKey(key));
      rows.push_back(row);
    }
    result->SetRows(rows);
    if (!page.nextStart.empty()) result->SetNextStartPrimaryKey(iterKey(page.nextStart));
    return result;
  }

  const std::vector<std::string>& starts() const { return mStarts; }

  std::shared_ptr<CreateTableResult> CreateTable(const std::shared_ptr<CreateTableRequest>&) override { return unused<CreateTableResult>(); }
  std::shared_ptr<ListTableResult> ListTable() override { return unused<ListTableResult>(); }
  std::shared_ptr<DescribeTableResult> DescribeTable(const std::shared_ptr<DescribeTableRequest>&) override {
    return unused<DescribeTableResult>();
  }
  std::shared_ptr<ComputeSplitsBySizeResult> ComputeSplitsBySize(
      const std::shared_ptr<ComputeSplitsBySizeRequest>&) override {
    return unused<ComputeSplitsBySizeResult>();
  }
  std::shared_ptr<DeleteTableResult> DeleteTable(const std::shared_ptr<DeleteTableRequest>&) override { return unused<DeleteTableResult>(); }
  std::shared_ptr<UpdateTableResult> UpdateTable(const std::shared_ptr<UpdateTableRequest>&) override { return unused<UpdateTableResult>(); }
  std::shared_ptr<GetRowResult> GetRow(const std::shared_ptr<GetRowRequest>&) override { return unused<GetRowResult>(); }
  std::shared_ptr<PutRowResult> PutRow(const std::shared_ptr<PutRowRequest>&) override { return unused<PutRowResult>(); }
  std::shared_ptr<UpdateRowResult> UpdateRow(const std::shared_ptr<UpdateRowRequest>&) override { return unused<UpdateRowResult>(); }
  std::shared_ptr<DeleteRowResult> DeleteRow(const std::shared_ptr<DeleteRowRequest>&) override { return unused<DeleteRowResult>(); }
  std::shared_ptr<BatchGetRowResult> BatchGetRow(const std::shared_ptr<BatchGetRowRequest>&) override { return unused<BatchGetRowResult>(); }
  std::shared_ptr<BatchWriteRowResult> BatchWriteRow(const std::shared_ptr<BatchWriteRowRequest>&) override {
    return unused<BatchWriteRowResult>();
  }
  std::shared_ptr<Iterator<std::shared_ptr<Row>>> GetRangeIterator(const std::shared_ptr<GetRangeRequest>& request) override {
    return std::make_shared<RowRangeIterator>(*this, *request);
  }
  std::shared_ptr<StartLocalTransactionResult> StartLocalTransaction(
      const std::shared_ptr<StartLocalTransactionRequest>&) override {
    return unused<StartLocalTransactionResult>();
  }
  std::shared_ptr<CommitTransactionResult> CommitTransaction(const std::shared_ptr<CommitTransactionRequest>&) override {
    return unused<CommitTransactionResult>();
  }
  std::shared_ptr<AbortTransactionResult> AbortTransaction(const std::shared_ptr<AbortTransactionRequest>&) override {
    return unused<AbortTransactionResult>();
  }

 private:
  template <typename R>
  static std::shared_ptr<R> unused() {
    throw std::logic_error("not used by the iterator");
  }
  static std::string iterKeyTextOf(const PrimaryKey& key) {
    return key.GetPrimaryKeyColumnsSize() == 0 ? "" : key.GetColumn(0).GetValue().AsString();
  }

  std::deque<ScriptedPage> mPages;
  std::vector<std::string> mStarts;
};

GetRangeRequest iterRequest() {
  RangeRowQueryCriteria criteria("t");
  criteria.SetDirection(RangeRowQueryCriteria::FORWARD);
  criteria.SetInclusiveStartPrimaryKey(iterKey("begin"));
  criteria.SetExclusiveEndPrimaryKey(iterKey("end"));
  criteria.SetLimit(2);
  return GetRangeRequest(criteria);
}

std::string iterThrown(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const KYTClientException& e) {
    return "client: " + e.GetMessage();
  } catch (const KYTException& e) {
    return "service: " + e.GetErrorCode();
  }
  return "<no exception>";
}

}  // namespace

TEST(WideTableIteratorTest, OnePageWithoutNextKey) {
  ScriptedRangeClient client({{{"r0", "r1", "r2"}, ""}});
  RowRangeIterator it(client, iterRequest());
  std::vector<std::string> seen;
  while (it.HasNext()) seen.push_back(iterKeyText(it.Next()));
  EXPECT_EQ(seen, (std::vector<std::string>{"r0", "r1", "r2"}));
  EXPECT_EQ(iterThrown([&] { it.Next(); }), "client: No more row.");
  EXPECT_EQ(client.starts(), (std::vector<std::string>{"begin"}));
}

TEST(WideTableIteratorTest, EmptyPagesAreSkippedAndTheStartKeyAdvances) {
  GetRangeRequest request = iterRequest();
  ScriptedRangeClient client({{{"a", "b"}, "k2"}, {{}, "k3"}, {{"c"}, ""}});
  auto it = client.GetRangeIterator(std::make_shared<GetRangeRequest>(request));
  EXPECT_EQ(client.starts().size(), 1u);  // the constructor reads the first page
  EXPECT_EQ(iterKeyText(it->Next()), "a");
  EXPECT_EQ(client.starts().size(), 1u);
  EXPECT_EQ(iterKeyText(it->Next()), "b");  // handing out the last held row reads on, past the empty page
  EXPECT_EQ(client.starts(), (std::vector<std::string>{"begin", "k2", "k3"}));
  EXPECT_TRUE(it->HasNext());
  EXPECT_EQ(iterKeyText(it->Next()), "c");
  EXPECT_FALSE(it->HasNext());
  // The caller's request is not changed by the iteration.
  EXPECT_EQ(request.GetRowQueryCriteria().GetInclusiveStartPrimaryKey().GetColumn(0).GetValue().AsString(), "begin");
}

TEST(WideTableIteratorTest, EmptyFirstPageFinishesAtOnce) {
  ScriptedRangeClient client(std::deque<ScriptedPage>{ScriptedPage{{}, ""}});
  RowRangeIterator it(client, iterRequest());
  EXPECT_FALSE(it.HasNext());
  EXPECT_EQ(iterThrown([&] { it.Next(); }), "client: No more row.");
}

TEST(WideTableIteratorTest, FailedFirstPageLeavesTheConstructor) {
  ScriptedRangeClient client(std::deque<ScriptedPage>{ScriptedPage{{}, "", true}});
  EXPECT_EQ(iterThrown([&] { RowRangeIterator it(client, iterRequest()); }), "service: KYTServerBusy");
}

// A page read that fails while the last held row is handed out loses no row: the failure leaves
// Next, the row stays held, and the next call returns it once the page can be read.
TEST(WideTableIteratorTest, FailedPageReadDropsNoRow) {
  ScriptedRangeClient client({{{"a", "b"}, "k2"}, {{}, "", true}, {{"c"}, ""}});
  RowRangeIterator it(client, iterRequest());
  EXPECT_EQ(iterKeyText(it.Next()), "a");
  EXPECT_EQ(iterThrown([&] { it.Next(); }), "service: KYTServerBusy");
  EXPECT_TRUE(it.HasNext());
  EXPECT_EQ(iterKeyText(it.Next()), "b");
  EXPECT_EQ(iterKeyText(it.Next()), "c");
  EXPECT_FALSE(it.HasNext());
  // The failed page is asked for again from the same start key.
  EXPECT_EQ(client.starts(), (std::vector<std::string>{"begin", "k2", "k2"}));
}

// A page whose next start key is the key it was read from would be asked for again without end:
// the iterator fails it with a client error instead, whether the page is empty or not, and keeps
// the rows it holds.
TEST(MendWideTableIterator, APageThatDoesNotMoveTheStartKeyFails) {
  const std::deque<ScriptedPage> stalled(5, ScriptedPage{{}, "k2"});
  for (const bool withRows : {false, true}) {
    SCOPED_TRACE(withRows ? "page with rows" : "empty page");
    std::deque<ScriptedPage> pages = {{{"a"}, "k2"}};
    pages.insert(pages.end(), stalled.begin(), stalled.end());
    if (withRows) pages[1].rows = {"b"};
    ScriptedRangeClient client(pages);
    RowRangeIterator it(client, iterRequest());
    EXPECT_EQ(iterThrown([&] { it.Next(); }).rfind("client: Range read makes no progress: the page read from {", 0), 0u);
    EXPECT_EQ(client.starts(), (std::vector<std::string>{"begin", "k2"}));
    // The held row is still handed out, after the same refusal.
    EXPECT_TRUE(it.HasNext());
    EXPECT_NE(iterThrown([&] { it.Next(); }).find("no progress"), std::string::npos);
    EXPECT_EQ(client.starts().size(), 3u);
  }
  // A first page that names its own start key leaves the constructor.
  ScriptedRangeClient first({{{}, "begin"}, {{}, "begin"}});
  EXPECT_NE(iterThrown([&] { RowRangeIterator it(first, iterRequest()); }).find("no progress"), std::string::npos);
  EXPECT_EQ(first.starts().size(), 1u);
}

namespace {

GetRangeRequest serviceRange(int32_t limit) {
  RangeRowQueryCriteria criteria("t");
  criteria.SetDirection(RangeRowQueryCriteria::FORWARD);
  PrimaryKey start;
  start.AddPrimaryKeyColumn("pk", PrimaryKeyValue(Blob(std::string())));
  PrimaryKey end;
  end.AddPrimaryKeyColumn("pk", PrimaryKeyValue(Blob(std::string(4, '\xff'))));
  criteria.SetInclusiveStartPrimaryKey(start);
  criteria.SetExclusiveEndPrimaryKey(end);
  criteria.SetLimit(limit);
  return GetRangeRequest(criteria);
}

std::string serviceRowKey(const std::shared_ptr<Row>& row) {
  return row->GetPrimaryKey().GetColumn(0).GetValue().AsBinary().GetValue();
}

}  // namespace

TEST(MendWideTableIterator, TheServicesStalledPageFailsTheWalk) {
  qvo::testing::FakeWideTableService service(widetable_support::serviceOptions());
  service.createTable("t", "pk");
  for (const char* key : {"r1", "r2", "r3", "r4", "r5"}) service.putCell("t", "pk", key, "VALUE", "v");
  auto client = widetable_support::clientFor(service);
  auto request = std::make_shared<GetRangeRequest>(serviceRange(2));

  // Pages of two rows, in key order.
  auto all = client->GetRangeIterator(request);
  std::vector<std::string> seen;
  while (all->HasNext()) seen.push_back(serviceRowKey(all->Next()));
  EXPECT_EQ(seen, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5"}));
  EXPECT_EQ(service.count("GetRange"), 3u);

  // The second page comes back empty, naming its own start key as the next one.
  service.clearLog();
  service.addFaults("GetRange", {qvo::testing::FakeWideTableFault::pass(),
                                 qvo::testing::FakeWideTableFault::stalledPage()});
  auto stalled = client->GetRangeIterator(request);
  EXPECT_EQ(serviceRowKey(stalled->Next()), "r1");
  EXPECT_NE(iterThrown([&] { stalled->Next(); }).find("no progress"), std::string::npos);
  EXPECT_EQ(service.count("GetRange"), 2u);
  // The service answers again: the walk goes on from where it stood.
  EXPECT_EQ(serviceRowKey(stalled->Next()), "r2");
  seen.clear();
  while (stalled->HasNext()) seen.push_back(serviceRowKey(stalled->Next()));
  EXPECT_EQ(seen, (std::vector<std::string>{"r3", "r4", "r5"}));
}

TEST(WideTableProfilingTest, StampsAndText) {
  std::deque<int64_t> times = {1000, 1150, 1200};
  Profiling profiling([&] {
    int64_t t = times.front();
    times.pop_front();
    return t;
  });
  ASSERT_EQ(profiling.GetRecordList().size(), 1u);
  EXPECT_EQ(profiling.GetRecordList().front().GetState(), "START");
  EXPECT_EQ(profiling.GetTotalTime(), 0);
  profiling.KeepTimeWithState("FINISH_PROCESS");
  EXPECT_EQ(profiling.GetTotalTime(), 150);
  EXPECT_EQ(profiling.GetProfilingInfo(), "START: 1000 FINISH_PROCESS: 1150 TotalTime: 150");
  profiling.KeepTime();
  EXPECT_EQ(profiling.GetProfilingInfo(), "START: 1000 FINISH_PROCESS: 1150 : 1200 TotalTime: 200");

  Profiling wallClock;
  EXPECT_GT(wallClock.GetRecordList().front().GetTime(), 1600000000LL * 1000000);
}
