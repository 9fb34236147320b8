// Wide-table service replies as the client reads them: the PlainBuffer row codec (one row, a row
// list) and every action's protobuf reply with the client's required-field checks, then turned
// into the action's result; error replies. Refusals are KYTClientException, as in the client.
//
// Each reading is held to what the bytes say: rows to a PlainBuffer reader of the target's own,
// written from the format (tags, little-endian lengths and values, the CRC-8/SMBUS cell and row
// checksums), and replies to protobuf's own parse of the body (a body that is not the message or
// lacks a required field refused) with those rows in it. A row list is rows up to the end of its
// bytes, where a last lone byte after the header or a row (the tag read ahead) ends the list; a
// single row is one row after the header, whatever follows it. The result
// must hold exactly the rows, keys, columns, names, capacity units, split bounds and locations the
// bytes give, and a reply the rules refuse must be refused (and the reverse).
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "columba.pb.h"
#include "core/kyt/coreimpl/batch_request.h"
#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/kyt_protocol_builder.h"
#include "core/kyt/coreimpl/optional_value.h"
#include "core/kyt/coreimpl/plain_buffer.h"
#include "core/kyt/coreimpl/single_row_request.h"
#include "core/kyt/coreimpl/table_request.h"
#include "fuzz_fields.h"
#include "fuzz_input.h"

namespace {

using namespace corvane::columba;
using qvo::fuzz::Fields;
using qvo::fuzz::sameFields;

// ---- A PlainBuffer reader of the target's own

// CRC-8 with polynomial 0x07, most significant bit first, initial 0, no final XOR (SMBUS).
uint8_t crc8(uint8_t crc, uint8_t byte) {
  // The byte is folded in first, then eight shifts run the polynomial over it; the cast drops the
  // bit shifted out at the top. From 0, byte 0x01 reaches 0x80 after seven shifts, and the eighth
  // gives 0x107, cut to 0x07. Byte 0x00 on a checksum of 0 leaves 0, but on any other checksum it
  // still changes the result.
  crc ^= byte;
  for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  return crc;
}

// One value in the format's own terms, filled either from the bytes by Reader or from the
// library's objects by valueOf, so that both sides go through the same putValue. The type decides
// which of the other two members counts: bytes for 3 and 7, integer for 0, 1 and 2, neither for
// null (6). Types 9 and 10 stand for the smallest and largest key value; Reader refuses them in
// bytes, so on the expected side they come just from the filled split bounds.
struct WValue {
  int type = -1;  // the value type byte
  int64_t integer = 0;  // an integer, a double's bits, a boolean
  std::string bytes;
};

// A cell without a value and a cell holding null are different things here: the first has hasValue
// false, the second has hasValue true and a value of type 6. The value and the timestamp mean
// something only when their flags are set.
struct WCell {
  std::string name;
  bool hasValue = false;
  WValue value;
  bool hasTimestamp = false;
  int64_t timestamp = 0;
};

// Vectors rather than maps, so that the order of cells and any repeated names are kept and
// compared too.
struct WRow {
  std::vector<std::pair<std::string, WValue>> key;
  std::vector<WCell> columns;
};

// Thrown by Reader at the first byte that breaks the format and caught in readRows, which turns it
// into an empty optional.
struct NotARow {};

// Reads with one tag of lookahead: tag_ holds a tag already taken from the bytes, and at_ points
// just past it. The methods that read a whole cell or row end by loading the next tag, so their
// callers decide what comes next by looking at tag_ alone. value() is the exception: it stops
// after the payload and the caller calls tag().
class Reader {
 public:
  explicit Reader(std::string_view bytes) : b_(bytes) {}

  std::vector<WRow> rows(bool many) {
    // The header is four bytes, 75 00 00 00 in hex for 117.
    if (int32() != 117) throw NotARow{};
    std::vector<WRow> out;
    // Loads the first tag, which row() expects to find in tag_ already.
    tag();
    if (!many) {
      // With nothing after the header tag_ is 0, and row() refuses it, so a single row can't be
      // missing, while a list can be empty.
      out.push_back(row());
      return out;
    }
    // Rows back to back up to the end: the byte after the header or after a row's checksum is the
    // next row's first tag, except that a last byte of the field ends the list unread (the reader
    // reads that tag ahead and stops at the end: "the header and one stray byte" is no row).
    while (tagRead_ && at_ < b_.size()) out.push_back(row());
    // Empty when the header stands alone, which is still a successful read.
    return out;
  }

