// The PlainBuffer row codec against hand-checked golden bytes (CRC-8/SMBUS cell and row
// checksums), round trips of every value type, and refusal of every corrupted or truncated row
// with the codec's own exception (the sanitizer build checks that nothing is read past the end).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <random>
#include <set>
#include <string>

#include "core/kyt/coreimpl/kyt_helper.h"
#include "core/kyt/coreimpl/plain_buffer.h"

using namespace corvane::columba;

namespace {

// Writes rows with PlainBufferBuilder, reads them back through the coded input stream and compares
// the result with golden bytes, with the original values or with the exact refusal message. The
// golden delete row is cut from the golden key row, so a change to one moves the other. Helpers
// wrap the streams and turn a thrown KYTClientException into its message, which lets one line
// state one refusal. The later tests damage valid rows, first byte by byte and then at random, and
// expect the codec to answer with its own exception.
std::string pbBytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Makes failed comparisons readable: the bytes A7 09 become "A7 09", and an empty string stays
// empty. The loop variable is unsigned because a negative char would index before the start of
// kDigits.
std::string pbHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

// The golden key row: one column "pk" = 1, cell checksum 4C, row checksum A7.
const std::string kGoldenKeyRow = pbBytes({0x75, 0x00, 0x00, 0x00, 0x01, 0x03, 0x04, 0x02, 0x00, 0x00, 0x00, 0x70,
                                           0x6B, 0x05, 0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x0A, 0x4C, 0x09, 0xA7});
// The same key as a delete row: delete marker, row checksum A0.
const std::string kGoldenDeleteRow = kGoldenKeyRow.substr(0, 29) + pbBytes({0x08, 0x09, 0xA0});
// The golden rows' unchecked bytes: the total length of the value element, which the reader drops.
const std::set<size_t> kGoldenLengthField = {14, 15, 16, 17};

// The key that kGoldenKeyRow spells out. After the 4-byte header and the row tag, bytes 7 to 10
// hold the name length 2, 11 and 12 the name, 14 to 17 the value's total length 9 (one type byte
// and eight of integer), 18 the type and 19 to 26 the number, least significant byte first. Byte
// 28 is the cell checksum and byte 30 the row checksum.
PrimaryKey pbGoldenKey() {
  PrimaryKey key;
  key.AddPrimaryKeyColumn("pk", PrimaryKeyValue(static_cast<int64_t>(1)));
  return key;
}

// Makes new streams on each call, so a refused row leaves no read position behind for the next
// case.
std::shared_ptr<Row> pbReadRow(const std::string& bytes) {
  PlainBufferInputStream input(bytes);
  PlainBufferCodedInputStream coded(&input);
  return coded.ReadRow();
}

// Reads to the end of the input. It differs from pbReadRow on a bare header: this returns an empty
// list, while pbReadRow throws because it needs a row.
std::list<std::shared_ptr<Row>> pbReadRows(const std::string& bytes) {
  PlainBufferInputStream input(bytes);
  PlainBufferCodedInputStream coded(&input);
  return coded.ReadRows();
}

// Returns a marker in place of a message when nothing is thrown, so a test can expect either
// result with one comparison. Exceptions of other types are not caught and fail the test, which is
// how the tests hold the codec to its own exception type.
std::string pbThrown(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const KYTClientException& e) {
    return e.GetMessage();
  }
  return "<no exception>";
}

// A key and a column list holding every value type and the edge values of each.
PrimaryKey pbEveryKeyType() {
  PrimaryKey key;
  key.AddPrimaryKeyColumn("i", PrimaryKeyValue(std::numeric_limits<int64_t>::min()));
  // The explicit length 9 keeps the zero byte in the middle; without it the string would end after
  // "key". The last byte is not valid UTF-8, so the codec must pass strings through unchanged.
  key.AddPrimaryKeyColumn("s", PrimaryKeyValue(std::string("key\0text\xff", 9)));
  key.AddPrimaryKeyColumn("b", PrimaryKeyValue(Blob(std::string("\x00\x01\x02", 3))));
  // An empty name with an empty value: both lengths are 0, and the cell must still be read as a
  // column.
  key.AddPrimaryKeyColumn("", PrimaryKeyValue(std::string()));
  return key;
}

