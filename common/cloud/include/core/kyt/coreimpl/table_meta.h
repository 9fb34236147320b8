// Table schema, indexes, table options, capacities, partitions and the aggregation and grouping
// settings of a range scan. Plain copyable values; optional fields live in OptionalValue and
// their getters throw KYTClientException naming the field when it is absent.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "core/kyt/coreimpl/kyt_values.h"
#include "core/kyt/coreimpl/optional_value.h"

namespace corvane::columba {

enum PrimaryKeyOption : int32_t { AUTO_INCREMENT = 1 };
enum DefinedColumnType : int32_t { DCT_INTEGER = 1, DCT_DOUBLE = 2, DCT_BOOLEAN = 3, DCT_STRING = 4, DCT_BLOB = 7 };
enum IndexType : int32_t { IT_GLOBAL_INDEX = 0, IT_LOCAL_INDEX = 1 };
enum IndexUpdateMode : int32_t { IUM_ASYNC_INDEX = 0, IUM_SYNC_INDEX = 1 };
enum BloomFilterType : int32_t { BFT_NONE = 1, BFT_CELL = 2, BFT_ROW = 3 };
enum AggFunctionType : int32_t {
  COUNT_ROW_FUNC = 1,
  COUNT_COLUMN_FUNC = 2,
  MIN_FUNC = 3,
  MAX_FUNC = 4,
  SUM_FUNC = 5
};
enum GroupByFunctionType : int32_t { GROUP_BY_COLUMN_NAME = 1 };

class PrimaryKeySchema {
 public:
  PrimaryKeySchema() = default;
  PrimaryKeySchema(const std::string& name, PrimaryKeyType type) : mName(name), mType(type) {}
  PrimaryKeySchema(const std::string& name, PrimaryKeyType type, PrimaryKeyOption option)
      : mName(name), mType(type), mOption(option) {}

  const std::string& GetName() const { return mName; }
  void SetName(const std::string& name) { mName = name; }
  PrimaryKeyType GetType() const { return mType; }
  void SetType(PrimaryKeyType type) { mType = type; }
  bool HasOption() const { return mOption.HasValue(); }
  PrimaryKeyOption GetOption() const;
  void SetOption(PrimaryKeyOption option) { mOption.SetValue(option); }

 private:
  std::string mName;
  PrimaryKeyType mType = PKT_INTEGER;
  OptionalValue<PrimaryKeyOption> mOption;
};

class DefinedColumnSchema {
 public:
  DefinedColumnSchema(const std::string& name, DefinedColumnType type) : mName(name), mType(type) {}

  const std::string& GetName() const { return mName; }
  void SetName(const std::string& name) { mName = name; }
  DefinedColumnType GetType() const { return mType; }
  void SetType(DefinedColumnType type) { mType = type; }

 private:
  std::string mName;
  DefinedColumnType mType;
};

class IndexMeta {
 public:
  IndexMeta() = default;
  explicit IndexMeta(const std::string& name) : mIndexName(name) {}
  IndexMeta(const std::string& name, IndexType type) : mIndexName(name), mIndexType(type) {}

  const std::string& GetIndexName() const { return mIndexName; }
  void SetIndexName(const std::string& name) { mIndexName = name; }
  IndexType GetIndexType() const { return mIndexType; }
  void SetIndexType(IndexType type) { mIndexType = type; }
  IndexUpdateMode GetIndexUpdateMode() const { return mIndexUpdateMode; }
  void SetIndexUpdateMode(IndexUpdateMode mode) { mIndexUpdateMode = mode; }
  void AddPrimaryKeyColumn(const std::string& name) { mPrimaryKeyColumns.push_back(name); }
  void AddPrimaryKeyColumn(const std::list<std::string>& names) {
    mPrimaryKeyColumns.insert(mPrimaryKeyColumns.end(), names.begin(), names.end());
  }
  void AddAttributeColumn(const std::string& name) { mAttributeColumns.push_back(name); }
  void AddAttributeColumn(const std::list<std::string>& names) {
    mAttributeColumns.insert(mAttributeColumns.end(), names.begin(), names.end());
  }
  const std::list<std::string>& GetPrimaryKeyColumns() const { return mPrimaryKeyColumns; }
  const std::list<std::string>& GetAttributeColumns() const { return mAttributeColumns; }

