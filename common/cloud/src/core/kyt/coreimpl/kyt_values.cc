/*
 * Holds typed key and column values and turns them into text. A setter records the type together
 * with the payload, and a getter checks that type before it hands the payload out, so reading a
 * value as the wrong type throws instead of returning a stale member. Key values have flags beside
 * the type for the InfMin, InfMax and auto-increment markers, and these take precedence over it.
 * The text functions append to a caller's string and build on one another: a key prints its
 * columns, a column name or string goes through the quoting helper, and numbers and bytes have
 * their own helpers.
 */
#include "core/kyt/coreimpl/kyt_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace corvane::columba {

namespace {

const char* const kSpecialKeyValue = "Primary key type is InfMin or InfMax or AutoIncrement.";
const char* const kColumnValueNotSet = "Column value is not set.";

// Puts the text in double quotes and a backslash before a quote inside it, so a"b becomes "a\"b".
void escapedString(std::string* out, const std::string& text) {
  out->push_back('"');
  for (char c : text) {
    if (c == '"') {
      out->push_back('\\');
    }
    out->push_back(c);
  }
  out->push_back('"');
}

void positiveToStr(std::string* out, uint64_t n) {
  // The loop below writes nothing for zero, so zero needs its own digit.
  if (n == 0) {
    out->push_back('0');
    return;
  }
  // Digits come out lowest first and are reversed at the end. Remembering the start keeps the
  // reversal away from text already in *out: for 120 the loop appends 0, 2, 1, which becomes 120.
  size_t start = out->size();
  while (n > 0) {
    out->push_back(static_cast<char>('0' + n % 10));
    n /= 10;
  }
  std::reverse(out->begin() + static_cast<std::ptrdiff_t>(start), out->end());
}

void intToStr(std::string* out, int64_t n) {
  if (n < 0) {
    out->push_back('-');
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64_t,
    // whose positive counterpart does not fit in int64_t.
    positiveToStr(out, static_cast<uint64_t>(0) - static_cast<uint64_t>(n));
  } else {
    positiveToStr(out, static_cast<uint64_t>(n));
  }
}

void hexByte(std::string* out, unsigned char byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  out->push_back(kDigits[byte >> 4]);
  out->push_back(kDigits[byte & 0x0F]);
}

// Writes bytes as b"..." with two uppercase hex digits per byte: the bytes 0x0A 0xFF give b"0AFF".
// The cast to unsigned char keeps bytes from 0x80 up from turning into a negative index in
// hexByte.
void binaryForm(std::string* out, const std::string& bytes) {
  out->append("b\"");
  for (char c : bytes) {
    hexByte(out, static_cast<unsigned char>(c));
  }
  out->push_back('"');
}

}  // namespace

// ---- PrimaryKeyValue

void PrimaryKeyValue::SetValue(int64_t value) {
  // The flags must be reset before a new value is stored, because a leftover InfMin, InfMax or
  // auto-increment flag would make checkOrdinary refuse the new value.
  clearFlags();
  mType = PKT_INTEGER;
  mIntegerValue = value;
}

void PrimaryKeyValue::SetValue(const std::string& value) {
  clearFlags();
  mType = PKT_STRING;
  mStringValue = value;
}

void PrimaryKeyValue::SetValue(const Blob& value) {
  clearFlags();
  mType = PKT_BINARY;
  mBinaryValue = value;
}

// A marker sets a flag and leaves mType and the payload members as they were; the getters look at
// the flags first, so the old type does not show through.
void PrimaryKeyValue::SetValue(const InfMin&) {
  clearFlags();
  mInfMin = true;
}

void PrimaryKeyValue::SetValue(const InfMax&) {
  clearFlags();
  mInfMax = true;
}

void PrimaryKeyValue::SetValue(const AutoIncrement&) {
  clearFlags();
  mAutoIncrement = true;
}

