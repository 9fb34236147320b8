// Wide-table service replies as the client reads them: the PlainBuffer row codec (one row, a row
// list) and every action's protobuf reply with the client's required-field checks, then turned
// into the action's result; error replies. Refusals are KYTClientException, as in the client.
#include <memory>
#include <string>

#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/kyt_protocol_builder.h"
#include "core/kyt/coreimpl/optional_value.h"
#include "core/kyt/coreimpl/plain_buffer.h"
#include "fuzz_input.h"

namespace {

using namespace corvane::columba;

template <class Result>
void readReply(const std::string& body) {
  std::shared_ptr<Result> result;
  MessagePtr message;
  KYTProtocolBuilder::ParseProtobufResponse(body, &result, &message);
  KYTProtocolBuilder::ParseProtobufResult(message, &result);
}

void readBatchWrite(const std::string& body) {
  std::shared_ptr<BatchWriteRowResult> result;
  MessagePtr message;
  KYTProtocolBuilder::ParseProtobufResponse(body, &result, &message);
}

void readError(const std::string& body) {
  Error error;
  MessagePtr message;
  KYTProtocolBuilder::ParseErrorResponse(body, &error, &message);
}

void readRows(const std::string& bytes, bool many) {
  PlainBufferInputStream input(bytes);
  PlainBufferCodedInputStream coded(&input);
  if (many) {
    coded.ReadRows();
  } else {
    coded.ReadRow();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 22);
  const std::string& b = in.body;
  try {
    switch (in.pick) {
      case 0: readRows(b, false); break;
      case 1: readRows(b, true); break;
      case 2: readError(b); break;
      case 3: readReply<CreateTableResult>(b); break;
      case 4: readReply<ListTableResult>(b); break;
      case 5: readReply<DescribeTableResult>(b); break;
      case 6: readReply<DescribeTableSecretResult>(b); break;
      case 7: readReply<DeleteTableResult>(b); break;
      case 8: readReply<UpdateTableResult>(b); break;
      case 9: readReply<StartLocalTransactionResult>(b); break;
      case 10: readReply<CommitTransactionResult>(b); break;
      case 11: readReply<AbortTransactionResult>(b); break;
      case 12: readReply<CreateIndexResult>(b); break;
      case 13: readReply<DropIndexResult>(b); break;
      case 14: readReply<ComputeSplitsBySizeResult>(b); break;
      case 15: readReply<GetRowResult>(b); break;
      case 16: readReply<PutRowResult>(b); break;
      case 17: readReply<UpdateRowResult>(b); break;
      case 18: readReply<DeleteRowResult>(b); break;
      case 19: readReply<GetRangeResult>(b); break;
      case 20: readReply<BatchGetRowResult>(b); break;
      case 21: readBatchWrite(b); break;
    }
  } catch (const KYTClientException&) {
    // A refused reply.
  }
  return 0;
}