std::list<Column> pbEveryColumnType() {
  // The 300-byte blob needs a second length byte, 2C 01 00 00, which the short values never use.
  // Column "f" has timestamp 0, which must come back as set and not as missing.
  return {Column("str", ColumnValue(std::string("caf\xc3\xa9\0", 6))),
          Column("int", ColumnValue(static_cast<int64_t>(-1)), 1700000000000),
          Column("bin", ColumnValue(Blob(std::string(300, '\x5a')))),
          Column("t", ColumnValue(true)),
          Column("f", ColumnValue(false), 0),
          Column("dbl", ColumnValue(-2.5)),
          Column("nan", ColumnValue(std::nan(""))),
          Column("inf", ColumnValue(-std::numeric_limits<double>::infinity())),
          Column("empty", ColumnValue(std::string()))};
}

void pbExpectSameKey(const PrimaryKey& expected, const PrimaryKey& actual) {
  // An ASSERT in a helper leaves only the helper, not the calling test. Here it keeps the loop
  // from indexing past the shorter key.
  ASSERT_EQ(expected.GetPrimaryKeyColumnsSize(), actual.GetPrimaryKeyColumnsSize());
  for (size_t i = 0; i < expected.GetPrimaryKeyColumnsSize(); ++i) {
    const PrimaryKeyColumn& e = expected.GetColumn(i);
    const PrimaryKeyColumn& a = actual.GetColumn(i);
    EXPECT_EQ(e.GetName(), a.GetName());
    EXPECT_EQ(ToString(e.GetValue()), ToString(a.GetValue())) << e.GetName();
    // The type is compared as well as the text, since values of two types can print alike.
    EXPECT_EQ(e.GetValue().GetType(), a.GetValue().GetType());
  }
}

void pbExpectSameColumns(const std::list<Column>& expected, const std::list<Column>& actual) {
  // The loop steps through both lists but tests only the end of the expected one, so the sizes
  // must match first.
  ASSERT_EQ(expected.size(), actual.size());
  auto a = actual.begin();
  for (const Column& e : expected) {
    EXPECT_EQ(e.GetName(), a->GetName());
    EXPECT_EQ(e.HasValue(), a->HasValue());
    // Reading a value that is not set throws, so the value is looked at only when the column has
    // one.
    if (e.HasValue()) {
      ASSERT_EQ(e.GetValue().GetType(), a->GetValue().GetType()) << e.GetName();
      if (e.GetValue().GetType() == CT_DOUBLE) {
        // Doubles are compared by their bits because NaN is not equal to itself, and the bits also
        // tell 0.0 from -0.0.
        EXPECT_EQ(DoubleToRawBits(e.GetValue().AsDouble()), DoubleToRawBits(a->GetValue().AsDouble()));
      } else {
        EXPECT_EQ(ToString(e.GetValue()), ToString(a->GetValue())) << e.GetName();
      }
    }
    EXPECT_EQ(e.HasTimestamp(), a->HasTimestamp());
    if (e.HasTimestamp()) {
      EXPECT_EQ(e.GetTimestamp(), a->GetTimestamp());
    }
    ++a;
  }
}

}  // namespace

TEST(WideTablePlainBufferTest, Crc8IsTheSmbusParameterSet) {
  int8_t crc = PlainBufferCrc8::CrcString(0, "123456789");
  // The cast is needed because the checksum is a signed byte: F4 would otherwise compare as -12.
  EXPECT_EQ(static_cast<uint8_t>(crc), 0xF4);
  // Integers enter least significant byte first, as they stand in the stream.
  EXPECT_EQ(PlainBufferCrc8::CrcInt32(0, 0x34333231), PlainBufferCrc8::CrcString(0, "1234"));
  // The lowest byte, 0x31, is the character 1 and the highest, 0x38, is 8, so the two inputs are
  // the same eight bytes.
  EXPECT_EQ(PlainBufferCrc8::CrcInt64(0, 0x3837363534333231LL), PlainBufferCrc8::CrcString(0, "12345678"));
  // Entry 1 is the polynomial itself.
  EXPECT_EQ(static_cast<uint8_t>(PlainBufferCrc8::mCrc8Table[1]), 0x07);
  // Worked by hand, 80 shifts out its top bit and becomes 07, then goes through 0E, 1C, 38, 70 and
  // E0 to C7 and ends at 89. This pins the shift direction as well as the polynomial.
  EXPECT_EQ(static_cast<uint8_t>(PlainBufferCrc8::mCrc8Table[0x80]), 0x89);
}

