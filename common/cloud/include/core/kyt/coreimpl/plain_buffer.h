// PlainBuffer, the byte encoding of primary keys, rows and single values inside the wide-table
// protocol's messages: little-endian integers, length-counted byte strings, one-byte tags, and
// CRC-8 checksums per cell and per row. Writers size their output before writing and never grow
// it; readers check every length against the bytes left and refuse malformed input with
// KYTClientException.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/kyt/coreimpl/kyt_values.h"
#include "core/kyt/coreimpl/single_row_request.h"

namespace corvane::columba {

enum PlainBufferTag : int8_t {
  TAG_ROW_PK = 1,
  TAG_ROW_DATA = 2,
  TAG_CELL = 3,
  TAG_CELL_NAME = 4,
  TAG_CELL_VALUE = 5,
  TAG_CELL_TYPE = 6,
  TAG_CELL_TIMESTAMP = 7,
  TAG_DELETE_ROW_MARKER = 8,
  TAG_ROW_CHECKSUM = 9,
  TAG_CELL_CHECKSUM = 10
};

enum PlainBufferVariantType : int8_t {
  VT_INTEGER = 0,
  VT_DOUBLE = 1,
  VT_BOOLEAN = 2,
  VT_STRING = 3,
  VT_NULL = 6,
  VT_BLOB = 7,
  VT_INF_MIN = 9,
  VT_INF_MAX = 10,
  VT_AUTO_INCREMENT = 11
};

constexpr int32_t kPlainBufferHeader = 117;
constexpr int32_t kPlainBufferMaxCapacity = 64 * 1024 * 1024;

int64_t DoubleToRawBits(double value);

// Entry i is the CRC of the single byte i. Built at compile time, so it is ready before any
// static initialiser of another unit can encode.
class Crc8Table {
 public:
  constexpr Crc8Table() {
    for (int i = 0; i < 256; ++i) {
      uint8_t c = static_cast<uint8_t>(i);
      for (int bit = 0; bit < 8; ++bit) {
        bool top = (c & 0x80) != 0;
        c = static_cast<uint8_t>(c << 1);
        if (top) c ^= 0x07;
      }
      mTable[i] = static_cast<int8_t>(c);
    }
  }
  constexpr int8_t operator[](int index) const { return mTable[index & 0xFF]; }

 private:
  int8_t mTable[256] = {};
};

// CRC-8/SMBUS: polynomial 0x07, not reflected, initial 0, no final XOR.
class PlainBufferCrc8 {
 public:
  static int8_t CrcInt8(int8_t crc, int8_t in);
  static int8_t CrcInt32(int8_t crc, int32_t in);
  static int8_t CrcInt64(int8_t crc, int64_t in);
  static int8_t CrcString(int8_t crc, const std::string& in);

  static const Crc8Table mCrc8Table;
};

class PlainBufferOutputStream {
 public:
  explicit PlainBufferOutputStream(int32_t capacity);

  const std::string& GetBuffer() const { return mBuffer; }
  bool IsFull() const { return mBuffer.size() >= mCapacity; }
  void WriteRawByte(int8_t value);
  void WriteRawLittleEndian32(int32_t value);
  void WriteRawLittleEndian64(int64_t value);
  void WriteBoolean(bool value);
  void WriteDouble(double value);
  void WriteBytes(const std::string& bytes);

 private:
  std::string mBuffer;
  size_t mCapacity;
};

class PlainBufferInputStream {
 public:
  explicit PlainBufferInputStream(const std::string& data) : mBuffer(data) {}

  bool IsAtEnd() const { return mPosition == mBuffer.size(); }
  int32_t ReadTag();
  bool CheckLastTagWas(int32_t tag) const { return mLastTag == tag; }
  int32_t GetLastTag() const { return mLastTag; }
  int8_t ReadRawByte();
  int32_t ReadRawLittleEndian32();
  int64_t ReadRawLittleEndian64();
  int32_t ReadInt32() { return ReadRawLittleEndian32(); }
  int64_t ReadInt64() { return ReadRawLittleEndian64(); }
  bool ReadBoolean();
  double ReadDouble();
  std::string ReadUTFString(int32_t length);
  std::string ReadBytes(int32_t length);

