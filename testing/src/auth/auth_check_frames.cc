/*
 * Builds the bytes of a check-permission call by hand and exchanges them over a plain blocking
 * socket, with no RPC client in between. The attachment nests two finished flatbuffers, header and
 * message, as strings in a third; the frame puts the RPC meta and the protobuf request in front of
 * it. A connection sends one such frame and then reads one reply into a buffer it reuses, so calls
 * on it go one after another.
 */
#include "testing/auth_check_frames.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <flatbuffers/flatbuffers.h>

#include "fbs/qvauth_request_generated.h"
#include "fbs/qvox_check_perm_generated.h"
#include "proto/tarvoauth_rpc_service.pb.h"
#include "rpc_meta.pb.h"

namespace qvtest {

namespace {

// Most significant byte first: 300 is appended as 00 00 01 2c.
void appendBe32(std::size_t v, std::string* out) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xff));
}

std::size_t be32At(const unsigned char* p) {
  return std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3];
}

std::string bytesOf(const flatbuffers::FlatBufferBuilder& b) {
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// recv may hand over less than asked for, so it is repeated until `size` bytes are in; a closed
// connection (0) and an error (-1) both end in false.
bool readFully(int fd, char* at, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::recv(fd, at + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string authCheckAttachment(const AuthCheckRequest& r) {
  namespace fb = qvauth::fb;
  flatbuffers::FlatBufferBuilder header;
  // Strings must be finished before a table is begun, as flatbuffers cannot nest the two; so the
  // offsets are gathered first.
  const auto hUser = header.CreateString(r.user);
  const auto hIp = r.ip.empty() ? flatbuffers::Offset<flatbuffers::String>() : header.CreateString(r.ip);
  const auto hMethod =
      r.authMethod.empty() ? flatbuffers::Offset<flatbuffers::String>() : header.CreateString(r.authMethod);
  const auto hPath = header.CreateString(r.path);
  fb::QvauthRequestHeaderBuilder h(header);
  h.add_username(hUser);
  h.add_ip(hIp);  // a null offset adds nothing
  h.add_authMethod(hMethod);
  h.add_actionPath(hPath);
  h.add_actionType(r.actionType);
  header.Finish(h.Finish());
  flatbuffers::FlatBufferBuilder message;
  const auto mUser = message.CreateString(r.user);
  const auto mPath = message.CreateString(r.path);
  const auto mIp = r.ip.empty() ? flatbuffers::Offset<flatbuffers::String>() : message.CreateString(r.ip);
  message.Finish(fb::CreateQvoxCheckPermRequest(message, mUser, mPath, r.actionType, mIp));
  flatbuffers::FlatBufferBuilder envelope;
  const auto eHeader = envelope.CreateString(bytesOf(header));
  const auto eMessage = envelope.CreateString(bytesOf(message));
  envelope.Finish(fb::CreateQvauthCheckPermissionRequest(envelope, eHeader, eMessage));
  return bytesOf(envelope);
}

std::string authCheckFrame(std::uint64_t callId, const std::string& attachment) {
  tarvoauthrpc::TarvoAuthServiceRequest request;
  request.set_method(tarvoauthrpc::checkPermissionRequestId);
  request.set_callid(callId);
  qvrt::net::proto::RpcMeta meta;
  meta.mutable_request()->set_service_name("tarvoauthrpc.TarvoAuthService");
  meta.mutable_request()->set_method_name("tarvoAuthRpcCall");
  meta.set_correlation_id(static_cast<std::int64_t>(callId));
  // The request has no length of its own in the frame: it is what the body holds between the meta
  // and this many bytes at the end.
  meta.set_attachment_size(static_cast<std::int32_t>(attachment.size()));
  const std::string m = meta.SerializeAsString();
  const std::string payload = request.SerializeAsString();
  std::string frame = "PRPC";
  // The first length covers the whole body, the second the meta alone: with 40 bytes of meta, 10
  // of payload and 200 of attachment they are 250 and 40.
  appendBe32(m.size() + payload.size() + attachment.size(), &frame);
  appendBe32(m.size(), &frame);
  frame += m;
  frame += payload;
  frame += attachment;
  return frame;
}

RawFrameConnection::RawFrameConnection(std::uint16_t port, std::size_t maxBody) : maxBody_(maxBody) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    // Keeps the destructor from closing the descriptor twice; call() then fails in send and
    // returns false.
    fd_ = -1;
  }
  int one = 1;
  if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  reply_.reserve(maxBody_);
}

RawFrameConnection::~RawFrameConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawFrameConnection::call(const std::string& frame) {
  // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE and by default end
  // the process.
  if (::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return false;
  unsigned char head[12];
  if (!readFully(fd_, reinterpret_cast<char*>(head), sizeof head)) return false;
  const std::size_t body = be32At(head + 4);
  // Checked before the resize, so a reply stays within the memory reserved by the constructor.
  if (body > maxBody_) return false;
  metaSize_ = be32At(head + 8);
  reply_.resize(body);
  return readFully(fd_, reply_.data(), body);
}

}  // namespace qvtest
