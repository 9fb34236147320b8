/*
 * Encodes keys, columns and whole rows into the PlainBuffer byte format and decodes them again.
 * The builder first computes the exact room a row may take, then runs a coded output stream over a
 * byte stream limited to that capacity, so the size functions and the write functions must change
 * together. A row is a header, tagged key cells, optional data cells, an optional delete marker
 * and a checksum. Cell checksums are folded into the row checksum, and the reader recomputes both
 * in step with its reading. The reader works one tag ahead: a read method expects its opening tag
 * to have been read and leaves the following tag as the last one.
 */
#include "core/kyt/coreimpl/plain_buffer.h"

#include <cstring>
#include <limits>

#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/kyt_helper.h"

namespace corvane::columba {

namespace {

// Narrows a size to int32_t, capping it at the largest value. A huge row thus reaches the output
// stream as a large capacity to be compared with its limit, rather than wrapping round to a small
// or negative number.
int32_t saturate(int64_t size) {
  return size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : static_cast<int32_t>(size);
}

[[noreturn]] void throwTag(const char* message, int32_t tag) {
  throw KYTClientException(std::string(message) + KYTHelper::TagTypeToString(tag));
}

[[noreturn]] void unsupportedPrimaryKeyType(PrimaryKeyType type) {
  throw KYTClientException("Unsupported primary key type: " + KYTHelper::PrimaryKeyTypeToString(type));
}

[[noreturn]] void unsupportedColumnType(ColumnType type) {
  throw KYTClientException("Unsupported column type: " + KYTHelper::ColumnTypeToString(type));
}

// Gives the byte stored after TAG_CELL_TYPE. The default 0 is not written to the stream, since
// callers ask hasCellType first.
int8_t cellTypeByte(RowUpdateChange::UpdateType updateType) {
  switch (updateType) {
    case RowUpdateChange::DELETE:
      return 3;
    case RowUpdateChange::DELETE_ALL:
      return 1;
    case RowUpdateChange::INCREMENT:
      return 4;
    default:
      return 0;
  }
}

// Tells whether an update cell carries a type. The size functions and WriteColumn both rely on it,
// so a new update type has to be added here and in cellTypeByte.
bool hasCellType(RowUpdateChange::UpdateType updateType) {
  return updateType == RowUpdateChange::DELETE || updateType == RowUpdateChange::DELETE_ALL ||
         updateType == RowUpdateChange::INCREMENT;
}

// Room for a key value inside a cell. The 6 is the value tag (1), the total length (4) and the
// type byte (1). An integer adds 8, making 14; a string or blob adds a 4-byte length and its
// bytes, so "abc" takes 6 + 4 + 3 = 13. Sizes are summed in 64 bits and narrowed later by
// saturate.
int64_t keyValueSize(const PrimaryKeyValue& value) {
  if (value.IsInfMin() || value.IsInfMax() || value.IsPlaceholderForAutoIncrement()) {
    return 6 + 1;
  }
  switch (value.GetType()) {
    case PKT_INTEGER:
      return 6 + 8;
    case PKT_STRING:
      return 6 + 4 + static_cast<int64_t>(value.AsString().size());
    case PKT_BINARY:
      return 6 + 4 + static_cast<int64_t>(value.AsBinary().Size());
    default:
      unsupportedPrimaryKeyType(value.GetType());
  }
}

// Same layout as for key values, with doubles taking 8 bytes and booleans 1. An unset value throws
// in GetType, and a null value ends in the default branch, so neither can be sized or written.
int64_t columnValueSize(const ColumnValue& value) {
  switch (value.GetType()) {
    case CT_STRING:
      return 6 + 4 + static_cast<int64_t>(value.AsString().size());
    case CT_BINARY:
      return 6 + 4 + static_cast<int64_t>(value.AsBinary().Size());
    case CT_INTEGER:
    case CT_DOUBLE:
      return 6 + 8;
    case CT_BOOLEAN:
      return 6 + 1;
    default:
      unsupportedColumnType(value.GetType());
  }
}

// The 8 covers the cell tag (1), the name tag (1), the name length (4), the checksum tag (1) and
// the checksum (1). An integer column "id" takes 2 + 14 + 8 = 24 bytes.
int64_t keyColumnSize(const PrimaryKeyColumn& column) {
  return static_cast<int64_t>(column.GetName().size()) + keyValueSize(column.GetValue()) + 8;
}

// Starts with 6 for the cell tag, name tag and name length; a timestamp adds its tag and 8 bytes,
// and the final 2 are the checksum tag and checksum. A column "a" holding the string "xyz" takes 6
// + 1 + 13 + 2 = 22 bytes, or 31 with a timestamp. The type of an update cell is added by the
// callers.
int64_t columnSize(const Column& column) {
  int64_t size = 6 + static_cast<int64_t>(column.GetName().size());
  if (column.HasValue()) size += columnValueSize(column.GetValue());
  if (column.HasTimestamp()) size += 9;
  return size + 2;
}

int64_t keySize(const PrimaryKey& key) {
  // The 1 is TAG_ROW_PK, which is written even for a key without columns.
  int64_t size = 1;
  for (const PrimaryKeyColumn& column : key.GetPrimaryKeyColumns()) size += keyColumnSize(column);
  return size;
}

// Runs write over a new stream of the given capacity and returns the bytes. A write beyond the
// capacity throws, so a size function that counts too little shows up as "The buffer is full."
// instead of as truncated output.
template <typename Write>
std::string serialize(int32_t capacity, Write write) {
  PlainBufferOutputStream output(capacity);
  PlainBufferCodedOutputStream coded(&output);
  write(coded);
  return output.GetBuffer();
}

}  // namespace

// Copies the bits instead of converting the number, so the value survives the round trip exactly;
// memcpy does this without breaking the aliasing rules.
int64_t DoubleToRawBits(double value) {
  int64_t bits;
  static_assert(sizeof(bits) == sizeof(value));
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// ---- CRC-8

constexpr Crc8Table PlainBufferCrc8::mCrc8Table;

int8_t PlainBufferCrc8::CrcInt8(int8_t crc, int8_t in) {
  // The cast to uint8_t keeps the index within 0 to 255; a negative int8_t would otherwise index
  // before the table.
  return mCrc8Table[static_cast<uint8_t>(crc ^ in)];
}

// Folds in the four bytes lowest first, the order in which the output stream writes them. A length
// of 3 goes in as 3, 0, 0, 0.
int8_t PlainBufferCrc8::CrcInt32(int8_t crc, int32_t in) {
  uint32_t u = static_cast<uint32_t>(in);
  for (int i = 0; i < 4; ++i) {
    crc = CrcInt8(crc, static_cast<int8_t>(u & 0xFF));
    u >>= 8;
  }
  return crc;
}

int8_t PlainBufferCrc8::CrcInt64(int8_t crc, int64_t in) {
  // Shifting an unsigned copy brings in zero bits whatever the sign of the input.
  uint64_t u = static_cast<uint64_t>(in);
  for (int i = 0; i < 8; ++i) {
    crc = CrcInt8(crc, static_cast<int8_t>(u & 0xFF));
    u >>= 8;
  }
  return crc;
}

// Folds in the bytes alone. The length is not part of it, so callers that need it covered add it
// with CrcInt32; an empty string leaves crc unchanged.
int8_t PlainBufferCrc8::CrcString(int8_t crc, const std::string& in) {
  for (char c : in) crc = CrcInt8(crc, static_cast<int8_t>(c));
  return crc;
}

// ---- Output stream

PlainBufferOutputStream::PlainBufferOutputStream(int32_t capacity) {
  // A capacity of zero is refused too, so there is no such thing as an empty output stream.
  if (capacity < 1 || capacity > kPlainBufferMaxCapacity) {
    throw KYTClientException("The capacity of output stream is out of range.");
  }
  mCapacity = static_cast<size_t>(capacity);
  // Reserving up front avoids regrowing the buffer while a row is written. The limit itself is
  // enforced by the write methods through mCapacity, not by the string.
  mBuffer.reserve(mCapacity);
}

void PlainBufferOutputStream::WriteRawByte(int8_t value) {
  if (IsFull()) throw KYTClientException("The buffer is full.");
  mBuffer.push_back(static_cast<char>(value));
}

// Writes the lowest byte first whatever the byte order of the machine: 258 becomes 2, 1, 0, 0. If
// the buffer fills up midway, the bytes before that point stay in it and the call throws.
void PlainBufferOutputStream::WriteRawLittleEndian32(int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    WriteRawByte(static_cast<int8_t>(u & 0xFF));
    u >>= 8;
  }
}

void PlainBufferOutputStream::WriteRawLittleEndian64(int64_t value) {
  uint64_t u = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) {
    WriteRawByte(static_cast<int8_t>(u & 0xFF));
    u >>= 8;
  }
}

