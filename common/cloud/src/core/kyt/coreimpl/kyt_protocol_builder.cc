// Conversions, filters, table actions and split points of the protocol builder.
#include <deque>
#include <list>
#include <memory>
#include <string>

#include "core/kyt/coreimpl/kyt_helper.h"
#include "core/kyt/coreimpl/kyt_protocol_internal.h"

namespace corvane::columba {

using internal::decodeRow;
using internal::parseBody;

namespace {

[[noreturn]] void unsupported(const char* text, int64_t value) {
  throw KYTClientException(text + KYTHelper::Int64ToString(value));
}

template <typename M>
const M& messageAs(const MessagePtr& message) {
  const M* typed = dynamic_cast<const M*>(message.get());
  if (typed == nullptr) throw KYTClientException("Bug: the message is not of the action's reply type.");
  return *typed;
}

template <typename M>
M* newMessage(MessagePtr* message) {
  auto created = std::make_shared<M>();
  *message = created;
  return created.get();
}

std::string serializeFilter(const google::protobuf::MessageLite& filter) {
  std::string bytes;
  if (!filter.SerializeToString(&bytes)) throw KYTClientException("Invalid filter.");
  return bytes;
}

void toCapacityUnit(CapacityUnit* to, const pb::CapacityUnit& from) {
  if (from.has_read()) to->SetReadCapacityUnit(from.read());
  if (from.has_write()) to->SetWriteCapacityUnit(from.write());
}

void complementPrimaryKey(PrimaryKey* key, const IVector<PrimaryKeySchema>& schema, const PrimaryKeyValue& fill) {
  for (int64_t n = static_cast<int64_t>(key->GetPrimaryKeyColumnsSize()); n < schema.Size(); ++n) {
    key->AddPrimaryKeyColumn(schema.Get(n).GetName(), fill);
  }
}

}  // namespace

// ---- Enumerations

pb::PrimaryKeyType KYTProtocolBuilder::ToPrimaryKeyType(PrimaryKeyType type) {
  switch (type) {
    case PKT_INTEGER: return pb::INTEGER;
    case PKT_STRING: return pb::STRING;
    case PKT_BINARY: return pb::BINARY;
  }
  unsupported("Unsupported primary key type: ", type);
}

PrimaryKeyType KYTProtocolBuilder::ToPrimaryKeyType(pb::PrimaryKeyType type) {
  switch (type) {
    case pb::INTEGER: return PKT_INTEGER;
    case pb::STRING: return PKT_STRING;
    case pb::BINARY: return PKT_BINARY;
  }
  unsupported("Unsupported primary key type: ", type);
}

pb::PrimaryKeyOption KYTProtocolBuilder::ToPrimaryKeyOption(PrimaryKeyOption option) {
  if (option == AUTO_INCREMENT) return pb::AUTO_INCREMENT;
  unsupported("Unsupported primary key option: ", option);
}

PrimaryKeyOption KYTProtocolBuilder::ToPrimaryKeyOption(pb::PrimaryKeyOption option) {
  if (option == pb::AUTO_INCREMENT) return AUTO_INCREMENT;
  unsupported("Unsupported primary key option: ", option);
}

pb::DefinedColumnType KYTProtocolBuilder::ToDefinedColumnType(DefinedColumnType type) {
  switch (type) {
    case DCT_INTEGER: return pb::DCT_INTEGER;
    case DCT_DOUBLE: return pb::DCT_DOUBLE;
    case DCT_BOOLEAN: return pb::DCT_BOOLEAN;
    case DCT_STRING: return pb::DCT_STRING;
    case DCT_BLOB: return pb::DCT_BLOB;
  }
  unsupported("Unsupported defined column type ", type);
}

DefinedColumnType KYTProtocolBuilder::ToDefinedColumnType(pb::DefinedColumnType type) {
  switch (type) {
    case pb::DCT_INTEGER: return DCT_INTEGER;
    case pb::DCT_DOUBLE: return DCT_DOUBLE;
    case pb::DCT_BOOLEAN: return DCT_BOOLEAN;
    case pb::DCT_STRING: return DCT_STRING;
    case pb::DCT_BLOB: return DCT_BLOB;
  }
  unsupported("Unsupported defined column type ", type);
}

pb::IndexType KYTProtocolBuilder::ToIndexType(IndexType type) {
  switch (type) {
    case IT_GLOBAL_INDEX: return pb::IT_GLOBAL_INDEX;
    case IT_LOCAL_INDEX: return pb::IT_LOCAL_INDEX;
  }
  unsupported("Unsupported index type ", type);
}

IndexType KYTProtocolBuilder::ToIndexType(pb::IndexType type) {
  switch (type) {
    case pb::IT_GLOBAL_INDEX: return IT_GLOBAL_INDEX;
    case pb::IT_LOCAL_INDEX: return IT_LOCAL_INDEX;
  }
  unsupported("Unsupported index type ", type);
}

pb::IndexUpdateMode KYTProtocolBuilder::ToIndexUpdateMode(IndexUpdateMode mode) {
  switch (mode) {
    case IUM_ASYNC_INDEX: return pb::IUM_ASYNC_INDEX;
    case IUM_SYNC_INDEX: return pb::IUM_SYNC_INDEX;
  }
  unsupported("Unsupported index update mode ", mode);
}

IndexUpdateMode KYTProtocolBuilder::ToIndexUpdateMode(pb::IndexUpdateMode mode) {
  switch (mode) {
    case pb::IUM_ASYNC_INDEX: return IUM_ASYNC_INDEX;
    case pb::IUM_SYNC_INDEX: return IUM_SYNC_INDEX;
  }
  unsupported("Unsupported index update mode ", mode);
}

pb::Direction KYTProtocolBuilder::ToDirection(RangeRowQueryCriteria::Direction direction) {
  switch (direction) {
    case RangeRowQueryCriteria::FORWARD: return pb::FORWARD;
    case RangeRowQueryCriteria::BACKWARD: return pb::BACKWARD;
  }
  unsupported("Unsupported direction: ", direction);
}

pb::ComparatorType KYTProtocolBuilder::ToComparatorType(SingleColumnCondition::CompareOperator op) {
  switch (op) {
    case SingleColumnCondition::EQUAL: return pb::CT_EQUAL;
    case SingleColumnCondition::NOT_EQUAL: return pb::CT_NOT_EQUAL;
    case SingleColumnCondition::GREATER_THAN: return pb::CT_GREATER_THAN;
    case SingleColumnCondition::GREATER_EQUAL: return pb::CT_GREATER_EQUAL;
    case SingleColumnCondition::LESS_THAN: return pb::CT_LESS_THAN;
    case SingleColumnCondition::LESS_EQUAL: return pb::CT_LESS_EQUAL;
  }
  unsupported("Unsupported compare operator: ", op);
}

pb::LogicalOperator KYTProtocolBuilder::ToLogicalOperator(CompositeColumnCondition::LogicOperator op) {
  switch (op) {
    case CompositeColumnCondition::NOT: return pb::LO_NOT;
    case CompositeColumnCondition::AND: return pb::LO_AND;
    case CompositeColumnCondition::OR: return pb::LO_OR;
  }
  unsupported("Unsupported logic operator: ", op);
}

pb::FilterType KYTProtocolBuilder::ToFilterType(ColumnConditionType type) {
  switch (type) {
    case SINGLE_COLUMN_CONDITION: return pb::FT_SINGLE_COLUMN_VALUE;
    case COMPOSITE_COLUMN_CONDITION: return pb::FT_COMPOSITE_COLUMN_VALUE;
  }
  unsupported("Unsupported filter type: ", type);
}

pb::RowExistenceExpectation KYTProtocolBuilder::ToRowExistence(RowExistenceExpectation expectation) {
  switch (expectation) {
    case IGNORE: return pb::IGNORE;
    case EXPECT_EXIST: return pb::EXPECT_EXIST;
    case EXPECT_NOT_EXIST: return pb::EXPECT_NOT_EXIST;
  }
  unsupported("Unsupported RowExistenceExpectation type: ", expectation);
}

pb::ReturnType KYTProtocolBuilder::ToReturnType(ReturnType type) {
  switch (type) {
    case RT_NONE: return pb::RT_NONE;
    case RT_PK: return pb::RT_PK;
    case RT_AFTER_MODIFY: return pb::RT_AFTER_MODIFY;
  }
  unsupported("Unsupported ReturnContent: ", type);
}

pb::BuildInAggFunctionType KYTProtocolBuilder::ToBuildInAggFunctionType(AggFunctionType type) {
  switch (type) {
    case COUNT_ROW_FUNC: return pb::COUNT_ROW_FUNC;
    case COUNT_COLUMN_FUNC: return pb::COUNT_COLUMN_FUNC;
    case MIN_FUNC: return pb::MIN_FUNC;
    case MAX_FUNC: return pb::MAX_FUNC;
    case SUM_FUNC: return pb::SUM_FUNC;
  }
  unsupported("Unsupported agg function type: ", type);
}

pb::BuildInGroupByFunctionType KYTProtocolBuilder::ToBuildInGroupByFunctionType(GroupByFunctionType type) {
  if (type == GROUP_BY_COLUMN_NAME) return pb::GROUP_BY_COLUMN_NAME;
  unsupported("Unsupported group by function type: ", type);
}

// ---- Records

void KYTProtocolBuilder::ToTableMeta(const TableMeta& from, pb::TableMeta* to) {
  to->set_table_name(from.GetTableName());
  if (from.GetPrimaryKeySchemas().empty()) throw KYTClientException("Primary key schema is not set.");
  for (const PrimaryKeySchema& schema : from.GetPrimaryKeySchemas()) {
    pb::PrimaryKeySchema* entry = to->add_primary_key();
    entry->set_name(schema.GetName());
    entry->set_type(ToPrimaryKeyType(schema.GetType()));
    if (schema.HasOption()) entry->set_option(ToPrimaryKeyOption(schema.GetOption()));
  }
  for (const DefinedColumnSchema& column : from.GetDefinedColumnSchemas()) {
    pb::DefinedColumnSchema* entry = to->add_defined_column();
    entry->set_name(column.GetName());
    entry->set_type(ToDefinedColumnType(column.GetType()));
  }
}

void KYTProtocolBuilder::ToTableMeta(const pb::TableMeta& from, TableMeta* to) {
  to->SetTableName(from.table_name());
  for (const pb::PrimaryKeySchema& entry : from.primary_key()) {
    if (entry.has_option()) {
      to->AddPrimaryKeySchema(entry.name(), ToPrimaryKeyType(entry.type()), ToPrimaryKeyOption(entry.option()));
    } else {
      to->AddPrimaryKeySchema(entry.name(), ToPrimaryKeyType(entry.type()));
    }
  }
  for (const pb::DefinedColumnSchema& entry : from.defined_column()) {
    to->AddDefinedColumnSchema(entry.name(), ToDefinedColumnType(entry.type()));
  }
}

void KYTProtocolBuilder::ToIndexMeta(const IndexMeta& from, pb::IndexMeta* to) {
  to->set_name(from.GetIndexName());
  for (const std::string& name : from.GetPrimaryKeyColumns()) to->add_primary_key(name);
  for (const std::string& name : from.GetAttributeColumns()) to->add_defined_column(name);
  to->set_index_type(ToIndexType(from.GetIndexType()));
  to->set_index_update_mode(ToIndexUpdateMode(from.GetIndexUpdateMode()));
}

void KYTProtocolBuilder::ToIndexMeta(const pb::IndexMeta& from, IndexMeta* to) {
  to->SetIndexName(from.name());
  for (const std::string& name : from.primary_key()) to->AddPrimaryKeyColumn(name);
  for (const std::string& name : from.defined_column()) to->AddAttributeColumn(name);
  to->SetIndexUpdateMode(ToIndexUpdateMode(from.index_update_mode()));
  to->SetIndexType(ToIndexType(from.index_type()));
}

void KYTProtocolBuilder::ToReservedThroughput(const ReservedThroughput& from, pb::ReservedThroughput* to) {
  pb::CapacityUnit* unit = to->mutable_capacity_unit();  // present even when empty
  const CapacityUnit& source = from.GetCapacityUnit();
  if (source.HasReadCapacityUnit()) unit->set_read(source.GetReadCapacityUnit());
  if (source.HasWriteCapacityUnit()) unit->set_write(source.GetWriteCapacityUnit());
}

void KYTProtocolBuilder::ToReservedThroughput(const pb::ReservedThroughput& from, ReservedThroughput* to) {
  CapacityUnit unit;
  toCapacityUnit(&unit, from.capacity_unit());
  to->SetCapacityUnit(unit);
}

void KYTProtocolBuilder::ToReservedThroughputDetails(const pb::ReservedThroughputDetails& from,
                                                     ReservedThroughputDetails* to) {
  CapacityUnit unit;
  toCapacityUnit(&unit, from.capacity_unit());
  to->SetCapacityUnit(unit);
  to->SetLastIncreaseTime(from.last_increase_time());
  if (from.has_last_decrease_time()) to->SetLastDecreaseTime(from.last_decrease_time());
}

void KYTProtocolBuilder::ToTableOptions(const TableOptions& from, pb::TableOptions* to) {
  if (from.HasTimeToLive()) to->set_time_to_live(from.GetTimeToLive());
  if (from.HasMaxVersions()) to->set_max_versions(from.GetMaxVersions());
  if (from.HasBloomFilterType()) {
    to->set_bloom_filter_type(static_cast<pb::BloomFilterType>(from.GetBloomFilterType()));
  }
  if (from.HasBlockSize()) to->set_block_size(from.GetBlockSize());
  if (from.HasDeviationCellVersionInSec()) to->set_deviation_cell_version_in_sec(from.GetDeviationCellVersionInSec());
}

void KYTProtocolBuilder::ToTableOptions(const pb::TableOptions& from, TableOptions& to) {
  if (from.has_time_to_live()) to.SetTimeToLive(from.time_to_live());
  if (from.has_max_versions()) to.SetMaxVersions(from.max_versions());
  if (from.has_bloom_filter_type()) to.SetBloomFilterType(static_cast<BloomFilterType>(from.bloom_filter_type()));
  if (from.has_block_size()) to.SetBlockSize(from.block_size());
  if (from.has_deviation_cell_version_in_sec()) to.SetDeviationCellVersionInSec(from.deviation_cell_version_in_sec());
}

void KYTProtocolBuilder::ToTimeRange(const TimeRange& from, pb::TimeRange* to) {
  int64_t min = from.GetMinStamp();
  int64_t max = from.GetMaxStamp();
  if (min < INT64_MAX && max == min + 1) {
    to->set_specific_time(min);
  } else {
    to->set_start_time(min);
    to->set_end_time(max);
  }
}

void KYTProtocolBuilder::ToConsumedCapacity(const pb::ConsumedCapacity& from, ConsumedCapacity* to) {
  CapacityUnit unit;
  toCapacityUnit(&unit, from.capacity_unit());
  to->SetCapacityUnit(unit);
}

void KYTProtocolBuilder::ToError(const pb::Error& from, Error* to) {
  to->SetCode(from.code());
  if (from.has_message()) to->SetMessage(from.message());
}

// ---- Conditions

std::string KYTProtocolBuilder::ToSingleCondition(const SingleColumnCondition* condition) {
  pb::SingleColumnValueFilter filter;
  filter.set_column_name(condition->GetColumnName());
  filter.set_comparator(ToComparatorType(condition->GetCompareOperator()));
  filter.set_column_value(PlainBufferBuilder::SerializeColumnValue(condition->GetColumnValue()));
  filter.set_filter_if_missing(!condition->GetPassIfMissing());
  filter.set_latest_version_only(condition->GetLatestVersionsOnly());
  return serializeFilter(filter);
}

std::string KYTProtocolBuilder::ToCompositeCondition(const CompositeColumnCondition* condition) {
  pb::CompositeColumnValueFilter filter;
  filter.set_combinator(ToLogicalOperator(condition->GetLogicOperator()));
  for (const std::shared_ptr<ColumnCondition>& sub : condition->GetSubConditions()) {
    pb::Filter* entry = filter.add_sub_filters();
    entry->set_type(ToFilterType(sub->GetColumnConditionType()));
    entry->set_filter(sub->Serialize());
  }
  return serializeFilter(filter);
}

std::string KYTProtocolBuilder::ToFilter(const ColumnCondition* condition) {
  pb::Filter filter;
  filter.set_type(ToFilterType(condition->GetColumnConditionType()));
  filter.set_filter(condition->Serialize());
  return serializeFilter(filter);
}

std::string SingleColumnCondition::Serialize() const { return KYTProtocolBuilder::ToSingleCondition(this); }

std::string CompositeColumnCondition::Serialize() const { return KYTProtocolBuilder::ToCompositeCondition(this); }

void KYTProtocolBuilder::CheckPrimaryKeyInfValue(const PrimaryKey& key) {
  for (const PrimaryKeyColumn& column : key.GetPrimaryKeyColumns()) {
    if (column.GetValue().IsInfMin() || column.GetValue().IsInfMax()) {
      throw KYTClientException("InfMin or InfMax is allowed in GetRange only.");
    }
  }
}

// ---- Table actions

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<CreateTableRequest>& request, MessagePtr* message) {
  auto* out = newMessage<pb::CreateTableRequest>(message);
  ToTableMeta(request->GetTableMeta(), out->mutable_table_meta());
  ToReservedThroughput(request->GetReservedThroughput(), out->mutable_reserved_throughput());
  ToTableOptions(request->GetTableOptions(), out->mutable_table_options());
  if (request->HasPartitionRanges()) {
    for (const PartitionRange& range : request->GetPartitionRanges()) {
      pb::PartitionRange* entry = out->add_partitions();
      entry->set_begin(PlainBufferBuilder::SerializePrimaryKeyValue(range.GetBegin()));
      entry->set_end(PlainBufferBuilder::SerializePrimaryKeyValue(range.GetEnd()));
    }
  }
  for (const IndexMeta& index : request->GetIndex()) {
    ToIndexMeta(index, out->add_index_metas());
  }
  if (request->HasEnableLocalTxnSet()) out->set_enable_local_txn(request->IsLocalTxnEnabled());
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<CreateTableResult>*,
                                               MessagePtr* message) {
  parseBody<pb::CreateTableResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr&, std::shared_ptr<CreateTableResult>* result) {
  *result = std::make_shared<CreateTableResult>();
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<ListTableRequest>&, MessagePtr* message) {
  newMessage<pb::ListTableRequest>(message);
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<ListTableResult>*,
                                               MessagePtr* message) {
  parseBody<pb::ListTableResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message, std::shared_ptr<ListTableResult>* result) {
  if (!message) return;
  const auto& reply = messageAs<pb::ListTableResponse>(message);
  *result = std::make_shared<ListTableResult>();
  for (const std::string& name : reply.table_names()) (*result)->AddTableName(name);
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<DescribeTableRequest>& request,
                                              MessagePtr* message) {
  newMessage<pb::DescribeTableRequest>(message)->set_table_name(request->GetTableName());
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<DescribeTableResult>*,
                                               MessagePtr* message) {
  parseBody<pb::DescribeTableResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message, std::shared_ptr<DescribeTableResult>* result) {
  if (!message) return;
  const auto& reply = messageAs<pb::DescribeTableResponse>(message);
  *result = std::make_shared<DescribeTableResult>();
  TableMeta meta;
  ToTableMeta(reply.table_meta(), &meta);
  (*result)->SetTableMeta(meta);
  ReservedThroughputDetails details;
  ToReservedThroughputDetails(reply.reserved_throughput_details(), &details);
  (*result)->SetReservedThroughputDetails(details);
  TableOptions options;
  ToTableOptions(reply.table_options(), options);
  (*result)->SetTableOptions(options);
  (*result)->SetTableStatus(TableStatus(reply.table_status()));
  std::deque<PrimaryKey> splits;
  for (const std::string& bytes : reply.shard_splits()) {
    splits.push_back(decodeRow(bytes)->GetPrimaryKey());
  }
  (*result)->SetShardSplits(splits);
  std::list<IndexMeta> indexes;
  for (const pb::IndexMeta& entry : reply.index_metas()) {
    indexes.emplace_back();
    ToIndexMeta(entry, &indexes.back());
  }
  (*result)->SetIndexMetas(indexes);
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<DescribeTableSecretRequest>& request,
                                              MessagePtr* message) {
  newMessage<pb::DescribeTableSecretRequest>(message)->set_table_name(request->GetTableName());
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<DescribeTableSecretResult>*,
                                               MessagePtr* message) {
  parseBody<pb::DescribeTableSecretResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message,
                                             std::shared_ptr<DescribeTableSecretResult>* result) {
  if (!message) return;
  const auto& reply = messageAs<pb::DescribeTableSecretResponse>(message);
  *result = std::make_shared<DescribeTableSecretResult>();
  switch (reply.table_meta_secret().model_type()) {
    case pb::HBASE_COMPATIBLE:
      (*result)->MutableTableMetaSecret().MutableModelType() = 1;
      break;
    case pb::COLUMBA:
      (*result)->MutableTableMetaSecret().MutableModelType() = 2;
      break;
    default:
      (*result)->MutableTableMetaSecret().MutableModelType() = 0;
      break;
  }
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<DeleteTableRequest>& request, MessagePtr* message) {
  newMessage<pb::DeleteTableRequest>(message)->set_table_name(request->GetTableName());
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<DeleteTableResult>*,
                                               MessagePtr* message) {
  parseBody<pb::DeleteTableResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr&, std::shared_ptr<DeleteTableResult>* result) {
  *result = std::make_shared<DeleteTableResult>();
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<UpdateTableRequest>& request, MessagePtr* message) {
  auto* out = newMessage<pb::UpdateTableRequest>(message);
  out->set_table_name(request->GetTableName());
  if (request->HasReservedThroughputForUpdate()) {
    ToReservedThroughput(request->GetReservedThroughputForUpdate(), out->mutable_reserved_throughput());
  }
  if (request->HasTableOptionsForUpdate()) {
    ToTableOptions(request->GetTableOptionsForUpdate(), out->mutable_table_options());
  }
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<UpdateTableResult>*,
                                               MessagePtr* message) {
  parseBody<pb::UpdateTableResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr&, std::shared_ptr<UpdateTableResult>* result) {
  *result = std::make_shared<UpdateTableResult>();
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<StartLocalTransactionRequest>& request,
                                              MessagePtr* message) {
  auto* out = newMessage<pb::StartLocalTransactionRequest>(message);
  out->set_table_name(request->GetTableName());
  out->set_key(PlainBufferBuilder::SerializePrimaryKey(request->GetPrimaryKey()));
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body,
                                               std::shared_ptr<StartLocalTransactionResult>*, MessagePtr* message) {
  parseBody<pb::StartLocalTransactionResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message,
                                             std::shared_ptr<StartLocalTransactionResult>* result) {
  if (!message) return;
  const auto& reply = messageAs<pb::StartLocalTransactionResponse>(message);
  *result = std::make_shared<StartLocalTransactionResult>();
  (*result)->SetTransactionID(reply.transaction_id());
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<CommitTransactionRequest>& request,
                                              MessagePtr* message) {
  newMessage<pb::CommitTransactionRequest>(message)->set_transaction_id(request->GetTransactionID());
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<CommitTransactionResult>*,
                                               MessagePtr* message) {
  parseBody<pb::CommitTransactionResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr&, std::shared_ptr<CommitTransactionResult>* result) {
  *result = std::make_shared<CommitTransactionResult>();
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<AbortTransactionRequest>& request,
                                              MessagePtr* message) {
  newMessage<pb::AbortTransactionRequest>(message)->set_transaction_id(request->GetTransactionID());
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<AbortTransactionResult>*,
                                               MessagePtr* message) {
  parseBody<pb::AbortTransactionResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr&, std::shared_ptr<AbortTransactionResult>* result) {
  *result = std::make_shared<AbortTransactionResult>();
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<CreateIndexRequest>& request, MessagePtr* message) {
  auto* out = newMessage<pb::CreateIndexRequest>(message);
  out->set_main_table_name(request->GetMainTableName());
  ToIndexMeta(request->GetIndexMeta(), out->mutable_index_meta());
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<CreateIndexResult>*,
                                               MessagePtr* message) {
  parseBody<pb::CreateIndexResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr&, std::shared_ptr<CreateIndexResult>* result) {
  *result = std::make_shared<CreateIndexResult>();
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<DropIndexRequest>& request, MessagePtr* message) {
  auto* out = newMessage<pb::DropIndexRequest>(message);
  out->set_main_table_name(request->GetMainTableName());
  out->set_index_name(request->GetIndexName());
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<DropIndexResult>*,
                                               MessagePtr* message) {
  parseBody<pb::DropIndexResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr&, std::shared_ptr<DropIndexResult>* result) {
  *result = std::make_shared<DropIndexResult>();
}

