// The protocol builder: each client request becomes the protobuf message the protocol gives,
// compared field by field; reply bodies parse into results, malformed ones are refused; filters,
// split points and error replies.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "columba.pb.h"
#include "columba_filter.pb.h"
#include "core/kyt/coreimpl/kyt_protocol_builder.h"
#include "core/kyt/coreimpl/plain_buffer.h"

using namespace corvane::columba;

namespace {

// Runs fn and hands back the text of the client exception it throws, so a refusal can be checked
// with one string comparison. A call that goes through returns the marker "<no exception>", which
// makes a missing refusal fail the comparison and shows up in its output. Only KYTClientException
// is caught; other exception types pass through to the test framework.
std::string builderThrown(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const KYTClientException& e) {
    return e.GetMessage();
  }
  return "<no exception>";
}

// Makes a one-column key named "pk" with a binary value. The tests use it both for the request and
// for the expected bytes, so the two sides agree on column name and value type.
PrimaryKey builderKey(const std::string& value) {
  PrimaryKey key;
  key.AddPrimaryKeyColumn("pk", PrimaryKeyValue(Blob(value)));
  return key;
}

// Builds the request and views the result as the concrete message type M, which the caller names;
// R is deduced from the pointer and picks the builder overload. The reference points at the object
// held by *message, so it must be read before the same handle is used for the next build.
template <typename M, typename R>
const M& builtAs(const std::shared_ptr<R>& request, MessagePtr* message) {
  KYTProtocolBuilder::BuildProtobufRequest(request, message);
  const M* typed = dynamic_cast<const M*>(message->get());
  EXPECT_NE(typed, nullptr);
  return *typed;
}

// Both units are set explicitly, even when zero, so a 0 here counts as present in the message and
// not as absent.
pb::ConsumedCapacity builderCapacity(int read, int write) {
  pb::ConsumedCapacity consumed;
  consumed.mutable_capacity_unit()->set_read(read);
  consumed.mutable_capacity_unit()->set_write(write);
  return consumed;
}

}  // namespace

TEST(WideTableBuilderTest, CreateTableAsTheLockTableSendsIt) {
  TableMeta meta("lock_table");
  meta.AddPrimaryKeySchema("PK_FILE_IDENTIFIER", PKT_BINARY);
  // The two TableOptions arguments are time to live and max versions, in that order, as the checks
  // on -1 and 100 below show.
  auto request = std::make_shared<CreateTableRequest>(meta, ReservedThroughput(0, 0), TableOptions(-1, 100));
  MessagePtr message;
  const auto& out = builtAs<pb::CreateTableRequest>(request, &message);
  EXPECT_EQ(out.table_meta().table_name(), "lock_table");
  ASSERT_EQ(out.table_meta().primary_key_size(), 1);
  EXPECT_EQ(out.table_meta().primary_key(0).name(), "PK_FILE_IDENTIFIER");
  EXPECT_EQ(out.table_meta().primary_key(0).type(), pb::BINARY);
  // An option goes out only when the key schema was given one; the has_ check tells absent apart
  // from a default value.
  EXPECT_FALSE(out.table_meta().primary_key(0).has_option());
  EXPECT_EQ(out.reserved_throughput().capacity_unit().read(), 0);
  EXPECT_EQ(out.reserved_throughput().capacity_unit().write(), 0);
  EXPECT_EQ(out.table_options().time_to_live(), -1);
  EXPECT_EQ(out.table_options().max_versions(), 100);
  // Settings the client never touched must stay absent, not be sent as defaults. Partitions, being
  // repeated, show this as a size of zero.
  EXPECT_FALSE(out.table_options().has_bloom_filter_type());
  EXPECT_EQ(out.partitions_size(), 0);
  EXPECT_FALSE(out.has_enable_local_txn());
  // IsInitialized is protobuf's own check that every required field is filled, which a full
  // serialisation depends on.
  EXPECT_TRUE(out.IsInitialized());

  // Partitions (as bare key values), indexes, the local-transaction flag when set.
  TableMeta full("t");
  // Here the third argument sets an option, so the builder has to emit it, unlike in the lock
  // table's schema above.
  full.AddPrimaryKeySchema("id", PKT_INTEGER, AUTO_INCREMENT);
  full.AddDefinedColumnSchema("c", DCT_BLOB);
  auto withParts = std::make_shared<CreateTableRequest>(
      full, ReservedThroughput(), TableOptions(),
      std::list<PartitionRange>{PartitionRange(PrimaryKeyValue(InfMin()), PrimaryKeyValue(static_cast<int64_t>(5)))});
  IndexMeta index("idx", IT_LOCAL_INDEX);
  index.SetIndexUpdateMode(IUM_SYNC_INDEX);
  index.AddPrimaryKeyColumn("c");
  withParts->AddIndex(index);
  // False is set on purpose: what puts the flag in the message is that it was set, not that it is
  // true. The checks below want it present and false.
  withParts->SetLocalTxnEnabled(false);
  const auto& out2 = builtAs<pb::CreateTableRequest>(withParts, &message);
  EXPECT_EQ(out2.table_meta().primary_key(0).option(), pb::AUTO_INCREMENT);
  EXPECT_EQ(out2.table_meta().defined_column(0).type(), pb::DCT_BLOB);
  // A default ReservedThroughput still produces the nested capacity_unit message, only with no
  // read value inside it.
  EXPECT_TRUE(out2.reserved_throughput().has_capacity_unit());
  EXPECT_FALSE(out2.reserved_throughput().capacity_unit().has_read());
  EXPECT_TRUE(out2.has_table_options());
  ASSERT_EQ(out2.partitions_size(), 1);
  // A partition bound is the bare value without its column name: InfMin comes out as the single
  // byte 0x09, and the integer 5 as whatever the codec writes for that value alone.
  EXPECT_EQ(out2.partitions(0).begin(), std::string(1, '\x09'));
  EXPECT_EQ(out2.partitions(0).end(), PlainBufferBuilder::SerializePrimaryKeyValue(PrimaryKeyValue(static_cast<int64_t>(5))));
  ASSERT_EQ(out2.index_metas_size(), 1);
  EXPECT_EQ(out2.index_metas(0).index_type(), pb::IT_LOCAL_INDEX);
  EXPECT_EQ(out2.index_metas(0).index_update_mode(), pb::IUM_SYNC_INDEX);
  EXPECT_EQ(out2.index_metas(0).primary_key(0), "c");
  EXPECT_TRUE(out2.has_enable_local_txn());
  EXPECT_FALSE(out2.enable_local_txn());

  // A table without any key column is refused while the request is being built, so no message for
  // it gets as far as being sent.
  auto noKey = std::make_shared<CreateTableRequest>(TableMeta("t"), ReservedThroughput(), TableOptions());
  EXPECT_EQ(builderThrown([&] { KYTProtocolBuilder::BuildProtobufRequest(noKey, &message); }),
            "Primary key schema is not set.");
}