void PlainBufferOutputStream::WriteBoolean(bool value) { WriteRawByte(value ? 1 : 0); }

void PlainBufferOutputStream::WriteDouble(double value) { WriteRawLittleEndian64(DoubleToRawBits(value)); }

void PlainBufferOutputStream::WriteBytes(const std::string& bytes) {
  // Compares with the room left instead of adding the sizes, which could overflow. The check
  // covers the whole string, so either all of its bytes are appended or none.
  if (bytes.size() > mCapacity - mBuffer.size()) throw KYTClientException("The buffer is full.");
  mBuffer.append(bytes);
}

// ---- Input stream

int32_t PlainBufferInputStream::ReadTag() {
  // The end of input is reported as tag 0 rather than as an error. A caller that needs another tag
  // then fails its own tag check, while ReadRows can stop normally.
  if (IsAtEnd()) {
    mLastTag = 0;
    return 0;
  }
  mLastTag = ReadRawByte();
  return mLastTag;
}

int8_t PlainBufferInputStream::ReadRawByte() {
  if (mPosition >= mBuffer.size()) throw KYTClientException("Read raw byte encountered EOF.");
  return static_cast<int8_t>(mBuffer[mPosition++]);
}

int32_t PlainBufferInputStream::ReadRawLittleEndian32() {
  uint32_t u = 0;
  // The step through uint8_t prevents sign extension: the byte 0xFF would otherwise widen to
  // 0xFFFFFFFF and overwrite the higher bytes.
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(ReadRawByte())) << (8 * i);
  return static_cast<int32_t>(u);
}

int64_t PlainBufferInputStream::ReadRawLittleEndian64() {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(static_cast<uint8_t>(ReadRawByte())) << (8 * i);
  return static_cast<int64_t>(u);
}

bool PlainBufferInputStream::ReadBoolean() { return ReadRawByte() != 0; }

