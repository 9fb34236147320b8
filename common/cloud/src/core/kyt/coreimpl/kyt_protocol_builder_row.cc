// Single-row actions, range reads and error replies of the protocol builder.
#include <list>
#include <memory>
#include <string>

#include "core/kyt/coreimpl/kyt_protocol_internal.h"

namespace corvane::columba {

using internal::decodeRow;
using internal::decodeRows;
using internal::parseBody;

namespace {

// Stores a fresh M in *message and returns a plain pointer for filling it in. *message owns the
// object, so the pointer is good for as long as *message keeps it. The store comes first, so a
// builder that throws later leaves a partly filled message behind in *message.
template <typename M>
M* newRowMessage(MessagePtr* message) {
  auto created = std::make_shared<M>();
  *message = created;
  return created.get();
}

// Gets the concrete reply out of the base message pointer by a checked cast. A mismatch means
// ParseProtobufResult was handed the message of another action, which is a programming error
// rather than a bad reply. The returned reference points into the object that the message owns.
template <typename M>
const M& rowReplyAs(const MessagePtr& message) {
  const M* typed = dynamic_cast<const M*>(message.get());
  if (typed == nullptr) throw KYTClientException("Bug: the message is not of the action's reply type.");
  return *typed;
}

// Key check of the single-row builders. Range reads do not go through it: they test just the
// column count of their two bounds, so CheckPrimaryKeyInfValue is not applied there, and the key
// writer can encode InfMin and InfMax.
void checkKey(const PrimaryKey& key) {
  if (key.GetPrimaryKeyColumnsSize() == 0) throw KYTClientException("Primary key is not set.");
  KYTProtocolBuilder::CheckPrimaryKeyInfValue(key);
}

void fillCondition(const Condition& condition, pb::Condition* out) {
  out->set_row_existence(KYTProtocolBuilder::ToRowExistence(condition.GetRowCondition()));
  // The row existence expectation is sent in either case; without a column condition the filter
  // field stays unset instead of being sent empty.
  if (condition.GetColumnCondition()) {
    out->set_column_condition(KYTProtocolBuilder::ToFilter(condition.GetColumnCondition().get()));
  }
}

// table_name, the key checks and the row bytes are set by the caller.
template <typename M>
void fillWrite(const RowChange& change, const KYTTxnRequest& request, bool withReturnColumns, M* out) {
  pb::ReturnContent* content = out->mutable_return_content();
  content->set_return_type(KYTProtocolBuilder::ToReturnType(change.GetReturnType()));
  // Put and update pass true here. Delete passes false, so return column names set on a delete
  // change are not sent.
  if (withReturnColumns) {
    for (const std::string& name : change.getReturnColumnNames()) content->add_return_column_names(name);
  }
  fillCondition(change.GetCondition(), out->mutable_condition());
  // An empty id is taken as "no transaction" and leaves the field unset.
  if (!request.GetTransactionID().empty()) out->set_transaction_id(request.GetTransactionID());
}

// The read options that single-row and range reads share.
template <typename M>
void fillReadOptions(const RowQueryCriteria& criteria, M* out) {
  // Options the caller did not set are left out of the message rather than sent as zero, so an
  // unset max versions differs from a given number.
  for (const std::string& name : criteria.GetColumnsToGet()) out->add_columns_to_get(name);
  if (criteria.HasTimeRange()) KYTProtocolBuilder::ToTimeRange(criteria.GetTimeRange(), out->mutable_time_range());
  if (criteria.HasMaxVersions()) out->set_max_versions(criteria.GetMaxVersions());
}

// Common second step for the single-row actions: turns the already parsed Reply into a new Result
// holding the consumed capacity and, if the reply carries row bytes, the decoded row.
template <typename Result, typename Reply>
void fillSingleRowResult(const MessagePtr& message, std::shared_ptr<Result>* result, bool rowRequired) {
  // With no message there is nothing to convert, and *result keeps what it held before.
  if (!message) return;
  const Reply& reply = rowReplyAs<Reply>(message);
  *result = std::make_shared<Result>();
  ConsumedCapacity capacity;
  KYTProtocolBuilder::ToConsumedCapacity(reply.consumed(), &capacity);
  (*result)->SetConsumedCapacity(capacity);
  // rowRequired skips the presence test, but the emptiness test applies in both cases: an empty
  // string has no PlainBuffer header, so it must not reach decodeRow. The result then simply has
  // no row set.
  if ((rowRequired || reply.has_row()) && !reply.row().empty()) {
    (*result)->SetRow(decodeRow(reply.row()));
  }
}

}  // namespace

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<GetRowRequest>& request, MessagePtr* message) {
  auto* out = newRowMessage<pb::GetRowRequest>(message);
  const SingleRowQueryCriteria& criteria = request->GetRowQueryCriteria();
  out->set_table_name(criteria.GetTableName());
  checkKey(criteria.GetPrimaryKey());
  // The key is sent as a complete PlainBuffer row without data cells: header, key cells and row
  // checksum.
  out->set_primary_key(PlainBufferBuilder::SerializePrimaryKey(criteria.GetPrimaryKey()));
  fillReadOptions(criteria, out);
  if (criteria.HasCacheBlocks()) out->set_cache_blocks(criteria.GetCacheBlocks());
  if (criteria.HasFilter()) out->set_filter(ToFilter(criteria.GetFilter().get()));
  if (!request->GetTransactionID().empty()) out->set_transaction_id(request->GetTransactionID());
}