// The enumeration arguments are cast from numbers the converters do not know. Each converter has
// to throw and put the number in its message, so that an unknown value cannot slip into a request
// as some other one.
TEST(WideTableBuilderTest, EnumerationConversionsRefuseValuesOutsideTheirTables) {
  struct Refusal {
    std::function<void()> convert;
    std::string message;
  };
  // The texts are compared to the letter, and they differ in form: some have a colon before the
  // number and some do not. Zero is among the refused values for compare operators and group-by
  // functions, so a zeroed variable does not pass for a real choice there.
  const Refusal cases[] = {
      {[] { KYTProtocolBuilder::ToIndexType(static_cast<IndexType>(5)); }, "Unsupported index type 5"},
      {[] { KYTProtocolBuilder::ToComparatorType(static_cast<SingleColumnCondition::CompareOperator>(0)); },
       "Unsupported compare operator: 0"},
      {[] { KYTProtocolBuilder::ToBuildInGroupByFunctionType(static_cast<GroupByFunctionType>(0)); },
       "Unsupported group by function type: 0"},
      {[] { KYTProtocolBuilder::ToPrimaryKeyType(static_cast<PrimaryKeyType>(4)); }, "Unsupported primary key type: 4"},
      {[] { KYTProtocolBuilder::ToDefinedColumnType(static_cast<DefinedColumnType>(5)); },
       "Unsupported defined column type 5"},
      {[] { KYTProtocolBuilder::ToDirection(static_cast<RangeRowQueryCriteria::Direction>(2)); },
       "Unsupported direction: 2"},
      {[] { KYTProtocolBuilder::ToReturnType(static_cast<ReturnType>(3)); }, "Unsupported ReturnContent: 3"},
      {[] { KYTProtocolBuilder::ToRowExistence(static_cast<RowExistenceExpectation>(3)); },
       "Unsupported RowExistenceExpectation type: 3"},
      {[] { KYTProtocolBuilder::ToLogicalOperator(static_cast<CompositeColumnCondition::LogicOperator>(4)); },
       "Unsupported logic operator: 4"},
      {[] { KYTProtocolBuilder::ToBuildInAggFunctionType(static_cast<AggFunctionType>(-1)); },
       "Unsupported agg function type: -1"},
      {[] { KYTProtocolBuilder::ToIndexUpdateMode(static_cast<pb::IndexUpdateMode>(9)); },
       "Unsupported index update mode 9"},
  };
  for (const Refusal& c : cases) {
    EXPECT_EQ(builderThrown(c.convert), c.message);
  }
  // ToPrimaryKeyType is overloaded for both directions: the refusal above goes from client to
  // protocol, this call from protocol to client.
  EXPECT_EQ(KYTProtocolBuilder::ToPrimaryKeyType(pb::STRING), PKT_STRING);
  EXPECT_EQ(KYTProtocolBuilder::ToComparatorType(SingleColumnCondition::LESS_EQUAL), pb::CT_LESS_EQUAL);
}

TEST(WideTableBuilderTest, TimeRangeAndTableOptionConversions) {
  pb::TimeRange range;
  // A range whose end is its start plus one is sent as one specific time: 7 to 8 becomes
  // specific_time 7, with neither start nor end set.
  KYTProtocolBuilder::ToTimeRange(TimeRange(7, 8), &range);
  EXPECT_TRUE(range.has_specific_time());
  EXPECT_EQ(range.specific_time(), 7);
  EXPECT_FALSE(range.has_start_time() || range.has_end_time());
  // Other widths keep both ends: width 2 gives 7 to 9, and width 0 gives 7 to 7. The empty range
  // is the edge case, since it must not turn into the specific time 7.
  for (int64_t width : {2, 0}) {
    pb::TimeRange wide;
    KYTProtocolBuilder::ToTimeRange(TimeRange(7, 7 + width), &wide);
    EXPECT_FALSE(wide.has_specific_time());
    EXPECT_EQ(wide.start_time(), 7);
    EXPECT_EQ(wide.end_time(), 7 + width);
  }

  // This is the reply direction, from protocol to client. Only two fields are filled, so the time
  // to live must still read as not set in the client object afterwards.
  pb::TableOptions options;
  options.set_bloom_filter_type(pb::ROW);
  options.set_deviation_cell_version_in_sec(86400);
  TableOptions client;
  KYTProtocolBuilder::ToTableOptions(options, client);
  EXPECT_FALSE(client.HasTimeToLive());
  EXPECT_EQ(client.GetBloomFilterType(), BFT_ROW);
  EXPECT_EQ(client.GetDeviationCellVersionInSec(), 86400);
}

TEST(WideTableBuilderTest, ConditionsSerialiseAsNestedFilters) {
  // The condition is shared by pointer and reused below as a child of both composites, so later
  // changes to it show up everywhere it is used.
  auto single = std::make_shared<SingleColumnCondition>("VALUE", SingleColumnCondition::EQUAL, ColumnValue(Blob("123")));
  pb::SingleColumnValueFilter parsedSingle;
  ASSERT_TRUE(parsedSingle.ParseFromString(single->Serialize()));
  EXPECT_EQ(parsedSingle.comparator(), pb::CT_EQUAL);
  EXPECT_EQ(parsedSingle.column_name(), "VALUE");
  EXPECT_EQ(parsedSingle.column_value(), PlainBufferBuilder::SerializeColumnValue(ColumnValue(Blob("123"))));
  // The client flag and the wire flag have opposite senses: passing a row whose column is missing
  // is the default and goes out as filter_if_missing false.
  EXPECT_FALSE(parsedSingle.filter_if_missing());
  EXPECT_TRUE(parsedSingle.latest_version_only());
  single->SetPassIfMissing(false);
  // ParseFromString clears the message before reading, so nothing of the first parse remains. With
  // SetPassIfMissing(false) the wire flag turns to true.
  ASSERT_TRUE(parsedSingle.ParseFromString(single->Serialize()));
  EXPECT_TRUE(parsedSingle.filter_if_missing());

  // AND(single, OR(single, single)), then the outer wrapper that requests carry.
  auto orCondition = std::make_shared<CompositeColumnCondition>(CompositeColumnCondition::OR);
  orCondition->AddColumnCondition(single);
  orCondition->AddColumnCondition(
      std::make_shared<SingleColumnCondition>("n", SingleColumnCondition::GREATER_THAN, ColumnValue(static_cast<int64_t>(3))));
  CompositeColumnCondition andCondition(CompositeColumnCondition::AND);
  andCondition.AddColumnCondition(single);
  andCondition.AddColumnCondition(orCondition);
  pb::Filter wrapper;
  // ToFilter adds the outer pb::Filter, which holds a type and the condition's bytes, while
  // Serialize on a condition gives only those inner bytes. Reading a tree back therefore takes two
  // parses per level: first the Filter, then the message its type names.
  ASSERT_TRUE(wrapper.ParseFromString(KYTProtocolBuilder::ToFilter(&andCondition)));
  EXPECT_EQ(wrapper.type(), pb::FT_COMPOSITE_COLUMN_VALUE);
  pb::CompositeColumnValueFilter outer;
  ASSERT_TRUE(outer.ParseFromString(wrapper.filter()));
  EXPECT_EQ(outer.combinator(), pb::LO_AND);
  ASSERT_EQ(outer.sub_filters_size(), 2);
  EXPECT_EQ(outer.sub_filters(0).type(), pb::FT_SINGLE_COLUMN_VALUE);
  // The child's bytes are the same as those of the condition serialised alone, so nesting adds
  // only the typed wrapper around them. The comparison holds because single has not changed since
  // the tree was serialised.
  EXPECT_EQ(outer.sub_filters(0).filter(), single->Serialize());
  EXPECT_EQ(outer.sub_filters(1).type(), pb::FT_COMPOSITE_COLUMN_VALUE);
  pb::CompositeColumnValueFilter inner;
  ASSERT_TRUE(inner.ParseFromString(outer.sub_filters(1).filter()));
  EXPECT_EQ(inner.combinator(), pb::LO_OR);
  ASSERT_EQ(inner.sub_filters_size(), 2);
  EXPECT_EQ(inner.sub_filters(1).type(), pb::FT_SINGLE_COLUMN_VALUE);

  // The number of children is not checked on serialising: a NOT with none gives a valid message
  // with a combinator and no sub-filters.
  CompositeColumnCondition empty(CompositeColumnCondition::NOT);
  pb::CompositeColumnValueFilter emptyFilter;
  ASSERT_TRUE(emptyFilter.ParseFromString(empty.Serialize()));
  EXPECT_EQ(emptyFilter.combinator(), pb::LO_NOT);
  EXPECT_EQ(emptyFilter.sub_filters_size(), 0);

  // The constructor accepts an unknown operator; the refusal comes only from Serialize, when the
  // operator has to be converted.
  SingleColumnCondition bad("c", static_cast<SingleColumnCondition::CompareOperator>(7), ColumnValue("x"));
  EXPECT_EQ(builderThrown([&] { bad.Serialize(); }), "Unsupported compare operator: 7");
  // Serialising a composite serialises its children, so the child's exception comes out of the
  // parent's call with its text unchanged.
  CompositeColumnCondition badInside(CompositeColumnCondition::AND);
  badInside.AddColumnCondition(std::make_shared<SingleColumnCondition>(bad));
  EXPECT_EQ(builderThrown([&] { badInside.Serialize(); }), "Unsupported compare operator: 7");
}

