// Requests and results of the table, index, transaction, secret and split actions.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/kyt/coreimpl/kyt_request.h"
#include "core/kyt/coreimpl/kyt_values.h"
#include "core/kyt/coreimpl/optional_value.h"
#include "core/kyt/coreimpl/table_meta.h"

namespace corvane::columba {

class CreateTableRequest : public KYTRequest {
 public:
  CreateTableRequest(const TableMeta& tableMeta, const ReservedThroughput& reservedThroughput,
                     const TableOptions& tableOptions)
      : mTableMeta(tableMeta), mReservedThroughput(reservedThroughput), mTableOptions(tableOptions) {}
  CreateTableRequest(const TableMeta& tableMeta, const ReservedThroughput& reservedThroughput,
                     const TableOptions& tableOptions, const std::list<PartitionRange>& partitionRanges)
      : mTableMeta(tableMeta),
        mReservedThroughput(reservedThroughput),
        mTableOptions(tableOptions),
        mPartitionRanges(partitionRanges) {}

  const TableMeta& GetTableMeta() const { return mTableMeta; }
  void SetTableMeta(const TableMeta& tableMeta) { mTableMeta = tableMeta; }
  const ReservedThroughput& GetReservedThroughput() const { return mReservedThroughput; }
  void SetReservedThroughput(const ReservedThroughput& value) { mReservedThroughput = value; }
  const TableOptions& GetTableOptions() const { return mTableOptions; }
  void SetTableOptions(const TableOptions& value) { mTableOptions = value; }
  bool HasPartitionRanges() const { return mPartitionRanges.HasValue(); }
  const std::list<PartitionRange>& GetPartitionRanges() const { return mPartitionRanges.GetValue(); }
  void SetPartitionRanges(const std::list<PartitionRange>& ranges) { mPartitionRanges.SetValue(ranges); }
  void AddIndex(const IndexMeta& index) { mIndexMetas.push_back(index); }
  void AddIndex(const std::list<IndexMeta>& indexes) {
    mIndexMetas.insert(mIndexMetas.end(), indexes.begin(), indexes.end());
  }
  const std::list<IndexMeta>& GetIndex() const { return mIndexMetas; }
  bool HasEnableLocalTxnSet() const { return mEnableLocalTxn.HasValue(); }
  void SetLocalTxnEnabled(bool enabled) { mEnableLocalTxn.SetValue(enabled); }
  bool IsLocalTxnEnabled() const;

 private:
  TableMeta mTableMeta;
  ReservedThroughput mReservedThroughput;
  TableOptions mTableOptions;
  OptionalValue<std::list<PartitionRange>> mPartitionRanges;
  std::list<IndexMeta> mIndexMetas;
  OptionalValue<bool> mEnableLocalTxn;
};

class CreateTableResult : public KYTResult {
 public:
  CreateTableResult() = default;
  explicit CreateTableResult(const KYTResult& base) : KYTResult(base) {}
};

class ListTableRequest : public KYTRequest {};

class ListTableResult : public KYTResult {
 public:
  ListTableResult() = default;
  explicit ListTableResult(const KYTResult& base) : KYTResult(base) {}

  std::list<std::string>& GetTableNames() { return mTableNames; }
  const std::list<std::string>& GetTableNames() const { return mTableNames; }
  void AddTableName(const std::string& name) { mTableNames.push_back(name); }

 private:
  std::list<std::string> mTableNames;
};

// A request naming one table.
class TableNameRequest : public KYTRequest {
 public:
  explicit TableNameRequest(const std::string& tableName) : mTableName(tableName) {}

  const std::string& GetTableName() const { return mTableName; }
  void SetTableName(const std::string& tableName) { mTableName = tableName; }

 private:
  std::string mTableName;
};

class DescribeTableRequest : public TableNameRequest {
 public:
  using TableNameRequest::TableNameRequest;
};

class DeleteTableRequest : public TableNameRequest {
 public:
  using TableNameRequest::TableNameRequest;
};

class DeleteTableResult : public KYTResult {
 public:
  DeleteTableResult() = default;
  explicit DeleteTableResult(const KYTResult& base) : KYTResult(base) {}
};

// The service's table-status number, copied unchanged.
class TableStatus {
 public:
  static constexpr int32_t ACTIVE = 1;
  static constexpr int32_t INACTIVE = 2;
  static constexpr int32_t LOADING = 3;
  static constexpr int32_t UNLOADING = 4;
  static constexpr int32_t UPDATING = 5;

  TableStatus() = default;
  explicit TableStatus(int32_t value) : mValue(value) {}
  int32_t GetValue() const { return mValue; }

 private:
  int32_t mValue = 0;
};

class DescribeTableResult : public KYTResult {
 public:
  DescribeTableResult() = default;
  explicit DescribeTableResult(const KYTResult& base) : KYTResult(base) {}

