#include "core/kyt/coreimpl/batch_request.h"

namespace corvane::columba {

namespace {

const char* const kTableNotFound = "The table is not found.";

template <typename Map>
const typename Map::mapped_type& findTable(const Map& map, const std::string& tableName) {
  auto it = map.find(tableName);
  if (it == map.end()) throw KYTClientException(kTableNotFound);
  return it->second;
}

}  // namespace

MultiRowQueryCriteria& BatchGetRowRequest::GetCriteria(const std::string& tableName) {
  auto it = mCriterias.find(tableName);
  if (it == mCriterias.end()) throw KYTClientException(kTableNotFound);
  return it->second;
}

const std::list<BatchGetRowResult::RowResult>& BatchGetRowResult::GetRowResults(const std::string& tableName) const {
  return findTable(mTableToRowResults, tableName);
}

bool BatchGetRowResult::IsAllSuccessful() const {
  for (const auto& [name, rows] : mTableToRowResults) {
    for (const RowResult& row : rows) {
      if (!row.IsSuccessful()) return false;
    }
  }
  return true;
}

bool BatchWriteRowRequest::GetIsAtomic() const {
  if (!mIsAtomic.HasValue()) throw KYTClientException("IsAtomic is not set.");
  return mIsAtomic.GetValue();
}

const std::list<BatchWriteRowResult::RowResult>& BatchWriteRowResult::GetPutRowResults(
    const std::string& tableName) const {
  return findTable(mPutResults, tableName);
}

const std::list<BatchWriteRowResult::RowResult>& BatchWriteRowResult::GetUpdateRowResults(
    const std::string& tableName) const {
  return findTable(mUpdateResults, tableName);
}

const std::list<BatchWriteRowResult::RowResult>& BatchWriteRowResult::GetDeleteRowResults(
    const std::string& tableName) const {
  return findTable(mDeleteResults, tableName);
}

bool BatchWriteRowResult::HasRowFailed(const TableToRowResults& results) {
  for (const auto& [name, rows] : results) {
    for (const RowResult& row : rows) {
      if (!row.IsSuccessful()) return true;
    }
  }
  return false;
}

bool BatchWriteRowResult::IsAllSuccessful() const {
  return !HasRowFailed(mPutResults) && !HasRowFailed(mUpdateResults) && !HasRowFailed(mDeleteResults);
}

const PrimaryKey& GetRangeResult::GetNextStartPrimaryKey() const {
  if (!mNextStartPrimaryKey.HasValue()) throw KYTClientException("No NextStartPrimaryKey in result.");
  return mNextStartPrimaryKey.GetValue();
}

}  // namespace corvane::columba
