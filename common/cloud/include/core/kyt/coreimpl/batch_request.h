// Multi-row reads and writes: batch reads and writes across tables, and range reads with their
// page results. Per-table collections are ordered by table name, byte by byte.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "core/kyt/coreimpl/kyt_request.h"
#include "core/kyt/coreimpl/kyt_values.h"
#include "core/kyt/coreimpl/optional_value.h"
#include "core/kyt/coreimpl/single_row_request.h"
#include "core/kyt/coreimpl/table_meta.h"

namespace corvane::columba {

class MultiRowQueryCriteria : public RowQueryCriteria {
 public:
  MultiRowQueryCriteria() : RowQueryCriteria("") {}
  explicit MultiRowQueryCriteria(const std::string& tableName) : RowQueryCriteria(tableName) {}

  void AddPrimaryKey(const PrimaryKey& primaryKey) { mPrimaryKeys.push_back(primaryKey); }
  const std::list<PrimaryKey>& GetPrimaryKeys() const { return mPrimaryKeys; }
  void SetPrimaryKeys(const std::list<PrimaryKey>& primaryKeys) { mPrimaryKeys = primaryKeys; }

 private:
  std::list<PrimaryKey> mPrimaryKeys;
};

class BatchGetRowRequest : public KYTRequest {
 public:
  // A second criteria for a table replaces the first one whole.
  void AddMultiRowQueryCriteria(const MultiRowQueryCriteria& criteria) { mCriterias[criteria.GetTableName()] = criteria; }
  const std::map<std::string, MultiRowQueryCriteria>& GetCriterias() const { return mCriterias; }
  MultiRowQueryCriteria& GetCriteria(const std::string& tableName);

 private:
  std::map<std::string, MultiRowQueryCriteria> mCriterias;
};

class BatchGetRowResult : public KYTResult {
 public:
  class RowResult {
   public:
    explicit RowResult(const std::string& tableName) : mTableName(tableName) {}
    RowResult(const std::string& tableName, const Error& error)
        : mIsSuccessful(false), mTableName(tableName), mError(error) {}
    RowResult(const std::string& tableName, const std::shared_ptr<Row>& row, const ConsumedCapacity& capacity)
        : mTableName(tableName), mRow(row), mConsumedCapacity(capacity) {}

    bool IsSuccessful() const { return mIsSuccessful; }
    void SetIsSuccessful(bool value) { mIsSuccessful = value; }
    const std::string& GetTableName() const { return mTableName; }
    void SetTableName(const std::string& name) { mTableName = name; }
    const Error& GetError() const { return mError; }
    void SetError(const Error& error) {
      mError = error;
      mIsSuccessful = false;
    }
    const std::shared_ptr<Row>& GetRow() const { return mRow; }
    void SetRow(const std::shared_ptr<Row>& row) {
      mRow = row;
      mIsSuccessful = true;
    }
    const ConsumedCapacity& GetConsumedCapacity() const { return mConsumedCapacity; }
    void SetConsumedCapacity(const ConsumedCapacity& capacity) { mConsumedCapacity = capacity; }

   private:
    bool mIsSuccessful = true;
    std::string mTableName;
    Error mError;
    std::shared_ptr<Row> mRow;
    ConsumedCapacity mConsumedCapacity;
  };

  BatchGetRowResult() = default;
  explicit BatchGetRowResult(const KYTResult& base) : KYTResult(base) {}

  const std::map<std::string, std::list<RowResult>>& GetTableToRowResults() const { return mTableToRowResults; }
  const std::list<RowResult>& GetRowResults(const std::string& tableName) const;
  void AddRowResult(const RowResult& rowResult) { mTableToRowResults[rowResult.GetTableName()].push_back(rowResult); }
  bool IsAllSuccessful() const;

 private:
  std::map<std::string, std::list<RowResult>> mTableToRowResults;
};

class BatchWriteRowRequest : public KYTTxnRequest {
 public:
  BatchWriteRowRequest() : mIsAtomic(false) {}