  const TableMeta& GetTableMeta() const { return mTableMeta; }
  void SetTableMeta(const TableMeta& value) { mTableMeta = value; }
  const ReservedThroughputDetails& GetReservedThroughputDetails() const { return mReservedThroughputDetails; }
  void SetReservedThroughputDetails(const ReservedThroughputDetails& value) { mReservedThroughputDetails = value; }
  const TableOptions& GetTableOptions() const { return mTableOptions; }
  void SetTableOptions(const TableOptions& value) { mTableOptions = value; }
  const TableStatus& GetTableStatus() const { return mTableStatus; }
  void SetTableStatus(const TableStatus& value) { mTableStatus = value; }
  const std::deque<PrimaryKey>& GetShardSplits() const { return mShardSplits; }
  void SetShardSplits(const std::deque<PrimaryKey>& value) { mShardSplits = value; }
  const std::list<IndexMeta>& GetIndexMetas() const { return mIndexMetas; }
  void SetIndexMetas(const std::list<IndexMeta>& value) { mIndexMetas = value; }

 private:
  TableMeta mTableMeta;
  ReservedThroughputDetails mReservedThroughputDetails;
  TableOptions mTableOptions;
  TableStatus mTableStatus;
  std::deque<PrimaryKey> mShardSplits;
  std::list<IndexMeta> mIndexMetas;
};

class UpdateTableRequest : public KYTRequest {
 public:
  explicit UpdateTableRequest(const std::string& tableName) : mTableName(tableName) {}

  const std::string& GetTableName() const { return mTableName; }
  void SetTableName(const std::string& tableName) { mTableName = tableName; }
  bool HasReservedThroughputForUpdate() const { return mReservedThroughput.HasValue(); }
  const ReservedThroughput& GetReservedThroughputForUpdate() const { return mReservedThroughput.GetValue(); }
  void SetReservedThroughputForUpdate(const ReservedThroughput& value) { mReservedThroughput.SetValue(value); }
  bool HasTableOptionsForUpdate() const { return mTableOptions.HasValue(); }
  const TableOptions& GetTableOptionsForUpdate() const { return mTableOptions.GetValue(); }
  void SetTableOptionsForUpdate(const TableOptions& value) { mTableOptions.SetValue(value); }

 private:
  std::string mTableName;
  OptionalValue<ReservedThroughput> mReservedThroughput;
  OptionalValue<TableOptions> mTableOptions;
};

class UpdateTableResult : public KYTResult {
 public:
  UpdateTableResult() = default;
  explicit UpdateTableResult(const KYTResult& base) : KYTResult(base) {}
};

class CreateIndexRequest : public KYTRequest {
 public:
  const std::string& GetMainTableName() const { return mMainTableName; }
  void SetMainTableName(const std::string& name) { mMainTableName = name; }
  const IndexMeta& GetIndexMeta() const { return mIndexMeta; }
  void SetIndexMeta(const IndexMeta& indexMeta) { mIndexMeta = indexMeta; }
  bool GetIncludeBaseData() const { return mIncludeBaseData; }
  void SetIncludeBaseData(bool value) { mIncludeBaseData = value; }

 private:
  std::string mMainTableName;
  IndexMeta mIndexMeta;
  bool mIncludeBaseData = false;
};

class CreateIndexResult : public KYTResult {};

class DropIndexRequest : public KYTRequest {
 public:
  DropIndexRequest() = default;
  DropIndexRequest(const std::string& mainTableName, const std::string& indexName)
      : mMainTableName(mainTableName), mIndexName(indexName) {}

  const std::string& GetMainTableName() const { return mMainTableName; }
  void SetMainTableName(const std::string& name) { mMainTableName = name; }
  const std::string& GetIndexName() const { return mIndexName; }
  void SetIndexName(const std::string& name) { mIndexName = name; }

 private:
  std::string mMainTableName;
  std::string mIndexName;
};

class DropIndexResult : public KYTResult {};

class DescribeTableSecretRequest {
 public:
  explicit DescribeTableSecretRequest(const std::string& tableName) : mTableName(tableName) {}
  const std::string& GetTableName() const { return mTableName; }

 private:
  std::string mTableName;
};

// The table's data model: 0 legacy, 1 HBase-compatible, 2 the store's own wide-table model.
class TableMetaSecret {
 public:
  int32_t& MutableModelType() { return mModelType; }
  int32_t GetModelType() const { return mModelType; }

 private:
  int32_t mModelType = 0;
};

class DescribeTableSecretResult : public KYTResult {
 public:
  TableMetaSecret& MutableTableMetaSecret() { return mTableMetaSecret; }
  const TableMetaSecret& GetTableMetaSecret() const { return mTableMetaSecret; }

