// Batch reads and writes: wire order of tables and rows, results filed back by position, and the
// merging of replies across partial retries, driven by a scripted service in which rows fail a
// given number of times before they succeed.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "columba.pb.h"
#include "columba_filter.pb.h"
#include "core/kyt/coreimpl/kyt_api_names.h"
#include "core/kyt/coreimpl/kyt_protocol_builder.h"
#include "core/kyt/coreimpl/plain_buffer.h"

using namespace corvane::columba;

namespace {

// Returns the message of a KYTClientException, or a marker that no real message equals, so callers
// can compare strings for both outcomes. Another type of exception is not caught and fails the
// test.
std::string batchThrown(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const KYTClientException& e) {
    return e.GetMessage();
  }
  return "<no exception>";
}

// Every key in these tests is a single string column "pk", so a row can be named by one short text
// such as "a1".
PrimaryKey batchKey(const std::string& value) {
  PrimaryKey key;
  key.AddPrimaryKeyColumn("pk", PrimaryKeyValue(value));
  return key;
}

// Works both for the row change of a write and for the key of a read, since each is an encoded row
// containing the primary key. The coded stream reads through a pointer to `input`, so both live
// until the value is returned.
std::string keyOfRowBytes(const std::string& bytes) {
  PlainBufferInputStream input(bytes);
  PlainBufferCodedInputStream coded(&input);
  return coded.ReadRow()->GetPrimaryKey().GetColumn(0).GetValue().AsString();
}

// Answers every row of a request: a row whose key still has failures left fails with an error
// naming the key and the attempt; the others succeed and return their key row.
class ScriptedBatchService {
 public:
  // Failures are counted by key alone, without the table, so the tests give their rows keys that
  // differ across tables.
  explicit ScriptedBatchService(std::map<std::string, int> failures) : mFailures(std::move(failures)) {}

  template <typename ReplyRow>
  void answer(const std::string& key, ReplyRow* row) {
    // operator[] inserts a zero for a key that is not in the script, so unlisted rows succeed at
    // once.
    int& left = mFailures[key];
    if (left > 0) {
      --left;
      row->set_is_ok(false);
      row->mutable_error()->set_code("KYTServerBusy");
      // The number is the count of requests the service has received, not the failures of this
      // key. With {"a3", 2} the messages are "a3 attempt 1" and "a3 attempt 2", which tells the
      // tests which reply an error came from.
      row->mutable_error()->set_message(key + " attempt " + std::to_string(mAttempt));
      return;
    }
    row->set_is_ok(true);
    row->mutable_consumed()->mutable_capacity_unit()->set_write(1);
    // The successful row carries its own key back, which lets the tests see whether a result ended
    // up in the place of the row that asked for it.
    row->set_row(PlainBufferBuilder::SerializePrimaryKey(batchKey(key)));
  }

  MessagePtr write(const MessagePtr& request) {
    // Raised once per request, before any row is answered, so rows that fail in the same request
    // carry the same attempt number.
    ++mAttempt;
    const auto& sent = dynamic_cast<const pb::BatchWriteRowRequest&>(*request);
    auto reply = std::make_shared<pb::BatchWriteRowResponse>();
    for (const auto& table : sent.tables()) {
      auto* out = reply->add_tables();
      out->set_table_name(table.table_name());
      // Reply rows are added in the order of the request rows. A failed row has no key in its
      // data, so its position is what ties it to its request.
      for (const auto& row : table.rows()) answer(keyOfRowBytes(row.row_change()), out->add_rows());
    }
    return reply;
  }

  MessagePtr read(const MessagePtr& request) {
    ++mAttempt;
    const auto& sent = dynamic_cast<const pb::BatchGetRowRequest&>(*request);
    auto reply = std::make_shared<pb::BatchGetRowResponse>();
    for (const auto& table : sent.tables()) {
      auto* out = reply->add_tables();
      out->set_table_name(table.table_name());
      // A read request holds encoded keys directly in the table, where a write wraps them in row
      // changes; the answers are built the same way.
      for (const auto& key : table.primary_key()) answer(keyOfRowBytes(key), out->add_rows());
    }
    return reply;
  }

 private:
  std::map<std::string, int> mFailures;
  int mAttempt = 0;
};