double PlainBufferInputStream::ReadDouble() {
  int64_t bits = ReadRawLittleEndian64();
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Takes length bytes and moves the position past them. A negative length, possible because lengths
// come from the input, is refused before the cast to size_t would turn it into a huge number.
// Comparing with the bytes left avoids an overflowing sum, and on failure the position does not
// move.
std::string PlainBufferInputStream::readExactly(int32_t length, const char* eofMessage) {
  if (length < 0 || static_cast<size_t>(length) > mBuffer.size() - mPosition) {
    throw KYTClientException(eofMessage);
  }
  std::string out = mBuffer.substr(mPosition, static_cast<size_t>(length));
  mPosition += static_cast<size_t>(length);
  return out;
}

// Differs from ReadBytes just in its error text; the bytes are not checked for being valid UTF-8.
std::string PlainBufferInputStream::ReadUTFString(int32_t length) {
  return readExactly(length, "Read UTF string encountered EOF.");
}

std::string PlainBufferInputStream::ReadBytes(int32_t length) {
  return readExactly(length, "Read bytes encountered EOF.");
}

// ---- Coded output stream

PlainBufferCodedOutputStream::PlainBufferCodedOutputStream(PlainBufferOutputStream* output) : mOutput(output) {
  if (output == nullptr) throw KYTClientException("The PlainBufferOutputStream is null.");
}

void PlainBufferCodedOutputStream::WriteHeader() { mOutput->WriteRawLittleEndian32(kPlainBufferHeader); }

void PlainBufferCodedOutputStream::WriteTag(int8_t tag) { mOutput->WriteRawByte(tag); }

// Writes the name with its length, but folds the name's bytes alone into the cell checksum. The
// reader does the same, so adding the length on one side would break the match.
void PlainBufferCodedOutputStream::WriteCellName(const std::string& name, int8_t* cellChecksum) {
  WriteTag(TAG_CELL_NAME);
  mOutput->WriteRawLittleEndian32(static_cast<int32_t>(name.size()));
  mOutput->WriteBytes(name);
  *cellChecksum = PlainBufferCrc8::CrcString(*cellChecksum, name);
}

// Form used inside a cell: tag, total length, type byte, payload. The total length counts the type
// byte and what follows it. The tag and total length stay out of the checksum, while the type, the
// payload length and the payload go into it in that order, as ReadPrimaryKeyValue expects.
void PlainBufferCodedOutputStream::WritePrimaryKeyValue(const PrimaryKeyValue& value, int8_t* cellChecksum) {
  WriteTag(TAG_CELL_VALUE);
  // -1 stands for an ordinary value, which works as long as the three marker codes are not
  // negative. The markers have to be sorted out first because GetType throws for them.
  int8_t special = value.IsInfMin() ? VT_INF_MIN
                   : value.IsInfMax() ? VT_INF_MAX
                   : value.IsPlaceholderForAutoIncrement() ? VT_AUTO_INCREMENT
                                                           : -1;
  if (special >= 0) {
    // A marker consists of its type byte alone, hence a total length of 1.
    mOutput->WriteRawLittleEndian32(1);
    mOutput->WriteRawByte(special);
    *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, special);
    return;
  }
  switch (value.GetType()) {
    case PKT_INTEGER:
      mOutput->WriteRawLittleEndian32(1 + 8);
      mOutput->WriteRawByte(VT_INTEGER);
      mOutput->WriteRawLittleEndian64(value.AsInteger());
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, VT_INTEGER);
      *cellChecksum = PlainBufferCrc8::CrcInt64(*cellChecksum, value.AsInteger());
      break;
    case PKT_STRING:
    case PKT_BINARY: {
      bool isString = value.GetType() == PKT_STRING;
      const std::string& bytes = isString ? value.AsString() : value.AsBinary().GetValue();
      int8_t type = isString ? VT_STRING : VT_BLOB;
      int32_t length = static_cast<int32_t>(bytes.size());
      // Type byte, 4-byte length and the bytes themselves: "abc" gives a total length of 8
      // followed later by the inner length 3.
      mOutput->WriteRawLittleEndian32(1 + 4 + length);
      mOutput->WriteRawByte(type);
      mOutput->WriteRawLittleEndian32(length);
      mOutput->WriteBytes(bytes);
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, type);
      *cellChecksum = PlainBufferCrc8::CrcInt32(*cellChecksum, length);
      *cellChecksum = PlainBufferCrc8::CrcString(*cellChecksum, bytes);
      break;
    }
    default:
      unsupportedPrimaryKeyType(value.GetType());
  }
}

// Bare form for a single value outside a cell: type byte and payload, without tag, total length or
// checksum. That leaves out the 5 bytes which ComputeVariantValueSize subtracts.
void PlainBufferCodedOutputStream::WritePrimaryKeyValue(const PrimaryKeyValue& value) {
  if (value.IsInfMin()) {
    mOutput->WriteRawByte(VT_INF_MIN);
    return;
  }
  if (value.IsInfMax()) {
    mOutput->WriteRawByte(VT_INF_MAX);
    return;
  }
  if (value.IsPlaceholderForAutoIncrement()) {
    mOutput->WriteRawByte(VT_AUTO_INCREMENT);
    return;
  }
  switch (value.GetType()) {
    case PKT_INTEGER:
      mOutput->WriteRawByte(VT_INTEGER);
      mOutput->WriteRawLittleEndian64(value.AsInteger());
      break;
    case PKT_STRING:
      mOutput->WriteRawByte(VT_STRING);
      mOutput->WriteRawLittleEndian32(static_cast<int32_t>(value.AsString().size()));
      mOutput->WriteBytes(value.AsString());
      break;
    case PKT_BINARY:
      mOutput->WriteRawByte(VT_BLOB);
      mOutput->WriteRawLittleEndian32(static_cast<int32_t>(value.AsBinary().Size()));
      mOutput->WriteBytes(value.AsBinary().GetValue());
      break;
    default:
      unsupportedPrimaryKeyType(value.GetType());
  }
}

