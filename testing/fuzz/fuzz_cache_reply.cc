// Cache-cluster replies as the cache client reads them; the first byte picks the table (the four
// services' reply rules, the transmit frame, then the wrappers in the order of
// cache_reply_tables.txt):
// - every generated table wrapper (fb_wrapper_checks.py): fromData, every getter against
//   FlatBuffers' own reader, encode of the unchanged wrapper, the round trip of a copy made by
//   the setters, one scalar changed in place and one element of a list changed; aborts when a
//   wrapper accepts bytes that do not verify or refuses ones that do, reads a value other than
//   the buffer holds, writes into bytes it was given, or a round trip changes a value;
// - the reply rules of each service (qvfsxReadRpcOutcome) over an attachment sent as it is or
//   packed here into a zstd frame with or without its content size and the marker: status,
//   data replies, the marker, the size limit; aborts when a reply differs from what zstd itself
//   unpacks, one larger than the limit is delivered, or a frame that unpacks whole is refused;
//   the service's request envelope for the method id is written and read back;
// - the transmit frames of QvfsxBrpcUtil: a frame parsed from its end, then built again from the
//   footer and the data; aborts when the parts do not make up the frame or the footer does not
//   verify.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fb_wrapper_checks.h"
#include "fuzz_input.h"
#include "fuzz_zstd.h"
#include "rpc/qvfsx_brpc_util.h"
#include "rpc/qvfsx_rpc_wire.h"