 private:
  TableMetaSecret mTableMetaSecret;
};

class StartLocalTransactionRequest : public KYTRequest {
 public:
  StartLocalTransactionRequest(const std::string& tableName, const PrimaryKey& primaryKey)
      : mTableName(tableName), mPrimaryKey(primaryKey) {}

  std::string GetTableName() const { return mTableName; }
  const PrimaryKey& GetPrimaryKey() const { return mPrimaryKey; }

 private:
  std::string mTableName;
  PrimaryKey mPrimaryKey;
};

class StartLocalTransactionResult : public KYTResult {
 public:
  void SetTransactionID(const std::string& transactionId) { mTransactionId = transactionId; }
  const std::string& GetTransactionID() const { return mTransactionId; }

 private:
  std::string mTransactionId;
};

class TransactionIdRequest : public KYTRequest {
 public:
  explicit TransactionIdRequest(const std::string& transactionId) : mTransactionId(transactionId) {}
  std::string GetTransactionID() const { return mTransactionId; }

 private:
  std::string mTransactionId;
};

class CommitTransactionRequest : public TransactionIdRequest {
 public:
  using TransactionIdRequest::TransactionIdRequest;
};

class AbortTransactionRequest : public TransactionIdRequest {
 public:
  using TransactionIdRequest::TransactionIdRequest;
};

class CommitTransactionResult : public KYTResult {};
class AbortTransactionResult : public KYTResult {};

// ---- Split points

template <typename T>
class IVector {
 public:
  virtual ~IVector() = default;
  virtual int64_t Size() const = 0;
  virtual const T& Get(int64_t index) const = 0;
  virtual T& MutableGet(int64_t index) = 0;
  virtual T& Append() = 0;
};

// References to existing elements stay valid while elements are appended.
template <typename T>
class DequeBasedVector : public IVector<T> {
 public:
  int64_t Size() const override { return static_cast<int64_t>(mElements.size()); }
  const T& Get(int64_t index) const override { return mElements.at(checked(index)); }
  T& MutableGet(int64_t index) override { return mElements.at(checked(index)); }
  T& Append() override {
    mElements.emplace_back();
    return mElements.back();
  }

 private:
  static size_t checked(int64_t index) {
    if (index < 0) throw std::out_of_range("DequeBasedVector index out of range");
    return static_cast<size_t>(index);
  }

  std::deque<T> mElements;
};

// One key range of a table; the upper bound of a split is the lower bound of the next.
class Split {
 public:
  const std::shared_ptr<PrimaryKey>& GetLowerBound() const { return mLowerBound; }
  void SetLowerBound(const std::shared_ptr<PrimaryKey>& key) { mLowerBound = key; }
  const std::shared_ptr<PrimaryKey>& GetUpperBound() const { return mUpperBound; }
  void SetUpperBound(const std::shared_ptr<PrimaryKey>& key) { mUpperBound = key; }
  const std::string& GetLocation() const { return mLocation; }
  void SetLocation(const std::string& location) { mLocation = location; }

 private:
  std::shared_ptr<PrimaryKey> mLowerBound;
  std::shared_ptr<PrimaryKey> mUpperBound;
  std::string mLocation;
};

class ComputeSplitsBySizeRequest : public KYTRequest {
 public:
  ComputeSplitsBySizeRequest(const std::string& tableName, int64_t splitSize, int64_t splitSizeUnitInByte,
                             int32_t splitPointLimit)
      : mTableName(tableName),
        mSplitSize(splitSize),
        mSplitSizeUnitInByte(splitSizeUnitInByte),
        mSplitPointLimit(splitPointLimit) {}

  const std::string& GetTableName() const { return mTableName; }
  int64_t GetSplitSize() const { return mSplitSize; }
  int64_t GetSplitSizeUnitInByte() const { return mSplitSizeUnitInByte; }
  int32_t GetSplitPointLimit() const { return mSplitPointLimit; }

 private:
  std::string mTableName;
  int64_t mSplitSize;
  int64_t mSplitSizeUnitInByte;
  int32_t mSplitPointLimit;
};

class ComputeSplitsBySizeResult : public KYTResult {
 public:
  CapacityUnit& MutableConsumedCapacity() { return mConsumedCapacity; }
  const CapacityUnit& GetConsumedCapacity() const { return mConsumedCapacity; }
  IVector<PrimaryKeySchema>& MutableSchema() { return mSchema; }
  const IVector<PrimaryKeySchema>& GetSchema() const { return mSchema; }
  IVector<Split>& MutableSplits() { return mSplits; }
  const IVector<Split>& GetSplits() const { return mSplits; }

 private:
  CapacityUnit mConsumedCapacity;
  DequeBasedVector<PrimaryKeySchema> mSchema;
  DequeBasedVector<Split> mSplits;
};

}  // namespace corvane::columba