// Guard used by GetType and the As... getters. Code that may meet a marker has to ask IsInfMin,
// IsInfMax or IsPlaceholderForAutoIncrement before calling them.
void PrimaryKeyValue::checkOrdinary() const {
  if (mInfMin || mInfMax || mAutoIncrement) {
    throw KYTClientException(kSpecialKeyValue);
  }
}

PrimaryKeyType PrimaryKeyValue::GetType() const {
  checkOrdinary();
  return mType;
}

int64_t PrimaryKeyValue::AsInteger() const {
  checkOrdinary();
  if (mType != PKT_INTEGER) throw KYTClientException("PrimaryKeyValue is not INTEGER type.");
  return mIntegerValue;
}

const std::string& PrimaryKeyValue::AsString() const {
  checkOrdinary();
  if (mType != PKT_STRING) throw KYTClientException("PrimaryKeyValue is not STRING type.");
  return mStringValue;
}

const Blob& PrimaryKeyValue::AsBinary() const {
  checkOrdinary();
  if (mType != PKT_BINARY) throw KYTClientException("PrimaryKeyValue is not BINARY type.");
  return mBinaryValue;
}

// ---- PrimaryKey

const PrimaryKeyColumn& PrimaryKey::GetColumn(size_t index) const {
  // Indexes count from zero, so an index equal to the number of columns is refused. The lookup
  // steps through the container from its beginning.
  if (index >= mColumns.size()) throw KYTClientException("out of range of PrimaryKey");
  return *std::next(mColumns.begin(), static_cast<std::ptrdiff_t>(index));
}

PrimaryKeyColumn& PrimaryKey::GetColumn(size_t index) {
  if (index >= mColumns.size()) throw KYTClientException("out of range of PrimaryKey");
  return *std::next(mColumns.begin(), static_cast<std::ptrdiff_t>(index));
}

// ---- ColumnValue

ColumnValue::ColumnValue(const column_value_details::Null&)
    : mIsSet(true), mType(static_cast<ColumnType>(column_value_details::kNullType)) {}

// The setters replace the type and one payload member; payloads of earlier types may linger but
// cannot be read, as checkType compares mType.
void ColumnValue::SetValue(int64_t value) {
  mIsSet = true;
  mType = CT_INTEGER;
  mIntegerValue = value;
}

void ColumnValue::SetValue(const std::string& value) {
  mIsSet = true;
  mType = CT_STRING;
  mStringValue = value;
}

void ColumnValue::SetValue(const Blob& value) {
  mIsSet = true;
  mType = CT_BINARY;
  mBinaryValue = value;
}

void ColumnValue::SetValue(bool value) {
  mIsSet = true;
  mType = CT_BOOLEAN;
  mBooleanValue = value;
}

void ColumnValue::SetValue(double value) {
  mIsSet = true;
  mType = CT_DOUBLE;
  mDoubleValue = value;
}

// Tests for "not set" first, so an empty value gives that error rather than a misleading type
// mismatch.
void ColumnValue::checkType(ColumnType type, const char* message) const {
  if (!mIsSet) throw KYTClientException(kColumnValueNotSet);
  if (mType != type) throw KYTClientException(message);
}

ColumnType ColumnValue::GetType() const {
  if (!mIsSet) throw KYTClientException(kColumnValueNotSet);
  return mType;
}

int64_t ColumnValue::AsInteger() const {
  checkType(CT_INTEGER, "Column type is not CT_INTEGER.");
  return mIntegerValue;
}

const std::string& ColumnValue::AsString() const {
  checkType(CT_STRING, "Column type is not CT_STRING.");
  return mStringValue;
}

const Blob& ColumnValue::AsBinary() const {
  checkType(CT_BINARY, "Column type is not CT_BINARY.");
  return mBinaryValue;
}

bool ColumnValue::AsBoolean() const {
  checkType(CT_BOOLEAN, "Column type is not CT_BOOLEAN.");
  return mBooleanValue;
}