void PlainBufferCodedOutputStream::WriteColumnValue(const ColumnValue& value, int8_t* cellChecksum) {
  ColumnType type = value.GetType();
  // The type is tested before the tag is written, so a null or unknown type throws without leaving
  // a lone tag in the stream. It also allows the default branch below to stand for booleans.
  if (type != CT_STRING && type != CT_INTEGER && type != CT_BINARY && type != CT_BOOLEAN && type != CT_DOUBLE) {
    unsupportedColumnType(type);
  }
  WriteTag(TAG_CELL_VALUE);
  switch (type) {
    case CT_STRING:
    case CT_BINARY: {
      bool isString = type == CT_STRING;
      const std::string& bytes = isString ? value.AsString() : value.AsBinary().GetValue();
      int8_t vt = isString ? VT_STRING : VT_BLOB;
      int32_t length = static_cast<int32_t>(bytes.size());
      mOutput->WriteRawLittleEndian32(1 + 4 + length);
      mOutput->WriteRawByte(vt);
      mOutput->WriteRawLittleEndian32(length);
      mOutput->WriteBytes(bytes);
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, vt);
      *cellChecksum = PlainBufferCrc8::CrcInt32(*cellChecksum, length);
      *cellChecksum = PlainBufferCrc8::CrcString(*cellChecksum, bytes);
      break;
    }
    case CT_INTEGER:
      mOutput->WriteRawLittleEndian32(1 + 8);
      mOutput->WriteRawByte(VT_INTEGER);
      mOutput->WriteRawLittleEndian64(value.AsInteger());
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, VT_INTEGER);
      *cellChecksum = PlainBufferCrc8::CrcInt64(*cellChecksum, value.AsInteger());
      break;
    case CT_DOUBLE: {
      // The checksum covers the same 64 bits that are written, so the bits are taken once and used
      // for both.
      int64_t bits = DoubleToRawBits(value.AsDouble());
      mOutput->WriteRawLittleEndian32(1 + 8);
      mOutput->WriteRawByte(VT_DOUBLE);
      mOutput->WriteRawLittleEndian64(bits);
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, VT_DOUBLE);
      *cellChecksum = PlainBufferCrc8::CrcInt64(*cellChecksum, bits);
      break;
    }
    default: {  // CT_BOOLEAN
      int8_t b = value.AsBoolean() ? 1 : 0;
      mOutput->WriteRawLittleEndian32(1 + 1);
      mOutput->WriteRawByte(VT_BOOLEAN);
      mOutput->WriteRawByte(b);
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, VT_BOOLEAN);
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, b);
      break;
    }
  }
}

// Bare form of a column value, laid out like the bare key value: an integer or double takes 9
// bytes, a boolean 2, and the string "abc" 1 + 4 + 3 = 8.
void PlainBufferCodedOutputStream::WriteColumnValue(const ColumnValue& value) {
  switch (value.GetType()) {
    case CT_STRING:
      mOutput->WriteRawByte(VT_STRING);
      mOutput->WriteRawLittleEndian32(static_cast<int32_t>(value.AsString().size()));
      mOutput->WriteBytes(value.AsString());
      break;
    case CT_BINARY:
      mOutput->WriteRawByte(VT_BLOB);
      mOutput->WriteRawLittleEndian32(static_cast<int32_t>(value.AsBinary().Size()));
      mOutput->WriteBytes(value.AsBinary().GetValue());
      break;
    case CT_INTEGER:
      mOutput->WriteRawByte(VT_INTEGER);
      mOutput->WriteRawLittleEndian64(value.AsInteger());
      break;
    case CT_DOUBLE:
      mOutput->WriteRawByte(VT_DOUBLE);
      mOutput->WriteDouble(value.AsDouble());
      break;
    case CT_BOOLEAN:
      mOutput->WriteRawByte(VT_BOOLEAN);
      mOutput->WriteBoolean(value.AsBoolean());
      break;
    default:
      unsupportedColumnType(value.GetType());
  }
}

// Writes one key cell. The cell checksum starts from 0 for each cell, and once finished it is
// folded into the row checksum, so the row checksum depends on the order of the cells.
void PlainBufferCodedOutputStream::WritePrimaryKeyColumn(const PrimaryKeyColumn& column, int8_t* rowChecksum) {
  int8_t cellChecksum = 0;
  WriteTag(TAG_CELL);
  WriteCellName(column.GetName(), &cellChecksum);
  WritePrimaryKeyValue(column.GetValue(), &cellChecksum);
  WriteTag(TAG_CELL_CHECKSUM);
  mOutput->WriteRawByte(cellChecksum);
  *rowChecksum = PlainBufferCrc8::CrcInt8(*rowChecksum, cellChecksum);
}

