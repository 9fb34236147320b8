// Reads and writes of single rows: what to read from a row (query criteria), what change to make
// to a row under which condition (row changes), and the requests and results of the four
// single-row actions. The required parts are checked by the protocol builder, not here.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/kyt/coreimpl/condition.h"
#include "core/kyt/coreimpl/kyt_request.h"
#include "core/kyt/coreimpl/kyt_values.h"
#include "core/kyt/coreimpl/optional_value.h"
#include "core/kyt/coreimpl/table_meta.h"

namespace corvane::columba {

enum ReturnType : int32_t { RT_NONE = 0, RT_PK = 1, RT_AFTER_MODIFY = 2 };

class RowQueryCriteria {
 public:
  explicit RowQueryCriteria(const std::string& tableName) : mTableName(tableName) {}
  RowQueryCriteria(const RowQueryCriteria&) = default;
  RowQueryCriteria& operator=(const RowQueryCriteria&) = default;
  virtual ~RowQueryCriteria() = default;

  virtual const std::string& GetTableName() const { return mTableName; }
  virtual void SetTableName(const std::string& tableName) { mTableName = tableName; }
  virtual const std::list<std::string>& GetColumnsToGet() const { return mColumnsToGet; }
  virtual void SetColumnsToGet(const std::list<std::string>& columns) { mColumnsToGet = columns; }
  virtual void AddColumnName(const std::string& name) { mColumnsToGet.push_back(name); }
  virtual void SetMaxVersions(int32_t maxVersions) { mMaxVersions.SetValue(maxVersions); }
  virtual int32_t GetMaxVersions() const;
  virtual bool HasMaxVersions() const { return mMaxVersions.HasValue(); }
  virtual void SetTimeRange(const TimeRange& timeRange) { mTimeRange.SetValue(timeRange); }
  virtual void SetTimestamp(int64_t timestamp) { mTimeRange.SetValue(TimeRange(timestamp, timestamp + 1)); }
  virtual const TimeRange& GetTimeRange() const;
  virtual bool HasTimeRange() const { return mTimeRange.HasValue(); }
  virtual void SetCacheBlocks(bool cacheBlocks) { mCacheBlocks.SetValue(cacheBlocks); }
  virtual bool GetCacheBlocks() const;
  virtual bool HasCacheBlocks() const { return mCacheBlocks.HasValue(); }
  virtual void SetFilter(const std::shared_ptr<ColumnCondition>& filter) { mFilter.SetValue(filter); }
  virtual const std::shared_ptr<ColumnCondition>& GetFilter() const;
  virtual bool HasFilter() const { return mFilter.HasValue(); }

 private:
  std::string mTableName;
  std::list<std::string> mColumnsToGet;
  OptionalValue<TimeRange> mTimeRange;
  OptionalValue<int32_t> mMaxVersions;
  OptionalValue<bool> mCacheBlocks;
  OptionalValue<std::shared_ptr<ColumnCondition>> mFilter;
};

class SingleRowQueryCriteria : public RowQueryCriteria {
 public:
  explicit SingleRowQueryCriteria(const std::string& tableName) : RowQueryCriteria(tableName) {}
  SingleRowQueryCriteria(const std::string& tableName, const PrimaryKey& primaryKey)
      : RowQueryCriteria(tableName), mPrimaryKey(primaryKey) {}

  const PrimaryKey& GetPrimaryKey() const { return mPrimaryKey; }
  void SetPrimaryKey(const PrimaryKey& primaryKey) { mPrimaryKey = primaryKey; }
  void AddPrimaryKeyColumn(const PrimaryKeyColumn& column) { mPrimaryKey.AddPrimaryKeyColumn(column); }
  void AddPrimaryKeyColumn(const std::string& name, const PrimaryKeyValue& value) {
    mPrimaryKey.AddPrimaryKeyColumn(name, value);
  }

 private:
  PrimaryKey mPrimaryKey;
};

class GetRowRequest : public KYTTxnRequest {
 public:
  explicit GetRowRequest(const SingleRowQueryCriteria& criteria) : mRowQueryCriteria(criteria) {}

  const SingleRowQueryCriteria& GetRowQueryCriteria() const { return mRowQueryCriteria; }
  void SetRowQueryCriteria(const SingleRowQueryCriteria& criteria) { mRowQueryCriteria = criteria; }

 private:
  SingleRowQueryCriteria mRowQueryCriteria;
};

class RowChange {
 public:
  explicit RowChange(const std::string& tableName) : mTableName(tableName) {}
  RowChange(const std::string& tableName, const PrimaryKey& primaryKey)
      : mTableName(tableName), mPrimaryKey(primaryKey) {}
  RowChange(const std::string& tableName, const PrimaryKey& primaryKey, const Condition& condition)
      : mTableName(tableName), mPrimaryKey(primaryKey), mCondition(condition) {}
  RowChange(const RowChange&) = default;
  RowChange& operator=(const RowChange&) = default;
  virtual ~RowChange() = default;

  virtual const std::string& GetTableName() const { return mTableName; }
  virtual void SetTableName(const std::string& tableName) { mTableName = tableName; }
  virtual const PrimaryKey& GetPrimaryKey() const { return mPrimaryKey; }
  virtual void SetPrimaryKey(const PrimaryKey& primaryKey) { mPrimaryKey = primaryKey; }
  virtual void AddPrimaryKeyColumn(const PrimaryKeyColumn& column) { mPrimaryKey.AddPrimaryKeyColumn(column); }
  virtual void AddPrimaryKeyColumn(const std::string& name, const PrimaryKeyValue& value) {
    mPrimaryKey.AddPrimaryKeyColumn(name, value);
  }
  virtual const std::list<std::string>& getReturnColumnNames() const { return mReturnColumnNames; }
  virtual void setReturnColumnNames(const std::list<std::string>& names) { mReturnColumnNames = names; }