// ---- Split points

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<ComputeSplitsBySizeRequest>& request,
                                              MessagePtr* message) {
  auto* out = newMessage<pb::ComputeSplitPointsBySizeRequest>(message);
  out->set_table_name(request->GetTableName());
  out->set_split_size(request->GetSplitSize());
  out->set_split_size_unit_in_byte(request->GetSplitSizeUnitInByte());
  out->set_split_point_limit(request->GetSplitPointLimit());
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<ComputeSplitsBySizeResult>*,
                                               MessagePtr* message) {
  parseBody<pb::ComputeSplitPointsBySizeResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message,
                                             std::shared_ptr<ComputeSplitsBySizeResult>* result) {
  if (!message) return;
  const auto& reply = messageAs<pb::ComputeSplitPointsBySizeResponse>(message);
  *result = std::make_shared<ComputeSplitsBySizeResult>();
  ComputeSplitsBySizeResult& out = **result;
  toCapacityUnit(&out.MutableConsumedCapacity(), reply.consumed().capacity_unit());
  for (const pb::PrimaryKeySchema& entry : reply.schema()) {
    PrimaryKeySchema& schema = out.MutableSchema().Append();
    schema.SetName(entry.name());
    schema.SetType(ToPrimaryKeyType(entry.type()));
    if (entry.has_option()) schema.SetOption(ToPrimaryKeyOption(entry.option()));
  }
  const PrimaryKeyValue infMin{InfMin()};
  const PrimaryKeyValue infMax{InfMax()};
  auto lower = std::make_shared<PrimaryKey>();
  complementPrimaryKey(lower.get(), out.GetSchema(), infMin);
  for (const std::string& bytes : reply.split_points()) {
    std::shared_ptr<Row> row = decodeRow(bytes);
    Split& split = out.MutableSplits().Append();
    split.SetLowerBound(lower);
    auto upper = std::make_shared<PrimaryKey>(row->GetPrimaryKey());
    complementPrimaryKey(upper.get(), out.GetSchema(), infMin);
    split.SetUpperBound(upper);
    lower = upper;
  }
  Split& last = out.MutableSplits().Append();
  last.SetLowerBound(lower);
  auto end = std::make_shared<PrimaryKey>();
  complementPrimaryKey(end.get(), out.GetSchema(), infMax);
  last.SetUpperBound(end);

  int64_t index = 0;
  const int64_t count = out.GetSplits().Size();
  for (const auto& location : reply.locations()) {
    int64_t remaining = location.repeat();
    while (index < count && remaining > 0) {
      out.MutableSplits().MutableGet(index).SetLocation(location.location());
      ++index;
      --remaining;
    }
    if (remaining > 0) throw KYTClientException("Locations length is incorrect.");
  }
  if (index != count) throw KYTClientException("Locations length is incorrect.");
}

}  // namespace corvane::columba
