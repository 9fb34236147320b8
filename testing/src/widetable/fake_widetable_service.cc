/*
 * Serves an in-memory wide-table store over a fake HTTP server, with protobuf bodies that carry
 * plain-buffer rows. A request enters through handle, which takes a queued fault, verifies the
 * headers, lets dispatch run the operation named by the path, then adds the reply headers and logs
 * the request. Operations refuse by throwing ServiceError, which handle turns into an Error body
 * and batchWriteRow into a row error. One mutex guards the shared state, and dispatch holds it for
 * the whole operation. Tests use the public methods to seed tables, queue faults and read back
 * cells and the log.
 */
#include "testing/fake_widetable_service.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>

#include "columba.pb.h"
#include "columba_filter.pb.h"
#include "core/kyt/coreimpl/plain_buffer.h"

namespace qvo::testing {

namespace pb = com::corvane::columba::protocol;
namespace col = corvane::columba;

namespace {

// EVP_EncodeBlock writes four characters for each started group of three bytes, then a NUL, hence
// the + 1. For a 16-byte digest the buffer is 4 * 6 + 1 = 25 bytes, and the resize to n = 24 drops
// the NUL.
std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char may hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A failure the service answers with an Error body.
struct ServiceError {
  // Becomes the HTTP status in handle. A row error in a batch has no place for it, so
  // batchWriteRow passes on code and message alone.
  int status;
  std::string code;
  std::string message;
};

[[noreturn]] void fail(int status, const std::string& code, const std::string& message) {
  throw ServiceError{status, code, message};
}

// Malformed bytes and a missing required field both end in the same 400. The partial parse does
// not check required fields, so IsInitialized has to follow it.
template <typename M>
M parseRequest(const std::string& body) {
  M message;
  if (!message.ParsePartialFromString(body) || !message.IsInitialized()) {
    fail(400, "KYTParameterInvalid", "Invalid request body.");
  }
  return message;
}

// Turns the reader's exceptions into a ServiceError, the one type that handle and batchWriteRow
// catch. Anything else would escape them instead of becoming an error reply.
std::shared_ptr<col::Row> decodeRow(const std::string& bytes) {
  try {
    col::PlainBufferInputStream input(bytes);
    col::PlainBufferCodedInputStream coded(&input);
    return coded.ReadRow();
  } catch (const std::exception& e) {
    fail(400, "KYTParameterInvalid", std::string("Invalid row: ") + e.what());
  }
}

// Gives the first key column as text, the form in which batchFailures names its rows: integer 42
// becomes "42", and a binary value keeps its raw bytes. Further key columns are ignored, and a key
// without columns gives an empty string.
std::string keyText(const col::PrimaryKey& key) {
  if (key.GetPrimaryKeyColumnsSize() == 0) return {};
  const col::PrimaryKeyValue& value = key.GetColumn(0).GetValue();
  switch (value.GetType()) {
    case col::PKT_INTEGER: return std::to_string(value.AsInteger());
    case col::PKT_STRING: return value.AsString();
    case col::PKT_BINARY: return value.AsBinary().GetValue();
  }
  return {};
}

// The decoded key is kept beside the serialized one in Table::rows because getRange compares keys
// column by column, which the serialized bytes are not used for.
struct StoredRow {
  col::PrimaryKey key;
  // Each write adds a complete column list and reads use the front one, so a column left out of
  // the latest put reads as missing rather than falling back to an older version.
  std::deque<std::list<col::Column>> versions;  // front: the latest
};

struct Table {
  // Key columns in order. write compares a row's key column count with this size, and findRow
  // takes the name of the first entry.
  std::vector<std::pair<std::string, col::PrimaryKeyType>> schema;
  int maxVersions = 1;
  std::map<std::string, StoredRow> rows;  // by primary-key bytes
};

// Serializes the key and the latest version by way of a put change with an empty table name. The
// row must have a version, as front is read unchecked; write and the cell setters push one right
// after they create a row.
std::string rowBytes(const StoredRow& row) {
  col::RowPutChange change("");
  change.SetPrimaryKey(row.key);
  change.SetColumns(row.versions.front());
  return col::PlainBufferBuilder::SerializeForRow(change);
}

// Order of key values: the infinite minimum first, the infinite maximum last, integers by value,
// texts and binaries by their bytes.
int compareValues(const col::PrimaryKeyValue& a, const col::PrimaryKeyValue& b) {
  // Ranks 0, 1 and 2 place the infinite values around the ordinary ones. The minimum against
  // integer 5 gives 0 - 1 = -1, and two infinite maxima give 2 - 2 = 0. Values are looked at
  // further only when both have rank 1.
  const auto rank = [](const col::PrimaryKeyValue& v) { return v.IsInfMin() ? 0 : v.IsInfMax() ? 2 : 1; };
  if (rank(a) != rank(b) || rank(a) != 1) return rank(a) - rank(b);
  // Values of different types are ordered by their enum numbers, so that sorting still has one
  // consistent order to work with.
  if (a.GetType() != b.GetType()) return a.GetType() < b.GetType() ? -1 : 1;
  switch (a.GetType()) {
    // Compared, not subtracted: a 64-bit difference could overflow or change its sign when
    // narrowed to int.
    case col::PKT_INTEGER: return a.AsInteger() < b.AsInteger() ? -1 : a.AsInteger() > b.AsInteger() ? 1 : 0;
    case col::PKT_STRING: return a.AsString().compare(b.AsString());
    case col::PKT_BINARY: return a.AsBinary().GetValue().compare(b.AsBinary().GetValue());
  }
  return 0;
}

// The first differing column decides. When all shared columns are equal, the shorter key comes
// first: sizes 1 and 2 give -1.
int compareKeys(const col::PrimaryKey& a, const col::PrimaryKey& b) {
  auto x = a.GetPrimaryKeyColumns().begin();
  auto y = b.GetPrimaryKeyColumns().begin();
  for (; x != a.GetPrimaryKeyColumns().end() && y != b.GetPrimaryKeyColumns().end(); ++x, ++y) {
    const int c = compareValues(x->GetValue(), y->GetValue());
    if (c != 0) return c;
  }
  return static_cast<int>(a.GetPrimaryKeyColumnsSize()) - static_cast<int>(b.GetPrimaryKeyColumnsSize());
}

void setConsumed(pb::ConsumedCapacity* consumed, int read, int write) {
  consumed->mutable_capacity_unit()->set_read(read);
  consumed->mutable_capacity_unit()->set_write(write);
}

}  // namespace

FakeWideTableFault FakeWideTableFault::error(int status, std::string code, std::string message) {
  FakeWideTableFault fault;
  fault.kind = Kind::kError;
  fault.status = status;
  fault.code = std::move(code);
  fault.message = std::move(message);
  return fault;
}

// The fault has room for a single kind, so this stays a kError and carries the missing id as a
// flag. That lets handle throw the error and still leave out the request id.
FakeWideTableFault FakeWideTableFault::errorWithoutRequestId(int status, std::string code) {
  FakeWideTableFault fault = error(status, std::move(code));
  fault.dropRequestId = true;
  return fault;
}

// Combines the error with a digest header that handle computes over a changed body, again through
// a flag beside kError.
FakeWideTableFault FakeWideTableFault::errorWithWrongDigest(int status, std::string code) {
  FakeWideTableFault fault = error(status, std::move(code));
  fault.badDigest = true;
  return fault;
}

// The HTTP server does the waiting: addFaults passes the delay to the transport and gives handle a
// plain pass.
FakeWideTableFault FakeWideTableFault::delayed(std::chrono::milliseconds delay) {
  FakeWideTableFault fault;
  fault.kind = Kind::kDelay;
  fault.delay = delay;
  return fault;
}

// Encodes the raw 16 digest bytes, not their hex form, so the result has 24 characters. verify
// uses it for request bodies and handle for reply bodies.
std::string wideTableContentMd5(const std::string& bytes) {
  unsigned char digest[MD5_DIGEST_LENGTH];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return base64(std::string(reinterpret_cast<char*>(digest), length));
}

// Signs the action, the method and the x-kyt- headers with HMAC-SHA1. For GetRow the text is the
// line /GetRow, the line POST, an empty line, then one name:value line per header. The body is
// covered through its x-kyt-contentmd5 header. The map's sorted order fixes the order of the
// lines, and names must already be in lower case or the prefix test skips them.
std::string wideTableSignature(const std::string& secret, const std::string& action,
                               const std::map<std::string, std::string>& lowerCaseHeaders) {
  std::string text = "/" + action + "\nPOST\n\n";
  for (const auto& [name, value] : lowerCaseHeaders) {
    // Searching backwards from position 0 can match at the start only, which makes this a prefix
    // test. The signature header is skipped because it cannot be part of its own input.
    if (name.rfind("x-kyt-", 0) != 0 || name == "x-kyt-signature") continue;
    text += name + ":" + value + "\n";
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), mac, &length);
  return base64(std::string(reinterpret_cast<char*>(mac), length));
}

