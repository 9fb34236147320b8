// Translation between the wide-table client's requests and results and the protocol's protobuf
// messages: one BuildProtobufRequest, ParseProtobufResponse and ParseProtobufResult per action,
// the conversions of enumerations and records, filters, error replies, and the merging of batch
// replies across partial retries. Stateless; every function is static. Failures are thrown as
// KYTClientException. The protocol messages are only forward-declared here, so this header does
// not pull the protobuf runtime into its includers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/kyt/coreimpl/batch_request.h"
#include "core/kyt/coreimpl/condition.h"
#include "core/kyt/coreimpl/single_row_request.h"
#include "core/kyt/coreimpl/table_meta.h"
#include "core/kyt/coreimpl/table_request.h"

namespace google::protobuf {
class MessageLite;
}  // namespace google::protobuf

namespace com::corvane::columba::protocol {
enum PrimaryKeyType : int;
enum PrimaryKeyOption : int;
enum DefinedColumnType : int;
enum IndexType : int;
enum IndexUpdateMode : int;
enum Direction : int;
enum ComparatorType : int;
enum LogicalOperator : int;
enum FilterType : int;
enum RowExistenceExpectation : int;
enum ReturnType : int;
enum BuildInAggFunctionType : int;
enum BuildInGroupByFunctionType : int;
class TableMeta;
class IndexMeta;
class ReservedThroughput;
class ReservedThroughputDetails;
class TableOptions;
class TimeRange;
class ConsumedCapacity;
class Error;
class BatchWriteRowRequest;
}  // namespace com::corvane::columba::protocol

namespace corvane::columba {

namespace pb = com::corvane::columba::protocol;
using MessagePtr = std::shared_ptr<google::protobuf::MessageLite>;

class KYTProtocolBuilder {
 public:
  KYTProtocolBuilder() = delete;

  // ---- Enumerations (both directions where both exist).
  static pb::PrimaryKeyType ToPrimaryKeyType(PrimaryKeyType type);
  static PrimaryKeyType ToPrimaryKeyType(pb::PrimaryKeyType type);
  static pb::PrimaryKeyOption ToPrimaryKeyOption(PrimaryKeyOption option);
  static PrimaryKeyOption ToPrimaryKeyOption(pb::PrimaryKeyOption option);
  static pb::DefinedColumnType ToDefinedColumnType(DefinedColumnType type);
  static DefinedColumnType ToDefinedColumnType(pb::DefinedColumnType type);
  static pb::IndexType ToIndexType(IndexType type);
  static IndexType ToIndexType(pb::IndexType type);
  static pb::IndexUpdateMode ToIndexUpdateMode(IndexUpdateMode mode);
  static IndexUpdateMode ToIndexUpdateMode(pb::IndexUpdateMode mode);
  static pb::Direction ToDirection(RangeRowQueryCriteria::Direction direction);
  static pb::ComparatorType ToComparatorType(SingleColumnCondition::CompareOperator op);
  static pb::LogicalOperator ToLogicalOperator(CompositeColumnCondition::LogicOperator op);
  static pb::FilterType ToFilterType(ColumnConditionType type);
  static pb::RowExistenceExpectation ToRowExistence(RowExistenceExpectation expectation);
  static pb::ReturnType ToReturnType(ReturnType type);
  static pb::BuildInAggFunctionType ToBuildInAggFunctionType(AggFunctionType type);
  static pb::BuildInGroupByFunctionType ToBuildInGroupByFunctionType(GroupByFunctionType type);

  // ---- Records.
  static void ToTableMeta(const TableMeta& from, pb::TableMeta* to);
  static void ToTableMeta(const pb::TableMeta& from, TableMeta* to);
  static void ToIndexMeta(const IndexMeta& from, pb::IndexMeta* to);
  static void ToIndexMeta(const pb::IndexMeta& from, IndexMeta* to);
  static void ToReservedThroughput(const ReservedThroughput& from, pb::ReservedThroughput* to);
  static void ToReservedThroughput(const pb::ReservedThroughput& from, ReservedThroughput* to);
  static void ToReservedThroughputDetails(const pb::ReservedThroughputDetails& from, ReservedThroughputDetails* to);
  static void ToTableOptions(const TableOptions& from, pb::TableOptions* to);
  static void ToTableOptions(const pb::TableOptions& from, TableOptions& to);
  static void ToTimeRange(const TimeRange& from, pb::TimeRange* to);
  static void ToConsumedCapacity(const pb::ConsumedCapacity& from, ConsumedCapacity* to);
  static void ToError(const pb::Error& from, Error* to);

