// Protocols of the RPC layer: the record of one protocol's functions, the process-wide table the
// layer finds them in, and a registry through which code outside the layer hands protocol
// implementations to the layer's one-time global initialisation.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace google::protobuf {
class Message;
class MethodDescriptor;
}  // namespace google::protobuf

namespace qvrt::net {

class Controller;
class IOBuf;

// Protocol numbers as the RPC library's peers number them.
enum ProtocolType : int {
  PROTOCOL_UNKNOWN = 0,
  PROTOCOL_BAIDU_STD = 1,
  PROTOCOL_STREAMING_RPC = 2,
  PROTOCOL_HTTP = 7,
  PROTOCOL_H2 = 26,
};

inline constexpr int kMaxProtocolType = 128;

enum ConnectionType : unsigned {
  CONNECTION_TYPE_UNKNOWN = 0,
  CONNECTION_TYPE_SINGLE = 1,
  CONNECTION_TYPE_POOLED = 2,
  CONNECTION_TYPE_SHORT = 4,
  CONNECTION_TYPE_ALL = 7,
};

enum class ParseStatus { kOk, kNeedMore, kBadFormat };

struct Protocol {
  // Takes one whole message off the front of `source` into `message`.
  using Parse = ParseStatus (*)(IOBuf* source, IOBuf* message);
  // The body of a request: the serialized request message.
  using SerializeRequest = bool (*)(IOBuf* body, Controller* cntl, const google::protobuf::Message* request);
  // The frame of a request: its framing around `body` and the controller's request attachment.
  using PackRequest = bool (*)(IOBuf* frame, std::int64_t correlation_id, const google::protobuf::MethodDescriptor* method,
                               Controller* cntl, const IOBuf& body);
  // Client side: applies a reply `message` to the call (error, response, attachment); returns the
  // reply's correlation id or -1 when the message is not a reply.
  using ProcessResponse = std::int64_t (*)(IOBuf* message, Controller* cntl, google::protobuf::Message* response);
  // Server side: handles a request `message`, appending the reply frame to `reply`.
  using ProcessRequest = void (*)(IOBuf* message, IOBuf* reply);
  // Server side: checks the first message of a connection (authentication).
  using Verify = bool (*)(const IOBuf& message);

  Parse parse = nullptr;
  SerializeRequest serialize_request = nullptr;
  PackRequest pack_request = nullptr;
  ProcessRequest process_request = nullptr;
  ProcessResponse process_response = nullptr;
  Verify verify = nullptr;
  unsigned supported_connection_type = CONNECTION_TYPE_ALL;
  const char* name = "unknown";

  bool support_client() const { return serialize_request != nullptr && pack_request != nullptr && process_response != nullptr; }
  bool support_server() const { return process_request != nullptr; }
};

// The layer's protocol table. Fails (-1) for a type outside [1, kMaxProtocolType), a type already
// registered, or a protocol that supports neither client nor server.
int RegisterProtocol(ProtocolType type, const Protocol& protocol);
// The registered protocol of a type or name; null when there is none. Both run the global
// initialisation first.
const Protocol* FindProtocol(ProtocolType type);
const Protocol* FindProtocol(const std::string& name);

// Runs once per process: registers the built-in protocols (baidu_std), then every entry of the
// custom registry. Returns 0, or -1 when a custom entry was refused (each call after the first
// returns the first outcome). Entries added to the custom registry afterwards are never seen.
int GlobalInitialize();

using CustomProtocolMap = std::unordered_map<int, Protocol>;

// The custom registry: not locked; fill it from one thread before the first channel is made.
CustomProtocolMap& customProtocolImplToRegistration();
// Adds the pair unless the type is already there (the first protocol of a type stays).
void addCustomProtocolImplToRegistration(ProtocolType type, const Protocol& protocol);

}  // namespace qvrt::net
