/*
 * Answers the transfer calls that follow cached blocklets through the cluster: transmitted parts
 * and their close, downloads, proxy-node lookups and dynamic-cache requests. Requests are
 * recognised by service and id and then verified; the handlers rely on that and dereference
 * required fields directly. Parts add up per call id in _stored, which the reply to the close is
 * built from. Scripted answers and logs share one mutex, which is not held while stored bytes are
 * looked up.
 */
#include "cache_transfer.h"

#include <flatbuffers/flatbuffers.h>

#include <algorithm>

#include "cache_tables.h"
#include "cache_wire.h"
#include "fbs/cache_reply_wire_generated.h"
#include "fbs/qvfsx_transfer_calls_generated.h"

namespace qvtest::cachetransfer {

namespace fb = qvfsx::fb;
// Replies are built with the fake's own schema.
namespace rw = qvtest::fsw;
using cachetables::checkTable;
using cachetables::finish;
using cachetables::nested;
using cachetables::rootOf;
using cachetables::verifies;

namespace {

constexpr int kCloseTransmit = 4;
constexpr int kDownload = 5;
constexpr int kCloseDownload = 6;
constexpr int kRandomDownload = 7;
constexpr int kProxyNodes = 2011;
constexpr int kDynamicCache = 2015;
constexpr int kENoBlocklet = 13005;

// Treats an absent string and an empty one alike, since verification accepts both.
bool named(const flatbuffers::String* s) { return s != nullptr && s->size() > 0; }

}  // namespace

bool isTransferRequest(CacheService s, int id) {
  if (s == CacheService::kTransfer) {
    return id == kCloseTransmit || id == kDownload || id == kCloseDownload || id == kRandomDownload;
  }
  if (s == CacheService::kNamespace) return id == kProxyNodes;
  if (s == CacheService::kStorage) return id == kDynamicCache;
  return false;
}

bool verifyTransferRequest(CacheService s, int id, std::string_view bytes, std::string* user, std::string* error) {
  // Plain and random downloads share one table. checkTable must succeed first: it fills in user
  // and makes the rootOf below valid.
  if (s == CacheService::kTransfer && (id == kDownload || id == kRandomDownload)) {
    if (!checkTable<fb::QvfsxStsDownloadBlockletRequest>(bytes, "QvfsxStsDownloadBlockletRequest", user, error)) {
      return false;
    }
    const auto* r = rootOf<fb::QvfsxStsDownloadBlockletRequest>(bytes);
    if (!named(r->blockletId())) {
      *error = "download request names no blocklet";
      return false;
    }
    // A zero length passes; only negative numbers are refused.
    if (r->offset() < 0 || r->length() < 0) {
      *error = "download request's range " + std::to_string(r->offset()) + "+" + std::to_string(r->length()) +
               " is not a range";
      return false;
    }
    return true;
  }
  if (s == CacheService::kTransfer && id == kCloseTransmit) {
    return checkTable<fb::QvfsxStsCloseTransmitRequest>(bytes, "QvfsxStsCloseTransmitRequest", user, error);
  }
  // This close has no table, so any attachment is an error, and user is left untouched because
  // there is no header to read it from.
  if (s == CacheService::kTransfer && id == kCloseDownload) {
    if (!bytes.empty()) {
      *error = "close of a download carries an attachment of " + std::to_string(bytes.size()) + " bytes";
      return false;
    }
    return true;
  }
  if (s == CacheService::kNamespace && id == kProxyNodes) {
    return checkTable<fb::QvfsxNssProxyNodesRequest>(bytes, "QvfsxNssProxyNodesRequest", user, error);
  }
  if (s == CacheService::kStorage && id == kDynamicCache) {
    if (!checkTable<fb::QvfsxStsDynamicCacheRequest>(bytes, "QvfsxStsDynamicCacheRequest", user, error)) return false;
    const auto* r = rootOf<fb::QvfsxStsDynamicCacheRequest>(bytes);
    if (!named(r->path()) || !named(r->blobId())) {
      *error = "dynamic-cache request names no path or no blob id";
      return false;
    }
    return true;
  }
  // Requests of other services or methods pass unchecked; isTransferRequest tells whether this
  // check applies.
  return true;
}

Service::Service(std::string proxyNodes) : _proxyNodes(std::move(proxyNodes)) {}

void Service::setTransmitAnswer(CacheTransmitAnswer a) {
  std::lock_guard<std::mutex> lock(_mu);
  _transmit = a;
}

void Service::failTransmitPart(std::string blockletId, std::int32_t offset, int code, std::string text) {
  std::lock_guard<std::mutex> lock(_mu);
  // The default text has to be built before the next line moves blockletId away. For blocklet "b1"
  // at 4096 it reads "transmit of b1 at 4096 failed".
  if (text.empty()) text = "transmit of " + blockletId + " at " + std::to_string(offset) + " failed";
  _failures[{std::move(blockletId), offset}] = CacheReply{code, std::move(text)};
}

void Service::setDownloadAnswer(CacheDownloadAnswer a) {
  std::lock_guard<std::mutex> lock(_mu);
  _download = std::move(a);
}

void Service::setProxyNodes(std::optional<std::string> addresses) {
  std::lock_guard<std::mutex> lock(_mu);
  _proxyNodes = std::move(addresses);
}

// The entry is not removed when found, so a part that is sent again fails again. Blocklet id and
// offset must both match; other parts of the same blocklet go through.
std::optional<CacheReply> Service::transmitFailure(const CacheTransmit& part) {
  std::lock_guard<std::mutex> lock(_mu);
  auto found = _failures.find({part.blocklet_id, part.offset});
  if (found == _failures.end()) return std::nullopt;
  return found->second;
}

// The mutex is held.
CacheReply Service::infos(const std::vector<Stored>& stored) {
  CacheReply r;
  // The first two answers bypass the builder and return at once. The remaining kinds differ in
  // what the table below contains.
  switch (_transmit) {
    case CacheTransmitAnswer::kNoAttachment:
      return r;
    case CacheTransmitAnswer::kUndecodable:
      // The length is given because the bytes contain zeros, at which construction from a plain
      // literal would stop.
      r.attachment = std::string("\xf0\x00\x00\x00\x01\x02\x03\x04", 8);
      return r;
    default:
      break;
  }
  flatbuffers::FlatBufferBuilder b(1024);
  std::vector<flatbuffers::Offset<rw::QvfsxBlockletPartitionInfo>> items;
  if (_transmit != CacheTransmitAnswer::kEmptyInfos) {
    for (const auto& s : stored) {
      const auto id = b.CreateString(s.blocklet_id);
      // The partition id is made from the node, so a test can tell where a blocklet was stored:
      // node 3 gives "31". A null offset leaves the field out.
      const auto partition = _transmit == CacheTransmitAnswer::kInfosWithoutPartition
                                 ? flatbuffers::Offset<flatbuffers::String>()
                                 : b.CreateString(std::to_string(10 * s.node + 1));
      items.push_back(rw::CreateQvfsxBlockletPartitionInfo(b, id, partition, s.size));
    }
  }
  // Two kinds of nothing: kEmptyInfos writes a vector without entries, while kNoInfos leaves the
  // field out through a null offset. The decltype only names the offset's type, so no vector is
  // written in that case.
  const auto vec =
      _transmit == CacheTransmitAnswer::kNoInfos ? decltype(b.CreateVector(items))() : b.CreateVector(items);
  b.Finish(rw::CreateQvfsxBlockletPartitionInfos(b, vec));
  r.attachment = finish(b);
  return r;
}

CacheReply Service::transmitted(const CacheTransmit& part) {
  std::lock_guard<std::mutex> lock(_mu);
  auto& list = _stored[part.call_id];
  auto found =
      std::find_if(list.begin(), list.end(), [&](const Stored& s) { return s.blocklet_id == part.blocklet_id; });
  // The first part of a blocklet creates its entry and fixes its node. found is reassigned because
  // insert may move the list's storage.
  if (found == list.end()) found = list.insert(list.end(), Stored{part.blocklet_id, 0, part.node});
  // The size is the furthest end seen, not a sum, so parts may come out of order or twice. Parts
  // 0+4096 and 4096+100 give 4196, and sending the first again changes nothing. The offset is
  // widened before the addition to avoid 32-bit overflow.
  found->size = std::max<std::int64_t>(found->size, static_cast<std::int64_t>(part.offset) + part.length);
  return infos({*found});
}

CacheReply Service::closed(const CacheCall& c) {
  std::lock_guard<std::mutex> lock(_mu);
  // A call without an id, or one that stored nothing, is answered as an empty list and not as an
  // error.
  const auto found = c.call_id ? _stored.find(*c.call_id) : _stored.end();
  return infos(found == _stored.end() ? std::vector<Stored>() : found->second);
}

CacheReply Service::download(const CacheCall& c, const std::optional<std::string>& fixed, const Lookup& lookup) {
  const auto started = std::chrono::steady_clock::now();
  const auto* r = rootOf<fb::QvfsxStsDownloadBlockletRequest>(c.attachment);
  CacheDownload d;
  d.node = c.node;
  d.method_id = c.method_id;
  d.call_id = c.call_id;
  d.table_call_id = r->callId();
  d.blocklet_id = r->blockletId()->str();
  d.read_location = r->readLocation();
  d.offset = r->offset();
  d.length = r->length();
  d.partition_id = r->partitionId();
  d.data_verify = r->dataVerify();
  d.user = c.user;
  CacheDownloadAnswer answer;
  {
    // The scripted answer is copied so that the lookup below runs without the mutex. A change made
    // meanwhile applies to later downloads.
    std::lock_guard<std::mutex> lock(_mu);
    answer = _download;
  }
  CacheReply out;
  out.data = true;
  const bool failing =
      std::find(answer.failing_nodes.begin(), answer.failing_nodes.end(), c.node) != answer.failing_nodes.end();
  SharedBytes bytes;
  // The order decides: a failing node fails even if it has the bytes, a fixed body comes next, and
  // lookup is called only when neither applies. A result without an owner means not cached.
  if (failing) {
    out = CacheReply{answer.error_code, answer.error_text};
  } else if (fixed) {
    out.attachment = *fixed;
  } else if ((bytes = lookup(d.blocklet_id, c.node, d.offset, d.length)).owner == nullptr) {
    out = CacheReply{kENoBlocklet, "blocklet " + d.blocklet_id + " is not cached on node " + std::to_string(c.node)};
  } else {
    // The stored bytes are sent as they are, uncopied.
    out.shared = std::move(bytes);
  }
  if (out.error_code == 0) {
    // The cut shortens successful answers only and is capped at the size: 10 bytes cut by 4 leave
    // 6, cut by 64 leave none. Both carriers are trimmed because either may hold the body. For
    // shared bytes just the view shrinks, and the stored data stays whole.
    out.attachment.resize(out.attachment.size() - std::min(answer.cut, out.attachment.size()));
    out.shared.view.remove_suffix(std::min(answer.cut, out.shared.view.size()));
    d.served = out.attachment.size() + out.shared.view.size();
  }
  d.failed = out.error_code != 0;
  // The time covers decoding and lookup but not the wait for the mutex below. As the record is
  // added at the end, parallel downloads are logged in the order they finish.
  d.serving = std::chrono::steady_clock::now() - started;
  std::lock_guard<std::mutex> lock(_mu);
  _downloads.push_back(std::move(d));
  return out;
}

CacheReply Service::proxyNodes(const CacheCall&) {
  std::optional<std::string> nodes;
  {
    std::lock_guard<std::mutex> lock(_mu);
    nodes = _proxyNodes;
  }
  flatbuffers::FlatBufferBuilder b(256);
  // nullopt gives a reply without the field, while an empty string gives one with an empty field.
  const auto text = nodes ? b.CreateString(*nodes) : flatbuffers::Offset<flatbuffers::String>();
  b.Finish(rw::CreateQvfsxNssProxyNodesReply(b, text));
  return CacheReply{0, {}, finish(b)};
}

CacheReply Service::dynamicCache(const CacheCall& c, CacheDynamicCache* received) {
  const auto* r = rootOf<fb::QvfsxStsDynamicCacheRequest>(c.attachment);
  CacheDynamicCache d;
  d.node = c.node;
  d.path = r->path()->str();
  d.blob_id = r->blobId()->str();
  if (r->blocklets() != nullptr) {
    // Keeps an empty blocklet list distinct from one that was not sent, which stays nullopt.
    d.blocklets.emplace();
    for (const auto* b : *r->blocklets()) d.blocklets->emplace_back(b->blockletIdx(), b->size());
  }
  d.use_ram_cache = r->useRamCache();
  d.user = c.user;
  // The caller's copy must be taken before d is moved into the log. Nothing is cached here: the
  // request is decoded, logged and acknowledged, and received tells the caller what was asked for.
  if (received != nullptr) *received = d;
  std::lock_guard<std::mutex> lock(_mu);
  _dynamicCaches.push_back(std::move(d));
  return CacheReply{};
}

std::vector<CacheDownload> Service::downloads() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _downloads;
}

std::vector<CacheDynamicCache> Service::dynamicCaches() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _dynamicCaches;
}

}  // namespace qvtest::cachetransfer