// "table:key" of every row a write request carries, in wire order.
std::vector<std::string> writeRowsOf(const MessagePtr& request) {
  std::vector<std::string> out;
  for (const auto& table : dynamic_cast<const pb::BatchWriteRowRequest&>(*request).tables()) {
    for (const auto& row : table.rows()) out.push_back(table.table_name() + ":" + keyOfRowBytes(row.row_change()));
  }
  return out;
}

// The counterpart for reads, with the same "table:key" form, so that expectations for both kinds
// look alike.
std::vector<std::string> readKeysOf(const MessagePtr& request) {
  std::vector<std::string> out;
  for (const auto& table : dynamic_cast<const pb::BatchGetRowRequest&>(*request).tables()) {
    for (const auto& key : table.primary_key()) out.push_back(table.table_name() + ":" + keyOfRowBytes(key));
  }
  return out;
}

std::vector<std::string> messagesOf(const std::vector<Error>& errors) {
  std::vector<std::string> out;
  // Joins code and message with a blank, for example "KYTServerBusy a1 attempt 1".
  for (const Error& e : errors) out.push_back(e.GetCode() + " " + e.GetMessage());
  return out;
}

}  // namespace

TEST(WideTableBatchTest, WriteTablesStandInOrderOfFirstRowAndRowsByKind) {
  MessagePtr message;
  auto request = std::make_shared<BatchWriteRowRequest>();
  RowPutChange put("T", batchKey("p"));  // a batch put without columns is still sent
  // These names are set to show that they stay behind: the return type is RT_PK, and the message
  // must carry that type with no column names.
  put.setReturnColumnNames({"not-sent"});
  put.SetReturnType(RT_PK);
  // The delete is added before the put of the same table, yet the put stands first in the message,
  // so rows are grouped by kind and do not follow the order of the add calls.
  request->AddRowDeleteChange(RowDeleteChange("T", batchKey("d")));
  request->AddRowPutChange(put);
  RowUpdateChange update("U", batchKey("u"));
  update.PutColumn("c", ColumnValue("v"));
  request->AddRowUpdateChange(update);
  KYTProtocolBuilder::BuildProtobufRequest(request, &message);
  EXPECT_EQ(writeRowsOf(message), (std::vector<std::string>{"T:p", "T:d", "U:u"}));
  const auto& out = dynamic_cast<const pb::BatchWriteRowRequest&>(*message);
  EXPECT_EQ(out.tables(0).rows(0).type(), pb::PUT);
  EXPECT_EQ(out.tables(0).rows(1).type(), pb::DELETE);
  EXPECT_EQ(out.tables(1).rows(0).type(), pb::UPDATE);
  EXPECT_EQ(out.tables(0).rows(0).return_content().return_type(), pb::RT_PK);
  EXPECT_EQ(out.tables(0).rows(0).return_content().return_column_names_size(), 0);
  EXPECT_EQ(out.tables(0).rows(1).row_change(), PlainBufferBuilder::SerializeForRow(RowDeleteChange("T", batchKey("d"))));
  // The atomic flag is written even though the caller never set it, as an explicit false, while an
  // unset transaction id is left out. Retries have to keep this difference.
  EXPECT_TRUE(out.has_is_atomic());
  EXPECT_FALSE(out.is_atomic());
  EXPECT_FALSE(out.has_transaction_id());

  // "U" stands before "T" in the result, which rules out sorting the tables by name; the table of
  // the put comes ahead of that of the update.
  auto swapped = std::make_shared<BatchWriteRowRequest>();
  swapped->AddRowPutChange(RowPutChange("U", batchKey("p")));
  swapped->AddRowUpdateChange(RowUpdateChange("T", batchKey("u")));
  KYTProtocolBuilder::BuildProtobufRequest(swapped, &message);
  EXPECT_EQ(writeRowsOf(message), (std::vector<std::string>{"U:p", "T:u"}));

  // An infinite bound is no real key for a single row, so the request is refused while it is being
  // built and nothing has been sent.
  PrimaryKey inf;
  inf.AddPrimaryKeyColumn("pk", PrimaryKeyValue(InfMin()));
  auto refused = std::make_shared<BatchWriteRowRequest>();
  refused->AddRowDeleteChange(RowDeleteChange("T", inf));
  EXPECT_EQ(batchThrown([&] { KYTProtocolBuilder::BuildProtobufRequest(refused, &message); }),
            "InfMin or InfMax is allowed in GetRange only.");
  auto emptyKey = std::make_shared<BatchWriteRowRequest>();
  emptyKey->AddRowPutChange(RowPutChange("T"));
  EXPECT_EQ(batchThrown([&] { KYTProtocolBuilder::BuildProtobufRequest(emptyKey, &message); }),
            "Primary key is not set.");
  pb::BatchWriteRowRequest direct;
  EXPECT_EQ(batchThrown([&] {
              // An empty list handed straight to BuildRowChange is an error too; it does not pass
              // as a table without rows.
              KYTProtocolBuilder::BuildRowChange(pb::PUT, "T", std::list<RowPutChange>{}, &direct);
            }),
            "RowChange is not set.");
}

