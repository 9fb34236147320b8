// Clients of the fake cache cluster for its tests: the runtime's baidu_std channel with the
// generated envelopes, a raw socket client for frames no channel would send, and request tables
// built with the generated FlatBuffers code.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fbs/qvfsx_connect_generated.h"
#include "fbs/qvfsx_p2p_generated.h"
#include "fbs/qvfsx_records_generated.h"
#include "fbs/qvfsx_request_header_generated.h"
#include "fbs/qvfsx_transfer_calls_generated.h"
#include "fbs/qvfsx_transmit_generated.h"
#include "proto/vozedevo_rpc_client.pb.h"
#include "proto/vozedevo_rpc_namespace.pb.h"
#include "proto/vozedevo_rpc_storage.pb.h"
#include "proto/vozedevo_transfer_file.pb.h"
#include "rpc_meta.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "testing/fake_cache_cluster.h"

namespace fakecache {

namespace fb = qvfsx::fb;
using qvtest::CacheService;

struct CallResult {
  int code = 0;
  std::string text;
  std::string attachment;
};

template <typename Req, typename Reply>
CallResult stubCallAs(const google::protobuf::ServiceDescriptor* svc, const std::string& address, int id,
                      std::optional<std::uint64_t> callId, const std::string& attachment, std::int64_t timeoutMs) {
  qvrt::net::Channel channel;
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = timeoutMs;
  opts.connect_timeout_ms = 1000;
  CallResult r;
  if (channel.Init(address, &opts) != 0) {
    r.code = -1;
    r.text = "channel init failed";
    return r;
  }
  Req req;
  req.set_method(static_cast<decltype(req.method())>(id));
  if (callId) req.set_callid(*callId);
  Reply reply;
  qvrt::net::Controller cntl;
  if (!attachment.empty()) cntl.request_attachment().append(attachment);
  channel.CallMethod(svc->method(0), &cntl, &req, &reply, nullptr);
  r.code = cntl.ErrorCode();
  r.text = cntl.ErrorText();
  r.attachment = cntl.response_attachment().to_string();
  return r;
}

// One call through the runtime's channel and the generated envelope of the service.
inline CallResult cacheCall(CacheService s, const std::string& address, int id, std::optional<std::uint64_t> callId,
                            const std::string& attachment = {}, std::int64_t timeoutMs = 5000) {
  switch (s) {
    case CacheService::kNamespace:
      return stubCallAs<tarvofsxrpc::NamespaceRequest, tarvofsxrpc::NamespaceReply>(
          tarvofsxrpc::NamespaceService::descriptor(), address, id, callId, attachment, timeoutMs);
    case CacheService::kStorage:
      return stubCallAs<tarvofsxrpc::StorageRequest, tarvofsxrpc::StorageReply>(
          tarvofsxrpc::StorageService::descriptor(), address, id, callId, attachment, timeoutMs);
    case CacheService::kTransfer:
      return stubCallAs<tarvofsxrpc::TransferRequest, tarvofsxrpc::TransferReply>(
          tarvofsxrpc::TransferService::descriptor(), address, id, callId, attachment, timeoutMs);
    case CacheService::kPeer:
      return stubCallAs<tarvofsxrpc::ClientRequest, tarvofsxrpc::ClientReply>(
          tarvofsxrpc::ClientService::descriptor(), address, id, callId, attachment, timeoutMs);
  }
  return {};
}

// A raw baidu_std exchange over one socket.
struct RawResult {
  bool answered = false;  // a reply frame arrived
  bool closed = false;    // the server closed the connection without a reply
  int code = 0;
  std::string text;
  std::string attachment;
};

inline void rawBe32(std::uint32_t v, std::string* out) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xff));
}