void PlainBufferCodedOutputStream::WriteColumn(const Column& column, int8_t* rowChecksum) {
  int8_t cellChecksum = 0;
  WriteTag(TAG_CELL);
  WriteCellName(column.GetName(), &cellChecksum);
  // Cells of a put need a value: GetValue throws if the column has none. The overload with an
  // update type allows a missing value.
  WriteColumnValue(column.GetValue(), &cellChecksum);
  if (column.HasTimestamp()) {
    WriteTag(TAG_CELL_TIMESTAMP);
    mOutput->WriteRawLittleEndian64(column.GetTimestamp());
    // The timestamp enters the checksum after the value; its tag does not enter at all.
    cellChecksum = PlainBufferCrc8::CrcInt64(cellChecksum, column.GetTimestamp());
  }
  WriteTag(TAG_CELL_CHECKSUM);
  mOutput->WriteRawByte(cellChecksum);
  *rowChecksum = PlainBufferCrc8::CrcInt8(*rowChecksum, cellChecksum);
}

void PlainBufferCodedOutputStream::WriteColumn(const Column& column, RowUpdateChange::UpdateType updateType,
                                               int8_t* rowChecksum) {
  int8_t cellChecksum = 0;
  WriteTag(TAG_CELL);
  WriteCellName(column.GetName(), &cellChecksum);
  // An update cell may name a column without giving a value, for instance to delete it, and then
  // goes from the name straight to the type or timestamp.
  if (column.HasValue()) {
    WriteColumnValue(column.GetValue(), &cellChecksum);
  }
  bool writeType = hasCellType(updateType);
  if (writeType) {
    // In the stream the type comes before the timestamp, and ReadColumn accepts them in that order
    // alone.
    WriteTag(TAG_CELL_TYPE);
    mOutput->WriteRawByte(cellTypeByte(updateType));
  }
  if (column.HasTimestamp()) {
    WriteTag(TAG_CELL_TIMESTAMP);
    mOutput->WriteRawLittleEndian64(column.GetTimestamp());
  }
  // The service's order for update cells: the timestamp enters the checksum before the cell type.
  if (column.HasTimestamp()) {
    cellChecksum = PlainBufferCrc8::CrcInt64(cellChecksum, column.GetTimestamp());
  }
  if (writeType) {
    cellChecksum = PlainBufferCrc8::CrcInt8(cellChecksum, cellTypeByte(updateType));
  }
  WriteTag(TAG_CELL_CHECKSUM);
  mOutput->WriteRawByte(cellChecksum);
  *rowChecksum = PlainBufferCrc8::CrcInt8(*rowChecksum, cellChecksum);
}

void PlainBufferCodedOutputStream::WritePrimaryKey(const PrimaryKey& key, int8_t* rowChecksum) {
  WriteTag(TAG_ROW_PK);
  // No end marker follows the key cells; the reader stops at the first tag that is not TAG_CELL.
  for (const PrimaryKeyColumn& column : key.GetPrimaryKeyColumns()) {
    WritePrimaryKeyColumn(column, rowChecksum);
  }
}

void PlainBufferCodedOutputStream::WriteColumns(const std::list<Column>& columns, int8_t* rowChecksum) {
  // Without columns the data tag is left out as well, which agrees with ComputeRowSize counting
  // that byte just for a non-empty list.
  if (columns.empty()) return;
  WriteTag(TAG_ROW_DATA);
  for (const Column& column : columns) {
    WriteColumn(column, rowChecksum);
  }
}

void PlainBufferCodedOutputStream::WriteColumns(const std::list<Column>& columns,
                                                const std::list<RowUpdateChange::UpdateType>& updateTypes,
                                                int8_t* rowChecksum) {
  // The two lists are matched by position, and the loop below steps the type iterator without
  // testing for its end, so equal sizes are a precondition. The check comes before the tag is
  // written.
  if (columns.size() != updateTypes.size()) {
    throw KYTClientException("Bug: the size of columns is not equal to that of update types.");
  }
  if (columns.empty()) return;
  WriteTag(TAG_ROW_DATA);
  auto type = updateTypes.begin();
  for (const Column& column : columns) {
    WriteColumn(column, *type++, rowChecksum);
  }
}

// The marker is a lone tag without payload. Folding in 1 takes the place of the 0 that rows
// without a marker fold in, so the caller must not add that 0 as well.
void PlainBufferCodedOutputStream::WriteDeleteMarker(int8_t* rowChecksum) {
  WriteTag(TAG_DELETE_ROW_MARKER);
  *rowChecksum = PlainBufferCrc8::CrcInt8(*rowChecksum, 1);
}

// Must come last, with the delete marker step already folded into the checksum.
void PlainBufferCodedOutputStream::WriteRowChecksum(int8_t checksum) {
  WriteTag(TAG_ROW_CHECKSUM);
  mOutput->WriteRawByte(checksum);
}

// ---- Coded input stream

PlainBufferCodedInputStream::PlainBufferCodedInputStream(PlainBufferInputStream* input) : mInput(input) {
  if (input == nullptr) throw KYTClientException("Bug: PlainBufferInputStream is null.");
}