// Holds the state and the request handling behind the service. options is filled in before the
// route is registered and only read afterwards, so handle and verify use it without the lock.
struct FakeWideTableService::Impl {
  Options options;
  std::unique_ptr<FakeHttpServer> server;
  // Not recursive: table, write and the operations run with it already held by dispatch and must
  // not lock it again.
  mutable std::mutex mutex;
  std::map<std::string, Table> tables;
  std::map<std::string, std::deque<FakeWideTableFault>> faults;  // handler-side faults by action
  // Failures still to come, by the text that keyText gives. The table name plays no part, so an
  // entry applies to that key in any table, for batch reads and batch writes alike.
  std::map<std::string, int> batchFailures;
  std::vector<FakeWideTableRequest> log;
  // Atomic because handle numbers its replies outside the lock.
  std::atomic<std::uint64_t> requestIds{0};

  FakeHttpResponse handle(const FakeHttpRequest& request);
  void verify(const std::string& action, const FakeWideTableRequest& entry, const std::string& body);
  std::string dispatch(const std::string& action, const std::string& body);

  // Throws the 404 itself, so callers can use the result without a check. The reference points
  // into the map and holds only while the mutex is held and the table is not erased.
  Table& table(const std::string& name) {
    auto it = tables.find(name);
    if (it == tables.end()) fail(404, "KYTObjectNotExist", "Requested table does not exist.");
    return it->second;
  }
  // Rows are found by exact equality of these bytes, so every reader and writer of Table::rows has
  // to build its key with the same serializer.
  static std::string keyBytes(const col::PrimaryKey& key) { return col::PlainBufferBuilder::SerializePrimaryKey(key); }
  void checkCondition(const pb::Condition& condition, const StoredRow* row);
  // Applies one write; the error of a refused one is thrown.
  void write(const std::string& tableName, pb::OperationType type, const std::string& rowChange,
             const pb::Condition& condition);

