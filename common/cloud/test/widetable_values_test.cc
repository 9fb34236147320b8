// Keys, columns, rows, table metadata and the request and result records of the wide-table SDK:
// absent values refuse to be read with the field's own message, special key values, text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <string>

#include "core/kyt/coreimpl/batch_request.h"
#include "core/kyt/coreimpl/kyt_values.h"
#include "core/kyt/coreimpl/single_row_request.h"
#include "core/kyt/coreimpl/table_meta.h"
#include "core/kyt/coreimpl/table_request.h"

using namespace corvane::columba;

namespace {

// The message of the KYTClientException that fn throws, or "<no exception>".
std::string valuesThrown(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const KYTClientException& e) {
    return e.GetMessage();
  }
  return "<no exception>";
}

}  // namespace

TEST(WideTableValuesTest, OptionalValueAndError) {
  OptionalValue<int32_t> unset;
  EXPECT_FALSE(unset.HasValue());
  EXPECT_EQ(valuesThrown([&] { unset.GetValue(); }), "Optional value is not set.");
  OptionalValue<int32_t> copyOfUnset = unset;
  EXPECT_FALSE(copyOfUnset.HasValue());
  unset.SetValue(0);
  EXPECT_TRUE(unset.HasValue());
  EXPECT_EQ(unset.GetValue(), 0);
  OptionalValue<std::list<int>> emptyList(std::list<int>{});
  EXPECT_TRUE(emptyList.HasValue());
  copyOfUnset = unset;
  EXPECT_TRUE(copyOfUnset.HasValue());

  Error error("KYTServerBusy", "busy");
  EXPECT_EQ(error.GetCode(), "KYTServerBusy");
  EXPECT_EQ(error.GetMessage(), "busy");
}

TEST(WideTableValuesTest, PrimaryKeyValueKindsAndSpecialValues) {
  PrimaryKeyValue small(static_cast<int32_t>(-5));
  EXPECT_EQ(small.GetType(), PKT_INTEGER);
  EXPECT_EQ(small.AsInteger(), -5);
  EXPECT_EQ(valuesThrown([&] { small.AsString(); }), "PrimaryKeyValue is not STRING type.");
  EXPECT_EQ(valuesThrown([&] { small.AsBinary(); }), "PrimaryKeyValue is not BINARY type.");

  const std::string special = "Primary key type is InfMin or InfMax or AutoIncrement.";
  PrimaryKeyValue max{InfMax()};
  EXPECT_TRUE(max.IsInfMax());
  EXPECT_FALSE(max.IsInfMin());
  EXPECT_EQ(valuesThrown([&] { max.GetType(); }), special);
  max.SetValue(std::string("abc"));
  EXPECT_FALSE(max.IsInfMax());
  EXPECT_EQ(max.AsString(), "abc");

  PrimaryKeyValue text("keep");
  text.SetValue(InfMin());
  EXPECT_EQ(valuesThrown([&] { text.AsString(); }), special);  // the special message wins over the type
  PrimaryKeyValue placeholder{AutoIncrement()};
  EXPECT_TRUE(placeholder.IsPlaceholderForAutoIncrement());
  EXPECT_EQ(valuesThrown([&] { ToString(placeholder); }), special);

  PrimaryKey key;
  key.AddPrimaryKeyColumn("a", PrimaryKeyValue(static_cast<int64_t>(1)));
  key.AddPrimaryKeyColumn("b", PrimaryKeyValue(Blob(std::string("\x00\x01", 2))));
  EXPECT_EQ(key.GetColumn(0).GetName(), "a");
  EXPECT_EQ(key.GetColumn(1).GetValue().AsBinary().Size(), 2u);
  EXPECT_EQ(valuesThrown([&] { key.GetColumn(2); }), "out of range of PrimaryKey");
}