// Expects the value tag to have been read and leaves the tag after the value as the last one.
// Integers, strings and blobs are accepted; another type byte throws. The checksum is updated from
// the decoded fields in the order the writer used.
PrimaryKeyValue PlainBufferCodedInputStream::ReadPrimaryKeyValue(int8_t* cellChecksum) {
  if (!CheckLastTagWas(TAG_CELL_VALUE)) throwTag("Expect TAG_CELL_VALUE but it was ", GetLastTag());
  mInput->ReadInt32();  // total length, not needed
  int8_t type = mInput->ReadRawByte();
  PrimaryKeyValue value;
  switch (type) {
    case VT_INTEGER: {
      int64_t n = mInput->ReadInt64();
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, type);
      *cellChecksum = PlainBufferCrc8::CrcInt64(*cellChecksum, n);
      value.SetValue(n);
      break;
    }
    case VT_STRING:
    case VT_BLOB: {
      int32_t length = mInput->ReadInt32();
      // A length that is negative or runs past the input makes these reads throw, so no partial
      // value is produced.
      std::string bytes = type == VT_STRING ? mInput->ReadUTFString(length) : mInput->ReadBytes(length);
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, type);
      *cellChecksum = PlainBufferCrc8::CrcInt32(*cellChecksum, length);
      *cellChecksum = PlainBufferCrc8::CrcString(*cellChecksum, bytes);
      if (type == VT_STRING) {
        value.SetValue(bytes);
      } else {
        value.SetValue(Blob(bytes));
      }
      break;
    }
    default:
      throw KYTClientException("Unsupported primary key type: " + KYTHelper::VariantTypeToString(type));
  }
  // Reads ahead so that the caller can test for the checksum tag without reading anything itself.
  ReadTag();
  return value;
}

ColumnValue PlainBufferCodedInputStream::ReadColumnValue(int8_t* cellChecksum) {
  if (!CheckLastTagWas(TAG_CELL_VALUE)) throwTag("Expect TAG_CELL_VALUE but it was ", GetLastTag());
  mInput->ReadInt32();  // total length, not needed
  int8_t type = mInput->ReadRawByte();
  ColumnValue value;
  switch (type) {
    case VT_INTEGER:
    case VT_DOUBLE: {
      // Integers and doubles share the 8-byte form, so the raw bits feed the checksum before a
      // double is rebuilt from them.
      int64_t bits = mInput->ReadInt64();
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, type);
      *cellChecksum = PlainBufferCrc8::CrcInt64(*cellChecksum, bits);
      if (type == VT_INTEGER) {
        value.SetValue(bits);
      } else {
        double d;
        std::memcpy(&d, &bits, sizeof(d));
        value.SetValue(d);
      }
      break;
    }
    case VT_BOOLEAN: {
      bool b = mInput->ReadBoolean();
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, type);
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, b ? 1 : 0);
      value.SetValue(b);
      break;
    }
    case VT_STRING:
    case VT_BLOB: {
      int32_t length = mInput->ReadInt32();
      std::string bytes = type == VT_STRING ? mInput->ReadUTFString(length) : mInput->ReadBytes(length);
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, type);
      *cellChecksum = PlainBufferCrc8::CrcInt32(*cellChecksum, length);
      *cellChecksum = PlainBufferCrc8::CrcString(*cellChecksum, bytes);
      if (type == VT_STRING) {
        value.SetValue(bytes);
      } else {
        value.SetValue(Blob(bytes));
      }
      break;
    }
    // Null has no payload, so its type byte is all that enters the checksum. The writers here
    // refuse null values, but the reader accepts them.
    case VT_NULL:
      *cellChecksum = PlainBufferCrc8::CrcInt8(*cellChecksum, type);
      value = ColumnValue(column_value_details::Null());
      break;
    default:
      throw KYTClientException("Unsupported column type: " + KYTHelper::VariantTypeToString(type));
  }
  ReadTag();
  return value;
}

// Reads one key cell, from its already read TAG_CELL to the tag after its checksum. Name, value
// and checksum are all required, in that order, and a different tag throws with the name of the
// tag found.
PrimaryKeyColumn PlainBufferCodedInputStream::ReadPrimaryKeyColumn(int8_t* rowChecksum) {
  if (!CheckLastTagWas(TAG_CELL)) throwTag("Expect TAG_CELL but it was ", GetLastTag());
  ReadTag();
  if (!CheckLastTagWas(TAG_CELL_NAME)) throwTag("Expect TAG_CELL_NAME but it was ", GetLastTag());
  int8_t cellChecksum = 0;
  int32_t nameLength = mInput->ReadInt32();
  std::string name = mInput->ReadUTFString(nameLength);
  cellChecksum = PlainBufferCrc8::CrcString(cellChecksum, name);
  ReadTag();
  if (!CheckLastTagWas(TAG_CELL_VALUE)) throwTag("Expect TAG_CELL_VALUE E but it was ", GetLastTag());
  PrimaryKeyValue value = ReadPrimaryKeyValue(&cellChecksum);
  if (!CheckLastTagWas(TAG_CELL_CHECKSUM)) throwTag("Expect TAG_CELL_CHECKSUM but it was ", GetLastTag());
  int8_t checksum = mInput->ReadRawByte();
  // The cell is verified before its checksum goes into the row checksum, so damage is reported at
  // the first cell affected.
  if (checksum != cellChecksum) throw KYTClientException("Checksum mismatch.");
  ReadTag();
  *rowChecksum = PlainBufferCrc8::CrcInt8(*rowChecksum, cellChecksum);
  return PrimaryKeyColumn(name, value);
}