  std::string createTable(const std::string& body);
  std::string deleteTable(const std::string& body);
  std::string listTable();
  std::string describeTable(const std::string& body);
  std::string getRow(const std::string& body);
  std::string putRow(const std::string& body);
  std::string deleteRow(const std::string& body);
  std::string batchGetRow(const std::string& body);
  std::string batchWriteRow(const std::string& body);
  std::string getRange(const std::string& body);
  bool batchRowFails(const col::PrimaryKey& key);
};

// The first failed check decides the reply, so a body with a wrong digest gets a 400 even if its
// signature is wrong too. The header names in entry must be in lower case, which handle sees to.
void FakeWideTableService::Impl::verify(const std::string& action, const FakeWideTableRequest& entry,
                                        const std::string& body) {
  // A missing header gives nullopt, which differs from any filled optional, so the comparisons
  // below refuse absent and wrong values in one step.
  auto header = [&](const std::string& name) -> std::optional<std::string> {
    auto it = entry.headers.find(name);
    if (it == entry.headers.end()) return std::nullopt;
    return it->second;
  };
  if (header("x-kyt-apiversion") != std::optional<std::string>("2015-12-31")) {
    fail(400, "KYTParameterInvalid", "Unsupported API version.");
  }
  if (header("x-kyt-contentmd5") != std::optional<std::string>(wideTableContentMd5(body))) {
    fail(400, "KYTParameterInvalid", "Content MD5 mismatch.");
  }
  const auto date = header("x-kyt-date");
  // Tests the shape of the value; the time itself is not parsed or compared with the clock.
  if (!date || date->size() != 27 || date->back() != 'Z') fail(400, "KYTParameterInvalid", "Invalid date.");
  if (!header("x-kyt-sdk-traceid")) fail(400, "KYTParameterInvalid", "Missing trace id.");
  const auto instance = header("x-kyt-instancename");
  // An empty instanceName option accepts any name, but the header still has to be present.
  if (!instance || (!options.instanceName.empty() && *instance != options.instanceName)) {
    fail(403, "KYTAuthFailed", "Instance not found.");
  }
  const auto keyId = header("x-kyt-accesskeyid");
  const FakeWideTableKey* key = nullptr;
  for (const FakeWideTableKey& k : options.keys) {
    // The loop runs on after a match, so the last of several entries with the same id is used.
    if (keyId && k.accessKeyId == *keyId) key = &k;
  }
  if (key == nullptr) fail(403, "KYTAuthFailed", "Access key id does not exist.");
  const auto token = header("x-kyt-ststoken");
  // A key without a token refuses requests that send one. A key with a token wants exactly that
  // value, and a missing header fails as well.
  if (key->token.empty() ? token.has_value() : token != std::optional<std::string>(key->token)) {
    fail(403, "KYTAuthFailed", "Invalid security token.");
  }
  // Computed again from the headers as received, so a signed header that was changed, added or
  // dropped on the way leads to a mismatch.
  if (header("x-kyt-signature") != std::optional<std::string>(wideTableSignature(key->secret, action, entry.headers))) {
    fail(403, "KYTAuthFailed", "Signature mismatch.");
  }
}

