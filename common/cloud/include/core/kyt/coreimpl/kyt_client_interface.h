// The abstract interface of the wide-table store client: one operation per service action.
#pragma once

#include <memory>

#include "core/kyt/coreimpl/batch_request.h"
#include "core/kyt/coreimpl/row_range_iterator.h"
#include "core/kyt/coreimpl/single_row_request.h"
#include "core/kyt/coreimpl/table_request.h"

namespace corvane::columba {

class IKytClient {
 public:
  virtual ~IKytClient() = default;

  virtual std::shared_ptr<CreateTableResult> CreateTable(const std::shared_ptr<CreateTableRequest>& request) = 0;
  virtual std::shared_ptr<ListTableResult> ListTable() = 0;
  virtual std::shared_ptr<DescribeTableResult> DescribeTable(const std::shared_ptr<DescribeTableRequest>& request) = 0;
  virtual std::shared_ptr<ComputeSplitsBySizeResult> ComputeSplitsBySize(
      const std::shared_ptr<ComputeSplitsBySizeRequest>& request) = 0;
  virtual std::shared_ptr<DeleteTableResult> DeleteTable(const std::shared_ptr<DeleteTableRequest>& request) = 0;
  virtual std::shared_ptr<UpdateTableResult> UpdateTable(const std::shared_ptr<UpdateTableRequest>& request) = 0;
  virtual std::shared_ptr<GetRowResult> GetRow(const std::shared_ptr<GetRowRequest>& request) = 0;
  virtual std::shared_ptr<PutRowResult> PutRow(const std::shared_ptr<PutRowRequest>& request) = 0;
  virtual std::shared_ptr<UpdateRowResult> UpdateRow(const std::shared_ptr<UpdateRowRequest>& request) = 0;
  virtual std::shared_ptr<DeleteRowResult> DeleteRow(const std::shared_ptr<DeleteRowRequest>& request) = 0;
  virtual std::shared_ptr<BatchGetRowResult> BatchGetRow(const std::shared_ptr<BatchGetRowRequest>& request) = 0;
  virtual std::shared_ptr<BatchWriteRowResult> BatchWriteRow(const std::shared_ptr<BatchWriteRowRequest>& request) = 0;
  virtual std::shared_ptr<GetRangeResult> GetRange(const std::shared_ptr<GetRangeRequest>& request) = 0;
  virtual std::shared_ptr<Iterator<std::shared_ptr<Row>>> GetRangeIterator(
      const std::shared_ptr<GetRangeRequest>& request) = 0;
  virtual std::shared_ptr<StartLocalTransactionResult> StartLocalTransaction(
      const std::shared_ptr<StartLocalTransactionRequest>& request) = 0;
  virtual std::shared_ptr<CommitTransactionResult> CommitTransaction(
      const std::shared_ptr<CommitTransactionRequest>& request) = 0;
  virtual std::shared_ptr<AbortTransactionResult> AbortTransaction(
      const std::shared_ptr<AbortTransactionRequest>& request) = 0;
};

}  // namespace corvane::columba