TEST(WideTablePlainBufferTest, GoldenKeyDeleteAndEmptyRows) {
  PrimaryKey key = pbGoldenKey();
  EXPECT_EQ(pbHex(PlainBufferBuilder::SerializePrimaryKey(key)), pbHex(kGoldenKeyRow));
  // Leaves out 6 bytes of the 31-byte row: the 4-byte header and the row checksum with its tag.
  // ComputeRowSize, below, counts the whole row.
  EXPECT_EQ(PlainBufferBuilder::ComputePrimaryKeySize(key), 25);

  RowDeleteChange del("t", key);
  // The row checksum runs over the cell checksums and then one byte for the delete marker, 0
  // without it and 1 with it. That last step changes the result by table entry 1, so A7 xor 07
  // gives A0.
  EXPECT_EQ(pbHex(PlainBufferBuilder::SerializeForRow(del)), pbHex(kGoldenDeleteRow));
  // The 29 bytes up to the cell checksum, then the marker, the checksum tag and the checksum.
  EXPECT_EQ(PlainBufferBuilder::ComputeRowSize(del), 32);

  // With no cells and no marker, the row checksum covers a single zero byte and stays 00.
  EXPECT_EQ(pbHex(PlainBufferBuilder::SerializePrimaryKey(PrimaryKey())), "75 00 00 00 01 09 00");

  // A put or update change without columns is the key row: no TAG_ROW_DATA.
  EXPECT_EQ(PlainBufferBuilder::SerializeForRow(RowPutChange("t", key)), kGoldenKeyRow);
  EXPECT_EQ(PlainBufferBuilder::SerializeForRow(RowUpdateChange("t", key)), kGoldenKeyRow);

  std::shared_ptr<Row> row = pbReadRow(kGoldenKeyRow);
  pbExpectSameKey(key, row->GetPrimaryKey());
  EXPECT_TRUE(row->GetColumns().empty());
  pbExpectSameKey(key, pbReadRow(kGoldenDeleteRow)->GetPrimaryKey());
  EXPECT_EQ(pbReadRow(pbBytes({0x75, 0, 0, 0, 0x01, 0x09, 0x00}))->GetPrimaryKey().GetPrimaryKeyColumnsSize(), 0u);
}

TEST(WideTablePlainBufferTest, RoundTripOfEveryValueType) {
  PrimaryKey key = pbEveryKeyType();
  std::list<Column> columns = pbEveryColumnType();
  RowPutChange put("t", key, columns);
  std::string bytes = PlainBufferBuilder::SerializeForRow(put);
  // The computed size must match what is written exactly, or a buffer of that size would overflow
  // or be left part empty.
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), PlainBufferBuilder::ComputeRowSize(put));
  std::shared_ptr<Row> row = pbReadRow(bytes);
  pbExpectSameKey(key, row->GetPrimaryKey());
  pbExpectSameColumns(columns, row->GetColumns());

  // Key rows too, and several rows back to back under one header.
  std::string keyRow = PlainBufferBuilder::SerializePrimaryKey(key);
  EXPECT_EQ(static_cast<int32_t>(keyRow.size()), PlainBufferBuilder::ComputePrimaryKeySize(key) + 6);
  // A stream has one header for all of its rows, so the first 4 bytes of the second and third row
  // are cut off before joining.
  std::string rows = bytes + keyRow.substr(4) + kGoldenDeleteRow.substr(4);
  std::list<std::shared_ptr<Row>> all = pbReadRows(rows);
  ASSERT_EQ(all.size(), 3u);
  pbExpectSameColumns(columns, all.front()->GetColumns());
  pbExpectSameKey(key, (*std::next(all.begin()))->GetPrimaryKey());
  pbExpectSameKey(pbGoldenKey(), all.back()->GetPrimaryKey());

  EXPECT_TRUE(pbReadRows(pbBytes({0x75, 0, 0, 0})).empty());
  // A row tag with nothing after it also counts as no rows here, though ReadRow refuses the same
  // five bytes.
  EXPECT_TRUE(pbReadRows(pbBytes({0x75, 0, 0, 0, 0x01})).empty());
  // Whatever follows the first row is ignored by ReadRow.
  pbExpectSameKey(pbGoldenKey(), pbReadRow(kGoldenKeyRow + "trailing")->GetPrimaryKey());
}