// Throws to refuse and returns to accept. A null row and a row without versions both count as
// absent. Existence is tested first, then the optional column filter.
void FakeWideTableService::Impl::checkCondition(const pb::Condition& condition, const StoredRow* row) {
  const bool exists = row != nullptr && !row->versions.empty();
  if (condition.row_existence() == pb::EXPECT_EXIST && !exists) {
    fail(403, "KYTConditionCheckFail", "Condition check failed.");
  }
  if (condition.row_existence() == pb::EXPECT_NOT_EXIST && exists) {
    fail(403, "KYTConditionCheckFail", "Condition check failed.");
  }
  if (!condition.has_column_condition()) return;
  // The filter is nested as bytes: column_condition holds a Filter, whose own filter field holds
  // the SingleColumnValueFilter. Each layer is parsed separately, and malformed bytes in either
  // give a 400.
  const auto filter = parseRequest<pb::Filter>(condition.column_condition());
  if (filter.type() != pb::FT_SINGLE_COLUMN_VALUE) fail(400, "KYTParameterInvalid", "Unsupported filter.");
  const auto single = parseRequest<pb::SingleColumnValueFilter>(filter.filter());
  if (single.comparator() != pb::CT_EQUAL && single.comparator() != pb::CT_NOT_EQUAL) {
    fail(400, "KYTParameterInvalid", "Unsupported comparator.");
  }
  const col::Column* found = nullptr;
  if (exists) {
    for (const col::Column& column : row->versions.front()) {
      if (column.GetName() == single.column_name() && column.HasValue()) found = &column;
    }
  }
  bool pass;
  if (found == nullptr) {
    // Also reached when the row itself is absent. The comparator has no say here: the check passes
    // unless filter_if_missing is set, for equal and not-equal alike.
    pass = !single.filter_if_missing();
  } else {
    // The expected value arrives serialized, so the stored one is serialized too and the bytes are
    // compared, with no need to decode by type.
    const bool equal = col::PlainBufferBuilder::SerializeColumnValue(found->GetValue()) == single.column_value();
    pass = single.comparator() == pb::CT_EQUAL ? equal : !equal;
  }
  if (!pass) fail(403, "KYTConditionCheckFail", "Condition check failed.");
}

// Shared by putRow, deleteRow and batchWriteRow. All checks come before the first change to the
// table, so a refused write leaves it as it was.
void FakeWideTableService::Impl::write(const std::string& tableName, pb::OperationType type,
                                       const std::string& rowChange, const pb::Condition& condition) {
  Table& t = table(tableName);
  auto row = decodeRow(rowChange);
  if (row->GetPrimaryKey().GetPrimaryKeyColumnsSize() != t.schema.size()) {
    fail(400, "KYTParameterInvalid", "The number of primary key columns must be the same as the table's.");
  }
  const std::string key = keyBytes(row->GetPrimaryKey());
  auto it = t.rows.find(key);
  checkCondition(condition, it == t.rows.end() ? nullptr : &it->second);
  if (type == pb::DELETE) {
    // Deleting an absent row is a success without effect, as long as the condition let it through.
    if (it != t.rows.end()) t.rows.erase(it);
    return;
  }
  if (type != pb::PUT) fail(400, "KYTParameterInvalid", "Unsupported operation type.");
  // The row is created only here, after the checks. Done earlier, a refused put would leave a row
  // without versions, and rowBytes would read the front of an empty deque.
  StoredRow& stored = t.rows[key];
  stored.key = row->GetPrimaryKey();
  // The newest version goes to the front and the surplus is dropped from the back. With
  // maxVersions 2 and versions B, A, putting C gives C, B, A and then C, B. The std::max keeps the
  // new version even when the limit is below 1.
  stored.versions.push_front(row->GetColumns());
  while (static_cast<int>(stored.versions.size()) > std::max(t.maxVersions, 1)) stored.versions.pop_back();
}

std::string FakeWideTableService::Impl::createTable(const std::string& body) {
  const auto request = parseRequest<pb::CreateTableRequest>(body);
  const std::string& name = request.table_meta().table_name();
  if (tables.count(name) != 0) fail(409, "KYTObjectAlreadyExist", "Requested table already exists.");
  if (request.table_meta().primary_key_size() == 0) fail(400, "KYTParameterInvalid", "No primary key.");
  Table t;
  for (const auto& column : request.table_meta().primary_key()) {
    // The type number is stored as received, and describeTable casts it back, so it goes out as it
    // came in.
    t.schema.emplace_back(column.name(), static_cast<col::PrimaryKeyType>(column.type()));
  }
  if (request.has_table_options() && request.table_options().has_max_versions()) {
    // Stored without a range check and reported unchanged by describeTable; write treats values
    // below 1 as 1.
    t.maxVersions = request.table_options().max_versions();
  }
  tables.emplace(name, std::move(t));
  return pb::CreateTableResponse().SerializeAsString();
}

std::string FakeWideTableService::Impl::deleteTable(const std::string& body) {
  const auto request = parseRequest<pb::DeleteTableRequest>(body);
  // Called for its 404, since erase would quietly accept an unknown name.
  table(request.table_name());
  tables.erase(request.table_name());
  return pb::DeleteTableResponse().SerializeAsString();
}

std::string FakeWideTableService::Impl::listTable() {
  pb::ListTableResponse response;
  // The map yields the names in sorted order, whatever the order of creation.
  for (const auto& [name, t] : tables) response.add_table_names(name);
  return response.SerializeAsString();
}