double ColumnValue::AsDouble() const {
  checkType(CT_DOUBLE, "Column type is not CT_DOUBLE.");
  return mDoubleValue;
}

// ---- Column

const ColumnValue& Column::GetValue() const {
  // A column may lack a value or a timestamp. Callers ask HasValue or HasTimestamp first, as the
  // getters throw on absence.
  if (!mValue.HasValue()) throw KYTClientException("ColumnValue is not set.");
  return mValue.GetValue();
}

int64_t Column::GetTimestamp() const {
  if (!mTimestamp.HasValue()) throw KYTClientException("Timestamp is not set.");
  return mTimestamp.GetValue();
}

// ---- Text forms

namespace impl {

void ToStringImpl<PrimaryKeyValue>::operator()(std::string* out, const PrimaryKeyValue& value) const {
  // The infinities are handled before GetType, which throws for them.
  if (value.IsInfMin()) {
    out->append("-inf");
    return;
  }
  if (value.IsInfMax()) {
    out->append("+inf");
    return;
  }
  switch (value.GetType()) {  // throws for the auto-increment placeholder
    case PKT_STRING:
      escapedString(out, value.AsString());
      break;
    case PKT_INTEGER:
      intToStr(out, value.AsInteger());
      break;
    case PKT_BINARY:
      binaryForm(out, value.AsBinary().GetValue());
      break;
  }
}

// Gives text such as {"id":5,"name":"x"}, with columns in key order; a key without columns prints
// {}. An auto-increment column makes the whole call throw, with the part already written left in
// *out.
void ToStringImpl<PrimaryKey>::operator()(std::string* out, const PrimaryKey& key) const {
  out->push_back('{');
  bool first = true;
  for (const PrimaryKeyColumn& column : key.GetPrimaryKeyColumns()) {
    if (!first) out->push_back(',');
    first = false;
    escapedString(out, column.GetName());
    out->push_back(':');
    ToStringImpl<PrimaryKeyValue>()(out, column.GetValue());
  }
  out->push_back('}');
}

void ToStringImpl<ColumnValue>::operator()(std::string* out, const ColumnValue& value) const {
  // The switch runs on the plain integer because the null value's type is made by a cast from a
  // separate constant; it ends up in the default branch.
  switch (static_cast<int32_t>(value.GetType())) {  // throws when not set
    case CT_STRING:
      escapedString(out, value.AsString());
      break;
    case CT_INTEGER:
      intToStr(out, value.AsInteger());
      break;
    case CT_BINARY:
      binaryForm(out, value.AsBinary().GetValue());
      break;
    case CT_BOOLEAN:
      out->append(value.AsBoolean() ? "true" : "false");
      break;
    case CT_DOUBLE:
      ToStringImpl<double>()(out, value.AsDouble());
      break;
    default:  // the null value prints nothing
      break;
  }
}

void ToStringImpl<double>::operator()(std::string* out, double value) const {
  std::string text;
  if (std::isnan(value)) {
    text = "nan";
  } else {
    char buf[64];
    // The %g format keeps six significant digits and drops trailing zeros, so 2.50 prints as 2.5
    // and 3 prints as 3.
    snprintf(buf, sizeof(buf), "%g", value);
    text = buf;
  }
  // Marks a whole number as a double: 3 becomes 3.0, which sets it apart from the integer 3.
  if (text.find('.') == std::string::npos) {
    text += ".0";
  }
  out->append(text);
}

void ToStringImpl<PrimaryKeyType>::operator()(std::string* out, PrimaryKeyType value) const {
  switch (value) {
    case PKT_INTEGER:
      out->append("PKT_INTEGER");
      break;
    case PKT_STRING:
      out->append("PKT_STRING");
      break;
    case PKT_BINARY:
      out->append("PKT_BINARY");
      break;
    default:
      break;
  }
}

}  // namespace impl

}  // namespace corvane::columba