TEST(WideTableBuilderTest, LockRowOperationsBuildTheirMessages) {
  MessagePtr message;
  // Put with "row must not exist", as a lock is taken.
  RowPutChange put("lock_table", builderKey("/a/b"));
  put.AddColumn("VALUE", ColumnValue(Blob("1700000000000")));
  put.SetCondition(Condition(EXPECT_NOT_EXIST));
  auto putRequest = std::make_shared<PutRowRequest>(put);
  const auto& putOut = builtAs<pb::PutRowRequest>(putRequest, &message);
  EXPECT_EQ(putOut.table_name(), "lock_table");
  // A put carries key and columns together as one serialised row, not as separate fields.
  EXPECT_EQ(putOut.row(), PlainBufferBuilder::SerializeForRow(put));
  EXPECT_EQ(putOut.condition().row_existence(), pb::EXPECT_NOT_EXIST);
  // A condition on row existence alone leaves the column condition absent, so no empty filter is
  // sent.
  EXPECT_FALSE(putOut.condition().has_column_condition());
  // return_content is sent even though the caller asked for nothing back, and then holds RT_NONE.
  EXPECT_TRUE(putOut.has_return_content());
  EXPECT_EQ(putOut.return_content().return_type(), pb::RT_NONE);
  EXPECT_FALSE(putOut.has_transaction_id());
  EXPECT_TRUE(putOut.IsInitialized());

  // Release conditional on the value the lock holds.
  RowDeleteChange del("lock_table", builderKey("/a/b"));
  // The existence part is IGNORE, so the guard lies wholly in the column condition: the stored
  // VALUE has to equal the given one.
  del.SetCondition(Condition(
      IGNORE, std::make_shared<SingleColumnCondition>("VALUE", SingleColumnCondition::EQUAL, ColumnValue(Blob("x")))));
  // The change keeps its default return type, and the names given here do not reach the message,
  // as the size of zero below confirms.
  del.setReturnColumnNames({"ignored"});
  auto delRequest = std::make_shared<DeleteRowRequest>(del);
  delRequest->SetTransactionID("txn-1");
  const auto& delOut = builtAs<pb::DeleteRowRequest>(delRequest, &message);
  EXPECT_EQ(delOut.primary_key(), PlainBufferBuilder::SerializeForRow(del));
  // The comparison above uses the codec on both sides and so would accept whatever bytes it
  // writes. This one pins a literal: the third byte from the end of a serialised delete must be
  // 0x08.
  EXPECT_EQ(delOut.primary_key().substr(delOut.primary_key().size() - 3, 1), std::string(1, '\x08'));
  EXPECT_EQ(delOut.return_content().return_column_names_size(), 0);
  // ToFilter takes a plain pointer and the condition stays owned by the change, hence the get() on
  // the shared pointer.
  EXPECT_EQ(delOut.condition().column_condition(), KYTProtocolBuilder::ToFilter(del.GetCondition().GetColumnCondition().get()));
  EXPECT_EQ(delOut.transaction_id(), "txn-1");

  // Read of the lock row: key and max versions only.
  SingleRowQueryCriteria criteria("lock_table", builderKey("/a/b"));
  criteria.SetMaxVersions(1);
  auto getRequest = std::make_shared<GetRowRequest>(criteria);
  const auto& getOut = builtAs<pb::GetRowRequest>(getRequest, &message);
  // A read sends the key alone through SerializePrimaryKey, while put and delete send theirs
  // through SerializeForRow.
  EXPECT_EQ(getOut.primary_key(), PlainBufferBuilder::SerializePrimaryKey(builderKey("/a/b")));
  EXPECT_EQ(getOut.max_versions(), 1);
  // Each of these is optional on the wire and must be absent unless the criteria set it; reading
  // the values alone would not show this, because an absent field reads as its default.
  EXPECT_FALSE(getOut.has_time_range() || getOut.has_cache_blocks() || getOut.has_filter() ||
               getOut.has_transaction_id() || getOut.has_start_column() || getOut.has_token());
  EXPECT_EQ(getOut.columns_to_get_size(), 0);
  EXPECT_TRUE(getOut.cache_blocks());  // absent reads as the schema default

  // Every option, when set.
  criteria.AddColumnName("VALUE");
  // A single timestamp travels as a time range that has only specific_time set.
  criteria.SetTimestamp(5);
  // False is chosen because the schema default is true: only a value that was really sent can read
  // back as false.
  criteria.SetCacheBlocks(false);
  criteria.SetFilter(del.GetCondition().GetColumnCondition());
  // The build goes through the same message handle again, so getOut must not be read from here on.
  const auto& fullOut = builtAs<pb::GetRowRequest>(std::make_shared<GetRowRequest>(criteria), &message);
  EXPECT_EQ(fullOut.columns_to_get(0), "VALUE");
  EXPECT_EQ(fullOut.time_range().specific_time(), 5);
  EXPECT_TRUE(fullOut.has_cache_blocks());
  EXPECT_FALSE(fullOut.cache_blocks());
  EXPECT_EQ(fullOut.filter(), KYTProtocolBuilder::ToFilter(del.GetCondition().GetColumnCondition().get()));
}