std::string FakeWideTableService::Impl::describeTable(const std::string& body) {
  const auto request = parseRequest<pb::DescribeTableRequest>(body);
  const Table& t = table(request.table_name());
  pb::DescribeTableResponse response;
  response.mutable_table_meta()->set_table_name(request.table_name());
  for (const auto& [name, type] : t.schema) {
    auto* column = response.mutable_table_meta()->add_primary_key();
    column->set_name(name);
    column->set_type(static_cast<pb::PrimaryKeyType>(type));
  }
  // Throughput, time to live and status are the same for every table; the name, key columns and
  // maxVersions come from the request and the stored table.
  auto* details = response.mutable_reserved_throughput_details();
  details->mutable_capacity_unit()->set_read(0);
  details->mutable_capacity_unit()->set_write(0);
  details->set_last_increase_time(0);
  response.mutable_table_options()->set_max_versions(t.maxVersions);
  response.mutable_table_options()->set_time_to_live(-1);
  response.set_table_status(pb::ACTIVE);
  return response.SerializeAsString();
}

std::string FakeWideTableService::Impl::getRow(const std::string& body) {
  const auto request = parseRequest<pb::GetRowRequest>(body);
  const Table& t = table(request.table_name());
  const auto key = decodeRow(request.primary_key());
  pb::GetRowResponse response;
  setConsumed(response.mutable_consumed(), 1, 0);
  auto it = t.rows.find(keyBytes(key->GetPrimaryKey()));
  // An absent row is not an error: the reply is still a 200, with an empty row field and one read
  // unit. A row that exists is returned with all columns of its latest version.
  response.set_row(it == t.rows.end() ? std::string() : rowBytes(it->second));
  return response.SerializeAsString();
}

std::string FakeWideTableService::Impl::putRow(const std::string& body) {
  const auto request = parseRequest<pb::PutRowRequest>(body);
  write(request.table_name(), pb::PUT, request.row(), request.condition());
  pb::PutRowResponse response;
  setConsumed(response.mutable_consumed(), 0, 1);
  return response.SerializeAsString();
}

std::string FakeWideTableService::Impl::deleteRow(const std::string& body) {
  const auto request = parseRequest<pb::DeleteRowRequest>(body);
  // The key travels as a serialized row, so write can decode it like a put; the delete branch uses
  // nothing but its key.
  write(request.table_name(), pb::DELETE, request.primary_key(), request.condition());
  pb::DeleteRowResponse response;
  setConsumed(response.mutable_consumed(), 0, 1);
  return response.SerializeAsString();
}