TEST(WideTableBatchTest, ReadTablesFollowTheNameOrderAndCarryTheirOptions) {
  MessagePtr message;
  auto request = std::make_shared<BatchGetRowRequest>();
  // "a" is added first but "B" must be sent first: upper-case letters sort before lower-case ones
  // when names are compared byte by byte. Within "B" the keys 2 and 3 keep the order in which they
  // were added.
  MultiRowQueryCriteria lower("a");
  lower.AddPrimaryKey(batchKey("1"));
  MultiRowQueryCriteria upper("B");
  upper.AddPrimaryKey(batchKey("2"));
  upper.AddPrimaryKey(batchKey("3"));
  upper.AddColumnName("VALUE");
  upper.SetMaxVersions(1);
  upper.SetFilter(std::make_shared<SingleColumnCondition>("VALUE", SingleColumnCondition::EQUAL, ColumnValue("x")));
  request->AddMultiRowQueryCriteria(lower);
  request->AddMultiRowQueryCriteria(upper);
  KYTProtocolBuilder::BuildProtobufRequest(request, &message);
  EXPECT_EQ(readKeysOf(message), (std::vector<std::string>{"B:2", "B:3", "a:1"}));
  const auto& out = dynamic_cast<const pb::BatchGetRowRequest&>(*message);
  EXPECT_EQ(out.tables(0).columns_to_get(0), "VALUE");
  EXPECT_EQ(out.tables(0).max_versions(), 1);
  EXPECT_EQ(out.tables(0).filter(), KYTProtocolBuilder::ToFilter(upper.GetFilter().get()));
  // Table "a" set none of these options, so the fields must be absent and not filled with default
  // values, which would look like a choice of the caller.
  EXPECT_FALSE(out.tables(1).has_filter() || out.tables(1).has_max_versions() || out.tables(1).has_cache_blocks());

  auto noKeys = std::make_shared<BatchGetRowRequest>();
  noKeys->AddMultiRowQueryCriteria(MultiRowQueryCriteria("t"));
  EXPECT_EQ(batchThrown([&] { KYTProtocolBuilder::BuildProtobufRequest(noKeys, &message); }),
            "Primary key is not set.");
  PrimaryKey inf;
  inf.AddPrimaryKeyColumn("pk", PrimaryKeyValue(InfMax()));
  MultiRowQueryCriteria withInf("t");
  withInf.AddPrimaryKey(inf);
  auto infRequest = std::make_shared<BatchGetRowRequest>();
  infRequest->AddMultiRowQueryCriteria(withInf);
  EXPECT_EQ(batchThrown([&] { KYTProtocolBuilder::BuildProtobufRequest(infRequest, &message); }),
            "InfMin or InfMax is allowed in GetRange only.");
}