 private:
  std::string mIndexName;
  IndexType mIndexType = IT_GLOBAL_INDEX;
  IndexUpdateMode mIndexUpdateMode = IUM_ASYNC_INDEX;
  std::list<std::string> mPrimaryKeyColumns;
  std::list<std::string> mAttributeColumns;
};

class TableMeta {
 public:
  TableMeta() = default;
  explicit TableMeta(const std::string& tableName) : mTableName(tableName) {}

  const std::string& GetTableName() const { return mTableName; }
  void SetTableName(const std::string& name) { mTableName = name; }
  void AddPrimaryKeySchema(const std::string& name, PrimaryKeyType type) { mPrimaryKeySchemas.emplace_back(name, type); }
  void AddPrimaryKeySchema(const std::string& name, PrimaryKeyType type, PrimaryKeyOption option) {
    mPrimaryKeySchemas.emplace_back(name, type, option);
  }
  void AddPrimaryKeySchema(const PrimaryKeySchema& schema) { mPrimaryKeySchemas.push_back(schema); }
  void AddPrimaryKeySchemas(const std::list<PrimaryKeySchema>& schemas) {
    mPrimaryKeySchemas.insert(mPrimaryKeySchemas.end(), schemas.begin(), schemas.end());
  }
  const std::list<PrimaryKeySchema>& GetPrimaryKeySchemas() const { return mPrimaryKeySchemas; }
  void AddDefinedColumnSchema(const std::string& name, DefinedColumnType type) {
    mDefinedColumnSchemas.emplace_back(name, type);
  }
  void AddDefinedColumnSchema(const DefinedColumnSchema& schema) { mDefinedColumnSchemas.push_back(schema); }
  void AddDefinedColumnSchemas(const std::list<DefinedColumnSchema>& schemas) {
    mDefinedColumnSchemas.insert(mDefinedColumnSchemas.end(), schemas.begin(), schemas.end());
  }
  const std::list<DefinedColumnSchema>& GetDefinedColumnSchemas() const { return mDefinedColumnSchemas; }

 private:
  std::string mTableName;
  std::list<PrimaryKeySchema> mPrimaryKeySchemas;
  std::list<DefinedColumnSchema> mDefinedColumnSchemas;
};

class TableOptions {
 public:
  TableOptions() = default;
  TableOptions(int32_t timeToLive, int32_t maxVersions) : mTimeToLive(timeToLive), mMaxVersions(maxVersions) {}
  TableOptions(int32_t timeToLive, int32_t maxVersions, BloomFilterType bloomFilterType)
      : mTimeToLive(timeToLive), mMaxVersions(maxVersions), mBloomFilterType(bloomFilterType) {}
  TableOptions(int32_t timeToLive, int32_t maxVersions, BloomFilterType bloomFilterType, int32_t blockSize)
      : mTimeToLive(timeToLive), mMaxVersions(maxVersions), mBloomFilterType(bloomFilterType), mBlockSize(blockSize) {}
  TableOptions(int32_t timeToLive, int32_t maxVersions, BloomFilterType bloomFilterType, int32_t blockSize,
               int64_t deviationCellVersionInSec)
      : mTimeToLive(timeToLive),
        mMaxVersions(maxVersions),
        mBloomFilterType(bloomFilterType),
        mBlockSize(blockSize),
        mDeviationCellVersionInSec(deviationCellVersionInSec) {}