TEST(WideTableValuesTest, ColumnValuesAndColumns) {
  ColumnValue unset;
  for (auto read : std::initializer_list<std::function<void()>>{[&] { unset.GetType(); },
                                                                [&] { unset.AsInteger(); },
                                                                [&] { ToString(unset); }}) {
    EXPECT_EQ(valuesThrown(read), "Column value is not set.");
  }
  ColumnValue integer(static_cast<int64_t>(7));
  EXPECT_EQ(valuesThrown([&] { integer.AsDouble(); }), "Column type is not CT_DOUBLE.");
  EXPECT_EQ(valuesThrown([&] { integer.AsBinary(); }), "Column type is not CT_BINARY.");
  EXPECT_EQ(ColumnValue(true).GetType(), CT_BOOLEAN);
  EXPECT_EQ(ColumnValue("t").GetType(), CT_STRING);
  EXPECT_EQ(ColumnValue(column_value_details::Null()).GetType(), 5);

  Column nameOnly("c");
  EXPECT_EQ(valuesThrown([&] { nameOnly.GetValue(); }), "ColumnValue is not set.");
  EXPECT_EQ(valuesThrown([&] { nameOnly.GetTimestamp(); }), "Timestamp is not set.");
  Column full("c", ColumnValue(static_cast<int64_t>(1)), 99);
  EXPECT_EQ(full.GetTimestamp(), 99);

  TimeRange range(10, 20);
  EXPECT_TRUE(range.WithinTimeRange(10));
  EXPECT_TRUE(range.WithinTimeRange(19));
  EXPECT_FALSE(range.WithinTimeRange(9));
  EXPECT_FALSE(range.WithinTimeRange(20));
}

TEST(WideTableValuesTest, TextForms) {
  PrimaryKey key;
  key.AddPrimaryKeyColumn("id", PrimaryKeyValue(static_cast<int64_t>(42)));
  key.AddPrimaryKeyColumn("lo", PrimaryKeyValue(InfMin()));
  EXPECT_EQ(ToString(key), "{\"id\":42,\"lo\":-inf}");
  EXPECT_EQ(ToString(PrimaryKey()), "{}");

  PrimaryKey quoted;
  quoted.AddPrimaryKeyColumn("a\"b", PrimaryKeyValue("x\\y"));
  EXPECT_EQ(ToString(quoted), "{\"a\\\"b\":\"x\\y\"}");

  EXPECT_EQ(ToString(PrimaryKeyValue(Blob(std::string("\x0a\xff", 2)))), "b\"0AFF\"");
  EXPECT_EQ(ToString(PrimaryKeyValue(Blob(std::string()))), "b\"\"");
  EXPECT_EQ(ToString(PrimaryKeyValue(InfMax())), "+inf");

  const std::pair<int64_t, const char*> integers[] = {
      {0, "0"}, {-7, "-7"}, {std::numeric_limits<int64_t>::min(), "-9223372036854775808"}};
  for (const auto& [n, text] : integers) {
    EXPECT_EQ(ToString(ColumnValue(n)), text);
  }
  const std::pair<double, const char*> doubles[] = {
      {2.0, "2.0"},          {0.1, "0.1"},       {0.25, "0.25"},      {1234567.0, "1.23457e+06"},
      {1e20, "1e+20.0"},     {-0.0, "-0.0"},     {std::numeric_limits<double>::infinity(), "inf.0"},
      {-std::numeric_limits<double>::infinity(), "-inf.0"}, {std::nan(""), "nan.0"},
  };
  for (const auto& [d, text] : doubles) {
    EXPECT_EQ(ToString(d), text) << d;
  }
  EXPECT_EQ(ToString(ColumnValue(true)), "true");
  EXPECT_EQ(ToString(ColumnValue(column_value_details::Null())), "");

  EXPECT_EQ(ToString(PrimaryKeySchema("id", PKT_INTEGER)), "{\"name\":\"id\",\"type\":\"PKT_INTEGER\"}");
  EXPECT_EQ(ToString(PrimaryKeySchema("id", PKT_INTEGER, AUTO_INCREMENT)),
            "{\"name\":\"id\",\"type\":\"PKT_INTEGER\",\"option\":\"auto-incr\"}");
  EXPECT_EQ(ToString(PrimaryKeySchema("x", static_cast<PrimaryKeyType>(9))), "{\"name\":\"x\",\"type\":\"\"}");
}