// Rows fail once, twice, then succeed: each retry carries exactly the rows still failed (with
// the caller's transaction and atomic flag), the errors come in row order, and the final result
// answers every row of the first request in its original place.
TEST(WideTableBatchTest, WriteRetryMergingFollowsTheScript) {
  auto request = std::make_shared<BatchWriteRowRequest>();
  for (const char* key : {"a0", "a1", "a2", "a3"}) {
    RowPutChange put("A", batchKey(key));
    put.AddColumn("c", ColumnValue("v"));
    request->AddRowPutChange(put);
  }
  request->AddRowDeleteChange(RowDeleteChange("B", batchKey("b0")));
  request->AddRowDeleteChange(RowDeleteChange("B", batchKey("b1")));
  // Set only so that the loop below can check that each retry request carries both values on.
  request->SetTransactionID("txn-9");
  request->SetIsAtomic(true);

  // Three sends follow from these counts: six rows, then a1, a3 and b1, then a3 alone. a0, a2 and
  // b0 succeed at once.
  ScriptedBatchService service({{"a1", 1}, {"a3", 2}, {"b1", 1}});
  // `first` and `merged` start as null. MergeBatchResponse keeps the original request in `first`,
  // collects the answers in `merged`, turns `sending` into the next retry and points `response` at
  // the merged reply. The same four variables must be passed on every attempt.
  MessagePtr first, merged, sending, response;
  KYTProtocolBuilder::BuildProtobufRequest(request, &sending);

  struct Step {
    std::vector<std::string> retryRows;
    std::vector<std::string> errors;
  };
  // Each step lists what holds after its merge. After the third, no rows and no errors are left,
  // which is how a caller can tell that it is finished.
  const Step script[] = {
      {{"A:a1", "A:a3", "B:b1"},
       {"KYTServerBusy a1 attempt 1", "KYTServerBusy a3 attempt 1", "KYTServerBusy b1 attempt 1"}},
      {{"A:a3"}, {"KYTServerBusy a3 attempt 2"}},
      {{}, {}},
  };
  for (const Step& step : script) {
    response = service.write(sending);
    // The planted entry must disappear: the merge replaces the list with the errors of this
    // attempt and does not append to it.
    std::vector<Error> errors = {Error("stale", "stale")};
    KYTProtocolBuilder::MergeBatchResponse(kAPIBatchWriteRow, first, merged, sending, response, &errors);
    EXPECT_EQ(writeRowsOf(sending), step.retryRows);
    EXPECT_EQ(messagesOf(errors), step.errors);
    // The same object, not an equal copy: after a merge `response` stands for everything answered
    // so far and not only for the latest reply.
    EXPECT_EQ(response, merged);
    const auto& retry = dynamic_cast<const pb::BatchWriteRowRequest&>(*sending);
    EXPECT_EQ(retry.transaction_id(), "txn-9");
    EXPECT_TRUE(retry.has_is_atomic());
    EXPECT_TRUE(retry.is_atomic());
  }
  // The original request is still complete after three merges. Its rows tell put from delete, and
  // the parsing below uses it to file each answer under its table and kind.
  EXPECT_EQ(writeRowsOf(first), (std::vector<std::string>{"A:a0", "A:a1", "A:a2", "A:a3", "B:b0", "B:b1"}));

  std::shared_ptr<BatchWriteRowResult> result;
  KYTProtocolBuilder::ParseProtobufResult(first, response, &result);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->IsAllSuccessful());
  std::vector<std::string> putKeys;
  for (const auto& row : result->GetPutRowResults("A")) {
    putKeys.push_back(row.GetRow()->GetPrimaryKey().GetColumn(0).GetValue().AsString());
  }
  // a1 was answered by the second reply and a3 by the third, yet both stand where they were asked,
  // between and after the rows that succeeded at once.
  EXPECT_EQ(putKeys, (std::vector<std::string>{"a0", "a1", "a2", "a3"}));
  ASSERT_EQ(result->GetDeleteRowResults("B").size(), 2u);
  EXPECT_EQ(result->GetDeleteRowResults("B").back().GetRow()->GetPrimaryKey().GetColumn(0).GetValue().AsString(), "b1");
  // Table "B" had deletes only. Asking for its put results throws and does not return an empty
  // list.
  EXPECT_EQ(batchThrown([&] { result->GetPutRowResults("B"); }), "The table is not found.");
}

