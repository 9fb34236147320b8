#include "cache_wire.h"

#include "cache_blocklets.h"
#include "cache_commands.h"
#include "cache_p2p.h"
#include "cache_tables.h"
#include "cache_transfer.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include <flatbuffers/flatbuffers.h>
#include <google/protobuf/unknown_field_set.h>

#include "fbs/cache_reply_wire_generated.h"
#include "fbs/qvfsx_add_blocklet_generated.h"
#include "fbs/qvfsx_connect_generated.h"
#include "fbs/qvfsx_records_generated.h"
#include "fbs/qvfsx_request_header_generated.h"
#include "fbs/qvfsx_transmit_generated.h"
#include "proto/vozedevo_rpc_client.pb.h"
#include "proto/vozedevo_rpc_namespace.pb.h"
#include "proto/vozedevo_rpc_storage.pb.h"
#include "proto/vozedevo_transfer_file.pb.h"

#include "testing/rpc_zstd_frames.h"

namespace qvtest {

const char* cacheServiceName(CacheService s) {
  switch (s) {
    case CacheService::kNamespace: return "tarvofsxrpc.NamespaceService";
    case CacheService::kStorage: return "tarvofsxrpc.StorageService";
    case CacheService::kTransfer: return "tarvofsxrpc.TransferService";
    case CacheService::kPeer: return "tarvofsxrpc.ClientService";
  }
  return "";
}

const char* cacheMethodName(CacheService s) {
  switch (s) {
    case CacheService::kNamespace: return "namespaceRpcCall";
    case CacheService::kStorage: return "storageRpcCall";
    case CacheService::kTransfer: return "n4nTransferCall";
    case CacheService::kPeer: return "clientRpcCall";
  }
  return "";
}

namespace {

const google::protobuf::EnumDescriptor* methodEnum(CacheService s) {
  switch (s) {
    case CacheService::kNamespace: return tarvofsxrpc::NamespaceMethod_descriptor();
    case CacheService::kStorage: return tarvofsxrpc::StorageMethod_descriptor();
    case CacheService::kTransfer: return tarvofsxrpc::TransferMethod_descriptor();
    case CacheService::kPeer: return tarvofsxrpc::ClientMethod_descriptor();
  }
  return nullptr;
}

}  // namespace

const char* cacheMethodIdName(CacheService s, int id) {
  const auto* v = methodEnum(s)->FindValueByNumber(id);
  return v != nullptr ? v->name().c_str() : nullptr;
}

namespace cachewire {

namespace fb = qvfsx::fb;
// Replies are built with the fake's own schema.
namespace rw = qvtest::fsw;

namespace {

std::unique_ptr<google::protobuf::Message> newEnvelope(CacheService s) {
  switch (s) {
    case CacheService::kNamespace: return std::make_unique<tarvofsxrpc::NamespaceRequest>();
    case CacheService::kStorage: return std::make_unique<tarvofsxrpc::StorageRequest>();
    case CacheService::kTransfer: return std::make_unique<tarvofsxrpc::TransferRequest>();
    case CacheService::kPeer: return std::make_unique<tarvofsxrpc::ClientRequest>();
  }
  return nullptr;
}

using cachetables::rootOf;

std::string_view view(const flatbuffers::String* s) { return s == nullptr ? std::string_view() : s->string_view(); }

// A nested buffer copied out of its string field: tables are read only from aligned bytes.
std::string nested(const flatbuffers::String* s) { return s == nullptr ? std::string() : s->str(); }

std::string finish(flatbuffers::FlatBufferBuilder& b) {
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

flatbuffers::Offset<flatbuffers::String> optString(flatbuffers::FlatBufferBuilder& b, const std::optional<std::string>& s) {
  return s ? b.CreateString(s->data(), s->size()) : flatbuffers::Offset<flatbuffers::String>();
}

flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>> optStrings(
    flatbuffers::FlatBufferBuilder& b, const std::optional<std::vector<std::string>>& v) {
  if (!v) return {};
  std::vector<flatbuffers::Offset<flatbuffers::String>> items;
  for (const auto& s : *v) items.push_back(b.CreateString(s.data(), s.size()));
  return b.CreateVector(items);
}

// Checks the encoded request header a request table carries.
template <typename T>
bool checkHeader(const T* root, std::string* user, std::string* error) {
  if (root->requestHeader() == nullptr) {
    *error = "request has no request header";
    return false;
  }
  return headerUser(nested(root->requestHeader()), user, error);
}

template <typename T>
bool checkClient(const T* root, std::string* error) {
  if (root->client() != nullptr && !cachetables::verifies<fb::QvfsxClientletInfo>(nested(root->client()))) {
    *error = "client record is not a valid QvfsxClientletInfo";
    return false;
  }
  return true;
}

template <typename T>
bool verifyTable(std::string_view bytes, const char* name, std::string* error) {
  if (bytes.empty()) {
    *error = std::string("request has no attachment; expected a ") + name;
    return false;
  }
  if (!cachetables::verifies<T>(bytes)) {
    *error = std::string("attachment is not a valid ") + name;
    return false;
  }
  return true;
}

}  // namespace

Envelope parseEnvelope(CacheService s, const std::string& payload) {
  Envelope e;
  auto msg = newEnvelope(s);
  const std::string type = msg->GetDescriptor()->name();
  if (!msg->ParsePartialFromString(payload)) {
    e.error = "Fail to parse request message " + type;
    return e;
  }
  const auto* refl = msg->GetReflection();
  const auto* d = msg->GetDescriptor();
  const auto* method = d->FindFieldByNumber(1);
  const auto* callId = d->FindFieldByNumber(2);
  if (!refl->HasField(*msg, method)) {
    // A number outside the enumeration is kept as an unknown field of the same number.
    const auto& unknown = refl->GetUnknownFields(*msg);
    for (int i = 0; i < unknown.field_count(); ++i) {
      const auto& f = unknown.field(i);
      if (f.number() == 1 && f.type() == google::protobuf::UnknownField::TYPE_VARINT) {
        e.error = type + " names method id " + std::to_string(static_cast<std::int64_t>(f.varint())) + ", which " +
                  methodEnum(s)->name() + " does not have";
        return e;
      }
    }
    e.error = type + " lacks the required field method";
    return e;
  }
  e.method_id = refl->GetEnumValue(*msg, method);
  if (refl->HasField(*msg, callId)) e.call_id = refl->GetUInt64(*msg, callId);
  e.ok = true;
  return e;
}

bool headerUser(std::string_view bytes, std::string* user, std::string* error) {
  if (!cachetables::verifies<fb::QvfsxRequestHeader>(bytes)) {
    *error = "request header is not a valid QvfsxRequestHeader";
    return false;
  }
  const auto* h = rootOf<fb::QvfsxRequestHeader>(bytes);
  if (h->username() == nullptr || h->username()->size() == 0) {
    *error = "request header names no user";
    return false;
  }
  *user = h->username()->str();
  return true;
}

bool parseTransmitFrame(std::string_view frame, TransmitFrame* out, std::string* error) {
  const std::size_t size = frame.size();
  if (size < 6) {
    *error = "transmit frame of " + std::to_string(size) + " bytes is shorter than its length field";
    return false;
  }
  const std::string_view digits = frame.substr(size - 6);
  std::size_t f = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      *error = "transmit frame's length field is not six digits";
      return false;
    }
    f = f * 10 + static_cast<std::size_t>(c - '0');
  }
  if (f < 1 || f > size - 6) {
    *error = "transmit frame's footer length " + std::to_string(f) + " is not between 1 and " + std::to_string(size - 6);
    return false;
  }
  const std::string footer(frame.substr(size - 6 - f, f));
  if (!cachetables::verifies<fb::QvfsxStsTransmitBlockletRequest>(footer)) {
    *error = "transmit frame's footer is not a valid QvfsxStsTransmitBlockletRequest";
    return false;
  }
  const auto* t = rootOf<fb::QvfsxStsTransmitBlockletRequest>(footer);
  const std::size_t data = size - 6 - f;
  if (t->length() < 0 || static_cast<std::size_t>(t->length()) != data) {
    *error = "transmit frame holds " + std::to_string(data) + " data bytes, its footer says " +
             std::to_string(t->length());
    return false;
  }
  CacheTransmit& c = out->footer;
  c.call_id = t->callId();
  c.full_path = std::string(view(t->fullPath()));
  c.blocklet_id = std::string(view(t->blockletId()));
  c.offset = t->offset();
  c.length = t->length();
  c.local_replica_policy = t->localReplicaPolicy();
  c.end_of_blocklet = t->endOfBlocklet();
  c.use_ram_cache = t->useRamCache();
  out->request_header = t->requestHeader() ? t->requestHeader()->str() : std::string();
  out->data_size = data;
  if (t->requestHeader() == nullptr) {
    *error = "transmit footer has no request header";
    return false;
  }
  return headerUser(out->request_header, &c.user, error);
}

bool hasKnownRequest(CacheService s, int id) {
  if (cacheblocklets::isBlockletRequest(s, id) || cachetransfer::isTransferRequest(s, id) ||
      cachecommands::isCommandRequest(s, id) || cachep2p::isP2PRequest(s, id)) {
    return true;
  }
  switch (s) {
    case CacheService::kNamespace: return id == 1003 || id == 1004 || id == 1006;
    case CacheService::kStorage: return id == 1001 || id == 1002;
    case CacheService::kTransfer: return id == 3;
    case CacheService::kPeer: return false;
  }
  return false;
}

bool verifyRequest(CacheService s, int id, std::string_view bytes, std::string* user, std::string* error,
                   std::optional<CacheTransmit>* transmit) {
  if (cacheblocklets::isBlockletRequest(s, id)) return cacheblocklets::verifyBlockletRequest(s, id, bytes, user, error);
  if (cachetransfer::isTransferRequest(s, id)) return cachetransfer::verifyTransferRequest(s, id, bytes, user, error);
  if (cachecommands::isCommandRequest(s, id)) return cachecommands::verifyCommandRequest(s, id, bytes, user, error);
  if (cachep2p::isP2PRequest(s, id)) return cachep2p::verifyP2PRequest(s, id, bytes, error);
  if (s == CacheService::kNamespace && id == 1003) {
    if (!verifyTable<fb::QvfsxCltConnectRequest>(bytes, "QvfsxCltConnectRequest", error)) return false;
    const auto* r = rootOf<fb::QvfsxCltConnectRequest>(bytes);
    return checkClient(r, error) && checkHeader(r, user, error);
  }
  if (s == CacheService::kStorage && id == 1001) {
    if (!verifyTable<fb::QvfsxStsConnectRequest>(bytes, "QvfsxStsConnectRequest", error)) return false;
    const auto* r = rootOf<fb::QvfsxStsConnectRequest>(bytes);
    return checkClient(r, error) && checkHeader(r, user, error);
  }
  if (s == CacheService::kNamespace && id == 1004) {
    if (!verifyTable<fb::QvfsxCltHeartbeatRequest>(bytes, "QvfsxCltHeartbeatRequest", error)) return false;
    return checkHeader(rootOf<fb::QvfsxCltHeartbeatRequest>(bytes), user, error);
  }
  if (s == CacheService::kStorage && id == 1002) {
    if (!verifyTable<fb::QvfsxStsHeartbeatRequest>(bytes, "QvfsxStsHeartbeatRequest", error)) return false;
    return checkHeader(rootOf<fb::QvfsxStsHeartbeatRequest>(bytes), user, error);
  }
  if (s == CacheService::kNamespace && id == 1006) {
    if (!verifyTable<fb::QvfsxNssAddBlockletRequest>(bytes, "QvfsxNssAddBlockletRequest", error)) return false;
    const auto* r = rootOf<fb::QvfsxNssAddBlockletRequest>(bytes);
    if (!checkHeader(r, user, error)) return false;
    return readAddBlocklets(bytes, nullptr, error);
  }
  if (s == CacheService::kTransfer && id == 3) {
    TransmitFrame frame;
    if (!parseTransmitFrame(bytes, &frame, error)) return false;
    *user = frame.footer.user;
    if (transmit != nullptr) *transmit = std::move(frame.footer);
    return true;
  }
  return true;
}

bool readAddBlocklets(std::string_view bytes, std::vector<CacheAddedBlocklet>* out, std::string* error) {
  const auto* r = rootOf<fb::QvfsxNssAddBlockletRequest>(bytes);
  const std::string list = nested(r->blocklets());
  if (!cachetables::verifies<fb::QvfsxAddBlockletInfoList>(list)) {
    *error = "add-blocklets request carries no valid QvfsxAddBlockletInfoList";
    return false;
  }
  const auto* infos = rootOf<fb::QvfsxAddBlockletInfoList>(list)->blockletInfos();
  if (infos == nullptr || infos->size() == 0) {
    *error = "add-blocklets request lists no blocklet";
    return false;
  }
  for (const auto* i : *infos) {
    if (i->blockletId() == nullptr || i->blockletId()->size() == 0 || i->location() == nullptr ||
        i->location()->size() == 0) {
      *error = "add-blocklets entry without blocklet id or location";
      return false;
    }
    if (out != nullptr) out->push_back({i->blockletId()->str(), i->location()->str(), i->size(), i->backed()});
  }
  return true;
}

CacheConnect readConnect(CacheService s, std::string_view bytes) {
  CacheConnect c;
  c.service = s;
  const flatbuffers::String* client = s == CacheService::kNamespace
                                          ? rootOf<fb::QvfsxCltConnectRequest>(bytes)->client()
                                          : rootOf<fb::QvfsxStsConnectRequest>(bytes)->client();
  if (client != nullptr) {
    const std::string infoBytes = nested(client);
    const auto* info = rootOf<fb::QvfsxClientletInfo>(infoBytes);
    c.client_id = info->clientId();
    if (info->storageId() != nullptr) c.storage_id = info->storageId()->str();
  }
  return c;
}

CacheHeartbeat readHeartbeat(CacheService s, std::string_view bytes) {
  CacheHeartbeat h;
  h.service = s;
  if (s == CacheService::kNamespace) {
    const auto* r = rootOf<fb::QvfsxCltHeartbeatRequest>(bytes);
    h.client_id = r->clientId();
    h.mount_version = r->mountPointsVersion();
    if (r->reportMetrics() != nullptr) h.report_metrics = r->reportMetrics()->str();
  } else {
    const auto* r = rootOf<fb::QvfsxStsHeartbeatRequest>(bytes);
    h.client_id = r->clientId();
    h.mount_version = r->mountPointsVersion();
    if (r->reportMetrics() != nullptr) h.report_metrics = r->reportMetrics()->str();
  }
  return h;
}

std::string cacheSetList(const CacheClusterView& v, bool badEntry) {
  flatbuffers::FlatBufferBuilder b(1024);
  std::vector<flatbuffers::Offset<rw::QvfsxCacheSet>> items;
  std::vector<CacheSetEntry> sets = v.cache_sets.value_or(std::vector<CacheSetEntry>{});
  if (badEntry) sets.push_back(CacheSetEntry{"bad-entry", "/bad", "/bad"});
  for (const auto& c : sets) {
    auto name = b.CreateString(c.name);
    auto path = b.CreateString(c.path);
    auto real = b.CreateString(c.real_path);
    items.push_back(rw::CreateQvfsxCacheSet(
        b, name, path, real, c.disabled, static_cast<rw::QvfsxCacheStrategy>(c.cache_strategy),
        static_cast<rw::QvfsxMetaPolicy>(c.meta_policy), static_cast<rw::QvfsxReadPolicy>(c.read_policy),
        static_cast<rw::QvfsxWritePolicy>(c.write_policy), c.meta_policy_ttl, c.read_cache_replica,
        c.write_cache_replica, static_cast<rw::QvfsxEvictPolicy>(c.evict_policy), c.evict_ttl_second,
        static_cast<rw::QvfsxPreadPolicy>(c.pread_policy), c.pread_threshold));
  }
  b.Finish(rw::CreateQvfsxCacheSetList(b, b.CreateVector(items)));
  std::string out = finish(b);
  if (badEntry) {
    // Point the last entry's name outside the buffer: that entry, and so the list, fails
    // verification while the buffer stays a well-formed FlatBuffers layout otherwise.
    const auto* list = rootOf<rw::QvfsxCacheSetList>(out);
    const auto* last = list->statuses()->Get(list->statuses()->size() - 1);
    const auto field = reinterpret_cast<const flatbuffers::Table*>(last)->GetOptionalFieldOffset(rw::QvfsxCacheSet::VT_NAME);
    const std::size_t pos =
        static_cast<std::size_t>(reinterpret_cast<const char*>(last) - out.data()) + field;
    const std::uint32_t far = 0x7ffffff0u;
    std::memcpy(&out[pos], &far, sizeof far);
  }
  return out;
}

std::string mountList(const CacheClusterView& v) {
  flatbuffers::FlatBufferBuilder b(1024);
  std::vector<flatbuffers::Offset<rw::QvfsxMountPointlet>> items;
  for (const auto& m : *v.mounts) {
    auto mp = b.CreateString(m.mount_point);
    auto up = b.CreateString(m.under_path);
    auto ak = m.access_key.empty() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(m.access_key);
    auto as = m.access_secret.empty() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(m.access_secret);
    auto am = m.auth_method.empty() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(m.auth_method);
    items.push_back(rw::CreateQvfsxMountPointlet(b, mp, up, m.mount_type, ak, as, am));
  }
  b.Finish(rw::CreateQvfsxMountPointletList(b, v.mount_version, b.CreateVector(items)));
  return finish(b);
}

std::string nodeletInfo(const std::string& storageId, const std::string& transferAddress) {
  flatbuffers::FlatBufferBuilder b(1024);
  auto id = b.CreateString(storageId);
  auto addr = b.CreateString(transferAddress);
  rw::QvfsxNodeletInfoBuilder nb(b);
  nb.add_storageId(id);
  nb.add_transferAddress(addr);
  b.Finish(nb.Finish());
  return finish(b);
}

namespace {

// The fields of a view that the four replies share, written into one builder.
struct ViewOffsets {
  flatbuffers::Offset<flatbuffers::String> configuration, mounts, sets;
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>> nodes;
};

ViewOffsets viewOffsets(flatbuffers::FlatBufferBuilder& b, const CacheClusterView& v, bool badEntry, bool withMounts) {
  ViewOffsets o;
  o.configuration = optString(b, v.configuration);
  o.nodes = optStrings(b, v.storage_nodes);
  if (withMounts && v.mounts) o.mounts = optString(b, mountList(v));
  if (v.cache_sets || badEntry) o.sets = optString(b, cacheSetList(v, badEntry));
  return o;
}

}  // namespace

std::string cltConnectReply(const CacheClusterView& v, bool badEntry) {
  flatbuffers::FlatBufferBuilder b(1024);
  const ViewOffsets o = viewOffsets(b, v, badEntry, true);
  auto staging = optStrings(b, v.staging_addresses);
  b.Finish(rw::CreateQvfsxCltConnectReply(b, o.configuration, o.nodes, o.mounts, o.sets, staging));
  return finish(b);
}

std::string cltHeartbeatReply(const CacheClusterView& v, bool badEntry) {
  flatbuffers::FlatBufferBuilder b(1024);
  const ViewOffsets o = viewOffsets(b, v, badEntry, true);
  b.Finish(rw::CreateQvfsxCltHeartbeatReply(b, o.configuration, o.nodes, o.mounts, o.sets));
  return finish(b);
}

std::string stsConnectReply(const CacheClusterView& v, const std::string& node, std::int32_t clientId,
                            std::int64_t startTime, bool badEntry) {
  flatbuffers::FlatBufferBuilder b(1024);
  auto n = b.CreateString(node.data(), node.size());
  const ViewOffsets o = viewOffsets(b, v, badEntry, false);
  b.Finish(rw::CreateQvfsxStsConnectReply(b, n, clientId, startTime, o.configuration, o.nodes, 0, o.sets));
  return finish(b);
}

std::string stsHeartbeatReply(const CacheClusterView& v, std::int64_t startTime, std::int64_t updateTime,
                              bool badEntry) {
  flatbuffers::FlatBufferBuilder b(1024);
  const ViewOffsets o = viewOffsets(b, v, badEntry, true);
  b.Finish(rw::CreateQvfsxStsHeartbeatReply(b, startTime, o.configuration, o.nodes, o.mounts, o.sets, updateTime));
  return finish(b);
}

std::string zstdMarked(std::string_view plain, bool contentSize) { return qvtest::zstdMarked(plain, contentSize); }

std::string sha256Hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

}  // namespace cachewire
}  // namespace qvtest
