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
#include <zstd.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fb_wrapper_checks.h"
#include "fuzz_input.h"
#include "rpc/qvfsx_brpc_util.h"
#include "rpc/qvfsx_rpc_wire.h"

namespace {

constexpr QvfsxRpcService kServices[] = {QvfsxRpcService::kClient, QvfsxRpcService::kNamespace,
                                         QvfsxRpcService::kStorage, QvfsxRpcService::kTransfer};
constexpr unsigned kServiceCount = sizeof(kServices) / sizeof(kServices[0]);
constexpr unsigned kWrapperCount = sizeof(fbcheck::kFbTables) / sizeof(fbcheck::kFbTables[0]);

unsigned byteAt(const std::string& s, std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }

// The bytes packed into one zstd frame, with or without the content size in its header.
std::string zstdFrame(const std::string& plain, bool withSize) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, withSize ? 1 : 0);
  ZSTD_inBuffer in{plain.data(), plain.size(), 0};
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  const size_t left = ZSTD_compressStream2(cctx.get(), &o, &in, ZSTD_e_end);
  FB_CHECK(!ZSTD_isError(left) && left == 0);
  out.resize(o.pos);
  return out;
}

// What zstd itself unpacks from `frames` (every frame, to their end): false when they do not
// unpack whole or give more than `limit` bytes.
bool unpack(const std::string& frames, std::size_t limit, std::string& out) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  ZSTD_inBuffer in{frames.data(), frames.size(), 0};
  std::string chunk(1 << 16, '\0');
  for (;;) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    const size_t left = ZSTD_decompressStream(dctx.get(), &o, &in);
    if (ZSTD_isError(left)) return false;
    out.append(chunk.data(), o.pos);
    if (out.size() > limit) return false;
    if (in.pos == in.size && left == 0) return true;           // every frame read to its end
    if (in.pos == in.size && o.pos < o.size) return false;     // the input ends inside a frame
  }
}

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
  if (framing == 1 || framing == 2) attachment = zstdFrame(rest, framing == 1) + kQvfsxZstdMarker;

  // The request envelope of the method, and the attachment read as the service's reply message.
  const uint64_t callId = (uint64_t{pickStatus} << 32) | pickLimit;
  if (auto request = qvfsxNewRpcRequest(service, methodId, callId)) {
    FB_CHECK(qvfsxRpcMethodIdName(service, methodId) != nullptr);
    const std::string wire = request->SerializeAsString();
    auto back = qvfsxNewRpcRequest(service, methods->value(0)->number(), std::nullopt);
    FB_CHECK(back->ParseFromString(wire));
    const auto* d = back->GetDescriptor();
    const auto* r = back->GetReflection();
    FB_CHECK(r->GetEnumValue(*back, d->FindFieldByName("method")) == methodId);
    FB_CHECK(r->GetUInt64(*back, d->FindFieldByName("callId")) == callId);
  } else {
    FB_CHECK(qvfsxRpcMethodIdName(service, methodId) == nullptr);
  }
  qvfsxNewRpcReply(service)->ParseFromString(attachment);

  qvrt::net::IOBuf received(attachment);
  const auto out = qvfsxReadRpcOutcome(service, methodId, statusCode, statusMessage, received, limit);
  if (statusCode != 0) {
    FB_CHECK(out.errorCode == statusCode);
    FB_CHECK(out.errorMessage && *out.errorMessage == (statusMessage ? *statusMessage : std::string("null")));
    FB_CHECK(!out.reply && out.data.empty());
    return;
  }
  if (qvfsxIsDataReply(service, methodId)) {
    FB_CHECK(out.errorCode == 0 && !out.reply);
    FB_CHECK(out.data.view() == attachment);
    return;
  }
  FB_CHECK(out.data.empty());
  const bool marked = attachment.size() > kQvfsxZstdMarkerSize &&
                      attachment.compare(attachment.size() - kQvfsxZstdMarkerSize, kQvfsxZstdMarkerSize,
                                         kQvfsxZstdMarker) == 0;
  if (attachment.empty() || !marked) {
    FB_CHECK(out.errorCode == 0);
    FB_CHECK(attachment.empty() ? !out.reply : (out.reply && *out.reply == attachment));
    return;
  }
  const std::string frames = attachment.substr(0, attachment.size() - kQvfsxZstdMarkerSize);
  const unsigned long long declared = ZSTD_getFrameContentSize(frames.data(), frames.size());
  std::string unpacked;
  const bool whole = unpack(frames, limit, unpacked);
  if (out.errorCode == 0) {
    FB_CHECK(out.reply && whole && *out.reply == unpacked);
    FB_CHECK(out.reply->size() == declared && declared <= limit);
  } else {
    FB_CHECK(out.errorCode == -1 && out.errorMessage && *out.errorMessage == kQvfsxDecompressFailed && !out.reply);
    // One frame that records its size and unpacks to it within the limit is never refused.
    const bool single = ZSTD_findFrameCompressedSize(frames.data(), frames.size()) == frames.size();
    FB_CHECK(!(single && whole && declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR &&
               unpacked.size() == declared));
  }
  if (framing == 1 && rest.size() <= limit) FB_CHECK(out.errorCode == 0 && *out.reply == rest);
  if (framing == 2) FB_CHECK(out.errorCode == -1);
}

void readTransmitFrame(const std::string& body) {
  qvrt::net::IOBuf frame(body);
  std::shared_ptr<QvfsxStsTransmitBlockletRequestProto> footer;
  std::shared_ptr<qvrt::net::IOBuf> data;
  if (QvfsxBrpcUtil::parseTransmitBuf(frame, footer, data) != 0) {
    FB_CHECK(!footer && !data);
    FB_CHECK(frame.view() == body);
    return;
  }
  FB_CHECK(footer && data && frame.empty());
  const std::size_t size = body.size();
  FB_CHECK(size >= 7);
  const std::size_t footerSize = std::stoul(body.substr(size - 6));
  FB_CHECK(footerSize >= 1 && data->size() + footerSize + 6 == size);
  FB_CHECK(body.compare(0, data->size(), data->view()) == 0);
  const std::string footerBytes = body.substr(data->size(), footerSize);
  FB_CHECK(fbcheck::verifies<qvfsx::fb::QvfsxStsTransmitBlockletRequest>(footerBytes));
  fbcheck::same_QvfsxStsTransmitBlockletRequest(
      *footer, flatbuffers::GetRoot<qvfsx::fb::QvfsxStsTransmitBlockletRequest>(footerBytes.data()));
  // Built again from its parts: the same frame.
  qvrt::net::IOBuf again;
  FB_CHECK(QvfsxBrpcUtil::generateTransmitBuf(footer, *data, again, false) == 0);
  FB_CHECK(again.view() == body);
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