// Each object below breaks a known rule and is otherwise complete enough to reach that check, so
// the expected text identifies which check fired.
TEST(WideTableBuilderTest, SingleRowRequestsAreRefusedBeforeSending) {
  MessagePtr message;
  PrimaryKey infKey;
  infKey.AddPrimaryKeyColumn("pk", PrimaryKeyValue(InfMax()));
  // Two rules are broken here, no key and no columns. The expected text is the one about the key,
  // which fixes the order of the two checks.
  RowPutChange emptyKeyNoColumns("t");
  RowPutChange keyNoColumns("t", builderKey("k"));
  RowPutChange infWithColumns("t", infKey);
  // The column is needed so that the put gets past the column check and is refused for its
  // infinite key value.
  infWithColumns.AddColumn("c", ColumnValue("v"));
  RowUpdateChange updateNoColumns("t", builderKey("k"));
  // Deletes carry no column rule, so the two delete changes need nothing beyond the key that is
  // under test.
  RowDeleteChange deleteEmpty("t");
  RowDeleteChange deleteInf("t", infKey);
  RowPutChange badReturn("t", builderKey("k"));
  // With a valid key and a column in place, only the return type is left to refuse. The setter
  // takes the value 9 without complaint; the conversion during the build rejects it.
  badReturn.AddColumn("c", ColumnValue("v"));
  badReturn.SetReturnType(static_cast<ReturnType>(9));
  RowPutChange badCondition("t", builderKey("k"));
  badCondition.AddColumn("c", ColumnValue("v"));
  badCondition.SetCondition(Condition(static_cast<RowExistenceExpectation>(3)));

  struct Refusal {
    // The label is printed when a case fails, because several cases expect the same text and could
    // not be told apart by it.
    const char* what;
    std::function<void()> build;
    std::string message;
  };
  // The lambdas capture by reference, so the changes and message above have to outlive this table;
  // all of them are locals of the same test.
  const Refusal cases[] = {
      {"put: empty key before no columns",
       [&] { KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<PutRowRequest>(emptyKeyNoColumns), &message); },
       "Primary key is not set."},
      {"put: no columns",
       [&] { KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<PutRowRequest>(keyNoColumns), &message); },
       "Column is not set."},
      {"put: infinite key",
       [&] { KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<PutRowRequest>(infWithColumns), &message); },
       "InfMin or InfMax is allowed in GetRange only."},
      {"update: no columns",
       [&] { KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<UpdateRowRequest>(updateNoColumns), &message); },
       "Column is not set."},
      {"delete: empty key",
       [&] { KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<DeleteRowRequest>(deleteEmpty), &message); },
       "Primary key is not set."},
      {"delete: infinite key",
       [&] { KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<DeleteRowRequest>(deleteInf), &message); },
       "InfMin or InfMax is allowed in GetRange only."},
      {"get: infinite key",
       [&] {
         KYTProtocolBuilder::BuildProtobufRequest(
             std::make_shared<GetRowRequest>(SingleRowQueryCriteria("t", infKey)), &message);
       },
       "InfMin or InfMax is allowed in GetRange only."},
      {"get: empty key",
       [&] { KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<GetRowRequest>(SingleRowQueryCriteria("t")), &message); },
       "Primary key is not set."},
      {"put: return type",
       [&] { KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<PutRowRequest>(badReturn), &message); },
       "Unsupported ReturnContent: 9"},
      {"put: row existence",
       [&] { KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<PutRowRequest>(badCondition), &message); },
       "Unsupported RowExistenceExpectation type: 3"},
  };
  for (const Refusal& c : cases) {
    EXPECT_EQ(builderThrown(c.build), c.message) << c.what;
  }
}

TEST(WideTableBuilderTest, RangeRequestsAndScanOperations) {
  MessagePtr message;
  // One criteria object is filled step by step, and after each step the error names the next thing
  // missing. This fixes the order of the checks: direction, then start key, then end key.
  RangeRowQueryCriteria criteria("t");
  EXPECT_EQ(builderThrown([&] {
              KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<GetRangeRequest>(criteria), &message);
            }),
            "Direction is not set.");
  criteria.SetDirection(RangeRowQueryCriteria::FORWARD);
  EXPECT_EQ(builderThrown([&] {
              KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<GetRangeRequest>(criteria), &message);
            }),
            "Inclusive start primary key is not set.");
  PrimaryKey start;
  // Infinite bounds are allowed in a range read, unlike in the single-row requests; from InfMin to
  // InfMax the range spans the whole table.
  start.AddPrimaryKeyColumn("pk", PrimaryKeyValue(InfMin()));
  PrimaryKey end;
  end.AddPrimaryKeyColumn("pk", PrimaryKeyValue(InfMax()));
  criteria.SetInclusiveStartPrimaryKey(start);
  EXPECT_EQ(builderThrown([&] {
              KYTProtocolBuilder::BuildProtobufRequest(std::make_shared<GetRangeRequest>(criteria), &message);
            }),
            "Exclusive end primary key is not set.");
  criteria.SetExclusiveEndPrimaryKey(end);
  // Zero is set to show that the limit is sent because it was set, not because it is above zero.
  criteria.SetLimit(0);
  const auto& out = builtAs<pb::GetRangeRequest>(std::make_shared<GetRangeRequest>(criteria), &message);
  EXPECT_EQ(out.direction(), pb::FORWARD);
  EXPECT_EQ(out.inclusive_start_primary_key(), PlainBufferBuilder::SerializePrimaryKey(start));
  EXPECT_EQ(out.exclusive_end_primary_key(), PlainBufferBuilder::SerializePrimaryKey(end));
  EXPECT_TRUE(out.has_limit());
  EXPECT_EQ(out.limit(), 0);
  EXPECT_FALSE(out.has_scan_operation() || out.has_max_versions() || out.has_filter());

  ScanOperation scan;
  // An empty scan operation that was set counts as set: the field is present with zero bytes,
  // which differs from the absent field checked just before.
  criteria.SetScanOperation(scan);
  const auto& emptyScan = builtAs<pb::GetRangeRequest>(std::make_shared<GetRangeRequest>(criteria), &message);
  EXPECT_TRUE(emptyScan.has_scan_operation());
  EXPECT_TRUE(emptyScan.scan_operation().empty());

  // Counting rows needs no column, so that function goes out without a column name, while the sum
  // names "n". The order in the list is kept in the message.
  scan.SetAggFunctions({AggFunction(COUNT_ROW_FUNC), AggFunction(SUM_FUNC, "n")});
  scan.SetGroupByFunction(GroupByFunction(GROUP_BY_COLUMN_NAME, {"g1", "g2"}));
  // The operation is set on the criteria again after it was changed, so the build does not depend
  // on whether the criteria kept its own copy.
  criteria.SetScanOperation(scan);
  const auto& withScan = builtAs<pb::GetRangeRequest>(std::make_shared<GetRangeRequest>(criteria), &message);
  pb::ScanOperation operation;
  // The field holds a message serialised into bytes, so protobuf does not parse it together with
  // the request.
  ASSERT_TRUE(operation.ParseFromString(withScan.scan_operation()));
  ASSERT_EQ(operation.agg_fn_size(), 2);
  EXPECT_EQ(operation.agg_fn(0).type(), pb::COUNT_ROW_FUNC);
  EXPECT_FALSE(operation.agg_fn(0).has_column_name());
  EXPECT_EQ(operation.agg_fn(1).column_name(), "n");
  EXPECT_EQ(operation.groupby_fn().type(), pb::GROUP_BY_COLUMN_NAME);
  pb::BuildInGroupByColumnNamePB names;
  // This is one more level of bytes: fn holds a message of its own whose layout goes with the
  // group-by type. The names sit at request, scan_operation, groupby_fn, fn.
  ASSERT_TRUE(names.ParseFromString(operation.groupby_fn().fn()));
  ASSERT_EQ(names.column_name_size(), 2);
  EXPECT_EQ(names.column_name(1), "g2");

  ScanOperation groupOnly;
  groupOnly.SetGroupByFunction(GroupByFunction(GROUP_BY_COLUMN_NAME));
  criteria.SetScanOperation(groupOnly);
  const auto& noNames = builtAs<pb::GetRangeRequest>(std::make_shared<GetRangeRequest>(criteria), &message);
  // Parsing clears the aggregates left from the previous round. A group-by without column names
  // keeps its type but leaves fn absent, not empty.
  ASSERT_TRUE(operation.ParseFromString(noNames.scan_operation()));
  EXPECT_TRUE(operation.has_groupby_fn());
  EXPECT_FALSE(operation.groupby_fn().has_fn());
}