// Like ReadPrimaryKeyColumn, but the value, cell type and timestamp are optional. Their order is
// fixed: a type after a timestamp would stand where the checksum tag is expected and throw.
Column PlainBufferCodedInputStream::ReadColumn(int8_t* rowChecksum) {
  if (!CheckLastTagWas(TAG_CELL)) throwTag("Expect TAG_CELL but it was ", GetLastTag());
  ReadTag();
  if (!CheckLastTagWas(TAG_CELL_NAME)) throwTag("Expect TAG_CELL_NAME but it was ", GetLastTag());
  int8_t cellChecksum = 0;
  int32_t nameLength = mInput->ReadInt32();
  Column column(mInput->ReadUTFString(nameLength));
  cellChecksum = PlainBufferCrc8::CrcString(cellChecksum, column.GetName());
  ReadTag();
  if (CheckLastTagWas(TAG_CELL_VALUE)) {
    column.SetValue(ReadColumnValue(&cellChecksum));
  }
  if (CheckLastTagWas(TAG_CELL_TYPE)) {
    // The type is not kept in the returned Column; it is read to reach the next tag and to
    // complete the checksum.
    int8_t cellType = mInput->ReadRawByte();
    cellChecksum = PlainBufferCrc8::CrcInt8(cellChecksum, cellType);
    ReadTag();
  }
  if (CheckLastTagWas(TAG_CELL_TIMESTAMP)) {
    int64_t timestamp = mInput->ReadInt64();
    column.SetTimestamp(timestamp);
    cellChecksum = PlainBufferCrc8::CrcInt64(cellChecksum, timestamp);
    ReadTag();
  }
  if (!CheckLastTagWas(TAG_CELL_CHECKSUM)) throwTag("Expect TAG_CELL_CHECKSUM but it was ", GetLastTag());
  int8_t checksum = mInput->ReadRawByte();
  if (checksum != cellChecksum) throw KYTClientException("Checksum mismatch.");
  ReadTag();
  *rowChecksum = PlainBufferCrc8::CrcInt8(*rowChecksum, cellChecksum);
  return column;
}

// Reads one row, starting with its first tag already read. Either the key part or the data part
// may be missing, but not both. Afterwards the last tag is the first tag of the next row, or 0 at
// the end of the input.
std::shared_ptr<Row> PlainBufferCodedInputStream::ReadRowWithoutHeader() {
  auto row = std::make_shared<Row>();
  int8_t rowChecksum = 0;
  if (!CheckLastTagWas(TAG_ROW_PK) && !CheckLastTagWas(TAG_ROW_DATA)) {
    throwTag("Expect TAG_ROW_PK or TAG_ROW_DATA but it was ", GetLastTag());
  }
  if (CheckLastTagWas(TAG_ROW_PK)) {
    ReadTag();
    while (CheckLastTagWas(TAG_CELL)) {
      row->AddPrimaryKeyColumn(ReadPrimaryKeyColumn(&rowChecksum));
    }
  }
  if (CheckLastTagWas(TAG_ROW_DATA)) {
    ReadTag();
    while (CheckLastTagWas(TAG_CELL)) {
      row->AddColumn(ReadColumn(&rowChecksum));
    }
  }
  int8_t deleteMarker = 0;
  if (CheckLastTagWas(TAG_DELETE_ROW_MARKER)) {
    ReadTag();
    deleteMarker = 1;
  }
  // Folded in for rows without a marker too, as 0, because the writers do the same.
  rowChecksum = PlainBufferCrc8::CrcInt8(rowChecksum, deleteMarker);
  if (!CheckLastTagWas(TAG_ROW_CHECKSUM)) throwTag("Expect TAG_ROW_CHECKSUM but it was ", GetLastTag());
  int8_t checksum = mInput->ReadRawByte();
  if (checksum != rowChecksum) throw KYTClientException("Checksum is mismatch.");
  ReadTag();
  return row;
}

void PlainBufferCodedInputStream::readHeaderAndFirstTag() {
  // Checked once per buffer: several rows in one buffer share a single header.
  if (ReadHeader() != kPlainBufferHeader) throw KYTClientException("Invalid header from plain buffer.");
  ReadTag();
}

std::shared_ptr<Row> PlainBufferCodedInputStream::ReadRow() {
  readHeaderAndFirstTag();
  return ReadRowWithoutHeader();
}

// Decodes rows standing one after another behind one header. With two rows, the first call ends by
// reading the second row's opening tag, so input remains and the loop runs again; the second call
// hits the end, gets tag 0 and the loop stops. A header alone gives an empty list. A bad row
// throws, and the rows before it are not returned.
std::list<std::shared_ptr<Row>> PlainBufferCodedInputStream::ReadRows() {
  readHeaderAndFirstTag();
  std::list<std::shared_ptr<Row>> rows;
  while (!mInput->IsAtEnd()) {
    rows.push_back(ReadRowWithoutHeader());
  }
  return rows;
}

// ---- Builder

int32_t PlainBufferBuilder::ComputePrimaryKeyValueSize(const PrimaryKeyValue& value) {
  return saturate(keyValueSize(value));
}

int32_t PlainBufferBuilder::ComputeVariantValueSize(const PrimaryKeyValue& value) {
  // The bare form has neither the value tag (1) nor the total length (4), hence 5 less: an integer
  // takes 14 - 5 = 9 bytes.
  return saturate(keyValueSize(value) - 5);
}

int32_t PlainBufferBuilder::ComputePrimaryKeyColumnSize(const PrimaryKeyColumn& column) {
  return saturate(keyColumnSize(column));
}

int32_t PlainBufferBuilder::ComputeColumnValueSize(const ColumnValue& value) {
  return saturate(columnValueSize(value));
}