TEST(WideTableBatchTest, RowsThatNeverSucceedKeepTheLastError) {
  auto request = std::make_shared<BatchWriteRowRequest>();
  request->AddRowDeleteChange(RowDeleteChange("A", batchKey("ok")));
  request->AddRowDeleteChange(RowDeleteChange("A", batchKey("bad")));
  // Ten failures outlast the three attempts of the loop, so this row never succeeds here.
  ScriptedBatchService service({{"bad", 10}});
  MessagePtr first, merged, sending, response;
  KYTProtocolBuilder::BuildProtobufRequest(request, &sending);
  std::vector<Error> errors;
  for (int attempt = 0; attempt < 3; ++attempt) {
    response = service.write(sending);
    KYTProtocolBuilder::MergeBatchResponse(kAPIBatchWriteRow, first, merged, sending, response, &errors);
    // Also true after the last attempt: the merge goes on preparing a retry as long as a row is
    // failed, and giving up is left to the loop around it.
    EXPECT_EQ(writeRowsOf(sending), (std::vector<std::string>{"A:bad"}));
  }
  // The retry carries what the first request carried: no transaction id, and the atomic flag that
  // every batch write has.
  EXPECT_FALSE(dynamic_cast<const pb::BatchWriteRowRequest&>(*sending).has_transaction_id());
  EXPECT_TRUE(dynamic_cast<const pb::BatchWriteRowRequest&>(*sending).has_is_atomic());

  std::shared_ptr<BatchWriteRowResult> result;
  KYTProtocolBuilder::ParseProtobufResult(first, response, &result);
  const auto& rows = result->GetDeleteRowResults("A");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows.front().IsSuccessful());
  EXPECT_FALSE(rows.back().IsSuccessful());
  // The error of the third reply has replaced those of the first two, so the caller sees the
  // latest reason.
  EXPECT_EQ(rows.back().GetError().GetMessage(), "bad attempt 3");
  // A failed row has no row data, so GetRow is null and has to be checked before use.
  EXPECT_EQ(rows.back().GetRow(), nullptr);
  EXPECT_FALSE(result->IsAllSuccessful());
}

TEST(WideTableBatchTest, ReadRetryMergingFillsTheFailedPlaces) {
  auto request = std::make_shared<BatchGetRowRequest>();
  MultiRowQueryCriteria a("A");
  for (const char* key : {"a0", "a1", "a2", "a3"}) a.AddPrimaryKey(batchKey(key));
  a.AddColumnName("VALUE");
  a.SetTimeRange(TimeRange(1, 9));
  // An explicit false differs from an option never set. The retry must still have the field, with
  // the value false, as checked below.
  a.SetCacheBlocks(false);
  a.SetFilter(std::make_shared<SingleColumnCondition>("VALUE", SingleColumnCondition::NOT_EQUAL, ColumnValue("x")));
  MultiRowQueryCriteria b("B");
  // b0 succeeds in the first reply, so the retry holds only keys of table "A".
  b.AddPrimaryKey(batchKey("b0"));
  request->AddMultiRowQueryCriteria(a);
  request->AddMultiRowQueryCriteria(b);

  ScriptedBatchService service({{"a1", 1}, {"a3", 2}});
  MessagePtr first, merged, sending, response;
  KYTProtocolBuilder::BuildProtobufRequest(request, &sending);
  std::vector<Error> errors;

  response = service.read(sending);
  KYTProtocolBuilder::MergeBatchResponse(kAPIBatchGetRow, first, merged, sending, response, &errors);
  EXPECT_EQ(readKeysOf(sending), (std::vector<std::string>{"A:a1", "A:a3"}));
  EXPECT_EQ(messagesOf(errors),
            (std::vector<std::string>{"KYTServerBusy a1 attempt 1", "KYTServerBusy a3 attempt 1"}));
  // Both references point into messages owned by `sending` and `first`. The next merge gives
  // `sending` a new value, so `retry` is read only before that.
  const auto& retry = dynamic_cast<const pb::BatchGetRowRequest&>(*sending);
  const auto& firstTable = dynamic_cast<const pb::BatchGetRowRequest&>(*first).tables(0);
  EXPECT_EQ(retry.tables(0).columns_to_get(0), "VALUE");
  // Protobuf messages have no equality operator, so the two time ranges are compared in serialised
  // form.
  EXPECT_EQ(retry.tables(0).time_range().SerializeAsString(), firstTable.time_range().SerializeAsString());
  EXPECT_TRUE(retry.tables(0).has_cache_blocks());
  EXPECT_FALSE(retry.tables(0).cache_blocks());
  EXPECT_EQ(retry.tables(0).filter(), firstTable.filter());

  // The second attempt answers a1 and fails a3 again; the third answers a3.
  response = service.read(sending);
  KYTProtocolBuilder::MergeBatchResponse(kAPIBatchGetRow, first, merged, sending, response, &errors);
  EXPECT_EQ(readKeysOf(sending), (std::vector<std::string>{"A:a3"}));
  // The vector is reused without being cleared, and a1's earlier error is gone, so the list again
  // describes the latest attempt only.
  EXPECT_EQ(messagesOf(errors), (std::vector<std::string>{"KYTServerBusy a3 attempt 2"}));
  response = service.read(sending);
  KYTProtocolBuilder::MergeBatchResponse(kAPIBatchGetRow, first, merged, sending, response, &errors);
  EXPECT_TRUE(readKeysOf(sending).empty());
  EXPECT_TRUE(errors.empty());

  std::shared_ptr<BatchGetRowResult> result;
  // A read result is parsed from the merged reply alone, while a write also needs the first
  // request.
  KYTProtocolBuilder::ParseProtobufResult(response, &result);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->IsAllSuccessful());
  std::vector<std::string> keys;
  for (const auto& row : result->GetRowResults("A")) {
    keys.push_back(row.GetRow()->GetPrimaryKey().GetColumn(0).GetValue().AsString());
  }
  // a1 came with the second reply and a3 with the third; they fill positions 1 and 3 of the merged
  // table, so the order equals that of the keys asked.
  EXPECT_EQ(keys, (std::vector<std::string>{"a0", "a1", "a2", "a3"}));
  EXPECT_EQ(result->GetRowResults("B").size(), 1u);
}