  int32_t GetTimeToLive() const;
  void SetTimeToLive(int32_t value) { mTimeToLive.SetValue(value); }
  bool HasTimeToLive() const { return mTimeToLive.HasValue(); }
  int32_t GetMaxVersions() const;
  void SetMaxVersions(int32_t value) { mMaxVersions.SetValue(value); }
  bool HasMaxVersions() const { return mMaxVersions.HasValue(); }
  BloomFilterType GetBloomFilterType() const;
  void SetBloomFilterType(BloomFilterType value) { mBloomFilterType.SetValue(value); }
  bool HasBloomFilterType() const { return mBloomFilterType.HasValue(); }
  int32_t GetBlockSize() const;
  void SetBlockSize(int32_t value) { mBlockSize.SetValue(value); }
  bool HasBlockSize() const { return mBlockSize.HasValue(); }
  int64_t GetDeviationCellVersionInSec() const;
  void SetDeviationCellVersionInSec(int64_t value) { mDeviationCellVersionInSec.SetValue(value); }
  bool HasDeviationCellVersionInSec() const { return mDeviationCellVersionInSec.HasValue(); }

 private:
  OptionalValue<int32_t> mTimeToLive;
  OptionalValue<int32_t> mMaxVersions;
  OptionalValue<BloomFilterType> mBloomFilterType;
  OptionalValue<int32_t> mBlockSize;
  OptionalValue<int64_t> mDeviationCellVersionInSec;
};

class CapacityUnit {
 public:
  CapacityUnit() = default;
  CapacityUnit(int32_t read, int32_t write) : mRead(read), mWrite(write) {}

  int32_t GetReadCapacityUnit() const;
  void SetReadCapacityUnit(int32_t value) { mRead.SetValue(value); }
  bool HasReadCapacityUnit() const { return mRead.HasValue(); }
  int32_t GetWriteCapacityUnit() const;
  void SetWriteCapacityUnit(int32_t value) { mWrite.SetValue(value); }
  bool HasWriteCapacityUnit() const { return mWrite.HasValue(); }
  bool HasSetValue() const { return mRead.HasValue() || mWrite.HasValue(); }

 private:
  OptionalValue<int32_t> mRead;
  OptionalValue<int32_t> mWrite;
};

class ReservedThroughput {
 public:
  ReservedThroughput() = default;
  ReservedThroughput(int32_t read, int32_t write) : mCapacityUnit(read, write) {}
  explicit ReservedThroughput(const CapacityUnit& capacityUnit) : mCapacityUnit(capacityUnit) {}

  const CapacityUnit& GetCapacityUnit() const { return mCapacityUnit; }
  void SetCapacityUnit(const CapacityUnit& capacityUnit) { mCapacityUnit = capacityUnit; }

 private:
  CapacityUnit mCapacityUnit;
};

class ReservedThroughputDetails {
 public:
  ReservedThroughputDetails() = default;
  ReservedThroughputDetails(const CapacityUnit& capacityUnit, int64_t lastIncreaseTime, int64_t lastDecreaseTime)
      : mCapacityUnit(capacityUnit), mLastIncreaseTime(lastIncreaseTime), mLastDecreaseTime(lastDecreaseTime) {}

  const CapacityUnit& GetCapacityUnit() const { return mCapacityUnit; }
  void SetCapacityUnit(const CapacityUnit& capacityUnit) { mCapacityUnit = capacityUnit; }
  int64_t GetLastIncreaseTime() const { return mLastIncreaseTime; }
  void SetLastIncreaseTime(int64_t time) { mLastIncreaseTime = time; }
  int64_t GetLastDecreaseTime() const { return mLastDecreaseTime; }
  void SetLastDecreaseTime(int64_t time) { mLastDecreaseTime = time; }

 private:
  CapacityUnit mCapacityUnit;
  int64_t mLastIncreaseTime = 0;
  int64_t mLastDecreaseTime = 0;
};

class ConsumedCapacity {
 public:
  ConsumedCapacity() = default;
  explicit ConsumedCapacity(const CapacityUnit& capacityUnit) : mCapacityUnit(capacityUnit) {}

