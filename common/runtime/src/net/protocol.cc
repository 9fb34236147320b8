#include "runtime/net/protocol.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <array>
#include <mutex>
#include <optional>

#include "net/baidu_std_protocol.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"
#include "runtime/net/iobuf.h"

namespace qvrt::net {

namespace {

constexpr std::size_t kMaxFrameBody = std::size_t{1} << 30;

struct ProtocolTable {
  std::mutex mu;
  std::array<std::optional<Protocol>, kMaxProtocolType> entries;
};

ProtocolTable& table() {
  static ProtocolTable t;
  return t;
}

ParseStatus baiduStdParse(IOBuf* source, IOBuf* message) {
  const std::string bytes = source->to_string();
  detail::BaiduStdFrame frame;
  switch (detail::parseFrame(source, &frame, kMaxFrameBody)) {
    case detail::ParseResult::kOk:
      message->append(std::string_view(bytes).substr(0, bytes.size() - source->size()));
      return ParseStatus::kOk;
    case detail::ParseResult::kNeedMore:
      return ParseStatus::kNeedMore;
    default:
      return ParseStatus::kBadFormat;
  }
}

bool baiduStdSerializeRequest(IOBuf* body, Controller*, const google::protobuf::Message* request) {
  if (request == nullptr) return true;
  std::string bytes;
  if (!request->SerializeToString(&bytes)) return false;
  body->append(bytes);
  return true;
}

bool baiduStdPackRequest(IOBuf* frame, std::int64_t correlation_id, const google::protobuf::MethodDescriptor* method,
                         Controller* cntl, const IOBuf& body) {
  if (method == nullptr || cntl == nullptr) return false;
  proto::RpcMeta meta;
  meta.mutable_request()->set_service_name(method->service()->full_name());
  meta.mutable_request()->set_method_name(method->name());
  if (cntl->has_log_id()) meta.mutable_request()->set_log_id(cntl->log_id());
  meta.set_correlation_id(correlation_id);
  const std::size_t lent = cntl->lent_request_size();
  if (lent == 0) return detail::writeFrame(&meta, body, cntl->request_attachment(), frame);
  // One frame in one buffer: the lent bytes are copied in front of the attachment.
  if (!detail::writeFrameHead(&meta, body, lent + cntl->request_attachment().size(), frame)) return false;
  cntl->lent_request().forEach([&](std::string_view piece) { frame->append(piece); });
  frame->append(cntl->request_attachment());
  return true;
}

std::int64_t baiduStdProcessResponse(IOBuf* message, Controller* cntl, google::protobuf::Message* response) {
  detail::BaiduStdFrame frame;
  if (detail::parseFrame(message, &frame, kMaxFrameBody) != detail::ParseResult::kOk || !frame.meta.has_response()) {
    return -1;
  }
  const auto& rm = frame.meta.response();
  if (rm.error_code() != 0) {
    cntl->SetFailed(rm.error_code(), rm.error_text());
  } else if (response != nullptr && !response->ParseFromString(frame.payload.to_string())) {
    cntl->SetFailed(ERESPONSE, "Fail to parse response message");
  } else {
    cntl->response_attachment().swap(frame.attachment);
  }
  return frame.meta.correlation_id();
}

Protocol baiduStd() {
  Protocol p;
  p.parse = &baiduStdParse;
  p.serialize_request = &baiduStdSerializeRequest;
  p.pack_request = &baiduStdPackRequest;
  p.process_response = &baiduStdProcessResponse;
  p.supported_connection_type = CONNECTION_TYPE_ALL;
  p.name = "baidu_std";
  return p;
}

int registerLocked(ProtocolTable& t, ProtocolType type, const Protocol& protocol) {
  const int index = static_cast<int>(type);
  if (index <= 0 || index >= kMaxProtocolType) return -1;
  if (!protocol.support_client() && !protocol.support_server()) return -1;
  auto& slot = t.entries[static_cast<std::size_t>(index)];
  if (slot.has_value()) return -1;
  slot = protocol;
  return 0;
}

}  // namespace

int RegisterProtocol(ProtocolType type, const Protocol& protocol) {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  return registerLocked(t, type, protocol);
}

int GlobalInitialize() {
  static const int outcome = [] {
    if (RegisterProtocol(PROTOCOL_BAIDU_STD, baiduStd()) != 0) return -1;
    for (const auto& [type, protocol] : customProtocolImplToRegistration()) {
      if (RegisterProtocol(static_cast<ProtocolType>(type), protocol) != 0) return -1;
    }
    return 0;
  }();
  return outcome;
}

const Protocol* FindProtocol(ProtocolType type) {
  GlobalInitialize();
  auto& t = table();
  const int index = static_cast<int>(type);
  if (index <= 0 || index >= kMaxProtocolType) return nullptr;
  std::lock_guard<std::mutex> lock(t.mu);
  auto& slot = t.entries[static_cast<std::size_t>(index)];
  return slot.has_value() ? &*slot : nullptr;
}

const Protocol* FindProtocol(const std::string& name) {
  GlobalInitialize();
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  for (auto& slot : t.entries) {
    if (slot.has_value() && slot->name != nullptr && name == slot->name) return &*slot;
  }
  return nullptr;
}

CustomProtocolMap& customProtocolImplToRegistration() {
  static CustomProtocolMap registry = [] {
    CustomProtocolMap m;
    m.max_load_factor(1.0F);
    return m;
  }();
  return registry;
}

void addCustomProtocolImplToRegistration(ProtocolType type, const Protocol& protocol) {
  customProtocolImplToRegistration().emplace(static_cast<int>(type), protocol);
}

}  // namespace qvrt::net
