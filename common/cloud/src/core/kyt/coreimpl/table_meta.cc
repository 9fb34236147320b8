/*
 * Gives access to the optional fields of table schemas, options and capacities, and prints key
 * schemas as JSON-like text. The getters share one helper that throws when a field was not set.
 */
#include "core/kyt/coreimpl/table_meta.h"

namespace corvane::columba {

namespace {

// Returns a reference into the holder, not a copy, so the holder must outlive its use;
// GetColumnName passes that reference on to its caller.
template <typename T>
const T& presentOr(const OptionalValue<T>& holder, const char* message) {
  if (!holder.HasValue()) throw KYTClientException(message);
  return holder.GetValue();
}

}  // namespace

PrimaryKeyOption PrimaryKeySchema::GetOption() const { return presentOr(mOption, "PrimaryKeyOption is not set."); }

int32_t TableOptions::GetTimeToLive() const { return presentOr(mTimeToLive, "TimeToLive is not set."); }
int32_t TableOptions::GetMaxVersions() const { return presentOr(mMaxVersions, "MaxVersions is not set."); }
BloomFilterType TableOptions::GetBloomFilterType() const {
  return presentOr(mBloomFilterType, "BloomFilterType is not set.");
}
int32_t TableOptions::GetBlockSize() const { return presentOr(mBlockSize, "BlockSize is not set."); }
int64_t TableOptions::GetDeviationCellVersionInSec() const {
  return presentOr(mDeviationCellVersionInSec, "DeviationCellVersionInSec is not set.");
}

int32_t CapacityUnit::GetReadCapacityUnit() const { return presentOr(mRead, "ReadCapacityUnit is not set."); }
int32_t CapacityUnit::GetWriteCapacityUnit() const { return presentOr(mWrite, "WriteCapacityUnit is not set."); }

const std::string& AggFunction::GetColumnName() const { return presentOr(mColumnName, "ColumnName is not set."); }

namespace impl {

// Other values append nothing, which leaves the schema printer with an empty option string.
void ToStringImpl<PrimaryKeyOption>::operator()(std::string* out, PrimaryKeyOption value) const {
  if (value == AUTO_INCREMENT) out->append("auto-incr");
}

// The quote opened for the type is closed either by the option branch or by the final append, so
// both forms stay balanced: with AUTO_INCREMENT the text ends in ,"option":"auto-incr"}.
void ToStringImpl<PrimaryKeySchema>::operator()(std::string* out, const PrimaryKeySchema& schema) const {
  out->append("{\"name\":\"");
  out->append(schema.GetName());
  out->append("\",\"type\":\"");
  ToStringImpl<PrimaryKeyType>()(out, schema.GetType());
  if (schema.HasOption()) {
    out->append("\",\"option\":\"");
    ToStringImpl<PrimaryKeyOption>()(out, schema.GetOption());
  }
  out->append("\"}");
}

}  // namespace impl

}  // namespace corvane::columba