  const CapacityUnit& GetCapacityUnit() const { return mCapacityUnit; }
  void SetCapacityUnit(const CapacityUnit& capacityUnit) { mCapacityUnit = capacityUnit; }

 private:
  CapacityUnit mCapacityUnit;
};

class PartitionRange {
 public:
  PartitionRange(const PrimaryKeyValue& begin, const PrimaryKeyValue& end) : mBegin(begin), mEnd(end) {}

  const PrimaryKeyValue& GetBegin() const { return mBegin; }
  void SetBegin(const PrimaryKeyValue& begin) { mBegin = begin; }
  const PrimaryKeyValue& GetEnd() const { return mEnd; }
  void SetEnd(const PrimaryKeyValue& end) { mEnd = end; }

 private:
  PrimaryKeyValue mBegin;
  PrimaryKeyValue mEnd;
};

class AggFunction {
 public:
  AggFunction() = default;
  explicit AggFunction(AggFunctionType type) : mType(type) {}
  AggFunction(AggFunctionType type, const std::string& columnName) : mType(type), mColumnName(columnName) {}

  AggFunctionType GetAggFunctionType() const { return mType; }
  void SetAggFunctionType(AggFunctionType type) { mType = type; }
  bool HasColumnName() const { return mColumnName.HasValue(); }
  const std::string& GetColumnName() const;
  void SetColumnName(const std::string& name) { mColumnName.SetValue(name); }

 private:
  AggFunctionType mType = COUNT_ROW_FUNC;
  OptionalValue<std::string> mColumnName;
};

class GroupByFunction {
 public:
  GroupByFunction() = default;
  explicit GroupByFunction(GroupByFunctionType type) : mType(type) {}
  GroupByFunction(GroupByFunctionType type, const std::list<std::string>& columnNames)
      : mType(type), mColumnNames(columnNames) {}

  GroupByFunctionType GetGroupByFunctionType() const { return mType; }
  void SetGroupByFunctionType(GroupByFunctionType type) { mType = type; }
  bool HasColumnNames() const { return mColumnNames.HasValue(); }
  const std::list<std::string>& GetColumnNames() const { return mColumnNames.GetValue(); }
  void SetColumnNames(const std::list<std::string>& names) { mColumnNames.SetValue(names); }

 private:
  GroupByFunctionType mType = GROUP_BY_COLUMN_NAME;
  OptionalValue<std::list<std::string>> mColumnNames;
};

class ScanOperation {
 public:
  ScanOperation() = default;

  void SetAggFunction(const AggFunction& function) { mAggFunctions.SetValue(std::list<AggFunction>{function}); }
  void SetAggFunctions(const std::list<AggFunction>& functions) { mAggFunctions.SetValue(functions); }
  bool HasAggFunctions() const { return mAggFunctions.HasValue(); }
  const std::list<AggFunction>& GetAggFunctions() const { return mAggFunctions.GetValue(); }
  void SetGroupByFunction(const GroupByFunction& function) { mGroupByFunction.SetValue(function); }
  bool HasGroupByFunction() const { return mGroupByFunction.HasValue(); }
  const GroupByFunction& GetGroupByFunction() const { return mGroupByFunction.GetValue(); }

 private:
  OptionalValue<std::list<AggFunction>> mAggFunctions;
  OptionalValue<GroupByFunction> mGroupByFunction;
};

namespace impl {
template <>
struct ToStringImpl<PrimaryKeyOption> {
  void operator()(std::string* out, PrimaryKeyOption value) const;
};
template <>
struct ToStringImpl<PrimaryKeySchema> {
  void operator()(std::string* out, const PrimaryKeySchema& value) const;
};
}  // namespace impl

}  // namespace corvane::columba