TEST(WideTablePlainBufferTest, UpdateCellsCarryTheirTypeByte) {
  PrimaryKey key = pbGoldenKey();
  RowUpdateChange update("t", key);
  update.PutColumn("v", ColumnValue(static_cast<int64_t>(5)), 7);
  update.DeleteColumns("gone");
  std::string bytes = PlainBufferBuilder::SerializeForRow(update);
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), PlainBufferBuilder::ComputeRowSize(update));
  // The delete-all cell: name, TAG_CELL_TYPE 01, cell checksum over the name and the type byte.
  int8_t crc = PlainBufferCrc8::CrcInt8(PlainBufferCrc8::CrcString(0, "gone"), 1);
  // In order: cell tag, name tag, the name length 4 in four bytes, the name, the type tag with its
  // byte, and the checksum tag. There is no value element, so the column reads back without a
  // value.
  std::string cell = pbBytes({0x03, 0x04, 0x04, 0, 0, 0}) + "gone" + pbBytes({0x06, 0x01, 0x0A}) +
                     std::string(1, static_cast<char>(crc));
  EXPECT_NE(bytes.find(cell), std::string::npos) << pbHex(bytes);

  std::shared_ptr<Row> row = pbReadRow(bytes);
  ASSERT_EQ(row->GetColumns().size(), 2u);
  // The first cell carries a value and a timestamp, the second only a name and a type byte, so
  // both shapes are read from one row.
  EXPECT_EQ(row->GetColumns().front().GetTimestamp(), 7);
  EXPECT_FALSE(row->GetColumns().back().HasValue());

  // The writer takes the timestamp before the type byte into the cell checksum, the reader the
  // type byte first: a delete-one-version cell does not read back.
  RowUpdateChange versioned("t", key);
  versioned.DeleteColumn("c", 1);
  EXPECT_EQ(pbThrown([&] { pbReadRow(PlainBufferBuilder::SerializeForRow(versioned)); }), "Checksum mismatch.");
}

TEST(WideTablePlainBufferTest, SpecialKeyValuesAreWrittenButNotRead) {
  PrimaryKey range;
  range.AddPrimaryKeyColumn("a", PrimaryKeyValue(InfMin()));
  range.AddPrimaryKeyColumn("b", PrimaryKeyValue(InfMax()));
  range.AddPrimaryKeyColumn("c", PrimaryKeyValue(AutoIncrement()));
  std::string bytes = PlainBufferBuilder::SerializePrimaryKey(range);
  // Such a value is only a type byte: value tag 05, total length 1, then 09, 0A or 0B. No payload
  // follows.
  EXPECT_NE(bytes.find(pbBytes({0x05, 0x01, 0x00, 0x00, 0x00, 0x09})), std::string::npos);
  EXPECT_NE(bytes.find(pbBytes({0x05, 0x01, 0x00, 0x00, 0x00, 0x0A})), std::string::npos);
  EXPECT_NE(bytes.find(pbBytes({0x05, 0x01, 0x00, 0x00, 0x00, 0x0B})), std::string::npos);
  // Counted one byte larger than written, per value.
  EXPECT_EQ(PlainBufferBuilder::ComputePrimaryKeySize(range) + 6, static_cast<int32_t>(bytes.size()) + 3);
  EXPECT_EQ(pbThrown([&] { pbReadRow(bytes); }), "Unsupported primary key type: VT_INF_MIN");
  // Needs a key of its own because reading the one above stops at its first column and never
  // reaches the third. Type 0B is 11, the number in the message.
  PrimaryKey placeholder;
  placeholder.AddPrimaryKeyColumn("c", PrimaryKeyValue(AutoIncrement()));
  EXPECT_EQ(pbThrown([&] { pbReadRow(PlainBufferBuilder::SerializePrimaryKey(placeholder)); }),
            "Unsupported primary key type: UNKNOWN_TYPE(11)");
}