TEST(WideTableBuilderTest, RowRepliesParseIntoResults) {
  MessagePtr message;
  RowPutChange stored("t", builderKey("k"));
  stored.AddColumn("VALUE", ColumnValue(Blob("42")));

  pb::GetRowResponse found;
  *found.mutable_consumed() = builderCapacity(1, 0);
  // The row in the reply is made with the same codec the requests use, so a put change can stand
  // for a stored row.
  found.set_row(PlainBufferBuilder::SerializeForRow(stored));
  std::shared_ptr<GetRowResult> getResult;
  // Reading a reply takes two steps in a fixed order: ParseProtobufResponse turns the body into a
  // message and refuses bad ones, then ParseProtobufResult turns that message into the client's
  // result.
  KYTProtocolBuilder::ParseProtobufResponse(found.SerializeAsString(), &getResult, &message);
  EXPECT_EQ(getResult, nullptr);  // only selects the overload
  KYTProtocolBuilder::ParseProtobufResult(message, &getResult);
  ASSERT_NE(getResult, nullptr);
  ASSERT_NE(getResult->GetRow(), nullptr);
  EXPECT_EQ(getResult->GetRow()->GetColumns().front().GetValue().AsBinary().GetValue(), "42");
  EXPECT_EQ(getResult->GetConsumedCapacity().GetCapacityUnit().GetReadCapacityUnit(), 1);

  pb::GetRowResponse missing;
  *missing.mutable_consumed() = builderCapacity(1, 0);
  // An empty row field is how a reply says that the row was not found. The result is still made
  // and carries the capacity, and only its row pointer is null.
  missing.set_row("");
  KYTProtocolBuilder::ParseProtobufResponse(missing.SerializeAsString(), &getResult, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &getResult);
  // getResult held the row found earlier, so a null here also shows that the second parse replaced
  // the old result.
  EXPECT_EQ(getResult->GetRow(), nullptr);
  EXPECT_TRUE(getResult->GetConsumedCapacity().GetCapacityUnit().HasReadCapacityUnit());

  pb::PutRowResponse put;
  *put.mutable_consumed() = builderCapacity(0, 1);
  std::shared_ptr<PutRowResult> putResult;
  KYTProtocolBuilder::ParseProtobufResponse(put.SerializeAsString(), &putResult, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &putResult);
  // The put reply never had its row field set, and that too gives a null row.
  EXPECT_EQ(putResult->GetRow(), nullptr);
  EXPECT_EQ(putResult->GetConsumedCapacity().GetCapacityUnit().GetWriteCapacityUnit(), 1);

  // An empty message handle leaves the result handle as it was.
  std::shared_ptr<GetRowResult> untouched;
  KYTProtocolBuilder::ParseProtobufResult(MessagePtr(), &untouched);
  EXPECT_EQ(untouched, nullptr);

  // A corrupted row inside a well-formed reply fails with the codec's error.
  std::string corrupt = PlainBufferBuilder::SerializeForRow(stored);
  // Flipping the lowest bit of the last byte changes the content but not the length, so the
  // protobuf framing stays valid. The first parsing step therefore succeeds, and the checksum is
  // only found wrong when the row is decoded in the second.
  corrupt.back() = static_cast<char>(corrupt.back() ^ 1);
  found.set_row(corrupt);
  KYTProtocolBuilder::ParseProtobufResponse(found.SerializeAsString(), &getResult, &message);
  EXPECT_EQ(builderThrown([&] { KYTProtocolBuilder::ParseProtobufResult(message, &getResult); }),
            "Checksum is mismatch.");
}

TEST(WideTableBuilderTest, MalformedBodiesAndErrorReplies) {
  MessagePtr message;
  // These handles stay null: their types choose the overload, and with it the kind of message the
  // body is parsed as.
  std::shared_ptr<GetRowResult> getResult;
  std::shared_ptr<PutRowResult> putResult;
  std::shared_ptr<GetRangeResult> rangeResult;
  std::shared_ptr<DescribeTableResult> describeResult;
  // A hex escape takes as many hex digits as follow it. The text after \x01 has to start with a
  // letter outside a to f, as the g does, or that letter would become part of the escape.
  const std::string random = "\xff\xfe\x01garbage";
  // An empty body contains no bad bytes at all, yet it is refused with the same text as the
  // garbage.
  for (const std::string& body : {std::string(), random}) {
    EXPECT_EQ(builderThrown([&] { KYTProtocolBuilder::ParseProtobufResponse(body, &getResult, &message); }),
              "Invalid response body.");
    EXPECT_EQ(builderThrown([&] { KYTProtocolBuilder::ParseProtobufResponse(body, &putResult, &message); }),
              "Invalid response body.");
    EXPECT_EQ(builderThrown([&] { KYTProtocolBuilder::ParseProtobufResponse(body, &rangeResult, &message); }),
              "Invalid response body.");
  }
  // A description without its required status.
  pb::DescribeTableResponse describe;
  describe.mutable_table_meta()->set_table_name("t");
  describe.mutable_reserved_throughput_details()->mutable_capacity_unit();
  describe.mutable_reserved_throughput_details()->set_last_increase_time(1);
  describe.mutable_table_options();
  EXPECT_EQ(builderThrown([&] {
              // The partial form writes the bytes without insisting on required fields, which is
              // what lets an incomplete reply be produced here at all.
              KYTProtocolBuilder::ParseProtobufResponse(describe.SerializePartialAsString(), &describeResult, &message);
            }),
            "Invalid response body.");

  Error error;
  pb::Error reply;
  reply.set_code("KYTConditionCheckFail");
  reply.set_message("Condition check failed.");
  KYTProtocolBuilder::ParseErrorResponse(reply.SerializeAsString(), &error, &message);
  EXPECT_EQ(error.GetCode(), "KYTConditionCheckFail");
  EXPECT_EQ(error.GetMessage(), "Condition check failed.");
  // The error object still holds the earlier text. Expecting an empty message below shows that a
  // reply without one overwrites the old value, while the code alone is enough for a valid error.
  reply.clear_message();
  KYTProtocolBuilder::ParseErrorResponse(reply.SerializeAsString(), &error, &message);
  EXPECT_EQ(error.GetCode(), "KYTConditionCheckFail");
  EXPECT_EQ(error.GetMessage(), "");
  // The code, in contrast, is required: a reply with only a message is refused like any malformed
  // body.
  pb::Error noCode;
  noCode.set_message("m");
  EXPECT_EQ(builderThrown([&] {
              KYTProtocolBuilder::ParseErrorResponse(noCode.SerializePartialAsString(), &error, &message);
            }),
            "Invalid response body.");

  // Fields the schema does not declare are skipped.
  pb::GetRowResponse withExtra;
  *withExtra.mutable_consumed() = builderCapacity(1, 0);
  withExtra.set_row("");
  // A protobuf message is a run of fields with no end mark, so bytes for one more field may simply
  // be appended. The tag is 101 * 8 + 0 = 808, whose low seven bits are 0x28, sent as 0xa8 with
  // the continuation bit, and whose remainder is 0x06.
  std::string body = withExtra.SerializeAsString() + std::string("\xa8\x06\x07", 3);  // field 101, varint 7
  KYTProtocolBuilder::ParseProtobufResponse(body, &getResult, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &getResult);
  EXPECT_EQ(getResult->GetRow(), nullptr);
}