// Uses up one planned failure, so it must be called once per row and request. With a count of 2
// for key "a", the first two calls return true and the third returns false; the spent entry stays
// at 0.
bool FakeWideTableService::Impl::batchRowFails(const col::PrimaryKey& key) {
  auto it = batchFailures.find(keyText(key));
  if (it == batchFailures.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

std::string FakeWideTableService::Impl::batchGetRow(const std::string& body) {
  const auto request = parseRequest<pb::BatchGetRowRequest>(body);
  pb::BatchGetRowResponse response;
  for (const auto& tableRequest : request.tables()) {
    auto* tableResponse = response.add_tables();
    tableResponse->set_table_name(tableRequest.table_name());
    for (const std::string& keyRow : tableRequest.primary_key()) {
      // Added before any check, so the results match the requested keys in number and order,
      // whatever the outcome of each.
      auto* row = tableResponse->add_rows();
      // A key that cannot be decoded throws out of the loop and fails the whole batch with a 400,
      // while the two cases below are reported in the row.
      const auto key = decodeRow(keyRow);
      auto found = tables.find(tableRequest.table_name());
      if (found == tables.end()) {
        row->set_is_ok(false);
        row->mutable_error()->set_code("KYTObjectNotExist");
        row->mutable_error()->set_message("Requested table does not exist.");
        continue;
      }
      // Comes after the table check, so a key asked from an unknown table does not use up a
      // planned failure.
      if (batchRowFails(key->GetPrimaryKey())) {
        row->set_is_ok(false);
        row->mutable_error()->set_code("KYTServerBusy");
        row->mutable_error()->set_message("Server is busy.");
        continue;
      }
      row->set_is_ok(true);
      setConsumed(row->mutable_consumed(), 1, 0);
      auto it = found->second.rows.find(keyBytes(key->GetPrimaryKey()));
      row->set_row(it == found->second.rows.end() ? std::string() : rowBytes(it->second));
    }
  }
  return response.SerializeAsString();
}

std::string FakeWideTableService::Impl::batchWriteRow(const std::string& body) {
  const auto request = parseRequest<pb::BatchWriteRowRequest>(body);
  pb::BatchWriteRowResponse response;
  for (const auto& tableRequest : request.tables()) {
    auto* tableResponse = response.add_tables();
    tableResponse->set_table_name(tableRequest.table_name());
    for (const auto& rowRequest : tableRequest.rows()) {
      auto* row = tableResponse->add_rows();
      // Each row is caught on its own: rows written before a refused one stay written, and those
      // after it are still tried.
      try {
        if (batchRowFails(decodeRow(rowRequest.row_change())->GetPrimaryKey())) {
          // Thrown so that it shares the catch below with refusals from write. It comes before
          // write, so the row is left unchanged.
          fail(503, "KYTServerBusy", "Server is busy.");
        }
        write(tableRequest.table_name(), rowRequest.type(), rowRequest.row_change(), rowRequest.condition());
        row->set_is_ok(true);
        setConsumed(row->mutable_consumed(), 0, 1);
      } catch (const ServiceError& e) {
        row->set_is_ok(false);
        row->mutable_error()->set_code(e.code);
        row->mutable_error()->set_message(e.message);
      }
    }
  }
  return response.SerializeAsString();
}

// The start is inclusive and the end exclusive in both directions. With integer keys 1 to 5,
// forward from 2 to 5 returns 2, 3, 4, and backward from 5 to 2 returns 5, 4, 3.
std::string FakeWideTableService::Impl::getRange(const std::string& body) {
  const auto request = parseRequest<pb::GetRangeRequest>(body);
  const Table& t = table(request.table_name());
  // Held by value, because the decoded row is a temporary that may be gone after this statement.
  const col::PrimaryKey start = decodeRow(request.inclusive_start_primary_key())->GetPrimaryKey();
  const col::PrimaryKey end = decodeRow(request.exclusive_end_primary_key())->GetPrimaryKey();
  const bool forward = request.direction() == pb::FORWARD;
  std::vector<const StoredRow*> rows;
  for (const auto& [bytes, row] : t.rows) {
    const int fromStart = compareKeys(row.key, start);
    const int fromEnd = compareKeys(row.key, end);
    if (forward ? (fromStart >= 0 && fromEnd < 0) : (fromStart <= 0 && fromEnd > 0)) rows.push_back(&row);
  }
  // The map is ordered by serialized bytes, which need not agree with compareKeys, so the matches
  // are sorted by value. The pointers stay valid because the caller holds the mutex.
  std::sort(rows.begin(), rows.end(), [forward](const StoredRow* a, const StoredRow* b) {
    return forward ? compareKeys(a->key, b->key) < 0 : compareKeys(a->key, b->key) > 0;
  });
  // An absent, zero or negative limit falls back to 5000 rows.
  const std::size_t limit = request.has_limit() && request.limit() > 0 ? static_cast<std::size_t>(request.limit()) : 5000;
  pb::GetRangeResponse response;
  std::string page;
  for (std::size_t i = 0; i < rows.size() && i < limit; ++i) {
    const std::string bytes = rowBytes(*rows[i]);
    // Two rows of 30 bytes each make a page of 30 + 26 = 56 bytes.
    page += i == 0 ? bytes : bytes.substr(4);  // one plain-buffer header for the page
  }
  setConsumed(response.mutable_consumed(), static_cast<int>(std::min(rows.size(), limit)), 0);
  response.set_rows(page);
  // Names the first row left out, which fits the inclusive start of the next request, so nothing
  // is skipped or repeated. Rows 1, 2, 3 with limit 2 give 1, 2 and next start 3. When the range
  // is used up the field stays unset.
  if (rows.size() > limit) response.set_next_start_primary_key(keyBytes(rows[limit]->key));
  return response.SerializeAsString();
}

std::string FakeWideTableService::Impl::dispatch(const std::string& action, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex);
  if (action == "CreateTable") return createTable(body);
  if (action == "DeleteTable") return deleteTable(body);
  if (action == "ListTable") return listTable();
  if (action == "DescribeTable") return describeTable(body);
  if (action == "GetRow") return getRow(body);
  if (action == "PutRow") return putRow(body);
  if (action == "DeleteRow") return deleteRow(body);
  if (action == "BatchGetRow") return batchGetRow(body);
  if (action == "BatchWriteRow") return batchWriteRow(body);
  if (action == "GetRange") return getRange(body);
  // fail does not return, so no return value is needed here. Since handle verifies first, an
  // unknown action with a bad signature gets the authentication error instead.
  fail(400, "KYTUnsupportOperation", "Unsupported operation: " + action);
}

// Refused requests get a full reply and a log entry as well: a ServiceError sets body, status and
// errorCode, and the steps after the catch run for both outcomes.
FakeHttpResponse FakeWideTableService::Impl::handle(const FakeHttpRequest& request) {
  FakeWideTableRequest entry;
  // Drops the leading slash, so /GetRow becomes GetRow. The path must not be empty, or substr
  // throws outside the try block.
  entry.action = request.path.substr(1);
  entry.arrivalMicros = nowMicros();
  entry.body = request.body;
  // emplace keeps the first value when a header is repeated, also when the names differ in case
  // only.
  for (const FakeHttpHeader& header : request.headers.entries()) entry.headers.emplace(lower(header.name), header.value);

  FakeWideTableFault fault;
  {
    // Held just while the fault is taken; dispatch locks the same mutex later, so it has to be
    // free again by then.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = faults.find(entry.action);
    if (it != faults.end() && !it->second.empty()) {
      // Taken before the request is checked, so a request that fails verification uses up its
      // fault too. With nothing queued, the default fault stays.
      fault = it->second.front();
      it->second.pop_front();
    }
  }

  FakeHttpResponse response;
  std::string body;
  try {
    if (request.method != "POST") fail(405, "KYTMethodNotAllowed", "Only POST is served.");
    verify(entry.action, entry, request.body);
    entry.signatureValid = true;
    // Comes after verify, so a badly signed request gets its own error and not the planned one.
    // dispatch is not reached, so the tables stay unchanged.
    if (fault.kind == FakeWideTableFault::Kind::kError) fail(fault.status, fault.code, fault.message);
    if (fault.kind == FakeWideTableFault::Kind::kStalledPage) {
      pb::GetRangeResponse stalled;
      setConsumed(stalled.mutable_consumed(), 1, 0);
      stalled.set_rows("");
      // An empty page whose next start is the requested start: a client that follows it asks for
      // the same range again and makes no progress.
      stalled.set_next_start_primary_key(parseRequest<pb::GetRangeRequest>(request.body).inclusive_start_primary_key());
      body = stalled.SerializeAsString();
    } else {
      body = dispatch(entry.action, request.body);
    }
    response.status = 200;
  } catch (const ServiceError& e) {
    pb::Error error;
    error.set_code(e.code);
    error.set_message(e.message);
    body = error.SerializeAsString();
    response.status = e.status;
    entry.errorCode = e.code;
  }
  // The operation has already run, so a write has taken effect although its reply is replaced. The
  // digest below is computed from the new body and still matches it. Error replies keep their
  // body.
  if (fault.kind == FakeWideTableFault::Kind::kGarbageBody && response.status == 200) body = "\xff\xff\xff";
  response.body = body;
  response.headers.add("Content-Type", "application/x-protobuf");
  if (fault.kind != FakeWideTableFault::Kind::kNoRequestId && !fault.dropRequestId) {
    // The counter runs across all actions and starts with req-1. A reply that leaves out the id
    // does not use up a number.
    response.headers.add("x-kyt-requestid", "req-" + std::to_string(++requestIds));
  }
  if (fault.kind == FakeWideTableFault::Kind::kWrongDigest || fault.badDigest) {
    // Hashing one extra byte gives a digest of the right form that does not belong to the body
    // sent.
    response.headers.add("x-kyt-contentmd5", wideTableContentMd5(body + "x"));
  } else if (fault.kind != FakeWideTableFault::Kind::kNoDigest) {
    response.headers.add("x-kyt-contentmd5", wideTableContentMd5(body));
  }
  if (options.traceInfo) response.headers.add("x-kyt-traceinfo", "trace-" + entry.action);
  // Logged as 0 because addFaults pairs this kind with a transport reset after handling, so the
  // client gets no status although the operation was carried out.
  entry.status = fault.kind == FakeWideTableFault::Kind::kApplyThenDrop ? 0 : response.status;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Added at the end of handling, so concurrent requests appear in the order they finished;
    // arrivalMicros tells when they came in.
    log.push_back(std::move(entry));
  }
  return response;
}