// A bare value is the type byte followed by the payload, with no tag, no total length and no
// checksum. Integers and doubles take eight bytes, a boolean takes one, and strings and blobs put
// a four-byte length first. All numbers have the least significant byte first, so 1.0, whose bits
// are 3FF0000000000000, ends in F0 3F.
TEST(WideTablePlainBufferTest, BareValueForms) {
  EXPECT_EQ(pbHex(PlainBufferBuilder::SerializePrimaryKeyValue(PrimaryKeyValue(InfMin()))), "09");
  EXPECT_EQ(pbHex(PlainBufferBuilder::SerializePrimaryKeyValue(PrimaryKeyValue(static_cast<int64_t>(2)))),
            "00 02 00 00 00 00 00 00 00");
  EXPECT_EQ(pbHex(PlainBufferBuilder::SerializePrimaryKeyValue(PrimaryKeyValue("ab"))), "03 02 00 00 00 61 62");
  EXPECT_EQ(pbHex(PlainBufferBuilder::SerializeColumnValue(ColumnValue(Blob(std::string("\x01", 1))))),
            "07 01 00 00 00 01");
  EXPECT_EQ(pbHex(PlainBufferBuilder::SerializeColumnValue(ColumnValue(true))), "02 01");
  EXPECT_EQ(pbHex(PlainBufferBuilder::SerializeColumnValue(ColumnValue(1.0))), "01 00 00 00 00 00 00 F0 3F");
  EXPECT_EQ(pbThrown([] { PlainBufferBuilder::SerializeColumnValue(ColumnValue(column_value_details::Null())); }),
            "Unsupported column type: UNKNOWN_TYPE(5)");
}

TEST(WideTablePlainBufferTest, WriterRefusals) {
  EXPECT_EQ(pbThrown([] { PlainBufferOutputStream(0); }), "The capacity of output stream is out of range.");
  // One byte over the limit. The next check takes exactly 64 MiB, so the bound is inclusive.
  EXPECT_EQ(pbThrown([] { PlainBufferOutputStream(64 * 1024 * 1024 + 1); }),
            "The capacity of output stream is out of range.");
  EXPECT_EQ(pbThrown([] { PlainBufferOutputStream(64 * 1024 * 1024); }), "<no exception>");
  EXPECT_EQ(pbThrown([] { PlainBufferCodedOutputStream(nullptr); }), "The PlainBufferOutputStream is null.");
  EXPECT_EQ(pbThrown([] { PlainBufferCodedInputStream(nullptr); }), "Bug: PlainBufferInputStream is null.");

  PlainBufferOutputStream small(3);
  small.WriteBytes("ab");
  // Two bytes do not fit in the one that is left. The write is refused as a whole, which is why
  // the single byte after it still has room.
  EXPECT_EQ(pbThrown([&] { small.WriteBytes("cd"); }), "The buffer is full.");
  small.WriteRawByte(1);
  EXPECT_TRUE(small.IsFull());
  EXPECT_EQ(pbThrown([&] { small.WriteRawByte(1); }), "The buffer is full.");

  // A put column without a value fails as the column accessor does; an update writes it bare.
  RowPutChange put("t", pbGoldenKey());
  put.AddColumn(Column("novalue"));
  EXPECT_EQ(pbThrown([&] { PlainBufferBuilder::SerializeForRow(put); }), "ColumnValue is not set.");
  RowUpdateChange update("t", pbGoldenKey());
  update.PutColumn(Column("novalue"));
  // The same kind of column that the put refuses is written by the update as a cell without a
  // value, and it reads back that way.
  EXPECT_EQ(pbReadRow(PlainBufferBuilder::SerializeForRow(update))->GetColumns().front().HasValue(), false);

  PlainBufferOutputStream out(100);
  PlainBufferCodedOutputStream coded(&out);
  int8_t crc = 0;
  // One column against no update types. The sizes are compared before the first byte goes out, as
  // the empty buffer below shows.
  EXPECT_EQ(pbThrown([&] { coded.WriteColumns({Column("a", ColumnValue("x"))}, {}, &crc); }),
            "Bug: the size of columns is not equal to that of update types.");
  EXPECT_TRUE(out.GetBuffer().empty());
}