  // ---- Conditions: serialised SingleColumnValueFilter, CompositeColumnValueFilter, Filter.
  static std::string ToSingleCondition(const SingleColumnCondition* condition);
  static std::string ToCompositeCondition(const CompositeColumnCondition* condition);
  static std::string ToFilter(const ColumnCondition* condition);

  // Refuses a key column holding the infinite minimum or maximum (allowed in range reads only).
  static void CheckPrimaryKeyInfValue(const PrimaryKey& key);

  // ---- Table actions.
  static void BuildProtobufRequest(const std::shared_ptr<CreateTableRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<CreateTableResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<CreateTableResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<ListTableRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<ListTableResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<ListTableResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<DescribeTableRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<DescribeTableResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<DescribeTableResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<DescribeTableSecretRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<DescribeTableSecretResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<DescribeTableSecretResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<DeleteTableRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<DeleteTableResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<DeleteTableResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<UpdateTableRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<UpdateTableResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<UpdateTableResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<StartLocalTransactionRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<StartLocalTransactionResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<StartLocalTransactionResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<CommitTransactionRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<CommitTransactionResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<CommitTransactionResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<AbortTransactionRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<AbortTransactionResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<AbortTransactionResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<CreateIndexRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<CreateIndexResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<CreateIndexResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<DropIndexRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<DropIndexResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<DropIndexResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<ComputeSplitsBySizeRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<ComputeSplitsBySizeResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<ComputeSplitsBySizeResult>* result);

  // ---- Single-row actions and range reads.
  static void BuildProtobufRequest(const std::shared_ptr<GetRowRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<GetRowResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<GetRowResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<PutRowRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<PutRowResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<PutRowResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<UpdateRowRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<UpdateRowResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<UpdateRowResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<DeleteRowRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<DeleteRowResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<DeleteRowResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<GetRangeRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<GetRangeResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<GetRangeResult>* result);

  // Decodes an error reply body ("Invalid response body." when it does not parse or has no code).
  static void ParseErrorResponse(const std::string& body, Error* error, MessagePtr* message);

  // ---- Batch actions.
  static void BuildProtobufRequest(const std::shared_ptr<BatchGetRowRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<BatchGetRowResult>* result,
                                    MessagePtr* message);
  static void ParseProtobufResult(const MessagePtr& message, std::shared_ptr<BatchGetRowResult>* result);

  static void BuildProtobufRequest(const std::shared_ptr<BatchWriteRowRequest>& request, MessagePtr* message);
  static void ParseProtobufResponse(const std::string& body, std::shared_ptr<BatchWriteRowResult>* result,
                                    MessagePtr* message);
  // request is the full first request, response the merged reply of the same shape.
  static void ParseProtobufResult(const MessagePtr& request, const MessagePtr& response,
                                  std::shared_ptr<BatchWriteRowResult>* result);

  template <typename Change>
  static void BuildRowChange(int32_t operationType, const std::string& tableName, const std::list<Change>& changes,
                             pb::BatchWriteRowRequest* message);

  // After an attempt of a batch action answered with status 200: folds the reply into the merged
  // reply, replaces the request by one holding only the rows still failed, and lists their errors.
  // Does nothing for other actions.
  static void MergeBatchResponse(const std::string& action, MessagePtr& firstRequest, MessagePtr& mergedResponse,
                                 MessagePtr& request, MessagePtr& response, std::vector<Error>* errors);
  static void MergeBatchGetRowResponse(MessagePtr& firstRequest, MessagePtr& mergedResponse, MessagePtr& request,
                                       MessagePtr& response, std::vector<Error>* errors);
  static void MergeBatchWriteRowResponse(MessagePtr& firstRequest, MessagePtr& mergedResponse, MessagePtr& request,
                                         MessagePtr& response, std::vector<Error>* errors);
};

}  // namespace corvane::columba