FakeWideTableService::FakeWideTableService(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  FakeHttpServer::Options serverOptions;
  serverOptions.tls = impl_->options.tls;
  impl_->server = std::make_unique<FakeHttpServer>(serverOptions);
  // The handler captures the address of Impl on the heap, not the service object, so it does not
  // depend on where that object lives.
  Impl* impl = impl_.get();
  // The method wildcard leaves it to handle to answer 405 to anything but POST.
  impl_->server->route("*", "/", [impl](const FakeHttpRequest& request) { return impl->handle(request); });
}

// Stops the server while all of Impl is still alive. Members are destroyed in reverse order, so
// log, faults, tables and the mutex would go before server, while a request could still be using
// them.
FakeWideTableService::~FakeWideTableService() { impl_->server->stop(); }

std::string FakeWideTableService::endpoint(const std::string& host) const { return impl_->server->baseUrl(host); }

FakeHttpServer& FakeWideTableService::server() { return *impl_->server; }

// Splits each fault over two queues that have to stay in step: the transport queue of the HTTP
// server and the queue handle reads. A kReset gets no handler entry, which relies on such a
// request not reaching handle. The list kReset, kError gives transport reset, pass and handler
// kError, so the second request meets the error.
void FakeWideTableService::addFaults(const std::string& action, std::vector<FakeWideTableFault> faults) {
  using Kind = FakeWideTableFault::Kind;
  std::vector<FakeFault> transport;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto& handled = impl_->faults[action];
  for (const FakeWideTableFault& fault : faults) {
    switch (fault.kind) {
      case Kind::kReset:
        transport.push_back(FakeFault::resetBeforeReply());
        break;
      case Kind::kApplyThenDrop:
        transport.push_back(FakeFault::resetAfterHandling());
        handled.push_back(fault);
        break;
      case Kind::kDelay:
        transport.push_back(FakeFault::delayed(fault.delay));
        // Keeps the queues aligned: without this entry the delayed request would take the fault
        // meant for the next one.
        handled.push_back(FakeWideTableFault::pass());
        break;
      default:
        transport.push_back(FakeFault::pass());
        handled.push_back(fault);
        break;
    }
  }
  const std::string path = "/" + action;
  // Limited to the action's own path, as the handler queue is. The mutex is still held, so handle
  // cannot take an entry before both queues have the new faults.
  impl_->server->addFaults([path](const FakeHttpRequest& request) { return request.path == path; },
                           std::move(transport));
}

