/*
 * Reads the optional settings of a row query. An unset one raises KYTClientException naming the
 * setting, so a caller is not handed a made-up default and has to check for presence first where
 * absence is legitimate.
 */
#include "core/kyt/coreimpl/single_row_request.h"

namespace corvane::columba {

int32_t RowQueryCriteria::GetMaxVersions() const {
  if (!mMaxVersions.HasValue()) throw KYTClientException("MaxVersions is not set.");
  return mMaxVersions.GetValue();
}

const TimeRange& RowQueryCriteria::GetTimeRange() const {
  if (!mTimeRange.HasValue()) throw KYTClientException("TimeRange is not set.");
  return mTimeRange.GetValue();
}

bool RowQueryCriteria::GetCacheBlocks() const {
  if (!mCacheBlocks.HasValue()) throw KYTClientException("CacheBlocks is not set.");
  return mCacheBlocks.GetValue();
}

const std::shared_ptr<ColumnCondition>& RowQueryCriteria::GetFilter() const {
  if (!mFilter.HasValue()) throw KYTClientException("Filter is not set.");
  return mFilter.GetValue();
}

}  // namespace corvane::columba
