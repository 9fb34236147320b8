// Helpers shared by the protocol builder's units: reply parsing and PlainBuffer field decoding.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "columba.pb.h"
#include "columba_filter.pb.h"
#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/kyt_protocol_builder.h"
#include "core/kyt/coreimpl/plain_buffer.h"

namespace corvane::columba::internal {

// Puts a new reply message of type M into *message and parses body into it. A body that is not
// the message's encoding or lacks a required field is refused (checked here rather than by the
// protobuf runtime, which would also log the failure).
template <typename M>
void parseBody(const std::string& body, MessagePtr* message) {
  auto reply = std::make_shared<M>();
  *message = reply;
  if (!reply->ParsePartialFromString(body) || !reply->IsInitialized()) {
    throw KYTClientException("Invalid response body.");
  }
}

inline std::shared_ptr<Row> decodeRow(const std::string& bytes) {
  PlainBufferInputStream input(bytes);
  PlainBufferCodedInputStream coded(&input);
  return coded.ReadRow();
}

inline std::list<std::shared_ptr<Row>> decodeRows(const std::string& bytes) {
  PlainBufferInputStream input(bytes);
  PlainBufferCodedInputStream coded(&input);
  return coded.ReadRows();
}

}  // namespace corvane::columba::internal
