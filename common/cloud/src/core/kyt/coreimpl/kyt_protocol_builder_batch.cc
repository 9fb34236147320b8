// Batch actions of the protocol builder and the merging of batch replies across partial retries.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/kyt/coreimpl/kyt_api_names.h"
#include "core/kyt/coreimpl/kyt_protocol_internal.h"

namespace corvane::columba {

using internal::decodeRow;
using internal::parseBody;

namespace {

template <typename M>
M* batchAs(const MessagePtr& message) {
  return dynamic_cast<M*>(message.get());
}

void checkBatchKey(const PrimaryKey& key) {
  if (key.GetPrimaryKeyColumnsSize() == 0) throw KYTClientException("Primary key is not set.");
  KYTProtocolBuilder::CheckPrimaryKeyInfValue(key);
}

template <typename RowResult, typename ReplyRow>
RowResult toRowResult(const std::string& tableName, const ReplyRow& row) {
  RowResult result(tableName);
  result.SetIsSuccessful(row.is_ok());
  if (row.is_ok()) {
    ConsumedCapacity capacity;
    KYTProtocolBuilder::ToConsumedCapacity(row.consumed(), &capacity);
    result.SetConsumedCapacity(capacity);
    if (row.has_row() && !row.row().empty()) result.SetRow(decodeRow(row.row()));
  } else {
    Error error;
    KYTProtocolBuilder::ToError(row.error(), &error);
    result.SetError(error);
  }
  return result;
}

int rowsAsked(const pb::TableInBatchGetRowRequest& table) { return table.primary_key_size(); }
int rowsAsked(const pb::TableInBatchWriteRowRequest& table) { return table.rows_size(); }

// The reply to the first request answers it row by row: its tables in the request's order and by
// the same names, with one row per row asked. Any other reply would file answers under rows they
// do not belong to, or leave asked rows without an answer, so it is refused.
template <typename Request, typename Response>
void checkAnswersRequest(const Request& request, const Response& reply) {
  bool answers = reply.tables_size() == request.tables_size();
  for (int i = 0; answers && i < reply.tables_size(); ++i) {
    answers = reply.tables(i).table_name() == request.tables(i).table_name() &&
              reply.tables(i).rows_size() == rowsAsked(request.tables(i));
  }
  if (!answers) throw KYTClientException("The batch reply does not answer the rows of the request.");
}

// Folds the reply to the last retry request into the merged reply: the failed rows of each merged
// table take, in order, the rows of the next reply table of the same name.
template <typename Response>
void foldResponse(Response* merged, Response* received) {
  int j = 0;
  for (int i = 0; i < merged->tables_size() && j < received->tables_size(); ++i) {
    auto* mergedTable = merged->mutable_tables(i);
    auto* receivedTable = received->mutable_tables(j);
    if (mergedTable->table_name() != receivedTable->table_name()) continue;
    int k = 0;
    for (int r = 0; r < mergedTable->rows_size() && k < receivedTable->rows_size(); ++r) {
      if (!mergedTable->rows(r).is_ok()) {
        mergedTable->mutable_rows(r)->Swap(receivedTable->mutable_rows(k));
        ++k;
      }
    }
    ++j;
  }
}

template <typename Request, typename Response, typename PrepareRetry, typename AddRow>
void mergeBatch(MessagePtr& firstRequest, MessagePtr& mergedResponse, MessagePtr& request, MessagePtr& response,
                std::vector<Error>* errors, PrepareRetry prepareRetry, AddRow addRow) {
  errors->clear();
  if (!response || batchAs<Response>(response) == nullptr) return;
  if (!firstRequest) firstRequest = request;
  if (!mergedResponse) {
    if (const Request* sent = batchAs<Request>(firstRequest)) checkAnswersRequest(*sent, *batchAs<Response>(response));
    mergedResponse = response;
  } else if (batchAs<Response>(mergedResponse) != nullptr) {
    foldResponse(batchAs<Response>(mergedResponse), batchAs<Response>(response));
    response = mergedResponse;
  }
  const Request* first = batchAs<Request>(firstRequest);
  const Response* merged = batchAs<Response>(mergedResponse);
  if (first == nullptr || merged == nullptr) return;
  auto retry = std::make_shared<Request>();
  prepareRetry(*first, retry.get());
  for (int i = 0; i < merged->tables_size() && i < first->tables_size(); ++i) {
    const auto& table = merged->tables(i);
    decltype(retry->add_tables()) entry = nullptr;
    for (int r = 0; r < table.rows_size(); ++r) {
      const auto& row = table.rows(r);
      if (row.is_ok()) continue;
      if (!addRow(first->tables(i), r, &entry, retry.get())) continue;
      errors->emplace_back(row.error().code(), row.error().message());
    }
  }
  request = retry;
}

}  // namespace

// ---- BatchGetRow

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<BatchGetRowRequest>& request,
                                              MessagePtr* message) {
  auto out = std::make_shared<pb::BatchGetRowRequest>();
  *message = out;
  for (const auto& [name, criteria] : request->GetCriterias()) {
    pb::TableInBatchGetRowRequest* table = out->add_tables();
    table->set_table_name(criteria.GetTableName());
    if (criteria.GetPrimaryKeys().empty()) throw KYTClientException("Primary key is not set.");
    for (const PrimaryKey& key : criteria.GetPrimaryKeys()) {
      checkBatchKey(key);
      table->add_primary_key(PlainBufferBuilder::SerializePrimaryKey(key));
    }
    for (const std::string& column : criteria.GetColumnsToGet()) table->add_columns_to_get(column);
    if (criteria.HasTimeRange()) ToTimeRange(criteria.GetTimeRange(), table->mutable_time_range());
    if (criteria.HasMaxVersions()) table->set_max_versions(criteria.GetMaxVersions());
    if (criteria.HasCacheBlocks()) table->set_cache_blocks(criteria.GetCacheBlocks());
    // The criteria's filter is sent as a single-row read sends it; leaving it out would return rows
    // the caller asked to be filtered away.
    if (criteria.HasFilter()) table->set_filter(ToFilter(criteria.GetFilter().get()));
  }
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<BatchGetRowResult>*,
                                               MessagePtr* message) {
  parseBody<pb::BatchGetRowResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& message, std::shared_ptr<BatchGetRowResult>* result) {
  if (!message) return;
  const auto* reply = batchAs<pb::BatchGetRowResponse>(message);
  if (reply == nullptr) throw KYTClientException("Bug: the message is not of the action's reply type.");
  *result = std::make_shared<BatchGetRowResult>();
  for (const pb::TableInBatchGetRowResponse& table : reply->tables()) {
    for (const pb::RowInBatchGetRowResponse& row : table.rows()) {
      (*result)->AddRowResult(toRowResult<BatchGetRowResult::RowResult>(table.table_name(), row));
    }
  }
}