  void AddRowPutChange(const RowPutChange& change) { mRowPutChanges[change.GetTableName()].push_back(change); }
  void AddRowUpdateChange(const RowUpdateChange& change) { mRowUpdateChanges[change.GetTableName()].push_back(change); }
  void AddRowDeleteChange(const RowDeleteChange& change) { mRowDeleteChanges[change.GetTableName()].push_back(change); }
  const std::map<std::string, std::list<RowPutChange>>& GetRowPutChanges() const { return mRowPutChanges; }
  const std::map<std::string, std::list<RowUpdateChange>>& GetRowUpdateChanges() const { return mRowUpdateChanges; }
  const std::map<std::string, std::list<RowDeleteChange>>& GetRowDeleteChanges() const { return mRowDeleteChanges; }
  bool IsEmpty() const { return mRowPutChanges.empty() && mRowUpdateChanges.empty() && mRowDeleteChanges.empty(); }
  bool HasIsAtomic() const { return mIsAtomic.HasValue(); }
  void SetIsAtomic(bool value) { mIsAtomic.SetValue(value); }
  bool GetIsAtomic() const;

 private:
  std::map<std::string, std::list<RowPutChange>> mRowPutChanges;
  std::map<std::string, std::list<RowUpdateChange>> mRowUpdateChanges;
  std::map<std::string, std::list<RowDeleteChange>> mRowDeleteChanges;
  OptionalValue<bool> mIsAtomic;
};

class BatchWriteRowResult : public KYTResult {
 public:
  class RowResult {
   public:
    explicit RowResult(const std::string& tableName) : mTableName(tableName) {}
    RowResult(const std::string& tableName, const std::shared_ptr<Row>& row, const Error& error)
        : mTableName(tableName), mRow(row), mError(error) {}
    RowResult(const std::string& tableName, const std::shared_ptr<Row>& row, const ConsumedCapacity& capacity)
        : mIsSuccessful(true), mTableName(tableName), mRow(row), mConsumedCapacity(capacity) {}

    bool IsSuccessful() const { return mIsSuccessful; }
    void SetIsSuccessful(bool value) { mIsSuccessful = value; }
    const std::string& GetTableName() const { return mTableName; }
    void SetTableName(const std::string& name) { mTableName = name; }
    const std::shared_ptr<Row>& GetRow() const { return mRow; }
    void SetRow(const std::shared_ptr<Row>& row) { mRow = row; }
    const Error& GetError() const { return mError; }
    void SetError(const Error& error) { mError = error; }
    const ConsumedCapacity& GetConsumedCapacity() const { return mConsumedCapacity; }
    void SetConsumedCapacity(const ConsumedCapacity& capacity) { mConsumedCapacity = capacity; }

   private:
    bool mIsSuccessful = false;
    std::string mTableName;
    std::shared_ptr<Row> mRow;
    Error mError;
    ConsumedCapacity mConsumedCapacity;
  };
  using TableToRowResults = std::map<std::string, std::list<RowResult>>;

  BatchWriteRowResult() = default;
  explicit BatchWriteRowResult(const KYTResult& base) : KYTResult(base) {}

  const TableToRowResults& GetTableToPutRowResults() const { return mPutResults; }
  const TableToRowResults& GetUpdateRowResults() const { return mUpdateResults; }
  const TableToRowResults& GetDeleteRowResults() const { return mDeleteResults; }
  const std::list<RowResult>& GetPutRowResults(const std::string& tableName) const;
  const std::list<RowResult>& GetUpdateRowResults(const std::string& tableName) const;
  const std::list<RowResult>& GetDeleteRowResults(const std::string& tableName) const;
  void AddPutRowResult(const RowResult& rowResult) { mPutResults[rowResult.GetTableName()].push_back(rowResult); }
  void AddUpdateRowResult(const RowResult& rowResult) { mUpdateResults[rowResult.GetTableName()].push_back(rowResult); }
  void AddDeleteRowResult(const RowResult& rowResult) { mDeleteResults[rowResult.GetTableName()].push_back(rowResult); }
  bool IsAllSuccessful() const;
  static bool HasRowFailed(const TableToRowResults& results);