  const Condition& GetCondition() const { return mCondition; }
  void SetCondition(const Condition& condition) { mCondition = condition; }
  ReturnType GetReturnType() const { return mReturnType; }
  void SetReturnType(ReturnType returnType) { mReturnType = returnType; }

 private:
  std::string mTableName;
  PrimaryKey mPrimaryKey;
  Condition mCondition;
  ReturnType mReturnType = RT_NONE;
  std::list<std::string> mReturnColumnNames;
};

class RowPutChange : public RowChange {
 public:
  explicit RowPutChange(const std::string& tableName) : RowChange(tableName) {}
  RowPutChange(const std::string& tableName, const PrimaryKey& primaryKey) : RowChange(tableName, primaryKey) {}
  RowPutChange(const std::string& tableName, const PrimaryKey& primaryKey, const std::list<Column>& columns)
      : RowChange(tableName, primaryKey), mColumns(columns) {}

  void SetColumns(const std::list<Column>& columns) { mColumns = columns; }
  void AddColumn(const Column& column) { mColumns.push_back(column); }
  void AddColumn(const std::string& name, const ColumnValue& value) { mColumns.emplace_back(name, value); }
  void AddColumn(const std::string& name, const ColumnValue& value, int64_t timestamp) {
    mColumns.emplace_back(name, value, timestamp);
  }
  size_t GetColumnsSize() const { return mColumns.size(); }
  const std::list<Column>& GetColumns() const { return mColumns; }

 private:
  std::list<Column> mColumns;
};

class RowUpdateChange : public RowChange {
 public:
  enum UpdateType : int32_t { PUT = 0, DELETE = 1, DELETE_ALL = 2, INCREMENT = 3 };

  explicit RowUpdateChange(const std::string& tableName) : RowChange(tableName) {}
  RowUpdateChange(const std::string& tableName, const PrimaryKey& primaryKey) : RowChange(tableName, primaryKey) {}

  void PutColumn(const Column& column) { add(column, PUT); }
  void PutColumn(const std::string& name, const ColumnValue& value) { add(Column(name, value), PUT); }
  void PutColumn(const std::string& name, const ColumnValue& value, int64_t timestamp) {
    add(Column(name, value, timestamp), PUT);
  }
  void PutColumns(const std::list<Column>& columns) {
    for (const Column& column : columns) add(column, PUT);
  }
  void DeleteColumn(const std::string& name, int64_t timestamp) {
    Column column(name);
    column.SetTimestamp(timestamp);
    add(column, DELETE);
  }
  void DeleteColumns(const std::string& name) { add(Column(name), DELETE_ALL); }
  void increment(const std::string& name, int64_t value) { add(Column(name, ColumnValue(value)), INCREMENT); }

  size_t GetColumnsSize() const { return mColumns.size(); }
  const std::list<Column>& GetColumns() const { return mColumns; }
  const std::list<UpdateType>& GetUpdateTypes() const { return mUpdateTypes; }

 private:
  void add(const Column& column, UpdateType type) {
    mColumns.push_back(column);
    mUpdateTypes.push_back(type);
  }

  std::list<Column> mColumns;
  std::list<UpdateType> mUpdateTypes;
};

class RowDeleteChange : public RowChange {
 public:
  explicit RowDeleteChange(const std::string& tableName) : RowChange(tableName) {}
  RowDeleteChange(const std::string& tableName, const PrimaryKey& primaryKey) : RowChange(tableName, primaryKey) {}
};

template <typename Change>
class RowChangeRequest : public KYTTxnRequest {
 public:
  explicit RowChangeRequest(const Change& rowChange) : mRowChange(rowChange) {}

  const Change& GetRowChange() const { return mRowChange; }
  void SetRowChange(const Change& rowChange) { mRowChange = rowChange; }

 private:
  Change mRowChange;
};

class PutRowRequest : public RowChangeRequest<RowPutChange> {
 public:
  using RowChangeRequest::RowChangeRequest;
};
class UpdateRowRequest : public RowChangeRequest<RowUpdateChange> {
 public:
  using RowChangeRequest::RowChangeRequest;
};
class DeleteRowRequest : public RowChangeRequest<RowDeleteChange> {
 public:
  using RowChangeRequest::RowChangeRequest;
};

// Result of a single-row action: the row (empty when the answer carries none) and the capacity.
class SingleRowResult : public KYTResult {
 public:
  SingleRowResult() = default;
  SingleRowResult(const KYTResult& base, const std::shared_ptr<Row>& row, const ConsumedCapacity& capacity)
      : KYTResult(base), mRow(row), mConsumedCapacity(capacity) {}

  const std::shared_ptr<Row>& GetRow() const { return mRow; }
  void SetRow(const std::shared_ptr<Row>& row) { mRow = row; }
  const ConsumedCapacity& GetConsumedCapacity() const { return mConsumedCapacity; }
  void SetConsumedCapacity(const ConsumedCapacity& capacity) { mConsumedCapacity = capacity; }

 private:
  std::shared_ptr<Row> mRow;
  ConsumedCapacity mConsumedCapacity;
};

class GetRowResult : public SingleRowResult {
 public:
  using SingleRowResult::SingleRowResult;
};
class PutRowResult : public SingleRowResult {
 public:
  using SingleRowResult::SingleRowResult;
};
class UpdateRowResult : public SingleRowResult {
 public:
  using SingleRowResult::SingleRowResult;
};
class DeleteRowResult : public SingleRowResult {
 public:
  using SingleRowResult::SingleRowResult;
};

}  // namespace corvane::columba