TEST(WideTableValuesTest, TableMetadataNamesTheAbsentField) {
  TableOptions none;
  EXPECT_FALSE(none.HasTimeToLive() || none.HasMaxVersions() || none.HasBloomFilterType() || none.HasBlockSize() ||
               none.HasDeviationCellVersionInSec());
  EXPECT_EQ(valuesThrown([&] { none.GetTimeToLive(); }), "TimeToLive is not set.");
  TableOptions lock(-1, 100);
  EXPECT_EQ(lock.GetTimeToLive(), -1);
  EXPECT_EQ(lock.GetMaxVersions(), 100);
  EXPECT_EQ(valuesThrown([&] { lock.GetBloomFilterType(); }), "BloomFilterType is not set.");
  EXPECT_EQ(valuesThrown([&] { lock.GetBlockSize(); }), "BlockSize is not set.");
  EXPECT_EQ(valuesThrown([&] { lock.GetDeviationCellVersionInSec(); }), "DeviationCellVersionInSec is not set.");

  CapacityUnit unit;
  EXPECT_FALSE(unit.HasSetValue());
  unit.SetWriteCapacityUnit(0);
  EXPECT_TRUE(unit.HasSetValue());
  EXPECT_EQ(unit.GetWriteCapacityUnit(), 0);
  EXPECT_EQ(valuesThrown([&] { unit.GetReadCapacityUnit(); }), "ReadCapacityUnit is not set.");
  ReservedThroughput zero(0, 0);
  EXPECT_EQ(zero.GetCapacityUnit().GetReadCapacityUnit(), 0);

  ScanOperation scan;
  EXPECT_EQ(valuesThrown([&] { scan.GetGroupByFunction(); }), "Optional value is not set.");
  scan.SetAggFunction(AggFunction(MIN_FUNC, "a"));
  scan.SetAggFunction(AggFunction(MAX_FUNC, "b"));
  ASSERT_EQ(scan.GetAggFunctions().size(), 1u);
  EXPECT_EQ(scan.GetAggFunctions().front().GetAggFunctionType(), MAX_FUNC);
  scan.SetAggFunctions({});
  EXPECT_TRUE(scan.HasAggFunctions());
  AggFunction count(COUNT_ROW_FUNC);
  AggFunction copy = count;
  EXPECT_FALSE(copy.HasColumnName());
  EXPECT_EQ(valuesThrown([&] { copy.GetColumnName(); }), "ColumnName is not set.");
  PrimaryKeySchema noOption("id", PKT_STRING);
  EXPECT_EQ(valuesThrown([&] { noOption.GetOption(); }), "PrimaryKeyOption is not set.");

  IndexMeta index("idx");
  index.AddPrimaryKeyColumn("old");
  index.AddPrimaryKeyColumn(std::list<std::string>{"n1", "n2"});
  EXPECT_EQ(index.GetPrimaryKeyColumns(), (std::list<std::string>{"old", "n1", "n2"}));
}