 private:
  std::string readExactly(int32_t length, const char* eofMessage);

  std::string mBuffer;
  size_t mPosition = 0;
  int32_t mLastTag = 0;
};

class PlainBufferCodedOutputStream {
 public:
  explicit PlainBufferCodedOutputStream(PlainBufferOutputStream* output);

  void WriteHeader();
  void WriteTag(int8_t tag);
  void WriteCellName(const std::string& name, int8_t* cellChecksum);
  void WritePrimaryKeyValue(const PrimaryKeyValue& value, int8_t* cellChecksum);
  void WritePrimaryKeyValue(const PrimaryKeyValue& value);
  void WriteColumnValue(const ColumnValue& value, int8_t* cellChecksum);
  void WriteColumnValue(const ColumnValue& value);
  void WritePrimaryKeyColumn(const PrimaryKeyColumn& column, int8_t* rowChecksum);
  void WriteColumn(const Column& column, int8_t* rowChecksum);
  void WriteColumn(const Column& column, RowUpdateChange::UpdateType updateType, int8_t* rowChecksum);
  void WritePrimaryKey(const PrimaryKey& key, int8_t* rowChecksum);
  void WriteColumns(const std::list<Column>& columns, int8_t* rowChecksum);
  void WriteColumns(const std::list<Column>& columns, const std::list<RowUpdateChange::UpdateType>& updateTypes,
                    int8_t* rowChecksum);
  void WriteDeleteMarker(int8_t* rowChecksum);
  void WriteRowChecksum(int8_t checksum);

 private:
  PlainBufferOutputStream* mOutput;
};

class PlainBufferCodedInputStream {
 public:
  explicit PlainBufferCodedInputStream(PlainBufferInputStream* input);

  int32_t ReadTag() { return mInput->ReadTag(); }
  bool CheckLastTagWas(int32_t tag) const { return mInput->CheckLastTagWas(tag); }
  int32_t GetLastTag() const { return mInput->GetLastTag(); }
  int32_t ReadHeader() { return mInput->ReadInt32(); }
  PrimaryKeyValue ReadPrimaryKeyValue(int8_t* cellChecksum);
  ColumnValue ReadColumnValue(int8_t* cellChecksum);
  PrimaryKeyColumn ReadPrimaryKeyColumn(int8_t* rowChecksum);
  Column ReadColumn(int8_t* rowChecksum);
  std::shared_ptr<Row> ReadRowWithoutHeader();
  std::shared_ptr<Row> ReadRow();
  std::list<std::shared_ptr<Row>> ReadRows();

 private:
  void readHeaderAndFirstTag();

  PlainBufferInputStream* mInput;
};

class PlainBufferBuilder {
 public:
  static int32_t ComputePrimaryKeyValueSize(const PrimaryKeyValue& value);
  static int32_t ComputeVariantValueSize(const PrimaryKeyValue& value);
  static int32_t ComputePrimaryKeyColumnSize(const PrimaryKeyColumn& column);
  static int32_t ComputeColumnValueSize(const ColumnValue& value);
  static int32_t ComputeVariantValueSize(const ColumnValue& value);
  static int32_t ComputeColumnSize(const Column& column);
  static int32_t ComputeColumnSize(const Column& column, RowUpdateChange::UpdateType updateType);
  static int32_t ComputePrimaryKeySize(const PrimaryKey& key);
  static int32_t ComputeRowSize(const RowPutChange& change);
  static int32_t ComputeRowSize(const RowUpdateChange& change);
  static int32_t ComputeRowSize(const RowDeleteChange& change);

  static std::string SerializePrimaryKeyValue(const PrimaryKeyValue& value);
  static std::string SerializeColumnValue(const ColumnValue& value);
  static std::string SerializePrimaryKey(const PrimaryKey& key);
  static std::string SerializeForRow(const RowPutChange& change);
  static std::string SerializeForRow(const RowUpdateChange& change);
  static std::string SerializeForRow(const RowDeleteChange& change);
};

}  // namespace corvane::columba