int32_t PlainBufferBuilder::ComputeVariantValueSize(const ColumnValue& value) {
  return saturate(columnValueSize(value) - 5);
}

int32_t PlainBufferBuilder::ComputeColumnSize(const Column& column) { return saturate(columnSize(column)); }

int32_t PlainBufferBuilder::ComputeColumnSize(const Column& column, RowUpdateChange::UpdateType updateType) {
  // The 2 is the cell type tag and its byte.
  return saturate(columnSize(column) + (hasCellType(updateType) ? 2 : 0));
}

int32_t PlainBufferBuilder::ComputePrimaryKeySize(const PrimaryKey& key) { return saturate(keySize(key)); }

// Adds up the header (4), the key, the data tag (1) with the columns if there are any, and the row
// checksum with its tag (2). This mirrors the steps of SerializeForRow.
int32_t PlainBufferBuilder::ComputeRowSize(const RowPutChange& change) {
  int64_t size = 4 + keySize(change.GetPrimaryKey());
  if (!change.GetColumns().empty()) {
    size += 1;
    for (const Column& column : change.GetColumns()) size += columnSize(column);
  }
  return saturate(size + 2);
}

int32_t PlainBufferBuilder::ComputeRowSize(const RowUpdateChange& change) {
  int64_t size = 4 + keySize(change.GetPrimaryKey());
  if (!change.GetColumns().empty()) {
    size += 1;
    auto type = change.GetUpdateTypes().begin();
    // Walks both lists together and stops at the shorter one. If they differ in length the size is
    // of no use, but WriteColumns then throws before writing a column.
    for (auto column = change.GetColumns().begin();
         column != change.GetColumns().end() && type != change.GetUpdateTypes().end(); ++column, ++type) {
      size += columnSize(*column) + (hasCellType(*type) ? 2 : 0);
    }
  }
  return saturate(size + 2);
}

int32_t PlainBufferBuilder::ComputeRowSize(const RowDeleteChange& change) {
  // The 7 is the header (4), the delete marker tag (1) and the row checksum with its tag (2). With
  // the single integer column "id" the key takes 1 + 24 = 25 bytes and the row 32.
  return saturate(keySize(change.GetPrimaryKey()) + 7);
}

std::string PlainBufferBuilder::SerializePrimaryKeyValue(const PrimaryKeyValue& value) {
  return serialize(ComputeVariantValueSize(value),
                   [&](PlainBufferCodedOutputStream& out) { out.WritePrimaryKeyValue(value); });
}

std::string PlainBufferBuilder::SerializeColumnValue(const ColumnValue& value) {
  return serialize(ComputeVariantValueSize(value),
                   [&](PlainBufferCodedOutputStream& out) { out.WriteColumnValue(value); });
}

std::string PlainBufferBuilder::SerializePrimaryKey(const PrimaryKey& key) {
  // Adds the header (4) and the row checksum with its tag (2) to the key: 25 + 6 = 31 bytes for a
  // single integer column "id".
  return serialize(saturate(keySize(key) + 6), [&](PlainBufferCodedOutputStream& out) {
    int8_t rowChecksum = 0;
    out.WriteHeader();
    out.WritePrimaryKey(key, &rowChecksum);
    // Folds in 0 for "no delete marker". The reader folds in the same 0 before comparing, so this
    // step has to stay although no byte is written for it.
    rowChecksum = PlainBufferCrc8::CrcInt8(rowChecksum, 0);
    out.WriteRowChecksum(rowChecksum);
  });
}

std::string PlainBufferBuilder::SerializeForRow(const RowPutChange& change) {
  return serialize(ComputeRowSize(change), [&](PlainBufferCodedOutputStream& out) {
    int8_t rowChecksum = 0;
    out.WriteHeader();
    out.WritePrimaryKey(change.GetPrimaryKey(), &rowChecksum);
    out.WriteColumns(change.GetColumns(), &rowChecksum);
    // Comes after the columns, since the checksum depends on the order in which bytes are folded
    // in.
    rowChecksum = PlainBufferCrc8::CrcInt8(rowChecksum, 0);
    out.WriteRowChecksum(rowChecksum);
  });
}

std::string PlainBufferBuilder::SerializeForRow(const RowUpdateChange& change) {
  return serialize(ComputeRowSize(change), [&](PlainBufferCodedOutputStream& out) {
    int8_t rowChecksum = 0;
    out.WriteHeader();
    out.WritePrimaryKey(change.GetPrimaryKey(), &rowChecksum);
    // The update types go along so that delete and increment cells get their type byte; other
    // cells are written without one.
    out.WriteColumns(change.GetColumns(), change.GetUpdateTypes(), &rowChecksum);
    rowChecksum = PlainBufferCrc8::CrcInt8(rowChecksum, 0);
    out.WriteRowChecksum(rowChecksum);
  });
}

std::string PlainBufferBuilder::SerializeForRow(const RowDeleteChange& change) {
  return serialize(ComputeRowSize(change), [&](PlainBufferCodedOutputStream& out) {
    int8_t rowChecksum = 0;
    out.WriteHeader();
    out.WritePrimaryKey(change.GetPrimaryKey(), &rowChecksum);
    // This call has already folded 1 into the row checksum, which is why the folding of 0 seen in
    // the other builders is absent here.
    out.WriteDeleteMarker(&rowChecksum);
    out.WriteRowChecksum(rowChecksum);
  });
}

}  // namespace corvane::columba