 private:
  // The one place where single bytes are taken, so running off the end anywhere in a number, type
  // or checksum ends in a refusal. The cast keeps bytes of 0x80 and above from turning negative
  // where char is signed.
  uint8_t byte() {
    if (at_ >= b_.size()) throw NotARow{};
    return static_cast<uint8_t>(b_[at_++]);
  }
  // n is 4 or 8 here; more than 8 would shift past the width of v. The bytes 02 01 00 00 give 2 +
  // 256 = 258.
  uint64_t little(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(byte()) << (8 * i);
    return v;
  }
  int32_t int32() { return static_cast<int32_t>(little(4)); }
  int64_t int64() { return static_cast<int64_t>(little(8)); }
  // The sign is tested before the cast, since a length of FF FF FF FF is -1 and would become a
  // huge size. Comparing with the bytes left, rather than adding n to at_, can't overflow, and at_
  // never passes the end, so the subtraction can't wrap. A length of 0 gives an empty string.
  std::string text(int32_t n) {
    if (n < 0 || static_cast<std::size_t>(n) > b_.size() - at_) throw NotARow{};
    std::string out(b_.substr(at_, static_cast<std::size_t>(n)));
    at_ += static_cast<std::size_t>(n);
    return out;
  }
  // The next tag; at the end of the bytes there is none (0).
  void tag() {
    // tagRead_ tells the end of the bytes apart from a real 0 byte, as both leave tag_ at 0. No
    // element has tag 0, so either one fails the next expect().
    tagRead_ = at_ < b_.size();
    tag_ = tagRead_ ? byte() : 0;
  }
  // Checks the tag already loaded and does not move on; the caller reads the element's content
  // next.
  void expect(int t) {
    if (tag_ != t) throw NotARow{};
  }
  static uint8_t crcBytes(uint8_t crc, std::string_view s) {
    for (char c : s) crc = crc8(crc, static_cast<uint8_t>(c));
    return crc;
  }
  // Feeds the number in the order its bytes have on the wire, lowest first: n is 4 for a length, 8
  // for an integer, double or timestamp.
  static uint8_t crcLittle(uint8_t crc, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) crc = crc8(crc, static_cast<uint8_t>(v >> (8 * i)));
    return crc;
  }

  // The value element after its tag: total length (not used), type, payload.
  WValue value(uint8_t& crc, bool key) {
    // Read to step over the four bytes; the payload's size comes from the type or its own length
    // field.
    int32();
    WValue v;
    v.type = byte();
    // The type enters the cell checksum before the payload, so the same payload under another type
    // gives another checksum.
    crc = crc8(crc, static_cast<uint8_t>(v.type));
    switch (v.type) {
      case 0:  // integer
      case 1:  // double
        // Keys take integers, text and binary (0, 3 and 7); a double, boolean or null in a key
        // refuses the whole input.
        if (key && v.type == 1) throw NotARow{};
        v.integer = int64();
        crc = crcLittle(crc, static_cast<uint64_t>(v.integer), 8);
        break;
      case 2:  // boolean: any non-zero byte is true, and enters the checksum as 1
        if (key) throw NotARow{};
        v.integer = byte() != 0;
        crc = crc8(crc, static_cast<uint8_t>(v.integer));
        break;
      case 3:  // text
      case 7: {  // binary
        // The length is kept because it enters the checksum too, ahead of the content: text "ab"
        // adds 03, then 02 00 00 00, then the two letters. A negative length has already been
        // refused by text() when it gets there.
        const int32_t n = int32();
        v.bytes = text(n);
        crc = crcLittle(crc, static_cast<uint32_t>(n), 4);
        crc = crcBytes(crc, v.bytes);
        break;
      }
      case 6:  // null, read only for columns
        if (key) throw NotARow{};
        break;
      default:
        throw NotARow{};
    }
    return v;
  }

  // From TAG_CELL: TAG_CELL_NAME and the name, which the cell checksum takes; then the next tag.
  std::string cellName(uint8_t& crc) {
    // Called with the cell's opening tag (3) in tag_, so the name's tag has to be loaded first.
    tag();
    expect(4);
    // Only the name's bytes go into the checksum, not its length, unlike text and binary values,
    // whose length does.
    std::string name = text(int32());
    crc = crcBytes(crc, name);
    tag();
    return name;
  }
  // TAG_CELL_CHECKSUM and a byte that must be the cell's checksum, which the row checksum takes.
  void endCell(uint8_t crc, uint8_t& rowCrc) {
    // The tag check also catches cell elements that come out of order, because whatever row() did
    // not consume is still in tag_ here. The row checksum is built from the cells' checksums, in
    // cell order, not from the cells' bytes.
    expect(10);
    if (byte() != crc) throw NotARow{};
    tag();
    rowCrc = crc8(rowCrc, crc);
  }