// ---- BatchWriteRow

template <typename Change>
void KYTProtocolBuilder::BuildRowChange(int32_t operationType, const std::string& tableName,
                                        const std::list<Change>& changes, pb::BatchWriteRowRequest* message) {
  pb::TableInBatchWriteRowRequest* table = nullptr;
  for (int i = 0; i < message->tables_size(); ++i) {
    if (message->tables(i).table_name() == tableName) {
      table = message->mutable_tables(i);
      break;
    }
  }
  if (table == nullptr) {
    table = message->add_tables();
    table->set_table_name(tableName);
  }
  if (changes.empty()) throw KYTClientException("RowChange is not set.");
  for (const Change& change : changes) {
    checkBatchKey(change.GetPrimaryKey());
    pb::RowInBatchWriteRowRequest* row = table->add_rows();
    row->set_type(static_cast<pb::OperationType>(operationType));
    row->set_row_change(PlainBufferBuilder::SerializeForRow(change));
    row->mutable_return_content()->set_return_type(ToReturnType(change.GetReturnType()));
    pb::Condition* condition = row->mutable_condition();
    condition->set_row_existence(ToRowExistence(change.GetCondition().GetRowCondition()));
    if (change.GetCondition().GetColumnCondition()) {
      condition->set_column_condition(ToFilter(change.GetCondition().GetColumnCondition().get()));
    }
  }
}

void KYTProtocolBuilder::BuildProtobufRequest(const std::shared_ptr<BatchWriteRowRequest>& request,
                                              MessagePtr* message) {
  auto out = std::make_shared<pb::BatchWriteRowRequest>();
  *message = out;
  for (const auto& [name, changes] : request->GetRowPutChanges()) BuildRowChange(pb::PUT, name, changes, out.get());
  for (const auto& [name, changes] : request->GetRowUpdateChanges()) {
    BuildRowChange(pb::UPDATE, name, changes, out.get());
  }
  for (const auto& [name, changes] : request->GetRowDeleteChanges()) {
    BuildRowChange(pb::DELETE, name, changes, out.get());
  }
  if (!request->GetTransactionID().empty()) out->set_transaction_id(request->GetTransactionID());
  if (request->HasIsAtomic()) out->set_is_atomic(request->GetIsAtomic());
}

void KYTProtocolBuilder::ParseProtobufResponse(const std::string& body, std::shared_ptr<BatchWriteRowResult>*,
                                               MessagePtr* message) {
  parseBody<pb::BatchWriteRowResponse>(body, message);
}