TEST(WideTableBatchTest, MergeOfAnotherActionChangesNothing) {
  auto request = std::make_shared<pb::BatchWriteRowRequest>();
  MessagePtr first, merged, sending = request, response = std::make_shared<pb::BatchWriteRowResponse>();
  std::vector<Error> errors = {Error("c", "m")};
  // kAPIGetRow is not a batch action, so the merge must leave all its arguments alone, even the
  // error list that it would replace for a batch.
  KYTProtocolBuilder::MergeBatchResponse(kAPIGetRow, first, merged, sending, response, &errors);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(merged, nullptr);
  EXPECT_EQ(sending, request);
  EXPECT_EQ(errors.size(), 1u);
}

// A reply that breaks the row shape (fewer rows than failed) leaves the unanswered rows with
// their previous answers, and nothing outside the present rows is read.
TEST(WideTableBatchTest, ShortRetryRepliesKeepPreviousAnswers) {
  auto request = std::make_shared<BatchWriteRowRequest>();
  for (const char* key : {"x0", "x1", "x2"}) request->AddRowDeleteChange(RowDeleteChange("X", batchKey(key)));
  // x0 and x2 fail in the first reply, so the retry asks for two rows, and the reply built by hand
  // below answers only one of them.
  ScriptedBatchService service({{"x0", 1}, {"x2", 1}});
  MessagePtr first, merged, sending, response;
  KYTProtocolBuilder::BuildProtobufRequest(request, &sending);
  std::vector<Error> errors;
  response = service.write(sending);
  KYTProtocolBuilder::MergeBatchResponse(kAPIBatchWriteRow, first, merged, sending, response, &errors);
  ASSERT_EQ(writeRowsOf(sending), (std::vector<std::string>{"X:x0", "X:x2"}));

  auto shortReply = std::make_shared<pb::BatchWriteRowResponse>();
  auto* table = shortReply->add_tables();
  table->set_table_name("X");
  // The single row carries no key. By position it belongs to x0, the first row of the retry, and
  // x2 is left without an answer.
  auto* row = table->add_rows();
  row->set_is_ok(true);
  row->mutable_consumed()->mutable_capacity_unit();
  response = shortReply;
  KYTProtocolBuilder::MergeBatchResponse(kAPIBatchWriteRow, first, merged, sending, response, &errors);
  // x2 counts as still failed and is asked for again. Its error remains the one from attempt 1,
  // since no newer answer has replaced it.
  EXPECT_EQ(writeRowsOf(sending), (std::vector<std::string>{"X:x2"}));
  EXPECT_EQ(messagesOf(errors), (std::vector<std::string>{"KYTServerBusy x2 attempt 1"}));

  std::shared_ptr<BatchWriteRowResult> result;
  KYTProtocolBuilder::ParseProtobufResult(first, response, &result);
  const auto& rows = result->GetDeleteRowResults("X");
  // All three rows are present: x0 from the short reply, x1 from the first reply, and x2 with its
  // old failure.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows.front().IsSuccessful());
  EXPECT_EQ(rows.front().GetRow(), nullptr);  // answered without row data
  EXPECT_FALSE(rows.back().IsSuccessful());
}