  // Reads key cells, column cells, an optional delete marker and the row checksum, in that order.
  // The first tag is already loaded: 1 opens the key part, 2 the column part, and either part may
  // be absent or hold no cells, but not both absent. The shortest row is 01 09 00: an empty key
  // part, then a checksum of 0.
  WRow row() {
    WRow r;
    uint8_t rowCrc = 0;
    if (tag_ != 1 && tag_ != 2) throw NotARow{};
    if (tag_ == 1) {
      tag();
      while (tag_ == 3) {
        // Each cell starts its checksum again from 0.
        uint8_t crc = 0;
        std::string name = cellName(crc);
        // A key cell must carry a value; a column cell may go without one.
        expect(5);
        WValue v = value(crc, true);
        // value() stops at the end of the payload, so the next tag is loaded here, before
        // endCell() looks for its own.
        tag();
        endCell(crc, rowCrc);
        r.key.emplace_back(std::move(name), std::move(v));
      }
    }
    if (tag_ == 2) {
      tag();
      // Value, update type and timestamp are each optional but must come in this order. A value
      // after a timestamp stays in tag_ as 5 and is refused by endCell().
      while (tag_ == 3) {
        uint8_t crc = 0;
        WCell c;
        c.name = cellName(crc);
        if (tag_ == 5) {
          c.hasValue = true;
          c.value = value(crc, false);
          tag();
        }
        if (tag_ == 6) {  // the update type: into the checksum, then dropped
          crc = crc8(crc, byte());
          tag();
        }
        if (tag_ == 7) {
          c.hasTimestamp = true;
          c.timestamp = int64();
          // The timestamp enters the checksum after the value and the update type, matching its
          // place in the cell.
          crc = crcLittle(crc, static_cast<uint64_t>(c.timestamp), 8);
          tag();
        }
        endCell(crc, rowCrc);
        r.columns.push_back(std::move(c));
      }
    }
    // The marker goes into the row checksum in either case, as 1 or 0, after all the cells. Row 01
    // 09 00 with a marker becomes 01 08 09 07, since the checksum of 1 from 0 is 0x07. The marker
    // itself is not kept in WRow, so it is checked through the checksum but not compared with the
    // library's row.
    uint8_t marker = 0;
    if (tag_ == 8) {
      marker = 1;
      tag();
    }
    rowCrc = crc8(rowCrc, marker);
    expect(9);
    if (byte() != rowCrc) throw NotARow{};
    // Reads ahead past the row: rows() uses this tag to tell whether another row follows.
    tag();
    return r;
  }

  // A view, so the bytes must outlive the Reader.
  std::string_view b_;
  std::size_t at_ = 0;
  int tag_ = 0;
  bool tagRead_ = false;
};

// An empty optional means the bytes were refused; an empty vector means a list that was read and
// has no rows. With many false, a successful read holds exactly one row.
std::optional<std::vector<WRow>> readRows(std::string_view bytes, bool many) {
  try {
    return Reader(bytes).rows(many);
  } catch (const NotARow&) {
    return std::nullopt;
  }
}

// ---- Rows as both sides write them

void putValue(Fields& f, const std::string& at, const WValue& v) {
  // The type is always written, so values that share a payload but differ in type don't match.
  // Doubles are compared as their 64 bits, which lets a NaN equal itself and keeps 0.0 apart from
  // -0.0. The infinite key values write their type and an unused 0 on both sides.
  f.number(at + ".type", v.type);
  if (v.type == 3 || v.type == 7) {
    f.text(at + ".bytes", std::string_view(v.bytes));
  } else if (v.type != 6) {
    f.number(at + ".value", v.integer);
  }
}

// The count comes before the cells, and each cell has its index in its label, as in
// "row[0].key[1].name", so a mismatch names the place.
void putKey(Fields& f, const std::string& at, const std::vector<std::pair<std::string, WValue>>& key) {
  f.number(at + ".key", static_cast<int64_t>(key.size()));
  for (std::size_t i = 0; i < key.size(); ++i) {
    const std::string k = at + ".key[" + std::to_string(i) + "]";
    f.text(k + ".name", std::string_view(key[i].first));
    putValue(f, k, key[i].second);
  }
}

// The presence flags are written even when false, so a missing value or timestamp on one side
// shows up as a difference rather than being passed over.
void putRow(Fields& f, const std::string& at, const WRow& r) {
  putKey(f, at, r.key);
  f.number(at + ".columns", static_cast<int64_t>(r.columns.size()));
  for (std::size_t i = 0; i < r.columns.size(); ++i) {
    const std::string c = at + ".column[" + std::to_string(i) + "]";
    const WCell& cell = r.columns[i];
    f.text(c + ".name", std::string_view(cell.name));
    f.flag(c + ".hasValue", cell.hasValue);
    if (cell.hasValue) putValue(f, c, cell.value);
    f.flag(c + ".hasTimestamp", cell.hasTimestamp);
    if (cell.hasTimestamp) f.number(c + ".timestamp", cell.timestamp);
  }
}

