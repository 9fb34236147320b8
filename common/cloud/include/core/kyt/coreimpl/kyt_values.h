// Value types of the wide-table SDK: binary payloads, primary keys with their special values,
// typed attribute columns, rows and time ranges, with their diagnostic text forms. Plain copyable
// values; accessors that find a value absent or of another kind throw KYTClientException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/optional_value.h"

namespace corvane::columba {

class Blob {
 public:
  Blob() = default;
  Blob(const std::string& value) : mValue(value) {}  // NOLINT: implicit on purpose
  Blob(const char* data, size_t length) : mValue(data, length) {}

  const std::string& GetValue() const { return mValue; }
  const char* Data() const { return mValue.c_str(); }
  size_t Size() const { return mValue.size(); }

 private:
  std::string mValue;
};

enum PrimaryKeyType : int32_t { PKT_INTEGER = 1, PKT_STRING = 2, PKT_BINARY = 3 };

struct InfMin {};
struct InfMax {};
struct AutoIncrement {};

class PrimaryKeyValue {
 public:
  PrimaryKeyValue() : PrimaryKeyValue(static_cast<int64_t>(0)) {}
  PrimaryKeyValue(int32_t value) { SetValue(value); }  // NOLINT
  PrimaryKeyValue(int64_t value) { SetValue(value); }  // NOLINT
  PrimaryKeyValue(const std::string& value) { SetValue(value); }  // NOLINT
  PrimaryKeyValue(const char* value) { SetValue(value); }  // NOLINT
  PrimaryKeyValue(const Blob& value) { SetValue(value); }  // NOLINT
  PrimaryKeyValue(const InfMin& tag) { SetValue(tag); }  // NOLINT
  PrimaryKeyValue(const InfMax& tag) { SetValue(tag); }  // NOLINT
  PrimaryKeyValue(const AutoIncrement& tag) { SetValue(tag); }  // NOLINT

  void SetValue(int32_t value) { SetValue(static_cast<int64_t>(value)); }
  void SetValue(int64_t value);
  void SetValue(const std::string& value);
  void SetValue(const char* value) { SetValue(std::string(value)); }
  void SetValue(const Blob& value);
  void SetValue(const InfMin&);
  void SetValue(const InfMax&);
  void SetValue(const AutoIncrement&);

  PrimaryKeyType GetType() const;
  int64_t AsInteger() const;
  const std::string& AsString() const;
  const Blob& AsBinary() const;
  bool IsInfMin() const { return mInfMin; }
  bool IsInfMax() const { return mInfMax; }
  bool IsPlaceholderForAutoIncrement() const { return mAutoIncrement; }

 private:
  void clearFlags() { mInfMin = mInfMax = mAutoIncrement = false; }
  void checkOrdinary() const;

  PrimaryKeyType mType = PKT_INTEGER;
  std::string mStringValue;
  int64_t mIntegerValue = 0;
  Blob mBinaryValue;
  bool mInfMin = false;
  bool mInfMax = false;
  bool mAutoIncrement = false;
};

class PrimaryKeyColumn {
 public:
  PrimaryKeyColumn() = default;
  PrimaryKeyColumn(const std::string& name, const PrimaryKeyValue& value) : mName(name), mValue(value) {}

  const std::string& GetName() const { return mName; }
  void SetName(const std::string& name) { mName = name; }
  const PrimaryKeyValue& GetValue() const { return mValue; }
  void SetValue(const PrimaryKeyValue& value) { mValue = value; }

 private:
  std::string mName;
  PrimaryKeyValue mValue;
};

class PrimaryKey {
 public:
  PrimaryKey() = default;

  void AddPrimaryKeyColumn(const PrimaryKeyColumn& column) { mColumns.push_back(column); }
  void AddPrimaryKeyColumn(const std::string& name, const PrimaryKeyValue& value) {
    mColumns.emplace_back(name, value);
  }
  size_t GetPrimaryKeyColumnsSize() const { return mColumns.size(); }
  const std::list<PrimaryKeyColumn>& GetPrimaryKeyColumns() const { return mColumns; }
  const PrimaryKeyColumn& GetColumn(size_t index) const;
  PrimaryKeyColumn& GetColumn(size_t index);

 private:
  std::list<PrimaryKeyColumn> mColumns;
};

enum ColumnType : int32_t { CT_STRING = 0, CT_INTEGER = 1, CT_BINARY = 2, CT_BOOLEAN = 3, CT_DOUBLE = 4 };

namespace column_value_details {
struct Null {};
// The type number of the null value, which has no name of its own.
constexpr int32_t kNullType = 5;
}  // namespace column_value_details

class ColumnValue {
 public:
  ColumnValue() = default;
  ColumnValue(int32_t value) { SetValue(value); }  // NOLINT
  ColumnValue(int64_t value) { SetValue(value); }  // NOLINT
  ColumnValue(const std::string& value) { SetValue(value); }  // NOLINT
  ColumnValue(const char* value) { SetValue(value); }  // NOLINT
  ColumnValue(const Blob& value) { SetValue(value); }  // NOLINT
  ColumnValue(bool value) { SetValue(value); }  // NOLINT
  ColumnValue(double value) { SetValue(value); }  // NOLINT
  ColumnValue(const column_value_details::Null&);  // NOLINT

