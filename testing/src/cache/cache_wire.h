// Wire helpers of the fake cache cluster: envelopes, request checks, reply tables, encodings.
// Internal to testing/src/cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_cache_cluster.h"

namespace qvtest::cachewire {

// The envelope as read from a request payload.
struct Envelope {
  bool ok = false;
  std::string error;  // why it is refused
  int method_id = 0;
  std::optional<std::uint64_t> call_id;
};
Envelope parseEnvelope(CacheService s, const std::string& payload);

// A transmit frame: [data][footer][six digits of the footer's size].
struct TransmitFrame {
  CacheTransmit footer;
  std::string request_header;  // the footer's encoded request header
  std::size_t data_size = 0;
};
// Parses and checks a frame; on failure returns false and says why in `error`.
bool parseTransmitFrame(std::string_view frame, TransmitFrame* out, std::string* error);

// Whether the request bytes of (service, method id) are checked as a known table.
bool hasKnownRequest(CacheService s, int methodId);
// Verifies the request bytes as that table, with a request header naming a user. Returns false
// and says why in `error`; on success `user` is the header's user, and `transmit` (when given)
// the footer of a transmit frame.
bool verifyRequest(CacheService s, int methodId, std::string_view bytes, std::string* user, std::string* error,
                   std::optional<CacheTransmit>* transmit = nullptr);

// Whether `bytes` verify as an encoded request header naming a user.
bool headerUser(std::string_view bytes, std::string* user, std::string* error);

// Reply tables of a view.
std::string cacheSetList(const CacheClusterView& v, bool badEntry);
std::string mountList(const CacheClusterView& v);
std::string nodeletInfo(const std::string& storageId, const std::string& transferAddress);
std::string cltConnectReply(const CacheClusterView& v, bool badEntry);
std::string cltHeartbeatReply(const CacheClusterView& v, bool badEntry);
std::string stsConnectReply(const CacheClusterView& v, const std::string& node, std::int32_t clientId,
                            std::int64_t startTime, bool badEntry);
std::string stsHeartbeatReply(const CacheClusterView& v, std::int64_t startTime, std::int64_t updateTime,
                              bool badEntry);

// The entries of an add-blocklets request (1006) whose table has been verified; false, saying
// why, when its list does not verify, is empty, or has an entry without id or location.
bool readAddBlocklets(std::string_view bytes, std::vector<CacheAddedBlocklet>* out, std::string* error);

// Connect and heartbeat requests as the fake records them (the bytes have been verified).
CacheConnect readConnect(CacheService s, std::string_view bytes);
CacheHeartbeat readHeartbeat(CacheService s, std::string_view bytes);

// One zstd frame (with or without its content size) followed by the marker.
std::string zstdMarked(std::string_view plain, bool contentSize);

std::string sha256Hex(std::string_view bytes);

}  // namespace qvtest::cachewire