// The library's values in the format's terms.
WValue valueOf(const PrimaryKeyValue& v) {
  WValue out;
  // The infinities are tested before the type is asked for. Their numbers must stay the same as
  // the fills used in computeSplits, 9 for the smallest and 10 for the largest.
  if (v.IsInfMin()) {
    out.type = 9;
  } else if (v.IsInfMax()) {
    out.type = 10;
  } else if (v.GetType() == PKT_INTEGER) {
    out.type = 0;
    out.integer = v.AsInteger();
  } else if (v.GetType() == PKT_STRING) {
    out.type = 3;
    out.bytes = v.AsString();
  } else {
    out.type = 7;
    out.bytes = v.AsBinary().GetValue();
  }
  return out;
}

WValue valueOf(const ColumnValue& v) {
  WValue out;
  // An unset value keeps type -1, which Reader can't produce, so a column that claims a value but
  // holds none can't match.
  if (!v.IsSet()) return out;
  switch (static_cast<int32_t>(v.GetType())) {
    case CT_INTEGER:
      out.type = 0;
      out.integer = v.AsInteger();
      break;
    case CT_DOUBLE: {
      out.type = 1;
      const double d = v.AsDouble();
      // Copies the bits instead of converting the number: 1.0 becomes 0x3FF0000000000000, the same
      // integer Reader gets from the eight bytes.
      std::memcpy(&out.integer, &d, sizeof d);
      break;
    }
    case CT_BOOLEAN:
      out.type = 2;
      out.integer = v.AsBoolean();
      break;
    case CT_STRING:
      out.type = 3;
      out.bytes = v.AsString();
      break;
    case CT_BINARY:
      out.type = 7;
      out.bytes = v.AsBinary().GetValue();
      break;
    default:
      out.type = 6;
  }
  return out;
}

std::vector<std::pair<std::string, WValue>> keyOf(const PrimaryKey& key) {
  std::vector<std::pair<std::string, WValue>> out;
  for (const PrimaryKeyColumn& c : key.GetPrimaryKeyColumns()) out.emplace_back(c.GetName(), valueOf(c.GetValue()));
  return out;
}

// Values and timestamps are asked for only where the column says it has them.
WRow rowOf(const corvane::columba::Row& r) {
  WRow out;
  out.key = keyOf(r.GetPrimaryKey());
  for (const Column& c : r.GetColumns()) {
    WCell cell;
    cell.name = c.GetName();
    cell.hasValue = c.HasValue();
    if (cell.hasValue) cell.value = valueOf(c.GetValue());
    cell.hasTimestamp = c.HasTimestamp();
    if (cell.hasTimestamp) cell.timestamp = c.GetTimestamp();
    out.columns.push_back(std::move(cell));
  }
  return out;
}

// This overload and the next one have to use the same labels and the same "none", as one writes
// the expected side and the other the library's. Absent is kept apart from 0: a unit that was not
// sent gives "none", one sent as 0 gives "0".
void putUnit(Fields& f, const std::string& at, const pb::CapacityUnit& u) {
  f.put(at + ".read", u.has_read() ? std::to_string(u.read()) : "none");
  f.put(at + ".write", u.has_write() ? std::to_string(u.write()) : "none");
}

void putUnit(Fields& f, const std::string& at, const CapacityUnit& u) {
  f.put(at + ".read", u.HasReadCapacityUnit() ? std::to_string(u.GetReadCapacityUnit()) : "none");
  f.put(at + ".write", u.HasWriteCapacityUnit() ? std::to_string(u.GetWriteCapacityUnit()) : "none");
}

// ---- The row codec

void rowsOf(const std::string& bytes, bool many) {
  // w holds what the bytes say and g what the library read. When both refuse, each holds just a
  // false "read" and they agree.
  Fields w, g;
  const auto want = readRows(bytes, many);
  w.flag("read", want.has_value());
  if (want) {
    w.number("rows", static_cast<int64_t>(want->size()));
    for (std::size_t i = 0; i < want->size(); ++i) putRow(w, "row[" + std::to_string(i) + "]", (*want)[i]);
  }
  std::vector<WRow> got;
  bool read = true;
  try {
    PlainBufferInputStream input(bytes);
    PlainBufferCodedInputStream coded(&input);
    if (many) {
      // ReadRows finishes before the loop starts, so a refusal inside it leaves got empty.
      for (const auto& r : coded.ReadRows()) got.push_back(rowOf(*r));
    } else {
      got.push_back(rowOf(*coded.ReadRow()));
    }
  } catch (const KYTClientException&) {
    read = false;
  }
  g.flag("read", read);
  if (read) {
    g.number("rows", static_cast<int64_t>(got.size()));
    for (std::size_t i = 0; i < got.size(); ++i) putRow(g, "row[" + std::to_string(i) + "]", got[i]);
  }
  sameFields(w, g, many ? "ReadRows" : "ReadRow");
}

// ---- Replies: protobuf's parse of the body, the rows in it read as above

struct Refused {};