TEST(WideTableValuesTest, RequestRecordsKeepUnsetPartsUnset) {
  SingleRowQueryCriteria criteria("t");
  EXPECT_FALSE(criteria.HasMaxVersions() || criteria.HasTimeRange() || criteria.HasCacheBlocks() ||
               criteria.HasFilter());
  EXPECT_EQ(valuesThrown([&] { criteria.GetMaxVersions(); }), "MaxVersions is not set.");
  EXPECT_EQ(valuesThrown([&] { criteria.GetTimeRange(); }), "TimeRange is not set.");
  EXPECT_EQ(valuesThrown([&] { criteria.GetFilter(); }), "Filter is not set.");
  criteria.SetCacheBlocks(false);
  EXPECT_TRUE(criteria.HasCacheBlocks());
  EXPECT_FALSE(criteria.GetCacheBlocks());
  criteria.SetTimeRange(TimeRange(1, 5));
  criteria.SetTimestamp(1000);
  EXPECT_EQ(criteria.GetTimeRange().GetMinStamp(), 1000);
  EXPECT_EQ(criteria.GetTimeRange().GetMaxStamp(), 1001);

  RowUpdateChange update("t");
  EXPECT_EQ(update.GetReturnType(), RT_NONE);
  EXPECT_EQ(update.GetCondition().GetRowCondition(), IGNORE);
  EXPECT_EQ(update.GetCondition().GetColumnCondition(), nullptr);
  update.DeleteColumn("d", 0);
  update.PutColumns({Column("a", ColumnValue("1")), Column("b", ColumnValue("2")), Column("c", ColumnValue("3"))});
  update.increment("n", -5);
  update.DeleteColumns("all");
  EXPECT_EQ(update.GetUpdateTypes(),
            (std::list<RowUpdateChange::UpdateType>{RowUpdateChange::DELETE, RowUpdateChange::PUT,
                                                    RowUpdateChange::PUT, RowUpdateChange::PUT,
                                                    RowUpdateChange::INCREMENT, RowUpdateChange::DELETE_ALL}));
  EXPECT_EQ(update.GetColumns().front().GetTimestamp(), 0);
  EXPECT_EQ(std::next(update.GetColumns().begin(), 4)->GetValue().AsInteger(), -5);
  EXPECT_FALSE(update.GetColumns().back().HasValue() || update.GetColumns().back().HasTimestamp());

  CreateTableRequest create(TableMeta("t"), ReservedThroughput(0, 0), TableOptions());
  EXPECT_FALSE(create.HasPartitionRanges() || create.HasEnableLocalTxnSet());
  EXPECT_EQ(valuesThrown([&] { create.IsLocalTxnEnabled(); }), "EnableLocalTxn is not set.");
  create.SetLocalTxnEnabled(false);
  EXPECT_TRUE(create.HasEnableLocalTxnSet());
  create.AddIndex(IndexMeta("one"));
  create.AddIndex(std::list<IndexMeta>{IndexMeta("two"), IndexMeta("three")});
  ASSERT_EQ(create.GetIndex().size(), 3u);
  EXPECT_EQ(create.GetIndex().front().GetIndexName(), "one");
  UpdateTableRequest updateTable("t");
  EXPECT_EQ(valuesThrown([&] { updateTable.GetTableOptionsForUpdate(); }), "Optional value is not set.");

  DequeBasedVector<Split> splits;
  Split& first = splits.Append();
  first.SetLocation("here");
  EXPECT_EQ(splits.Size(), 1);
  EXPECT_EQ(splits.Get(0).GetLocation(), "here");
  EXPECT_THROW(splits.Get(1), std::out_of_range);
  EXPECT_THROW(splits.Get(-1), std::out_of_range);
  EXPECT_EQ(DescribeTableSecretResult().GetTableMetaSecret().GetModelType(), 0);
}

