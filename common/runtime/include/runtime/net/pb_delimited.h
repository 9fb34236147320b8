// Length-delimited protobuf messages: a base-128 varint holding the serialized size, then the
// serialized bytes; no other framing. The form of protobuf's own delimited-message helpers.
#pragma once

#include <cstdint>

namespace google::protobuf {
class Message;
namespace io {
class CodedInputStream;
class ZeroCopyOutputStream;
}  // namespace io
}  // namespace google::protobuf

namespace qvrt::net {

class IOBuf;

// Bytes of the varint form of `value`: 1 to 5.
int computeRawVarint32Size(std::uint32_t value);

// Writes the delimited form of `message`; false when the stream reports an error.
bool writeDelimitedTo(const google::protobuf::Message& message, google::protobuf::io::ZeroCopyOutputStream* output);
bool writeDelimitedTo(const google::protobuf::Message* message, google::protobuf::io::ZeroCopyOutputStream* output);

// Reads one delimited message from `input` and merges it into `message`. Returns the bytes taken
// (prefix plus body) or -1. On -1, `clean_eof` (when given) tells whether the input ended before
// the first byte of a new message; a truncated prefix or body, a body that does not parse or a
// body beyond the stream's total-bytes limit leave it false.
int ParseDelimitedFromCodedStream(google::protobuf::Message* message, google::protobuf::io::CodedInputStream* input,
                                  bool* clean_eof);

// One delimited message from the front of `buf`, which is left unchanged. Protobuf's default
// total-bytes limit (64 MiB) applies. Result as above.
int ParsePbDelimitedFromIOBuf(google::protobuf::Message* message, const IOBuf& buf);

// Appends the delimited form of `message` to `buf`; false when it cannot be serialized.
bool WritePbDelimitedToIOBuf(const google::protobuf::Message& message, IOBuf* buf);
bool WritePbDelimitedToIOBuf(const google::protobuf::Message* message, IOBuf* buf);

}  // namespace qvrt::net