template <class M>
M parsed(const std::string& body) {
  // The partial parse does not look at required fields, so IsInitialized has to; either failure
  // counts as a refusal.
  M m;
  if (!m.ParsePartialFromString(body) || !m.IsInitialized()) throw Refused{};
  return m;
}

WRow oneRow(const std::string& bytes) {
  // One row is asked for, so index 0 exists whenever the read succeeded. Empty bytes have no
  // header and are refused, which is why callers that allow an empty row field test for it first.
  auto rows = readRows(bytes, false);
  if (!rows) throw Refused{};
  return (*rows)[0];
}

// Runs the library's reading of an action's reply and compares it with want(body), which throws
// Refused where the rules refuse the body.
template <class Result, class Message, class Want, class Got>
void judgeReply(const std::string& body, const char* action, Want want, Got gotFields) {
  // The expected side and the library's side run separately, each in its own try block, and meet
  // only in sameFields. Adding an action means writing two lambdas that put the same labels in the
  // same order, one from the protobuf message and one from the result.
  Fields w, g;
  bool wantRead = true;
  try {
    want(parsed<Message>(body), w);
  } catch (const Refused&) {
    wantRead = false;
    // want may have written some fields, such as the capacity, before it met a bad row. They are
    // dropped so that a refusal compares by the "read" flag alone; the library's side does the
    // same.
    w = Fields();
  }
  std::shared_ptr<Result> result;
  bool read = true;
  try {
    MessagePtr message;
    // Two steps as the client takes them: the body into a message, then the message into a result.
    // The fields are read inside the same try, so a KYTClientException from a getter counts as a
    // refusal too.
    KYTProtocolBuilder::ParseProtobufResponse(body, &result, &message);
    KYTProtocolBuilder::ParseProtobufResult(message, &result);
    gotFields(*result, g);
  } catch (const KYTClientException&) {
    read = false;
    g = Fields();
  }
  w.flag("read", wantRead);
  g.flag("read", read);
  sameFields(w, g, action);
}

template <class Result, class Message>
void emptyReply(const std::string& body, const char* action) {
  // Neither side writes fields, so only whether the body is accepted gets compared.
  judgeReply<Result, Message>(body, action, [](const Message&, Fields&) {}, [](const Result&, Fields&) {});
}

// A single-row action: the capacity, and the row when it is there (always asked for by GetRow).
template <class Result, class Message>
void rowReply(const std::string& body, const char* action, bool rowRequired) {
  judgeReply<Result, Message>(
      body, action,
      [rowRequired](const Message& m, Fields& f) {
        putUnit(f, "consumed", m.consumed().capacity_unit());
        // A row field with no bytes counts as no row, not as a malformed one, and so never reaches
        // oneRow, which would refuse it.
        const bool hasRow = (rowRequired || m.has_row()) && !m.row().empty();
        f.flag("row", hasRow);
        if (hasRow) putRow(f, "row", oneRow(m.row()));
      },
      [](const Result& r, Fields& f) {
        putUnit(f, "consumed", r.GetConsumedCapacity().GetCapacityUnit());
        f.flag("row", r.GetRow() != nullptr);
        if (r.GetRow()) putRow(f, "row", rowOf(*r.GetRow()));
      });
}