  void SetValue(int32_t value) { SetValue(static_cast<int64_t>(value)); }
  void SetValue(int64_t value);
  void SetValue(const std::string& value);
  void SetValue(const char* value) { SetValue(std::string(value)); }
  void SetValue(const Blob& value);
  void SetValue(bool value);
  void SetValue(double value);

  bool IsSet() const { return mIsSet; }
  ColumnType GetType() const;
  int64_t AsInteger() const;
  const std::string& AsString() const;
  const Blob& AsBinary() const;
  bool AsBoolean() const;
  double AsDouble() const;

 private:
  void checkType(ColumnType type, const char* message) const;

  bool mIsSet = false;
  ColumnType mType = CT_STRING;
  std::string mStringValue;
  int64_t mIntegerValue = 0;
  bool mBooleanValue = false;
  double mDoubleValue = 0.0;
  Blob mBinaryValue;
};

class Column {
 public:
  Column() = default;
  explicit Column(const std::string& name) : mName(name) {}
  Column(const std::string& name, const ColumnValue& value) : mName(name), mValue(value) {}
  Column(const std::string& name, const ColumnValue& value, int64_t timestamp)
      : mName(name), mValue(value), mTimestamp(timestamp) {}

  const std::string& GetName() const { return mName; }
  void SetName(const std::string& name) { mName = name; }
  bool HasValue() const { return mValue.HasValue(); }
  const ColumnValue& GetValue() const;
  void SetValue(const ColumnValue& value) { mValue.SetValue(value); }
  bool HasTimestamp() const { return mTimestamp.HasValue(); }
  int64_t GetTimestamp() const;
  void SetTimestamp(int64_t timestamp) { mTimestamp.SetValue(timestamp); }

 private:
  std::string mName;
  OptionalValue<ColumnValue> mValue;
  OptionalValue<int64_t> mTimestamp;
};

class Row {
 public:
  Row() = default;
  Row(const PrimaryKey& primaryKey, const std::list<Column>& columns) : mPrimaryKey(primaryKey), mColumns(columns) {}

  const PrimaryKey& GetPrimaryKey() const { return mPrimaryKey; }
  void SetPrimaryKey(const PrimaryKey& primaryKey) { mPrimaryKey = primaryKey; }
  void AddPrimaryKeyColumn(const PrimaryKeyColumn& column) { mPrimaryKey.AddPrimaryKeyColumn(column); }
  void AddPrimaryKeyColumn(const std::string& name, const PrimaryKeyValue& value) {
    mPrimaryKey.AddPrimaryKeyColumn(name, value);
  }
  const std::list<Column>& GetColumns() const { return mColumns; }
  void SetColumns(const std::list<Column>& columns) { mColumns = columns; }
  void AddColumn(const Column& column) { mColumns.push_back(column); }
  void AddColumn(const std::string& name, const ColumnValue& value) { mColumns.emplace_back(name, value); }

 private:
  PrimaryKey mPrimaryKey;
  std::list<Column> mColumns;
};

// The half-open interval of cell timestamps [min, max).
class TimeRange {
 public:
  TimeRange() = default;
  TimeRange(int64_t minStamp, int64_t maxStamp) : mMinStamp(minStamp), mMaxStamp(maxStamp) {}

  int64_t GetMinStamp() const { return mMinStamp; }
  void SetMinStamp(int64_t stamp) { mMinStamp = stamp; }
  int64_t GetMaxStamp() const { return mMaxStamp; }
  void SetMaxStamp(int64_t stamp) { mMaxStamp = stamp; }
  bool WithinTimeRange(int64_t stamp) const { return mMinStamp <= stamp && stamp < mMaxStamp; }

 private:
  int64_t mMinStamp = 0;
  int64_t mMaxStamp = 0;
};

// Diagnostic text forms. ToString appends the form of the value to out.
namespace impl {
template <typename T>
struct ToStringImpl;

template <>
struct ToStringImpl<PrimaryKeyValue> {
  void operator()(std::string* out, const PrimaryKeyValue& value) const;
};
template <>
struct ToStringImpl<PrimaryKey> {
  void operator()(std::string* out, const PrimaryKey& value) const;
};
template <>
struct ToStringImpl<ColumnValue> {
  void operator()(std::string* out, const ColumnValue& value) const;
};
template <>
struct ToStringImpl<double> {
  void operator()(std::string* out, double value) const;
};
template <>
struct ToStringImpl<PrimaryKeyType> {
  void operator()(std::string* out, PrimaryKeyType value) const;
};
}  // namespace impl

template <typename T>
void ToString(std::string* out, const T& value) {
  impl::ToStringImpl<T>()(out, value);
}

template <typename T>
std::string ToString(const T& value) {
  std::string out;
  ToString(&out, value);
  return out;
}

}  // namespace corvane::columba