TEST(WideTableBuilderTest, RangeRepliesCarryRowsAndTheNextStartKey) {
  MessagePtr message;
  std::shared_ptr<GetRangeResult> result;
  pb::GetRangeResponse last;
  *last.mutable_consumed() = builderCapacity(2, 0);
  // Empty rows together with no next start key is the last page of a scan: the result has an empty
  // list and reports no key to continue from.
  last.set_rows("");
  KYTProtocolBuilder::ParseProtobufResponse(last.SerializeAsString(), &result, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &result);
  EXPECT_TRUE(result->GetRows().empty());
  EXPECT_FALSE(result->HasNextStartPrimaryKey());

  std::string first = PlainBufferBuilder::SerializePrimaryKey(builderKey("a"));
  std::string second = PlainBufferBuilder::SerializePrimaryKey(builderKey("b"));
  pb::GetRangeResponse page;
  *page.mutable_consumed() = builderCapacity(2, 0);
  // The serialised keys each start with four bytes that may appear only once in a row stream, so
  // they are cut from the second before joining. The rows field then reads as one stream of two
  // rows.
  page.set_rows(first + second.substr(4));
  page.set_next_start_primary_key(PlainBufferBuilder::SerializePrimaryKey(builderKey("c")));
  KYTProtocolBuilder::ParseProtobufResponse(page.SerializeAsString(), &result, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &result);
  // The size is asserted, not merely expected, because back() on an empty list would be undefined.
  ASSERT_EQ(result->GetRows().size(), 2u);
  // Rows keep the order of the stream, so the last one is "b", and the continuation key "c" is not
  // counted among them.
  EXPECT_EQ(result->GetRows().back()->GetPrimaryKey().GetColumn(0).GetValue().AsBinary().GetValue(), "b");
  EXPECT_EQ(result->GetNextStartPrimaryKey().GetColumn(0).GetValue().AsBinary().GetValue(), "c");
}

TEST(WideTableBuilderTest, TableRepliesParseIntoResults) {
  MessagePtr message;
  pb::DescribeTableResponse describe;
  describe.mutable_table_meta()->set_table_name("t");
  // The pointer refers to an element owned by describe, so what is set through it lands directly
  // in the reply.
  pb::PrimaryKeySchema* schema = describe.mutable_table_meta()->add_primary_key();
  schema->set_name("pk");
  schema->set_type(pb::BINARY);
  // Only the read unit is filled. The write unit must then read as not set in the result, and not
  // as zero.
  describe.mutable_reserved_throughput_details()->mutable_capacity_unit()->set_read(3);
  describe.mutable_reserved_throughput_details()->set_last_increase_time(11);
  describe.mutable_table_options()->set_max_versions(100);
  describe.set_table_status(pb::UPDATING);
  // Shard splits travel as serialised primary keys in a bytes field, and the result hands them out
  // as decoded keys.
  describe.add_shard_splits(PlainBufferBuilder::SerializePrimaryKey(builderKey("m")));
  pb::IndexMeta* index = describe.add_index_metas();
  index->set_name("idx");
  index->set_index_update_mode(pb::IUM_SYNC_INDEX);
  index->set_index_type(pb::IT_LOCAL_INDEX);
  // The names differ between the two sides: the wire's defined_column entries become the attribute
  // columns of the client's index.
  index->add_defined_column("c");
  std::shared_ptr<DescribeTableResult> result;
  KYTProtocolBuilder::ParseProtobufResponse(describe.SerializeAsString(), &result, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &result);
  EXPECT_EQ(result->GetTableMeta().GetPrimaryKeySchemas().front().GetType(), PKT_BINARY);
  EXPECT_EQ(result->GetReservedThroughputDetails().GetCapacityUnit().GetReadCapacityUnit(), 3);
  EXPECT_FALSE(result->GetReservedThroughputDetails().GetCapacityUnit().HasWriteCapacityUnit());
  EXPECT_EQ(result->GetReservedThroughputDetails().GetLastIncreaseTime(), 11);
  EXPECT_EQ(result->GetTableOptions().GetMaxVersions(), 100);
  EXPECT_EQ(result->GetTableStatus().GetValue(), TableStatus::UPDATING);
  ASSERT_EQ(result->GetShardSplits().size(), 1u);
  EXPECT_EQ(result->GetShardSplits()[0].GetColumn(0).GetValue().AsBinary().GetValue(), "m");
  ASSERT_EQ(result->GetIndexMetas().size(), 1u);
  EXPECT_EQ(result->GetIndexMetas().front().GetIndexType(), IT_LOCAL_INDEX);
  EXPECT_EQ(result->GetIndexMetas().front().GetAttributeColumns().front(), "c");

  pb::ListTableResponse list;
  list.add_table_names("a");
  list.add_table_names("b");
  std::shared_ptr<ListTableResult> listResult;
  KYTProtocolBuilder::ParseProtobufResponse(list.SerializeAsString(), &listResult, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &listResult);
  // The extra parentheses keep the comma inside the braces from being taken as a separator between
  // the macro's arguments.
  EXPECT_EQ(listResult->GetTableNames(), (std::list<std::string>{"a", "b"}));

  pb::DescribeTableSecretResponse secret;
  secret.mutable_table_meta_secret()->set_model_type(pb::HBASE_COMPATIBLE);
  std::shared_ptr<DescribeTableSecretResult> secretResult;
  KYTProtocolBuilder::ParseProtobufResponse(secret.SerializeAsString(), &secretResult, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &secretResult);
  EXPECT_EQ(secretResult->GetTableMetaSecret().GetModelType(), 1);

  // Actions whose reply is not read always make their result.
  std::shared_ptr<CreateTableResult> created;
  KYTProtocolBuilder::ParseProtobufResult(MessagePtr(), &created);
  EXPECT_NE(created, nullptr);
  std::shared_ptr<ListTableResult> noList;
  // Listing tables does read its reply, so without a message the handle stays null, in contrast to
  // the create result just above.
  KYTProtocolBuilder::ParseProtobufResult(MessagePtr(), &noList);
  EXPECT_EQ(noList, nullptr);

  auto update = std::make_shared<UpdateTableRequest>("t");
  const auto& updateOut = builtAs<pb::UpdateTableRequest>(update, &message);
  EXPECT_EQ(updateOut.table_name(), "t");
  // An update sends only what the caller set, which keeps an untouched throughput or option from
  // being mistaken for a change.
  EXPECT_FALSE(updateOut.has_reserved_throughput() || updateOut.has_table_options());
  // The capacity unit has neither read nor write set, yet it still goes out as a present, empty
  // message.
  update->SetReservedThroughputForUpdate(ReservedThroughput(CapacityUnit()));
  const auto& withThroughput = builtAs<pb::UpdateTableRequest>(update, &message);
  EXPECT_TRUE(withThroughput.reserved_throughput().has_capacity_unit());

  auto txn = std::make_shared<StartLocalTransactionRequest>("t", builderKey("k"));
  EXPECT_EQ(builtAs<pb::StartLocalTransactionRequest>(txn, &message).key(),
            PlainBufferBuilder::SerializePrimaryKey(builderKey("k")));
  CreateIndexRequest createIndex;
  createIndex.SetMainTableName("t");
  createIndex.SetIncludeBaseData(true);
  const auto& indexOut = builtAs<pb::CreateIndexRequest>(std::make_shared<CreateIndexRequest>(createIndex), &message);
  EXPECT_EQ(indexOut.main_table_name(), "t");
  EXPECT_FALSE(indexOut.has_include_base_data());
}