TEST(WideTablePlainBufferTest, ReaderRefusalsNameTheOffendingTag) {
  struct BadRow {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // Bytes 5 to 28 of the golden row, complete with a valid checksum, so that a case can repeat a
  // good cell and fail only on the row checksum.
  std::string goodCell = kGoldenKeyRow.substr(5, 24);  // TAG_CELL .. cell checksum
  // Each row breaks one thing and is valid up to that point, so the message comes from the
  // intended check. Where a tag is due but the input has ended, the reader reports UNKNOWN_TAG(0).
  // The length cases claim more bytes than are left: the binary one says 16 and has 1. The delete
  // marker case keeps checksum A7, which belongs to the row without the marker; with it, A0 would
  // be due.
  const BadRow cases[] = {
      {"empty field", "", "Read raw byte encountered EOF."},
      {"wrong header", pbBytes({0x76, 0, 0, 0, 0x01, 0x09, 0x00}), "Invalid header from plain buffer."},
      {"header only", pbBytes({0x75, 0, 0, 0}), "Expect TAG_ROW_PK or TAG_ROW_DATA but it was UNKNOWN_TAG(0)"},
      {"row opens with a cell", pbBytes({0x75, 0, 0, 0, 0x03}), "Expect TAG_ROW_PK or TAG_ROW_DATA but it was TAG_CELL"},
      {"stops after a cell", kGoldenKeyRow.substr(0, 29), "Expect TAG_ROW_CHECKSUM but it was UNKNOWN_TAG(0)"},
      {"key cell without value", pbBytes({0x75, 0, 0, 0, 0x01, 0x03, 0x04, 0x01, 0, 0, 0, 0x61, 0x0A, 0x00}),
       "Expect TAG_CELL_VALUE E but it was TAG_CELL_CHECKSUM"},
      {"cell without name", pbBytes({0x75, 0, 0, 0, 0x01, 0x03, 0x05}), "Expect TAG_CELL_NAME but it was TAG_CELL_VALUE"},
      {"name length FF FF FF FF", pbBytes({0x75, 0, 0, 0, 0x01, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}),
       "Read UTF string encountered EOF."},
      {"binary length past the end",
       pbBytes({0x75, 0, 0, 0, 0x01, 0x03, 0x04, 0x01, 0, 0, 0, 0x61, 0x05, 0x09, 0, 0, 0, 0x07, 0x10, 0, 0, 0, 0x01}),
       "Read bytes encountered EOF."},
      {"double as key", pbBytes({0x75, 0, 0, 0, 0x01, 0x03, 0x04, 0x01, 0, 0, 0, 0x61, 0x05, 0x09, 0, 0, 0, 0x01}),
       "Unsupported primary key type: VT_DOUBLE"},
      {"column of type 4", pbBytes({0x75, 0, 0, 0, 0x02, 0x03, 0x04, 0x01, 0, 0, 0, 0x61, 0x05, 0x01, 0, 0, 0, 0x04}),
       "Unsupported column type: UNKNOWN_TYPE(4)"},
      {"cell without checksum", kGoldenKeyRow.substr(0, 27) + pbBytes({0x09, 0x4C}),
       "Expect TAG_CELL_CHECKSUM but it was TAG_ROW_CHECKSUM"},
      {"cell checksum", kGoldenKeyRow.substr(0, 28) + pbBytes({0x4D, 0x09, 0xA7}), "Checksum mismatch."},
      {"row checksum", kGoldenKeyRow.substr(0, 30) + pbBytes({0xA6}), "Checksum is mismatch."},
      {"key cell then delete marker claims no marker", kGoldenKeyRow.substr(0, 29) + pbBytes({0x08, 0x09, 0xA7}),
       "Checksum is mismatch."},
      {"two rows' worth of key cells", kGoldenKeyRow.substr(0, 5) + goodCell + goodCell + pbBytes({0x09, 0x00}),
       "Checksum is mismatch."},
  };
  for (const BadRow& c : cases) {
    EXPECT_EQ(pbThrown([&] { pbReadRow(c.bytes); }), c.message) << c.what;
  }

  // A boolean byte other than 0 or 1 reads as true and enters the checksum as 1.
  std::string cell = pbBytes({0x03, 0x04, 0x01, 0, 0, 0, 0x62, 0x05, 0x02, 0, 0, 0, 0x02, 0x02, 0x0A});
  // Feeds the name, the type byte 2 and then 1, although the value byte in the cell is 2. Only a
  // reader that turns the value into a boolean before adding it to the checksum accepts this cell.
  int8_t cellCrc = PlainBufferCrc8::CrcInt8(PlainBufferCrc8::CrcInt8(PlainBufferCrc8::CrcString(0, "b"), 2), 1);
  // The trailing 0 stands for the absent delete marker.
  int8_t rowCrc = PlainBufferCrc8::CrcInt8(PlainBufferCrc8::CrcInt8(0, cellCrc), 0);
  std::string row = pbBytes({0x75, 0, 0, 0, 0x02}) + cell + std::string(1, static_cast<char>(cellCrc)) +
                    pbBytes({0x09}) + std::string(1, static_cast<char>(rowCrc));
  EXPECT_TRUE(pbReadRow(row)->GetColumns().front().GetValue().AsBoolean());
}

// Every single-byte change of a golden row outside the dropped length field is refused with the
// codec's exception; a change inside it reads back the same key. Every truncation is refused.
TEST(WideTablePlainBufferTest, EveryByteChangeAndTruncationOfGoldenRowsIsRefused) {
  for (const std::string& golden : {kGoldenKeyRow, kGoldenDeleteRow}) {
    for (size_t pos = 0; pos < golden.size(); ++pos) {
      // Flips single bits at the bottom, in the middle and at the top, then all eight. No mask is
      // 0, so the byte always changes.
      for (int mask : {0x01, 0x02, 0x10, 0x80, 0xFF}) {
        std::string changed = golden;
        changed[pos] = static_cast<char>(changed[pos] ^ mask);
        SCOPED_TRACE("byte " + std::to_string(pos) + " xor " + std::to_string(mask));
        if (kGoldenLengthField.count(pos) != 0) {
          // The reader skips this length and relies on the type to know how much to read, so a
          // changed value here goes unnoticed and the key is still 1.
          pbExpectSameKey(pbGoldenKey(), pbReadRow(changed)->GetPrimaryKey());
          continue;
        }
        EXPECT_NE(pbThrown([&] { pbReadRow(changed); }), "<no exception>");
        EXPECT_NE(pbThrown([&] { pbReadRows(changed); }), "<no exception>");
      }
    }
    for (size_t length = 0; length < golden.size(); ++length) {
      SCOPED_TRACE("truncated to " + std::to_string(length));
      // Only ReadRow is tried. ReadRows returns an empty list for the prefixes of 4 and 5 bytes, a
      // bare header and a header with a lone row tag, so it would not throw on every length.
      EXPECT_NE(pbThrown([&] { pbReadRow(golden.substr(0, length)); }), "<no exception>");
    }
  }
}

// Random corruption of a row that holds every value type: the reader either refuses with its own
// exception or returns a row; it never fails another way (and never reads past the end under the
// sanitizer build). Most corruptions are refused.
TEST(WideTablePlainBufferTest, RandomCorruptionIsRefusedOrHarmless) {
  std::string good = PlainBufferBuilder::SerializeForRow(RowPutChange("t", pbEveryKeyType(), pbEveryColumnType()));
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 random(12345);
  int refused = 0;
  const int rounds = 3000;
  for (int i = 0; i < rounds; ++i) {
    std::string bad = good;
    // Leaves the 4-byte header alone. Damage there would be refused at once and would test nothing
    // behind it.
    size_t pos = 4 + random() % (bad.size() - 4);
    // The new byte can equal the old one, about once in 256 rounds, and the length field of a
    // value is not checked. Some rounds therefore read back normally, and the test cannot demand
    // that all are refused.
    bad[pos] = static_cast<char>(random() % 256);
    // About one round in four also cuts the row. The new size is always smaller than the old one
    // and may be 0 or end inside the header.
    if (random() % 4 == 0) bad.resize(random() % bad.size());
    try {
      // The returned rows are not looked at. What matters is that the call returns or throws the
      // codec's exception; another type would escape the catch and fail the test.
      pbReadRows(bad);
    } catch (const KYTClientException&) {
      ++refused;
    }
  }
  // The bound is 2700 of 3000 rounds, so at least 2701 must be refused. It guards against a reader
  // that never fails because it has stopped checking.
  EXPECT_GT(refused, rounds * 9 / 10);
}