// Replaces the whole plan, so counts left from an earlier call are dropped.
void FakeWideTableService::failBatchRows(std::map<std::string, int> failures) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->batchFailures = std::move(failures);
}

// Returns a copy, so a test can read it while further requests are being logged.
std::vector<FakeWideTableRequest> FakeWideTableService::log() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log;
}

// Counts refused requests too. A request cut off before handle has no log entry and is not
// counted.
std::size_t FakeWideTableService::count(const std::string& action) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(),
                                                [&](const FakeWideTableRequest& r) { return r.action == action; }));
}

void FakeWideTableService::clearLog() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->log.clear();
}

bool FakeWideTableService::hasTable(const std::string& table) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->tables.count(table) != 0;
}

std::vector<std::string> FakeWideTableService::tableNames() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<std::string> names;
  for (const auto& [name, t] : impl_->tables) names.push_back(name);
  return names;
}

// Replaces a table of the same name together with its rows, where a CreateTable request would
// answer 409. The single binary key column is the shape that the cell helpers below build their
// keys for.
void FakeWideTableService::createTable(const std::string& table, const std::string& pkName, int maxVersions) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Table t;
  t.schema.emplace_back(pkName, col::PKT_BINARY);
  t.maxVersions = maxVersions;
  impl_->tables[table] = std::move(t);
}

namespace {

col::PrimaryKey binaryKey(const std::string& pkName, const std::string& key) {
  col::PrimaryKey primaryKey;
  primaryKey.AddPrimaryKeyColumn(pkName, col::PrimaryKeyValue(col::Blob(key)));
  return primaryKey;
}

// Builds a key with one binary column named after the first schema column, so rows with other key
// shapes are not found. The pointer leads into the map, so the caller must keep the mutex for as
// long as it uses it.
const StoredRow* findRow(const std::map<std::string, Table>& tables, const std::string& table, const std::string& key) {
  auto t = tables.find(table);
  // The test for an empty schema protects the access to its first entry below.
  if (t == tables.end() || t->second.schema.empty()) return nullptr;
  auto row = t->second.rows.find(col::PlainBufferBuilder::SerializePrimaryKey(binaryKey(t->second.schema[0].first, key)));
  return row == t->second.rows.end() ? nullptr : &row->second;
}

}  // namespace

// Looks at the latest version and returns binary values only. An unknown table, a missing row, a
// missing column and a value of another type all give nullopt, so an integer from putIntegerCell
// is not returned here.
std::optional<std::string> FakeWideTableService::cell(const std::string& table, const std::string& key,
                                                      const std::string& column) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const StoredRow* row = findRow(impl_->tables, table, key);
  if (row == nullptr || row->versions.empty()) return std::nullopt;
  for (const col::Column& c : row->versions.front()) {
    if (c.GetName() == column && c.HasValue() && c.GetValue().GetType() == col::CT_BINARY) {
      return c.GetValue().AsBinary().GetValue();
    }
  }
  return std::nullopt;
}

// Writes straight to the table, without signature, condition or log entry. The new version holds
// this one column: after putting column a and then b under the same key, cell finds b but no
// longer a.
void FakeWideTableService::putCell(const std::string& table, const std::string& pkName, const std::string& key,
                                   const std::string& column, const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // at throws std::out_of_range for an unknown table, so the table has to be created first.
  Table& t = impl_->tables.at(table);
  const col::PrimaryKey primaryKey = binaryKey(pkName, key);
  // findRow builds its key from the name in the schema, so pkName should be that same name.
  StoredRow& row = t.rows[col::PlainBufferBuilder::SerializePrimaryKey(primaryKey)];
  row.key = primaryKey;
  row.versions.push_front({col::Column(column, col::ColumnValue(col::Blob(value)))});
}

void FakeWideTableService::putIntegerCell(const std::string& table, const std::string& pkName, const std::string& key,
                                          const std::string& column, std::int64_t value) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Table& t = impl_->tables.at(table);
  const col::PrimaryKey primaryKey = binaryKey(pkName, key);
  StoredRow& row = t.rows[col::PlainBufferBuilder::SerializePrimaryKey(primaryKey)];
  row.key = primaryKey;
  // Goes in front like the versions from putCell, and older versions of the row stay behind it.
  row.versions.push_front({col::Column(column, col::ColumnValue(value))});
}

// An unknown table gives 0 just like an empty one; hasTable tells them apart.
std::size_t FakeWideTableService::rowCount(const std::string& table) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto t = impl_->tables.find(table);
  return t == impl_->tables.end() ? 0 : t->second.rows.size();
}

// A result of 0 means that the row or the table is absent, as stored rows have at least one
// version. A delete removes the history too, so the next put starts again at 1.
std::size_t FakeWideTableService::versionCount(const std::string& table, const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const StoredRow* row = findRow(impl_->tables, table, key);
  return row == nullptr ? 0 : row->versions.size();
}

}  // namespace qvo::testing