// A first reply that does not answer the request row by row is refused; before, its rows were
// filed under the wrong table or kind, or asked rows went missing from an all-successful result.
TEST(WideTableBatchTest, FirstReplyMustAnswerEveryRowAsked) {
  // The request asks for two rows in "A" and one in "B"; the table of cases below varies the reply
  // around that shape.
  auto request = std::make_shared<BatchWriteRowRequest>();
  request->AddRowPutChange(RowPutChange("A", batchKey("a0")));
  request->AddRowPutChange(RowPutChange("A", batchKey("a1")));
  request->AddRowDeleteChange(RowDeleteChange("B", batchKey("b0")));

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> tables;  // name and rows answered, in reply order
    bool refused;
  };
  // The swapped and renamed cases answer as many rows as were asked, three in two tables, so
  // totals alone would not catch them: names and row counts must agree table by table, in order.
  const Case cases[] = {
      {"as asked", {{"A", 2}, {"B", 1}}, false},
      {"a row missing", {{"A", 1}, {"B", 1}}, true},
      {"a row too many", {{"A", 2}, {"B", 2}}, true},
      {"a table missing", {{"A", 2}}, true},
      {"a table not asked", {{"A", 2}, {"B", 1}, {"C", 1}}, true},
      {"tables swapped", {{"B", 1}, {"A", 2}}, true},
      {"a table renamed", {{"A", 2}, {"X", 1}}, true},
      {"empty", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New null messages in every case make each reply the first one. The strict check applies
    // there, while a short reply to a retry is accepted, as the test above shows.
    MessagePtr first, merged, sending, response;
    KYTProtocolBuilder::BuildProtobufRequest(request, &sending);
    auto reply = std::make_shared<pb::BatchWriteRowResponse>();
    for (const auto& [name, rows] : c.tables) {
      auto* table = reply->add_tables();
      table->set_table_name(name);
      for (int r = 0; r < rows; ++r) {
        // Every row reports success, so a refusal can only come from the shape of the reply and
        // not from a failed row.
        table->add_rows()->set_is_ok(true);
      }
    }
    response = reply;
    std::vector<Error> errors;
    const std::string thrown = batchThrown(
        [&] { KYTProtocolBuilder::MergeBatchResponse(kAPIBatchWriteRow, first, merged, sending, response, &errors); });
    if (c.refused) {
      EXPECT_EQ(thrown, "The batch reply does not answer the rows of the request.");
      // Nothing was merged for a refused reply, so there is no result to parse.
      continue;
    }
    EXPECT_EQ(thrown, "<no exception>");
    std::shared_ptr<BatchWriteRowResult> result;
    KYTProtocolBuilder::ParseProtobufResult(first, response, &result);
    EXPECT_TRUE(result->IsAllSuccessful());
    EXPECT_EQ(result->GetPutRowResults("A").size(), 2u);
    EXPECT_EQ(result->GetDeleteRowResults("B").size(), 1u);
  }

  // Reads are held to the same: one answer per key asked.
  auto read = std::make_shared<BatchGetRowRequest>();
  MultiRowQueryCriteria a("A");
  a.AddPrimaryKey(batchKey("a0"));
  read->AddMultiRowQueryCriteria(a);
  MessagePtr first, merged, sending, response;
  KYTProtocolBuilder::BuildProtobufRequest(read, &sending);
  auto reply = std::make_shared<pb::BatchGetRowResponse>();
  auto* table = reply->add_tables();
  table->set_table_name("A");
  table->add_rows()->set_is_ok(true);
  // A second answer for the one key asked, which makes the reply one row too long.
  table->add_rows()->set_is_ok(true);
  response = reply;
  std::vector<Error> errors;
  EXPECT_EQ(batchThrown(
                [&] { KYTProtocolBuilder::MergeBatchResponse(kAPIBatchGetRow, first, merged, sending, response, &errors); }),
            "The batch reply does not answer the rows of the request.");
}