TEST(WideTableValuesTest, BatchAndRangeRecords) {
  BatchWriteRowRequest batch;
  EXPECT_TRUE(batch.IsEmpty());
  EXPECT_TRUE(batch.HasIsAtomic());
  EXPECT_FALSE(batch.GetIsAtomic());
  RowPutChange put("T");
  batch.AddRowPutChange(put);
  put.SetTableName("changed-after-add");
  EXPECT_EQ(batch.GetRowPutChanges().begin()->first, "T");
  batch.AddRowDeleteChange(RowDeleteChange("T"));
  EXPECT_FALSE(batch.IsEmpty());

  BatchGetRowRequest get;
  MultiRowQueryCriteria first("t");
  PrimaryKey key;
  key.AddPrimaryKeyColumn("k", PrimaryKeyValue("1"));
  first.AddPrimaryKey(key);
  get.AddMultiRowQueryCriteria(first);
  get.AddMultiRowQueryCriteria(MultiRowQueryCriteria("t"));  // replaces the first whole
  EXPECT_TRUE(get.GetCriteria("t").GetPrimaryKeys().empty());
  EXPECT_EQ(valuesThrown([&] { get.GetCriteria("u"); }), "The table is not found.");
  get.AddMultiRowQueryCriteria(MultiRowQueryCriteria("a"));
  get.AddMultiRowQueryCriteria(MultiRowQueryCriteria("B"));
  get.AddMultiRowQueryCriteria(MultiRowQueryCriteria("ab"));
  std::list<std::string> order;
  for (const auto& entry : get.GetCriterias()) order.push_back(entry.first);
  EXPECT_EQ(order, (std::list<std::string>{"B", "a", "ab", "t"}));

  BatchGetRowResult::RowResult readRow("t");
  EXPECT_TRUE(readRow.IsSuccessful());
  readRow.SetError(Error("c", "m"));
  EXPECT_FALSE(readRow.IsSuccessful());
  readRow.SetRow(nullptr);
  EXPECT_TRUE(readRow.IsSuccessful());
  BatchWriteRowResult::RowResult writeRow("t");
  EXPECT_FALSE(writeRow.IsSuccessful());
  writeRow.SetRow(nullptr);
  writeRow.SetError(Error());
  EXPECT_FALSE(writeRow.IsSuccessful());

  BatchGetRowResult emptyRead;
  EXPECT_TRUE(emptyRead.IsAllSuccessful());
  EXPECT_EQ(valuesThrown([&] { emptyRead.GetRowResults("x"); }), "The table is not found.");
  BatchWriteRowResult writes;
  writes.AddPutRowResult(BatchWriteRowResult::RowResult("t", nullptr, ConsumedCapacity()));
  writes.AddDeleteRowResult(BatchWriteRowResult::RowResult("d"));
  EXPECT_FALSE(writes.IsAllSuccessful());
  EXPECT_EQ(valuesThrown([&] { writes.GetPutRowResults("d"); }), "The table is not found.");

  RangeRowQueryCriteria range("t");
  EXPECT_FALSE(range.HasLimit() || range.HasDirection() || range.HasScanOperation());
  EXPECT_EQ(valuesThrown([&] { range.GetLimit(); }), "Optional value is not set.");
  range.SetLimit(-3);
  range.SetDirection(RangeRowQueryCriteria::BACKWARD);
  range.SetExclusiveEndPrimaryKey(key);
  GetRangeRequest request(range);
  PrimaryKey start;
  start.AddPrimaryKeyColumn("k", PrimaryKeyValue("0"));
  request.SetInclusiveStartPrimaryKey(start);
  EXPECT_EQ(request.GetRowQueryCriteria().GetInclusiveStartPrimaryKey().GetPrimaryKeyColumnsSize(), 1u);
  EXPECT_EQ(request.GetRowQueryCriteria().GetExclusiveEndPrimaryKey().GetPrimaryKeyColumnsSize(), 1u);
  EXPECT_EQ(request.GetRowQueryCriteria().GetLimit(), -3);
  EXPECT_EQ(range.GetInclusiveStartPrimaryKey().GetPrimaryKeyColumnsSize(), 0u);  // the source is untouched

  GetRangeResult page;
  EXPECT_TRUE(page.GetRows().empty());
  EXPECT_FALSE(page.HasNextStartPrimaryKey());
  EXPECT_EQ(valuesThrown([&] { page.GetNextStartPrimaryKey(); }), "No NextStartPrimaryKey in result.");

  KYTResult ids("req", "trace");
  GetRangeResult fromIds(ids);
  EXPECT_EQ(fromIds.GetRequestId(), "req");
  EXPECT_EQ(fromIds.GetTraceId(), "trace");
  EXPECT_TRUE(GetRowResult().GetRequestId().empty());
  EXPECT_TRUE(GetRowRequest(SingleRowQueryCriteria("t")).GetTransactionID().empty());
}