void KYTProtocolBuilder::ParseProtobufResult(const MessagePtr& request, const MessagePtr& response,
                                             std::shared_ptr<BatchWriteRowResult>* result) {
  if (!response) return;
  const auto* reply = batchAs<pb::BatchWriteRowResponse>(response);
  const auto* sent = batchAs<pb::BatchWriteRowRequest>(request);
  if (reply == nullptr || sent == nullptr) {
    throw KYTClientException("Bug: the message is not of the action's reply type.");
  }
  *result = std::make_shared<BatchWriteRowResult>();
  for (int i = 0; i < reply->tables_size() && i < sent->tables_size(); ++i) {
    const pb::TableInBatchWriteRowResponse& table = reply->tables(i);
    const pb::TableInBatchWriteRowRequest& sentTable = sent->tables(i);
    for (int j = 0; j < table.rows_size() && j < sentTable.rows_size(); ++j) {
      auto rowResult = toRowResult<BatchWriteRowResult::RowResult>(table.table_name(), table.rows(j));
      switch (sentTable.rows(j).type()) {
        case pb::PUT:
          (*result)->AddPutRowResult(rowResult);
          break;
        case pb::UPDATE:
          (*result)->AddUpdateRowResult(rowResult);
          break;
        case pb::DELETE:
          (*result)->AddDeleteRowResult(rowResult);
          break;
      }
    }
  }
}

// ---- Merging

void KYTProtocolBuilder::MergeBatchResponse(const std::string& action, MessagePtr& firstRequest,
                                            MessagePtr& mergedResponse, MessagePtr& request, MessagePtr& response,
                                            std::vector<Error>* errors) {
  if (action == kAPIBatchGetRow) {
    MergeBatchGetRowResponse(firstRequest, mergedResponse, request, response, errors);
  } else if (action == kAPIBatchWriteRow) {
    MergeBatchWriteRowResponse(firstRequest, mergedResponse, request, response, errors);
  }
}

void KYTProtocolBuilder::MergeBatchGetRowResponse(MessagePtr& firstRequest, MessagePtr& mergedResponse,
                                                  MessagePtr& request, MessagePtr& response,
                                                  std::vector<Error>* errors) {
  mergeBatch<pb::BatchGetRowRequest, pb::BatchGetRowResponse>(
      firstRequest, mergedResponse, request, response, errors,
      [](const pb::BatchGetRowRequest&, pb::BatchGetRowRequest*) {},
      [](const pb::TableInBatchGetRowRequest& firstTable, int r, pb::TableInBatchGetRowRequest** entry,
         pb::BatchGetRowRequest* retry) {
        if (r >= firstTable.primary_key_size()) return false;
        if (*entry == nullptr) {
          *entry = retry->add_tables();
          (*entry)->set_table_name(firstTable.table_name());
          (*entry)->mutable_columns_to_get()->CopyFrom(firstTable.columns_to_get());
          if (firstTable.has_time_range()) (*entry)->mutable_time_range()->CopyFrom(firstTable.time_range());
          if (firstTable.has_max_versions()) (*entry)->set_max_versions(firstTable.max_versions());
          if (firstTable.has_cache_blocks()) (*entry)->set_cache_blocks(firstTable.cache_blocks());
          if (firstTable.has_filter()) (*entry)->set_filter(firstTable.filter());
        }
        (*entry)->add_primary_key(firstTable.primary_key(r));
        return true;
      });
}

void KYTProtocolBuilder::MergeBatchWriteRowResponse(MessagePtr& firstRequest, MessagePtr& mergedResponse,
                                                    MessagePtr& request, MessagePtr& response,
                                                    std::vector<Error>* errors) {
  mergeBatch<pb::BatchWriteRowRequest, pb::BatchWriteRowResponse>(
      firstRequest, mergedResponse, request, response, errors,
      [](const pb::BatchWriteRowRequest& first, pb::BatchWriteRowRequest* retry) {
        // The retried rows stay in the caller's transaction and keep its atomic flag.
        if (first.has_transaction_id()) retry->set_transaction_id(first.transaction_id());
        if (first.has_is_atomic()) retry->set_is_atomic(first.is_atomic());
      },
      [](const pb::TableInBatchWriteRowRequest& firstTable, int r, pb::TableInBatchWriteRowRequest** entry,
         pb::BatchWriteRowRequest* retry) {
        if (r >= firstTable.rows_size()) return false;
        if (*entry == nullptr) {
          *entry = retry->add_tables();
          (*entry)->set_table_name(firstTable.table_name());
        }
        (*entry)->add_rows()->CopyFrom(firstTable.rows(r));
        return true;
      });
}

}  // namespace corvane::columba

namespace corvane::columba {

template void KYTProtocolBuilder::BuildRowChange<RowPutChange>(int32_t, const std::string&,
                                                               const std::list<RowPutChange>&,
                                                               pb::BatchWriteRowRequest*);
template void KYTProtocolBuilder::BuildRowChange<RowUpdateChange>(int32_t, const std::string&,
                                                                  const std::list<RowUpdateChange>&,
                                                                  pb::BatchWriteRowRequest*);
template void KYTProtocolBuilder::BuildRowChange<RowDeleteChange>(int32_t, const std::string&,
                                                                  const std::list<RowDeleteChange>&,
                                                                  pb::BatchWriteRowRequest*);

}  // namespace corvane::columba