void getRange(const std::string& body) {
  judgeReply<GetRangeResult, pb::GetRangeResponse>(
      body, "GetRange",
      [](const pb::GetRangeResponse& m, Fields& f) {
        putUnit(f, "consumed", m.consumed().capacity_unit());
        std::vector<WRow> rows;
        // An empty field is zero rows and needs no header; once there is any byte, it must start
        // with one.
        if (!m.rows().empty()) {
          auto read = readRows(m.rows(), true);
          if (!read) throw Refused{};
          rows = *read;
        }
        f.number("rows", static_cast<int64_t>(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) putRow(f, "row[" + std::to_string(i) + "]", rows[i]);
        f.flag("next", m.has_next_start_primary_key());
        // The next start key travels as a whole row, of which only the key part is used. There is
        // no test for empty bytes here: a key that is present but empty refuses the reply.
        if (m.has_next_start_primary_key()) putKey(f, "next", oneRow(m.next_start_primary_key()).key);
      },
      [](const GetRangeResult& r, Fields& f) {
        putUnit(f, "consumed", r.GetConsumedCapacity().GetCapacityUnit());
        f.number("rows", static_cast<int64_t>(r.GetRows().size()));
        std::size_t i = 0;
        for (const auto& row : r.GetRows()) putRow(f, "row[" + std::to_string(i++) + "]", rowOf(*row));
        f.flag("next", r.HasNextStartPrimaryKey());
        if (r.HasNextStartPrimaryKey()) putKey(f, "next", keyOf(r.GetNextStartPrimaryKey()));
      });
}

void batchGetRow(const std::string& body) {
  judgeReply<BatchGetRowResult, pb::BatchGetRowResponse>(
      body, "BatchGetRow",
      [](const pb::BatchGetRowResponse& m, Fields& f) {
        // Row results filed by table name, in reply order within a name.
        std::map<std::string, std::vector<Fields>> byTable;
        for (const auto& table : m.tables()) {
          for (const auto& row : table.rows()) {
            // Each row result is gathered on its own first, because its table may appear several
            // times in the reply.
            Fields r;
            r.flag("ok", row.is_ok());
            // A failed row is compared by its error alone. Its row bytes are not looked at, so bad
            // bytes there don't refuse the reply.
            if (row.is_ok()) {
              putUnit(r, "consumed", row.consumed().capacity_unit());
              const bool hasRow = row.has_row() && !row.row().empty();
              r.flag("row", hasRow);
              if (hasRow) putRow(r, "row", oneRow(row.row()));
            } else {
              r.text("error.code", std::string_view(row.error().code()));
              r.text("error.message", std::string_view(row.error().message()));
            }
            // Runs once per row, so a table entry without rows leaves no name behind. A reply with
            // tables B, A, B ends up as A, then B with the rows of both its entries.
            byTable[table.table_name()].push_back(r);
          }
        }
        for (const auto& [name, rows] : byTable) {
          f.number("table '" + name + "'", static_cast<int64_t>(rows.size()));
          for (const Fields& r : rows) {
            for (const auto& line : r.lines()) f.put(line.first, line.second);
          }
        }
      },
      [](const BatchGetRowResult& result, Fields& f) {
        // The library's results are a std::map as well, so both sides walk the names in the same
        // sorted order.
        for (const auto& [name, rows] : result.GetTableToRowResults()) {
          f.number("table '" + name + "'", static_cast<int64_t>(rows.size()));
          for (const auto& row : rows) {
            f.flag("ok", row.IsSuccessful());
            if (row.IsSuccessful()) {
              putUnit(f, "consumed", row.GetConsumedCapacity().GetCapacityUnit());
              f.flag("row", row.GetRow() != nullptr);
              if (row.GetRow()) putRow(f, "row", rowOf(*row.GetRow()));
            } else {
              f.text("error.code", std::string_view(row.GetError().GetCode()));
              f.text("error.message", std::string_view(row.GetError().GetMessage()));
            }
          }
        }
      });
}

void listTable(const std::string& body) {
  judgeReply<ListTableResult, pb::ListTableResponse>(
      body, "ListTable",
      [](const pb::ListTableResponse& m, Fields& f) {
        // The names are compared in reply order, with repeats kept.
        f.number("names", m.table_names_size());
        for (const auto& name : m.table_names()) f.text("name", std::string_view(name));
      },
      [](const ListTableResult& r, Fields& f) {
        f.number("names", static_cast<int64_t>(r.GetTableNames().size()));
        for (const auto& name : r.GetTableNames()) f.text("name", std::string_view(name));
      });
}

// Takes plain values so that both the protobuf schema and the library's can use it. The option is
// written only when hasOption is set; otherwise the number passed in does not matter.
void putSchema(Fields& f, const std::string& at, const std::string& name, int type, bool hasOption, int option) {
  f.text(at + ".name", std::string_view(name));
  f.number(at + ".type", type);
  f.put(at + ".option", hasOption ? std::to_string(option) : "none");
}

void describeTable(const std::string& body) {
  judgeReply<DescribeTableResult, pb::DescribeTableResponse>(
      body, "DescribeTable",
      [](const pb::DescribeTableResponse& m, Fields& f) {
        f.text("table", std::string_view(m.table_meta().table_name()));
        f.number("keys", m.table_meta().primary_key_size());
        for (int i = 0; i < m.table_meta().primary_key_size(); ++i) {
          const auto& k = m.table_meta().primary_key(i);
          putSchema(f, "key[" + std::to_string(i) + "]", k.name(), k.type(), k.has_option(), k.option());
        }
        // Defined columns, like the indexes below, are compared by count, not by content.
        f.number("definedColumns", m.table_meta().defined_column_size());
        putUnit(f, "reserved", m.reserved_throughput_details().capacity_unit());
        f.number("lastIncrease", m.reserved_throughput_details().last_increase_time());
        f.number("status", m.table_status());
        f.number("splits", m.shard_splits_size());
        // Each split point is a row of which the key is kept; one malformed point refuses the
        // whole reply.
        for (int i = 0; i < m.shard_splits_size(); ++i) putKey(f, "split[" + std::to_string(i) + "]", oneRow(m.shard_splits(i)).key);
        f.number("indexes", m.index_metas_size());
      },
      [](const DescribeTableResult& r, Fields& f) {
        f.text("table", std::string_view(r.GetTableMeta().GetTableName()));
        f.number("keys", static_cast<int64_t>(r.GetTableMeta().GetPrimaryKeySchemas().size()));
        int i = 0;
        for (const auto& k : r.GetTableMeta().GetPrimaryKeySchemas()) {
          // GetOption is called only when the option is there; the 0 passed otherwise is not
          // written.
          putSchema(f, "key[" + std::to_string(i++) + "]", k.GetName(), k.GetType(), k.HasOption(),
                    k.HasOption() ? k.GetOption() : 0);
        }
        f.number("definedColumns", static_cast<int64_t>(r.GetTableMeta().GetDefinedColumnSchemas().size()));
        putUnit(f, "reserved", r.GetReservedThroughputDetails().GetCapacityUnit());
        f.number("lastIncrease", r.GetReservedThroughputDetails().GetLastIncreaseTime());
        f.number("status", r.GetTableStatus().GetValue());
        f.number("splits", static_cast<int64_t>(r.GetShardSplits().size()));
        // The counter is used again for the splits, so it must go back to 0 for the labels to
        // match the expected side's.
        i = 0;
        for (const auto& key : r.GetShardSplits()) putKey(f, "split[" + std::to_string(i++) + "]", keyOf(key));
        f.number("indexes", static_cast<int64_t>(r.GetIndexMetas().size()));
      });
}

void describeSecret(const std::string& body) {
  judgeReply<DescribeTableSecretResult, pb::DescribeTableSecretResponse>(
      body, "DescribeTableSecret",
      [](const pb::DescribeTableSecretResponse& m, Fields& f) {
        const int type = m.table_meta_secret().model_type();
        // Spells out the number expected from the library for each protobuf model, instead of
        // assuming the two enums agree; any other model is expected as 0.
        f.number("model", type == pb::HBASE_COMPATIBLE ? 1 : type == pb::COLUMBA ? 2 : 0);
      },
      [](const DescribeTableSecretResult& r, Fields& f) { f.number("model", r.GetTableMetaSecret().GetModelType()); });
}

void startTransaction(const std::string& body) {
  judgeReply<StartLocalTransactionResult, pb::StartLocalTransactionResponse>(
      body, "StartLocalTransaction",
      [](const pb::StartLocalTransactionResponse& m, Fields& f) { f.text("id", std::string_view(m.transaction_id())); },
      [](const StartLocalTransactionResult& r, Fields& f) { f.text("id", std::string_view(r.GetTransactionID())); });
}

// Split points cut the key space into one split more than there are points, the first from the
// smallest key and the last to the largest (keys filled up with those to the schema's length); the
// locations, each repeated, must name every split exactly once.
void computeSplits(const std::string& body) {
  judgeReply<ComputeSplitsBySizeResult, pb::ComputeSplitPointsBySizeResponse>(
      body, "ComputeSplitsBySize",
      [](const pb::ComputeSplitPointsBySizeResponse& m, Fields& f) {
        putUnit(f, "consumed", m.consumed().capacity_unit());
        f.number("schema", m.schema_size());
        for (int i = 0; i < m.schema_size(); ++i) {
          const auto& k = m.schema(i);
          putSchema(f, "schema[" + std::to_string(i) + "]", k.name(), k.type(), k.has_option(), k.option());
        }
        // Pads a key with fill values up to the schema's length, taking the missing columns' names
        // from the schema. With a schema of three columns, a point of one column gets two more. A
        // key already as long as the schema, or longer, is left as it is.
        auto filled = [&m](std::vector<std::pair<std::string, WValue>> key, int fill) {
          for (int n = static_cast<int>(key.size()); n < m.schema_size(); ++n) {
            WValue v;
            v.type = fill;
            key.emplace_back(m.schema(n).name(), v);
          }
          return key;
        };
        // Two points give four bounds and three splits: split i runs from bounds[i] to bounds[i +
        // 1], so each point is the upper bound of one split and the lower bound of the next.
        // Points are filled with the smallest value in both roles.
        std::vector<std::vector<std::pair<std::string, WValue>>> bounds;
        bounds.push_back(filled({}, 9));
        for (const auto& point : m.split_points()) bounds.push_back(filled(oneRow(point).key, 9));
        bounds.push_back(filled({}, 10));
        const std::size_t count = bounds.size() - 1;
        std::vector<std::string> locations;
        for (const auto& location : m.locations()) {
          int64_t remaining = location.repeat();
          // Stopping at count keeps a huge repeat from filling memory; what is left over then
          // refuses the reply. For three splits, repeats of 2 and 1 fit, 2 and 2 leave one over
          // and are refused here, and a lone 2 is refused by the size test below. A repeat of 0
          // adds nothing.
          while (locations.size() < count && remaining > 0) {
            locations.push_back(location.location());
            --remaining;
          }
          if (remaining > 0) throw Refused{};
        }
        if (locations.size() != count) throw Refused{};
        f.number("splits", static_cast<int64_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
          const std::string at = "split[" + std::to_string(i) + "]";
          putKey(f, at + ".lower", bounds[i]);
          putKey(f, at + ".upper", bounds[i + 1]);
          f.text(at + ".location", std::string_view(locations[i]));
        }
      },
      [](const ComputeSplitsBySizeResult& r, Fields& f) {
        // Here the result hands out the capacity unit directly, without the consumed-capacity
        // object the other results wrap it in.
        putUnit(f, "consumed", r.GetConsumedCapacity());
        f.number("schema", r.GetSchema().Size());
        for (int64_t i = 0; i < r.GetSchema().Size(); ++i) {
          const auto& k = r.GetSchema().Get(i);
          putSchema(f, "schema[" + std::to_string(i) + "]", k.GetName(), k.GetType(), k.HasOption(),
                    k.HasOption() ? k.GetOption() : 0);
        }
        f.number("splits", r.GetSplits().Size());
        for (int64_t i = 0; i < r.GetSplits().Size(); ++i) {
          const auto& s = r.GetSplits().Get(i);
          const std::string at = "split[" + std::to_string(i) + "]";
          putKey(f, at + ".lower", keyOf(*s.GetLowerBound()));
          putKey(f, at + ".upper", keyOf(*s.GetUpperBound()));
          f.text(at + ".location", std::string_view(s.GetLocation()));
        }
      });
}

// Does not use judgeReply, because turning a batch write reply into a result takes the request as
// well. What is compared is whether the body parses with its required fields.
void batchWrite(const std::string& body) {
  Fields w, g;
  bool wantRead = true;
  try {
    // Called for its exception only; the message is not needed.
    parsed<pb::BatchWriteRowResponse>(body);
  } catch (const Refused&) {
    wantRead = false;
  }
  bool read = true;
  try {
    std::shared_ptr<BatchWriteRowResult> result;
    MessagePtr message;
    KYTProtocolBuilder::ParseProtobufResponse(body, &result, &message);
  } catch (const KYTClientException&) {
    read = false;
  }
  w.flag("read", wantRead);
  g.flag("read", read);
  sameFields(w, g, "BatchWriteRow");
}

void error(const std::string& body) {
  Fields w, g;
  try {
    const auto m = parsed<pb::Error>(body);
    w.text("code", std::string_view(m.code()));
    w.text("message", std::string_view(m.message()));
  } catch (const Refused&) {
    // Each side replaces what it wrote with a single "refused" flag. An accepted reply has no such
    // flag, so an acceptance on one side and a refusal on the other can't look alike.
    w = Fields();
    w.flag("refused", true);
  }
  try {
    Error e;
    MessagePtr message;
    KYTProtocolBuilder::ParseErrorResponse(body, &e, &message);
    g.text("code", std::string_view(e.GetCode()));
    g.text("message", std::string_view(e.GetMessage()));
  } catch (const KYTClientException&) {
    g = Fields();
    g.flag("refused", true);
  }
  sameFields(w, g, "the error reply");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The 22 is the number of cases below, 0 to 21, and has to change with them. The switch has no
  // default, so a pick without a case would do nothing and report nothing.
  const auto in = qvo::fuzz::split(data, size, 22);
  const std::string& b = in.body;
  switch (in.pick) {
    case 0: rowsOf(b, false); break;
    case 1: rowsOf(b, true); break;
    case 2: error(b); break;
    case 3: emptyReply<CreateTableResult, pb::CreateTableResponse>(b, "CreateTable"); break;
    case 4: listTable(b); break;
    case 5: describeTable(b); break;
    case 6: describeSecret(b); break;
    case 7: emptyReply<DeleteTableResult, pb::DeleteTableResponse>(b, "DeleteTable"); break;
    case 8: emptyReply<UpdateTableResult, pb::UpdateTableResponse>(b, "UpdateTable"); break;
    case 9: startTransaction(b); break;
    case 10: emptyReply<CommitTransactionResult, pb::CommitTransactionResponse>(b, "CommitTransaction"); break;
    case 11: emptyReply<AbortTransactionResult, pb::AbortTransactionResponse>(b, "AbortTransaction"); break;
    case 12: emptyReply<CreateIndexResult, pb::CreateIndexResponse>(b, "CreateIndex"); break;
    case 13: emptyReply<DropIndexResult, pb::DropIndexResponse>(b, "DropIndex"); break;
    case 14: computeSplits(b); break;
    case 15: rowReply<GetRowResult, pb::GetRowResponse>(b, "GetRow", true); break;
    case 16: rowReply<PutRowResult, pb::PutRowResponse>(b, "PutRow", false); break;
    case 17: rowReply<UpdateRowResult, pb::UpdateRowResponse>(b, "UpdateRow", false); break;
    case 18: rowReply<DeleteRowResult, pb::DeleteRowResponse>(b, "DeleteRow", false); break;
    case 19: getRange(b); break;
    case 20: batchGetRow(b); break;
    case 21: batchWrite(b); break;
  }
  return 0;
}