inline RawResult rawCall(const std::string& address, const std::string& service, const std::string& method,
                         const std::string& payload, const std::string& attachment, int compressType = 0,
                         int timeoutMs = 5000) {
  RawResult r;
  const auto colon = address.rfind(':');
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
  ::inet_pton(AF_INET, address.substr(0, colon).c_str(), &sa.sin_addr);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (fd >= 0) ::close(fd);
    r.closed = true;
    return r;
  }
  qvrt::net::proto::RpcMeta meta;
  meta.mutable_request()->set_service_name(service);
  meta.mutable_request()->set_method_name(method);
  meta.set_correlation_id(7);
  if (compressType != 0) meta.set_compress_type(compressType);
  if (!attachment.empty()) meta.set_attachment_size(static_cast<std::int32_t>(attachment.size()));
  const std::string m = meta.SerializeAsString();
  std::string frame = "PRPC";
  rawBe32(static_cast<std::uint32_t>(m.size() + payload.size() + attachment.size()), &frame);
  rawBe32(static_cast<std::uint32_t>(m.size()), &frame);
  frame += m + payload + attachment;
  for (std::size_t off = 0; off < frame.size();) {
    const ssize_t n = ::send(fd, frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  std::string in;
  char buf[65536];
  while (true) {
    if (in.size() >= 12) {
      const auto* u = reinterpret_cast<const unsigned char*>(in.data());
      const std::uint32_t body = (std::uint32_t{u[4]} << 24) | (std::uint32_t{u[5]} << 16) | (std::uint32_t{u[6]} << 8) | u[7];
      const std::uint32_t metaSize = (std::uint32_t{u[8]} << 24) | (std::uint32_t{u[9]} << 16) | (std::uint32_t{u[10]} << 8) | u[11];
      if (in.size() >= 12 + body) {
        qvrt::net::proto::RpcMeta reply;
        reply.ParseFromArray(in.data() + 12, static_cast<int>(metaSize));
        r.answered = true;
        r.code = reply.response().error_code();
        r.text = reply.response().error_text();
        const std::size_t att = static_cast<std::size_t>(reply.attachment_size());
        r.attachment = in.substr(12 + body - att, att);
        break;
      }
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      r.closed = true;
      break;
    }
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return r;
}

inline std::string fbBytes(flatbuffers::FlatBufferBuilder& b) {
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

inline std::string headerBytes(const std::string& user) {
  flatbuffers::FlatBufferBuilder b(1024);
  auto u = user.empty() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(user);
  fb::QvfsxRequestHeaderBuilder hb(b);
  if (!user.empty()) hb.add_username(u);
  b.Finish(hb.Finish());
  return fbBytes(b);
}

inline std::string clientBytes(std::int32_t clientId, const std::optional<std::string>& storageId) {
  flatbuffers::FlatBufferBuilder b(1024);
  auto s = storageId ? b.CreateString(*storageId) : flatbuffers::Offset<flatbuffers::String>();
  b.Finish(fb::CreateQvfsxClientletInfo(b, clientId, s));
  return fbBytes(b);
}

// A peer's blocklet download request (client 1001) for the blocklet at `offset` of `path`.
inline std::string peerDownloadRequest(const std::string& path, std::int64_t offset) {
  flatbuffers::FlatBufferBuilder o(1024);
  o.Finish(fb::CreateQvfsxP2PObjectContext(o, o.CreateString(path)));
  flatbuffers::FlatBufferBuilder b(1024);
  auto object = b.CreateString(reinterpret_cast<const char*>(o.GetBufferPointer()), o.GetSize());
  b.Finish(fb::CreateQvfsxClientP2PDownloadRequest(b, 0, object, offset));
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// A connect request (namespace 1003 or storage 1001).
inline std::string connectRequest(CacheService s, const std::string& header, const std::optional<std::string>& client) {
  flatbuffers::FlatBufferBuilder b(1024);
  auto c = client ? b.CreateString(client->data(), client->size()) : flatbuffers::Offset<flatbuffers::String>();
  auto h = b.CreateString(header.data(), header.size());
  if (s == CacheService::kNamespace) {
    b.Finish(fb::CreateQvfsxCltConnectRequest(b, h, c));
  } else {
    b.Finish(fb::CreateQvfsxStsConnectRequest(b, h, c));
  }
  return fbBytes(b);
}

// A heartbeat request (namespace 1004 or storage 1002).
inline std::string heartbeatRequest(CacheService s, const std::string& header, std::int32_t clientId,
                                    std::int64_t mountVersion, const std::string& metrics) {
  flatbuffers::FlatBufferBuilder b(1024);
  auto m = b.CreateString(metrics);
  auto h = b.CreateString(header.data(), header.size());
  if (s == CacheService::kNamespace) {
    b.Finish(fb::CreateQvfsxCltHeartbeatRequest(b, h, 0, mountVersion, clientId, 0, m));
  } else {
    b.Finish(fb::CreateQvfsxStsHeartbeatRequest(b, h, clientId, 0, mountVersion, 0, m));
  }
  return fbBytes(b);
}

struct FooterFields {
  std::string header = headerBytes("alice");
  std::uint64_t callId = 42;
  std::string path = "/data/f";
  std::string blocklet = "blk-1";
  std::int32_t offset = 0;
  std::int32_t length = 0;
  bool end = false;
};

inline std::string footerBytes(const FooterFields& f) {
  flatbuffers::FlatBufferBuilder b(1024);
  auto blk = b.CreateString(f.blocklet);
  auto path = b.CreateString(f.path);
  auto h = f.header.empty() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(f.header.data(), f.header.size());
  b.Finish(fb::CreateQvfsxStsTransmitBlockletRequest(b, h, f.callId, path, blk, f.offset, f.length, 0, 0, f.end, false));
  return fbBytes(b);
}

// A download request (transfer 5 and 7) for a range of a blocklet.
inline std::string downloadRequest(const std::string& blocklet, std::int64_t offset, std::int64_t length,
                                   const std::string& user = "alice") {
  flatbuffers::FlatBufferBuilder b(1024);
  auto h = b.CreateString(headerBytes(user));
  auto id = b.CreateString(blocklet);
  b.Finish(fb::CreateQvfsxStsDownloadBlockletRequest(b, h, 0, id, 1, offset, length));
  return fbBytes(b);
}

// A transmit's close (transfer 4).
inline std::string closeTransmitRequest(const std::string& user = "alice") {
  flatbuffers::FlatBufferBuilder b(1024);
  auto h = b.CreateString(headerBytes(user));
  b.Finish(fb::CreateQvfsxStsCloseTransmitRequest(b, h));
  return fbBytes(b);
}

// The (blocklet id, partition id, size) entries of partition infos; "<absent>" for an absent
// partition id; none when the bytes do not verify or the list is absent.
inline std::optional<std::vector<std::string>> partitionInfos(const std::string& bytes) {
  flatbuffers::Verifier v(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (bytes.empty() || !v.VerifyBuffer<fb::QvfsxBlockletPartitionInfos>(nullptr)) return std::nullopt;
  const auto* infos = flatbuffers::GetRoot<fb::QvfsxBlockletPartitionInfos>(bytes.data())->infos();
  if (infos == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (const auto* i : *infos) {
    out.push_back((i->blockletId() ? i->blockletId()->str() : "<absent>") + " " +
                  (i->partitionId() ? i->partitionId()->str() : "<absent>") + " " + std::to_string(i->size()));
  }
  return out;
}

// [data][footer][footer size as "%06d"].
inline std::string transmitFrame(const std::string& data, const std::string& footer) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(footer.size()));
  return data + footer + digits;
}

inline std::string frameOf(const std::string& data, FooterFields f) {
  f.length = static_cast<std::int32_t>(data.size());
  return transmitFrame(data, footerBytes(f));
}

}  // namespace fakecache