namespace {

constexpr QvfsxRpcService kServices[] = {QvfsxRpcService::kClient, QvfsxRpcService::kNamespace,
                                         QvfsxRpcService::kStorage, QvfsxRpcService::kTransfer};
constexpr unsigned kServiceCount = sizeof(kServices) / sizeof(kServices[0]);
constexpr unsigned kWrapperCount = sizeof(fbcheck::kFbTables) / sizeof(fbcheck::kFbTables[0]);

unsigned byteAt(const std::string& s, std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }

// Body: [method index][status][limit][framing] then the attachment.
void readOutcome(QvfsxRpcService service, const std::string& body) {
  const auto* methods = qvfsxRpcMethodEnum(service);
  const unsigned pickMethod = byteAt(body, 0);
  const int methodId = pickMethod < 2u * static_cast<unsigned>(methods->value_count())
                           ? methods->value(static_cast<int>(pickMethod) % methods->value_count())->number()
                           : static_cast<int>(pickMethod) * 37;
  const unsigned pickStatus = byteAt(body, 1);
  const int32_t statusCode = pickStatus < 200 ? 0 : (pickStatus < 228 ? 2001 : -static_cast<int32_t>(pickStatus));
  const auto statusMessage = pickStatus % 2 ? std::make_shared<std::string>("scripted failure") : nullptr;
  const unsigned pickLimit = byteAt(body, 2);
  const uint64_t limit = pickLimit < 128 ? (uint64_t{1} << (pickLimit % 21)) : kQvfsxDefaultRpcBodySize;
  const unsigned framing = byteAt(body, 3) % 4;
  const std::string rest = body.size() > 4 ? body.substr(4) : std::string();
  std::string attachment = rest;
  if (framing == 1 || framing == 2) attachment = qvo::fuzz::zstdFrame(rest, framing == 1) + kQvfsxZstdMarker;

  // The request envelope of the method, and the attachment read as the service's reply message.
  const uint64_t callId = (uint64_t{pickStatus} << 32) | pickLimit;
  if (auto request = qvfsxNewRpcRequest(service, methodId, callId)) {
    QVO_FUZZ_CHECK(qvfsxRpcMethodIdName(service, methodId) != nullptr);
    const std::string wire = request->SerializeAsString();
    auto back = qvfsxNewRpcRequest(service, methods->value(0)->number(), std::nullopt);
    QVO_FUZZ_CHECK(back->ParseFromString(wire));
    const auto* d = back->GetDescriptor();
    const auto* r = back->GetReflection();
    QVO_FUZZ_CHECK(r->GetEnumValue(*back, d->FindFieldByName("method")) == methodId);
    QVO_FUZZ_CHECK(r->GetUInt64(*back, d->FindFieldByName("callId")) == callId);
  } else {
    QVO_FUZZ_CHECK(qvfsxRpcMethodIdName(service, methodId) == nullptr);
  }
  qvfsxNewRpcReply(service)->ParseFromString(attachment);

  qvrt::net::IOBuf received(attachment);
  const auto out = qvfsxReadRpcOutcome(service, methodId, statusCode, statusMessage, received, limit);
  if (statusCode != 0) {
    QVO_FUZZ_CHECK(out.errorCode == statusCode);
    QVO_FUZZ_CHECK(out.errorMessage && *out.errorMessage == (statusMessage ? *statusMessage : std::string("null")));
    QVO_FUZZ_CHECK(!out.reply && out.data.empty());
    return;
  }
  if (qvfsxIsDataReply(service, methodId)) {
    QVO_FUZZ_CHECK(out.errorCode == 0 && !out.reply);
    QVO_FUZZ_CHECK(out.data.view() == attachment);
    return;
  }
  QVO_FUZZ_CHECK(out.data.empty());
  if (attachment.empty()) {
    QVO_FUZZ_CHECK(out.errorCode == 0 && !out.reply);
    return;
  }
  const auto want = qvo::fuzz::markedReply(attachment, limit);
  if (out.errorCode == 0) {
    QVO_FUZZ_CHECK(out.reply != nullptr);
    if (want.known) QVO_FUZZ_CHECK(want.ok && *out.reply == want.reply);
    if (!want.known) QVO_FUZZ_CHECK(out.reply->size() <= limit);
  } else {
    QVO_FUZZ_CHECK(out.errorCode == -1 && out.errorMessage && *out.errorMessage == kQvfsxDecompressFailed && !out.reply);
    if (want.known) QVO_FUZZ_CHECK(!want.ok);
  }
  if (framing == 1 && rest.size() <= limit) QVO_FUZZ_CHECK(out.errorCode == 0 && *out.reply == rest);
  if (framing == 2) QVO_FUZZ_CHECK(out.errorCode == -1);
}

void readTransmitFrame(const std::string& body) {
  qvrt::net::IOBuf frame(body);
  std::shared_ptr<QvfsxStsTransmitBlockletRequestProto> footer;
  std::shared_ptr<qvrt::net::IOBuf> data;
  if (QvfsxBrpcUtil::parseTransmitBuf(frame, footer, data) != 0) {
    QVO_FUZZ_CHECK(!footer && !data);
    QVO_FUZZ_CHECK(frame.view() == body);
    return;
  }
  QVO_FUZZ_CHECK(footer && data && frame.empty());
  const std::size_t size = body.size();
  QVO_FUZZ_CHECK(size >= 7);
  const std::size_t footerSize = std::stoul(body.substr(size - 6));
  QVO_FUZZ_CHECK(footerSize >= 1 && data->size() + footerSize + 6 == size);
  QVO_FUZZ_CHECK(body.compare(0, data->size(), data->view()) == 0);
  const std::string footerBytes = body.substr(data->size(), footerSize);
  QVO_FUZZ_CHECK(fbcheck::verifies<qvfsx::fb::QvfsxStsTransmitBlockletRequest>(footerBytes));
  fbcheck::same_QvfsxStsTransmitBlockletRequest(
      *footer, flatbuffers::GetRoot<qvfsx::fb::QvfsxStsTransmitBlockletRequest>(footerBytes.data()));
  // Built again from its parts: the same frame.
  qvrt::net::IOBuf again;
  QVO_FUZZ_CHECK(QvfsxBrpcUtil::generateTransmitBuf(footer, *data, again, false) == 0);
  QVO_FUZZ_CHECK(again.view() == body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, kServiceCount + 1 + kWrapperCount);
  if (in.pick < kServiceCount) {
    readOutcome(kServices[in.pick], in.body);
  } else if (in.pick == kServiceCount) {
    readTransmitFrame(in.body);
  } else if (const auto& table = fbcheck::kFbTables[in.pick - kServiceCount - 1]; table.check != nullptr) {
    const unsigned choice = in.body.empty() ? 0 : static_cast<unsigned char>(in.body.back());
    table.check(in.body, choice);
  }
  return 0;
}