TEST(WideTableBuilderTest, SplitPointsCoverTheKeySpace) {
  MessagePtr message;
  // The numbers are split size, unit in bytes and point limit: 10 units of 1048576 bytes make
  // splits of 10485760 bytes, with at most 7 points.
  auto request = std::make_shared<ComputeSplitsBySizeRequest>("t", 10, 1048576, 7);
  const auto& out = builtAs<pb::ComputeSplitPointsBySizeRequest>(request, &message);
  EXPECT_EQ(out.split_size(), 10);
  EXPECT_EQ(out.split_size_unit_in_byte(), 1048576);
  EXPECT_EQ(out.split_point_limit(), 7);

  // Builds the body of a reply with a three-column schema, the given number of split points and a
  // list of locations, each with a repeat count saying how many successive splits it holds.
  auto reply = [](int points, std::initializer_list<std::pair<const char*, int64_t>> locations) {
    pb::ComputeSplitPointsBySizeResponse response;
    *response.mutable_consumed() = builderCapacity(1, 0);
    for (const char* name : {"a", "b", "c"}) {
      pb::PrimaryKeySchema* schema = response.add_schema();
      schema->set_name(name);
      schema->set_type(pb::STRING);
    }
    // Only the third column gets an option, so the result must show one there and none on the
    // first.
    response.mutable_schema(2)->set_option(pb::AUTO_INCREMENT);
    for (int i = 0; i < points; ++i) {
      PrimaryKey key;
      // The point names only the first of the three key columns. The parser has to fill in the
      // rest, which the bounds checked below make visible.
      key.AddPrimaryKeyColumn("a", PrimaryKeyValue("p" + std::to_string(i)));
      response.add_split_points(PlainBufferBuilder::SerializePrimaryKey(key));
    }
    for (const auto& [name, repeat] : locations) {
      auto* location = response.add_locations();
      location->set_location(name);
      location->set_repeat(repeat);
    }
    return response.SerializeAsString();
  };
  std::shared_ptr<ComputeSplitsBySizeResult> result;
  // Two points cut the key space into three splits. The repeats are used up in order: h1 covers
  // splits 0 and 1, h0 with a repeat of 0 covers none, and h2 covers split 2.
  KYTProtocolBuilder::ParseProtobufResponse(reply(2, {{"h1", 2}, {"h0", 0}, {"h2", 1}}), &result, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &result);
  ASSERT_EQ(result->GetSplits().Size(), 3);
  EXPECT_FALSE(result->GetSchema().Get(0).HasOption());
  EXPECT_EQ(result->GetSchema().Get(2).GetOption(), AUTO_INCREMENT);
  const Split& first = result->GetSplits().Get(0);
  // The first split starts at minus infinity in every column and the last ends at plus infinity in
  // every column, so no key falls outside. A point short of columns is padded with minus infinity:
  // "p0" becomes p0, -inf, -inf.
  EXPECT_EQ(ToString(*first.GetLowerBound()), "{\"a\":-inf,\"b\":-inf,\"c\":-inf}");
  EXPECT_EQ(ToString(*first.GetUpperBound()), "{\"a\":\"p0\",\"b\":-inf,\"c\":-inf}");
  // The bounds are compared as pointers, so equality means that neighbouring splits share one key,
  // which leaves no gap or overlap between them.
  EXPECT_EQ(first.GetUpperBound(), result->GetSplits().Get(1).GetLowerBound());  // the same key object
  EXPECT_EQ(result->GetSplits().Get(1).GetUpperBound(), result->GetSplits().Get(2).GetLowerBound());
  EXPECT_EQ(ToString(*result->GetSplits().Get(2).GetUpperBound()), "{\"a\":+inf,\"b\":+inf,\"c\":+inf}");
  EXPECT_EQ(first.GetLocation(), "h1");
  EXPECT_EQ(result->GetSplits().Get(1).GetLocation(), "h1");
  EXPECT_EQ(result->GetSplits().Get(2).GetLocation(), "h2");
  EXPECT_EQ(result->GetConsumedCapacity().GetReadCapacityUnit(), 1);
  EXPECT_THROW(result->GetSplits().Get(3), std::out_of_range);

  // The repeats must add up to exactly the points plus one. No points need 1 but get 0, two points
  // need 3 but get 4 and then 2, and a repeat of -1 cannot cover the single split.
  for (const std::string& body : {reply(0, {}), reply(2, {{"h", 4}}), reply(2, {{"h", 2}}), reply(0, {{"h", -1}})}) {
    KYTProtocolBuilder::ParseProtobufResponse(body, &result, &message);
    // The body itself is well formed and passes the first step; the count is checked only while
    // the result is being made.
    EXPECT_EQ(builderThrown([&] { KYTProtocolBuilder::ParseProtobufResult(message, &result); }),
              "Locations length is incorrect.");
  }
  // With no points there is still one split for the whole key space, and it needs its one
  // location.
  KYTProtocolBuilder::ParseProtobufResponse(reply(0, {{"only", 1}}), &result, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &result);
  ASSERT_EQ(result->GetSplits().Size(), 1);
  EXPECT_EQ(result->GetSplits().Get(0).GetLocation(), "only");
}

TEST(WideTableBuilderTest, SchemaDefaultsAndWireForms) {
  pb::GetRangeRequest range;
  // An absent flag reads as true, so a client that wants caching off has to send an explicit
  // false.
  EXPECT_TRUE(range.cache_blocks());
  pb::TableInBatchGetRowRequest batch;
  EXPECT_TRUE(batch.cache_blocks());
  pb::ComputeSplitPointsBySizeResponse::SplitLocation location;
  location.set_location("");
  location.set_repeat(1);
  // Field 2 as a zigzag varint: 1 encodes as 2.
  EXPECT_EQ(location.SerializeAsString(), std::string("\x0a\x00\x10\x02", 4));

  pb::Filter deepest;
  deepest.set_type(pb::FT_SINGLE_COLUMN_VALUE);
  deepest.set_filter("x");
  pb::Filter current = deepest;
  // Each round wraps the filter once more, so three rounds put the single-column filter under
  // three composites, with every level stored as bytes in the one above.
  for (int level = 0; level < 3; ++level) {
    pb::CompositeColumnValueFilter composite;
    composite.set_combinator(pb::LO_AND);
    *composite.add_sub_filters() = current;
    // The current filter has to be copied into the composite first, since the same variable is
    // then rewritten to become the wrapper around it.
    current.set_type(pb::FT_COMPOSITE_COLUMN_VALUE);
    current.set_filter(composite.SerializeAsString());
  }
  pb::Filter back;
  ASSERT_TRUE(back.ParseFromString(current.SerializeAsString()));
  // Equal bytes at the top cover the whole tree, because the inner levels are carried as opaque
  // bytes inside the outer filter.
  EXPECT_EQ(back.SerializeAsString(), current.SerializeAsString());
}

