#include "runtime/net/pb_delimited.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <climits>
#include <string>

#include "runtime/net/iobuf.h"

namespace qvrt::net {

namespace {

// The total-bytes limit a delimited read from a buffer runs under.
constexpr int kDelimitedTotalBytesLimit = 64 << 20;

}  // namespace

int computeRawVarint32Size(std::uint32_t value) {
  if ((value & (~0U << 7)) == 0) return 1;
  if ((value & (~0U << 14)) == 0) return 2;
  if ((value & (~0U << 21)) == 0) return 3;
  if ((value & (~0U << 28)) == 0) return 4;
  return 5;
}

bool writeDelimitedTo(const google::protobuf::Message& message, google::protobuf::io::ZeroCopyOutputStream* output) {
  if (output == nullptr) return false;
  google::protobuf::io::CodedOutputStream out(output);
  const std::size_t size = message.ByteSizeLong();
  if (size > static_cast<std::size_t>(INT_MAX)) return false;
  out.WriteVarint32(static_cast<std::uint32_t>(size));
  std::uint8_t* direct = out.GetDirectBufferForNBytesAndAdvance(static_cast<int>(size));
  if (direct != nullptr) {
    message.SerializeWithCachedSizesToArray(direct);
    return !out.HadError();
  }
  message.SerializeWithCachedSizes(&out);
  return !out.HadError();
}

bool writeDelimitedTo(const google::protobuf::Message* message, google::protobuf::io::ZeroCopyOutputStream* output) {
  return message != nullptr && writeDelimitedTo(*message, output);
}

int ParseDelimitedFromCodedStream(google::protobuf::Message* message, google::protobuf::io::CodedInputStream* input,
                                  bool* clean_eof) {
  if (clean_eof != nullptr) *clean_eof = false;
  if (message == nullptr || input == nullptr) return -1;
  const int start = input->CurrentPosition();
  std::uint32_t size = 0;
  if (!input->ReadVarint32(&size)) {
    if (clean_eof != nullptr) *clean_eof = input->CurrentPosition() == start;
    return -1;
  }
  if (size > static_cast<std::uint32_t>(INT_MAX - 5)) return -1;
  const auto limit = input->PushLimit(static_cast<int>(size));
  // The body must end exactly at the limit: an input that ends early (a field boundary inside
  // a truncated body parses cleanly) is refused as well.
  const bool ok = message->MergeFromCodedStream(input) && input->ConsumedEntireMessage() && input->BytesUntilLimit() == 0;
  input->PopLimit(limit);
  if (!ok) return -1;
  return static_cast<int>(size) + computeRawVarint32Size(size);
}

int ParsePbDelimitedFromIOBuf(google::protobuf::Message* message, const IOBuf& buf) {
  const std::string_view bytes = buf.view();
  google::protobuf::io::ArrayInputStream zero_copy(bytes.data(),
                                                   static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)));
  google::protobuf::io::CodedInputStream input(&zero_copy);
  input.SetTotalBytesLimit(kDelimitedTotalBytesLimit);
  return ParseDelimitedFromCodedStream(message, &input, nullptr);
}

bool WritePbDelimitedToIOBuf(const google::protobuf::Message& message, IOBuf* buf) {
  if (buf == nullptr) return false;
  std::string out;
  {
    google::protobuf::io::StringOutputStream zero_copy(&out);
    if (!writeDelimitedTo(message, &zero_copy)) return false;
  }
  buf->append(out);
  return true;
}

bool WritePbDelimitedToIOBuf(const google::protobuf::Message* message, IOBuf* buf) {
  return message != nullptr && WritePbDelimitedToIOBuf(*message, buf);
}

}  // namespace qvrt::net