// First of two steps for a reply. The unnamed result pointer serves to choose the overload; the
// body is parsed into *message, and ParseProtobufResult later builds the result from that message.
void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<GetRowResult>*,
                                               MessagePtr* message) {
  parseBody<pb::GetRowResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message, std::shared_ptr<GetRowResult>* result) {
  // GetRow passes true, so the row field is read without asking whether it is present; the write
  // actions pass false.
  fillSingleRowResult<GetRowResult, pb::GetRowResponse>(message, result, true);
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<PutRowRequest>& request, MessagePtr* message) {
  auto* out = newRowMessage<pb::PutRowRequest>(message);
  const RowPutChange& change = request->GetRowChange();
  out->set_table_name(change.GetTableName());
  checkKey(change.GetPrimaryKey());
  // A put without columns is refused here, before anything is serialized. The key check runs
  // earlier, so a change lacking both reports the key.
  if (change.GetColumns().empty()) throw KYTClientException("Column is not set.");
  // Key and columns go together in one PlainBuffer row, which is why the message has no separate
  // key field to fill.
  out->set_row(PlainBufferBuilder::SerializeForRow(change));
  fillWrite(change, *request, true, out);
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<PutRowResult>*,
                                               MessagePtr* message) {
  parseBody<pb::PutRowResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message, std::shared_ptr<PutRowResult>* result) {
  fillSingleRowResult<PutRowResult, pb::PutRowResponse>(message, result, false);
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<UpdateRowRequest>& request, MessagePtr* message) {
  auto* out = newRowMessage<pb::UpdateRowRequest>(message);
  const RowUpdateChange& change = request->GetRowChange();
  out->set_table_name(change.GetTableName());
  checkKey(change.GetPrimaryKey());
  if (change.GetColumns().empty()) throw KYTClientException("Column is not set.");
  // The row bytes also carry an update type per column where one applies, and serialization throws
  // if the columns and update types differ in number.
  out->set_row_change(PlainBufferBuilder::SerializeForRow(change));
  fillWrite(change, *request, true, out);
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<UpdateRowResult>*,
                                               MessagePtr* message) {
  parseBody<pb::UpdateRowResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message, std::shared_ptr<UpdateRowResult>* result) {
  fillSingleRowResult<UpdateRowResult, pb::UpdateRowResponse>(message, result, false);
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<DeleteRowRequest>& request, MessagePtr* message) {
  auto* out = newRowMessage<pb::DeleteRowRequest>(message);
  const RowDeleteChange& change = request->GetRowChange();
  out->set_table_name(change.GetTableName());
  checkKey(change.GetPrimaryKey());
  // Although the field is called primary_key, this is the delete form of the row: the key cells
  // followed by a delete marker, which changes the row checksum. SerializePrimaryKey would give
  // different bytes.
  out->set_primary_key(PlainBufferBuilder::SerializeForRow(change));
  fillWrite(change, *request, false, out);
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<DeleteRowResult>*,
                                               MessagePtr* message) {
  parseBody<pb::DeleteRowResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message, std::shared_ptr<DeleteRowResult>* result) {
  fillSingleRowResult<DeleteRowResult, pb::DeleteRowResponse>(message, result, false);
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<GetRangeRequest>& request, MessagePtr* message) {
  auto* out = newRowMessage<pb::GetRangeRequest>(message);
  const RangeRowQueryCriteria& criteria = request->GetRowQueryCriteria();
  out->set_table_name(criteria.GetTableName());
  // Direction has no default here, so a range read that leaves it out is refused.
  if (!criteria.HasDirection()) throw KYTClientException("Direction is not set.");
  out->set_direction(ToDirection(criteria.GetDirection()));
  fillReadOptions(criteria, out);
  if (criteria.HasLimit()) out->set_limit(criteria.GetLimit());
  if (criteria.HasCacheBlocks()) out->set_cache_blocks(criteria.GetCacheBlocks());
  if (criteria.HasFilter()) out->set_filter(ToFilter(criteria.GetFilter().get()));
  // Both bounds must have at least one column. They are tested separately so that the error names
  // the missing one.
  if (criteria.GetInclusiveStartPrimaryKey().GetPrimaryKeyColumnsSize() == 0) {
    throw KYTClientException("Inclusive start primary key is not set.");
  }
  if (criteria.GetExclusiveEndPrimaryKey().GetPrimaryKeyColumnsSize() == 0) {
    throw KYTClientException("Exclusive end primary key is not set.");
  }
  out->set_inclusive_start_primary_key(PlainBufferBuilder::SerializePrimaryKey(criteria.GetInclusiveStartPrimaryKey()));
  out->set_exclusive_end_primary_key(PlainBufferBuilder::SerializePrimaryKey(criteria.GetExclusiveEndPrimaryKey()));
  if (!request->GetTransactionID().empty()) out->set_transaction_id(request->GetTransactionID());
  // The scan operation is nested as bytes: group-by column names are serialized into the fn field
  // of the group-by entry, then the whole operation is serialized into the scan_operation field of
  // the request.
  if (criteria.HasScanOperation()) {
    const ScanOperation& scan = criteria.GetScanOperation();
    pb::ScanOperation operation;
    if (scan.HasAggFunctions()) {
      for (const AggFunction& function : scan.GetAggFunctions()) {
        pb::BuildInAggFunctionPB* entry = operation.add_agg_fn();
        entry->set_type(ToBuildInAggFunctionType(function.GetAggFunctionType()));
        // An aggregate may come without a column name, and then the field stays unset. Entries
        // keep the order of the caller's list.
        if (function.HasColumnName()) entry->set_column_name(function.GetColumnName());
      }
    }
    if (scan.HasGroupByFunction()) {
      const GroupByFunction& groupBy = scan.GetGroupByFunction();
      pb::BuildInGroupByFunctionPB* entry = operation.mutable_groupby_fn();
      entry->set_type(ToBuildInGroupByFunctionType(groupBy.GetGroupByFunctionType()));
      if (groupBy.HasColumnNames()) {
        pb::BuildInGroupByColumnNamePB names;
        for (const std::string& name : groupBy.GetColumnNames()) names.add_column_name(name);
        std::string bytes;
        if (!names.SerializeToString(&bytes)) {
          throw KYTClientException("Failed to serialize group by column name pb to std::string.");
        }
        entry->set_fn(bytes);
      }
    }
    std::string bytes;
    if (!operation.SerializeToString(&bytes)) {
      throw KYTClientException("Failed to serialize scan operation pb to std::string.");
    }
    out->set_scan_operation(bytes);
  }
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<GetRangeResult>*,
                                               MessagePtr* message) {
  parseBody<pb::GetRangeResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message, std::shared_ptr<GetRangeResult>* result) {
  if (!message) return;
  const auto& reply = rowReplyAs<pb::GetRangeResponse>(message);
  *result = std::make_shared<GetRangeResult>();
  ConsumedCapacity capacity;
  ToConsumedCapacity(reply.consumed(), &capacity);
  (*result)->SetConsumedCapacity(capacity);
  // A reply without rows is normal; SetRows is then skipped, since the empty string has no header
  // to decode.
  if (!reply.rows().empty()) (*result)->SetRows(decodeRows(reply.rows()));
  // The next start key arrives encoded as a row, of which just the primary key is kept. If the
  // field is absent the result gets no next key, which tells the caller there is no position to
  // continue from.
  if (reply.has_next_start_primary_key()) {
    (*result)->SetNextStartPrimaryKey(decodeRow(reply.next_start_primary_key())->GetPrimaryKey());
  }
}

// Parses an error body and copies its code and message into *error. If the body cannot be parsed,
// parseBody throws before *error is touched. The unchecked cast is enough because parseBody has
// just put a pb::Error into *message.
void KYTProtocolBuilder::ParseErrorResponse(const std::string& body, Error* error, MessagePtr* message) {
  parseBody<pb::Error>(body, message);
  const auto& reply = static_cast<const pb::Error&>(**message);
  error->SetCode(reply.code());
  error->SetMessage(reply.message());
}

}  // namespace corvane::columba