 private:
  TableToRowResults mPutResults;
  TableToRowResults mUpdateResults;
  TableToRowResults mDeleteResults;
};

class RangeRowQueryCriteria : public RowQueryCriteria {
 public:
  enum Direction : int32_t { FORWARD = 0, BACKWARD = 1 };

  explicit RangeRowQueryCriteria(const std::string& tableName) : RowQueryCriteria(tableName) {}

  bool HasLimit() const { return mLimit.HasValue(); }
  int32_t GetLimit() const { return mLimit.GetValue(); }
  void SetLimit(int32_t limit) { mLimit.SetValue(limit); }
  bool HasDirection() const { return mDirection.HasValue(); }
  Direction GetDirection() const { return mDirection.GetValue(); }
  void SetDirection(Direction direction) { mDirection.SetValue(direction); }
  const PrimaryKey& GetInclusiveStartPrimaryKey() const { return mInclusiveStartPrimaryKey; }
  void SetInclusiveStartPrimaryKey(const PrimaryKey& key) { mInclusiveStartPrimaryKey = key; }
  const PrimaryKey& GetExclusiveEndPrimaryKey() const { return mExclusiveEndPrimaryKey; }
  void SetExclusiveEndPrimaryKey(const PrimaryKey& key) { mExclusiveEndPrimaryKey = key; }
  bool HasScanOperation() const { return mScanOperation.HasValue(); }
  const ScanOperation& GetScanOperation() const { return mScanOperation.GetValue(); }
  void SetScanOperation(const ScanOperation& operation) { mScanOperation.SetValue(operation); }

 private:
  OptionalValue<int32_t> mLimit;
  OptionalValue<Direction> mDirection;
  PrimaryKey mInclusiveStartPrimaryKey;
  PrimaryKey mExclusiveEndPrimaryKey;
  OptionalValue<ScanOperation> mScanOperation;
};

class GetRangeRequest : public KYTTxnRequest {
 public:
  explicit GetRangeRequest(const RangeRowQueryCriteria& criteria) : mRowQueryCriteria(criteria) {}

  const RangeRowQueryCriteria& GetRowQueryCriteria() const { return mRowQueryCriteria; }
  void SetRowQueryCriteria(const RangeRowQueryCriteria& criteria) { mRowQueryCriteria = criteria; }
  void SetInclusiveStartPrimaryKey(const PrimaryKey& key) { mRowQueryCriteria.SetInclusiveStartPrimaryKey(key); }

 private:
  RangeRowQueryCriteria mRowQueryCriteria;
};

class GetRangeResult : public KYTResult {
 public:
  GetRangeResult() = default;
  explicit GetRangeResult(const KYTResult& base) : KYTResult(base) {}

  const ConsumedCapacity& GetConsumedCapacity() const { return mConsumedCapacity; }
  void SetConsumedCapacity(const ConsumedCapacity& capacity) { mConsumedCapacity = capacity; }
  const std::list<std::shared_ptr<Row>>& GetRows() const { return mRows; }
  void SetRows(const std::list<std::shared_ptr<Row>>& rows) { mRows = rows; }
  bool HasNextStartPrimaryKey() const { return mNextStartPrimaryKey.HasValue(); }
  const PrimaryKey& GetNextStartPrimaryKey() const;
  void SetNextStartPrimaryKey(const PrimaryKey& key) { mNextStartPrimaryKey.SetValue(key); }

 private:
  ConsumedCapacity mConsumedCapacity;
  std::list<std::shared_ptr<Row>> mRows;
  OptionalValue<PrimaryKey> mNextStartPrimaryKey;
};

}  // namespace corvane::columba