// The field number of the first field in wire bytes (its tag's varint, less the wire type).
int firstFieldNumber(const std::string& wire) {
  // A varint stores its lowest seven bits first. For field 18 with a length, the tag is 18 * 8 + 2
  // = 146, sent as 0x92 0x01: 0x12 plus 1 shifted by 7 is 146 again, and 146 >> 3 gives 18.
  uint64_t tag = 0;
  // The limit on shift stops after ten bytes, the longest a 64-bit varint can be, and keeps the
  // shift below the width of the type, beyond which it would be undefined.
  for (size_t i = 0, shift = 0; i < wire.size() && shift < 64; ++i, shift += 7) {
    tag |= static_cast<uint64_t>(static_cast<unsigned char>(wire[i]) & 0x7f) << shift;
    // A clear high bit marks the last byte of the tag; dropping the three lowest bits then removes
    // the wire type.
    if ((static_cast<unsigned char>(wire[i]) & 0x80) == 0) return static_cast<int>(tag >> 3);
  }
  // Reached for empty input or a tag that never ends. Field numbers are positive, so -1 cannot
  // match an expected one.
  return -1;
}

// Field numbers are the wire format the service speaks; these are the ones with gaps or late
// additions, and the enumerations whose numbers the client copies unconverted. Each message
// carries only the field named, so its bytes start with that field's tag.
TEST(WideTableBuilderTest, SchemaFieldNumbersAreTheProtocols) {
  struct FieldNumber {
    const char* field;
    // The lambdas use partial serialisation, since setting a single field leaves required ones
    // empty. An empty submessage still writes its tag and a zero length, so a bare add_ call is
    // enough.
    std::function<std::string()> wire;
    int number;
  };
  const FieldNumber fields[] = {
      {"CreateTableRequest.partitions", [] { pb::CreateTableRequest m; m.add_partitions(); return m.SerializePartialAsString(); }, 4},
      {"CreateTableRequest.index_metas", [] { pb::CreateTableRequest m; m.add_index_metas(); return m.SerializePartialAsString(); }, 7},
      {"CreateTableRequest.enable_local_txn", [] { pb::CreateTableRequest m; m.set_enable_local_txn(true); return m.SerializePartialAsString(); }, 8},
      {"DescribeTableResponse.table_status", [] { pb::DescribeTableResponse m; m.set_table_status(pb::UPDATING); return m.SerializePartialAsString(); }, 4},
      {"DescribeTableResponse.shard_splits", [] { pb::DescribeTableResponse m; m.add_shard_splits("k"); return m.SerializePartialAsString(); }, 6},
      {"DescribeTableResponse.index_metas", [] { pb::DescribeTableResponse m; m.add_index_metas(); return m.SerializePartialAsString(); }, 8},
      {"GetRowRequest.transaction_id", [] { pb::GetRowRequest m; m.set_transaction_id("t"); return m.SerializePartialAsString(); }, 11},
      {"GetRangeRequest.transaction_id", [] { pb::GetRangeRequest m; m.set_transaction_id("t"); return m.SerializePartialAsString(); }, 14},
      {"GetRangeRequest.scan_operation", [] { pb::GetRangeRequest m; m.set_scan_operation("s"); return m.SerializePartialAsString(); }, 18},
      {"TableInBatchGetRowRequest.filter", [] { pb::TableInBatchGetRowRequest m; m.set_filter("f"); return m.SerializePartialAsString(); }, 8},
      {"BatchWriteRowRequest.is_atomic", [] { pb::BatchWriteRowRequest m; m.set_is_atomic(true); return m.SerializePartialAsString(); }, 3},
      {"RowInBatchGetRowResponse.row", [] { pb::RowInBatchGetRowResponse m; m.set_row("r"); return m.SerializePartialAsString(); }, 4},
      {"DeleteRowRequest.primary_key", [] { pb::DeleteRowRequest m; m.set_primary_key("k"); return m.SerializePartialAsString(); }, 2},
      {"ComputeSplitPointsBySizeResponse.locations", [] { pb::ComputeSplitPointsBySizeResponse m; m.add_locations(); return m.SerializePartialAsString(); }, 4},
      {"SingleColumnValueFilter.latest_version_only", [] { pb::SingleColumnValueFilter m; m.set_latest_version_only(true); return m.SerializePartialAsString(); }, 5},
  };
  for (const FieldNumber& f : fields) {
    const std::string wire = f.wire();
    // Stops the test at a field that wrote nothing, where there would be no tag to read.
    ASSERT_FALSE(wire.empty()) << f.field;
    EXPECT_EQ(firstFieldNumber(wire), f.number) << f.field;
  }
  // No field of any wire type (varint, 64-bit, length-delimited, 32-bit) under these numbers: the
  // parser keeps such bytes as unknown fields.
  for (const char wireType : {0, 1, 2, 5}) {
    auto unknownAfterParse = [&](auto message, int number) {
      // The tag fits in one byte only for field numbers up to 15: 15 * 8 + 5 = 125 is below 128,
      // while 16 would already need two bytes.
      std::string wire(1, static_cast<char>(number << 3 | wireType));
      // The smallest valid payload for each type: a one-byte varint, eight bytes, a zero length,
      // or four bytes. Too few bytes would make the parse fail instead of leaving an unknown
      // field.
      wire += wireType == 0 ? std::string(1, '\x01')
              : wireType == 1 ? std::string(8, '\0')
              : wireType == 2 ? std::string(1, '\0')
                              : std::string(4, '\0');
      EXPECT_TRUE(message.ParsePartialFromString(wire)) << number;
      // If the field were declared with this wire type, the parser would take the bytes and they
      // would not be among the unknown ones. The direct comparison with a string works because
      // lite messages keep unknown fields as raw bytes.
      return message.unknown_fields() == wire;
    };
    EXPECT_TRUE(unknownAfterParse(pb::CreateTableRequest(), 5)) << int(wireType);
    EXPECT_TRUE(unknownAfterParse(pb::GetRangeRequest(), 15)) << int(wireType);
  }
  // These numbers must match on both sides because such values pass between client and protocol by
  // number, so renumbering either enumeration would silently change their meaning.
  EXPECT_EQ(static_cast<int>(pb::ROW), BFT_ROW);
  EXPECT_EQ(static_cast<int>(pb::UPDATING), TableStatus::UPDATING);
  EXPECT_EQ(static_cast<int>(pb::DCT_BLOB), DCT_BLOB);
}

// The protocol's messages are plain ones: loading the library registers none of their
// descriptors (parsing and indexing them cost a process about a million instructions at start).
TEST(WideTableBuilderTest, TheProtocolRegistersNoDescriptorAtLoad) {
  // The generated pool is where full protobuf code registers its files at program start. Looking
  // up both files and one message by name must find nothing there, although both generated headers
  // are in use in this test.
  const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
  EXPECT_EQ(pool->FindFileByName("columba.proto"), nullptr);
  EXPECT_EQ(pool->FindFileByName("columba_filter.proto"), nullptr);
  EXPECT_EQ(pool->FindMessageTypeByName("com.corvane.columba.protocol.GetRowRequest"), nullptr);
  // The messages still work as before.
  pb::GetRowRequest request;
  request.set_table_name("t");
  pb::GetRowRequest back;
  // The partial calls are needed because only the table name is set, which leaves the request
  // without its key.
  ASSERT_TRUE(back.ParsePartialFromString(request.SerializePartialAsString()));
  EXPECT_EQ(back.table_name(), "t");
}
