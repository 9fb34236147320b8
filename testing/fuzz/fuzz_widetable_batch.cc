// Wide-table batch reads and writes across partial retries, as the client runs them: a request
// built from the first bytes, then each following reply parsed, merged into the replies before
// it (the next retry request made from the rows still failed) and turned into the result. The
// replies may or may not answer the request they follow.
//
// Input: byte 0 picks the action (bit 0: write) and the table count (bits 1-2); one byte per
// table gives its row count (bits 0-1) and, for a write, the row kinds (two bits per row from
// bit 2); then up to four replies, each a two-byte little-endian length and its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "columba.pb.h"
#include "core/kyt/coreimpl/kyt_api_names.h"
#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/kyt_protocol_builder.h"

namespace {

using namespace corvane::columba;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::string bytes(std::size_t n) {
    n = std::min(n, size - at);
    std::string out(reinterpret_cast<const char*>(data) + at, n);
    at += n;
    return out;
  }
};

PrimaryKey keyOf(int table, int row) {
  PrimaryKey key;
  key.AddPrimaryKeyColumn("pk", PrimaryKeyValue("k" + std::to_string(table) + std::to_string(row)));
  return key;
}

std::string tableName(int table) { return "T" + std::to_string(table); }

// A fault the merge must never show, whatever the replies: reported as a crash.
void require(bool holds) {
  if (!holds) std::abort();
}

// Rows the request sends per table, by name.
template <typename Request>
std::map<std::string, int> rowsPerTable(const Request& request) {
  std::map<std::string, int> rows;
  for (const auto& table : request.tables()) {
    if constexpr (std::is_same_v<Request, pb::BatchGetRowRequest>) {
      rows[table.table_name()] += table.primary_key_size();
    } else {
      rows[table.table_name()] += table.rows_size();
    }
  }
  return rows;
}

template <typename Result>
void checkResult(const std::map<std::string, int>& asked,
                 const std::map<std::string, std::list<typename Result::RowResult>>& results,
                 std::map<std::string, int>* answered) {
  for (const auto& [name, rows] : results) {
    require(asked.count(name) == 1);
    (*answered)[name] += static_cast<int>(rows.size());
    for (const auto& row : rows) {
      if (row.GetRow()) row.GetRow()->GetPrimaryKey().GetPrimaryKeyColumnsSize();
    }
  }
}

void runBatch(bool write, Reader& in) {
  const int tables = (in.byte() >> 1) % 3 + 1;
  MessagePtr sending;
  if (write) {
    auto request = std::make_shared<BatchWriteRowRequest>();
    for (int t = 0; t < tables; ++t) {
      const std::uint8_t shape = in.byte();
      for (int r = 0; r < (shape & 3) + 1; ++r) {
        switch ((shape >> (2 + 2 * r)) & 3) {
          case 0:
          case 3: {
            RowPutChange put(tableName(t), keyOf(t, r));
            put.AddColumn("c", ColumnValue("v"));
            request->AddRowPutChange(put);
            break;
          }
          case 1: {
            RowUpdateChange update(tableName(t), keyOf(t, r));
            update.PutColumn("c", ColumnValue(static_cast<int64_t>(r)));
            request->AddRowUpdateChange(update);
            break;
          }
          case 2: request->AddRowDeleteChange(RowDeleteChange(tableName(t), keyOf(t, r))); break;
        }
      }
    }
    KYTProtocolBuilder::BuildProtobufRequest(request, &sending);
  } else {
    auto request = std::make_shared<BatchGetRowRequest>();
    for (int t = 0; t < tables; ++t) {
      MultiRowQueryCriteria criteria(tableName(t));
      const int rows = (in.byte() & 3) + 1;
      for (int r = 0; r < rows; ++r) criteria.AddPrimaryKey(keyOf(t, r));
      criteria.AddColumnName("c");
      request->AddMultiRowQueryCriteria(criteria);
    }
    KYTProtocolBuilder::BuildProtobufRequest(request, &sending);
  }
  const std::string action = write ? kAPIBatchWriteRow : kAPIBatchGetRow;

  MessagePtr first, merged;
  for (int attempt = 0; attempt < 4 && in.more(); ++attempt) {
    std::size_t length = in.byte();
    length |= static_cast<std::size_t>(in.byte()) << 8;
    const std::string body = in.bytes(length);
    MessagePtr response;
    if (write) {
      std::shared_ptr<BatchWriteRowResult> unused;
      KYTProtocolBuilder::ParseProtobufResponse(body, &unused, &response);
    } else {
      std::shared_ptr<BatchGetRowResult> unused;
      KYTProtocolBuilder::ParseProtobufResponse(body, &unused, &response);
    }
    std::vector<Error> errors;
    KYTProtocolBuilder::MergeBatchResponse(action, first, merged, sending, response, &errors);

    // The retry carries only rows of the first request, one per error.
    std::map<std::string, int> asked, retried;
    if (write) {
      asked = rowsPerTable(dynamic_cast<const pb::BatchWriteRowRequest&>(*first));
      retried = rowsPerTable(dynamic_cast<const pb::BatchWriteRowRequest&>(*sending));
    } else {
      asked = rowsPerTable(dynamic_cast<const pb::BatchGetRowRequest&>(*first));
      retried = rowsPerTable(dynamic_cast<const pb::BatchGetRowRequest&>(*sending));
    }
    std::size_t retriedRows = 0;
    for (const auto& [name, rows] : retried) {
      require(asked.count(name) == 1 && rows <= asked[name]);
      retriedRows += static_cast<std::size_t>(rows);
    }
    require(retriedRows == errors.size());
    std::string wire;
    require(sending->SerializePartialToString(&wire));

    // Every row asked is answered once, under the table it was asked of.
    std::map<std::string, int> answered;
    if (write) {
      std::shared_ptr<BatchWriteRowResult> result;
      KYTProtocolBuilder::ParseProtobufResult(first, response, &result);
      require(result != nullptr);
      checkResult<BatchWriteRowResult>(asked, result->GetTableToPutRowResults(), &answered);
      checkResult<BatchWriteRowResult>(asked, result->GetUpdateRowResults(), &answered);
      checkResult<BatchWriteRowResult>(asked, result->GetDeleteRowResults(), &answered);
      result->IsAllSuccessful();
    } else {
      std::shared_ptr<BatchGetRowResult> result;
      KYTProtocolBuilder::ParseProtobufResult(response, &result);
      require(result != nullptr);
      checkResult<BatchGetRowResult>(asked, result->GetTableToRowResults(), &answered);
      result->IsAllSuccessful();
    }
    require(answered == asked);
    if (errors.empty()) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Reader in{.data = data, .size = size};
  const bool write = (data[0] & 1) != 0;
  try {
    runBatch(write, in);
  } catch (const KYTClientException&) {
    // A refused reply.
  }
  return 0;
}
