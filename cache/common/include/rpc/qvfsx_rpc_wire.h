// Wire contract of the cache services: one protobuf service per kind of node, whose request is an
// envelope (method id and call id) and whose reply is empty; the operation's FlatBuffers request
// and reply travel as RPC attachments, replies optionally as one zstd frame followed by a marker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/net/iobuf.h"

namespace google::protobuf {
class Message;
class ServiceDescriptor;
class EnumDescriptor;
}  // namespace google::protobuf

enum class QvfsxRpcService { kClient, kNamespace, kStorage, kTransfer };

// "tarvofsxrpc.NamespaceService" and the like.
const char* qvfsxRpcServiceName(QvfsxRpcService s);
// The service's single method: "namespaceRpcCall" and the like.
const char* qvfsxRpcMethodName(QvfsxRpcService s);
const google::protobuf::ServiceDescriptor* qvfsxRpcServiceDescriptor(QvfsxRpcService s);
// The method enumeration of the service's envelope.
const google::protobuf::EnumDescriptor* qvfsxRpcMethodEnum(QvfsxRpcService s);
// Name of a method id in the service's enumeration, or null when the service has no such id (a
// number is only meaningful together with its service).
const char* qvfsxRpcMethodIdName(QvfsxRpcService s, int methodId);

// The service's request envelope with `method` and, when given, `callId`; null when the id is
// not in the service's enumeration (such an envelope cannot be serialised).
std::unique_ptr<google::protobuf::Message> qvfsxNewRpcRequest(QvfsxRpcService s, int methodId,
                                                              std::optional<uint64_t> callId);
// The service's empty reply message.
std::unique_ptr<google::protobuf::Message> qvfsxNewRpcReply(QvfsxRpcService s);

// Replies that are data (downloads, random downloads, slicelets of the transfer service): handed
// over as they came, never tested for the marker.
bool qvfsxIsDataReply(QvfsxRpcService s, int methodId);

inline constexpr char kQvfsxZstdMarker[] = "orvelrpc_zstd";
inline constexpr std::size_t kQvfsxZstdMarkerSize = sizeof(kQvfsxZstdMarker) - 1;
// Largest reply body (vozedevo.rpc.body.size): also the largest decompressed reply accepted.
inline constexpr uint64_t kQvfsxDefaultRpcBodySize = 268435456;
inline constexpr char kQvfsxDecompressFailed[] = "Failed to decompress rpc attachment data.";

// What a call receives from one RPC.
struct QvfsxRpcOutcome {
  int32_t errorCode = 0;
  std::shared_ptr<std::string> errorMessage;  // set when errorCode is not 0
  // General replies: the reply bytes, decompressed when marked; absent when the RPC succeeded
  // without an attachment (not an empty string).
  std::shared_ptr<std::string> reply;
  // Data replies: the response attachment itself, taken over without a copy.
  qvrt::net::IOBuf data;
};

// Applies the reply rules to the outcome of one RPC of `methodId` at service `s`: a failed RPC
// (statusCode not 0) gives its code and message ("null" when it has none); a successful one its
// attachment, decompressed when it ends with the marker; a marked reply that does not decompress
// (invalid frame, no content size, a size that does not match, or one above `maxBodySize`,
// refused before anything is allocated) gives -1 and kQvfsxDecompressFailed.
// `attachment` is consumed.
QvfsxRpcOutcome qvfsxReadRpcOutcome(QvfsxRpcService s, int methodId, int32_t statusCode,
                                    const std::shared_ptr<std::string>& statusMessage,
                                    qvrt::net::IOBuf& attachment, uint64_t maxBodySize = kQvfsxDefaultRpcBodySize);
