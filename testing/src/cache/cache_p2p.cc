/*
 * Answers tracking requests to storage nodes and download requests to peers from data a test has
 * set, and records what each request said. A request is recognised by service and method id
 * together, then its attachment and the object context nested in it are verified. track and
 * download read the tables without repeating those checks, so verification has to come first. The
 * scripted data and the two logs share one mutex, and readers get copies.
 */
#include "cache_p2p.h"

#include <flatbuffers/flatbuffers.h>

#include <thread>
#include <tuple>

#include "cache_tables.h"
#include "fbs/cache_reply_wire_generated.h"
#include "fbs/qvfsx_p2p_generated.h"

namespace qvtest::cachep2p {

namespace fb = qvfsx::fb;
// Replies are built with the fake's own schema.
namespace rw = qvtest::fsw;
using cachetables::finish;
using cachetables::nested;
using cachetables::rootOf;
using cachetables::verifies;

namespace {

constexpr int kTracking = 3001;
constexpr int kDownload = 1001;
constexpr int kENoBlocklet = 13005;

// The object a request names, checked: a nested object context with a path.
bool checkObject(const flatbuffers::String* object, std::string* error) {
  // A missing object becomes an empty string, which verifies refuses, so absent and malformed
  // objects end in the same error. Copying the bytes out also gives the nested table proper
  // alignment.
  const std::string bytes = nested(object);
  if (!verifies<fb::QvfsxP2PObjectContext>(bytes)) {
    *error = "request's object is not a valid QvfsxP2PObjectContext";
    return false;
  }
  const auto* o = rootOf<fb::QvfsxP2PObjectContext>(bytes);
  // Verification accepts a table whose optional fields are absent, so the path needs its own
  // check. track and download dereference it without one.
  if (o->path() == nullptr || o->path()->size() == 0 || o->offset() < 0) {
    *error = "request's object has no path or a negative offset";
    return false;
  }
  return true;
}

// The result points into bytes, so the caller must keep that string alive. This is why track and
// download hold the nested copy in a local variable.
const fb::QvfsxP2PObjectContext* objectOf(const std::string& bytes) {
  return rootOf<fb::QvfsxP2PObjectContext>(bytes);
}

std::vector<std::string> strings(const flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>* v) {
  std::vector<std::string> out;
  if (v) {
    for (const auto* s : *v) out.push_back(s ? s->str() : std::string());
  }
  return out;
}

}  // namespace

// The id alone is not enough: 3001 is the tracker on a storage node, but a file-create request at
// the namespace.
bool isP2PRequest(CacheService s, int id) {
  return (s == CacheService::kStorage && id == kTracking) || (s == CacheService::kPeer && id == kDownload);
}

bool verifyP2PRequest(CacheService s, int id, std::string_view bytes, std::string* error) {
  if (s == CacheService::kStorage && id == kTracking) {
    if (!verifies<fb::QvfsxStsP2PTrackingRequest>(bytes)) {
      *error = "attachment is not a valid QvfsxStsP2PTrackingRequest";
      return false;
    }
    return checkObject(rootOf<fb::QvfsxStsP2PTrackingRequest>(bytes)->object(), error);
  }
  if (s == CacheService::kPeer && id == kDownload) {
    if (!verifies<fb::QvfsxClientP2PDownloadRequest>(bytes)) {
      *error = "attachment is not a valid QvfsxClientP2PDownloadRequest";
      return false;
    }
    const auto* r = rootOf<fb::QvfsxClientP2PDownloadRequest>(bytes);
    if (r->offset() < 0) {
      *error = "download request's offset is negative";
      return false;
    }
    return checkObject(r->object(), error);
  }
  // Other requests pass unchecked, so true means something only when isP2PRequest holds.
  return true;
}

// Replaces the whole table; offsets missing from the new one are no longer announced.
void Service::setDists(std::map<std::int64_t, std::vector<std::string>> dists) {
  std::lock_guard<std::mutex> lock(_mu);
  _dists = std::move(dists);
}

void Service::putBlocklet(int peer, const std::string& path, std::int64_t offset, std::string data) {
  std::lock_guard<std::mutex> lock(_mu);
  // The offset in the key is the blocklet's offset in the object. Storing the same peer, path and
  // offset again replaces the bytes.
  _held[{peer, path, offset}] = std::move(data);
}

void Service::setAnswer(int peer, CachePeerAnswer a) {
  std::lock_guard<std::mutex> lock(_mu);
  _answers[peer] = a;
}

CacheReply Service::track(const CacheCall& c) {
  const auto* r = rootOf<fb::QvfsxStsP2PTrackingRequest>(c.attachment);
  CacheTracking t;
  t.node = c.node;
  const std::string object = nested(r->object());
  t.path = objectOf(object)->path()->str();
  t.object_offset = objectOf(object)->offset();
  t.file_size = objectOf(object)->fileSize();
  if (r->address()) t.address = r->address()->str();
  if (r->ownedBlocks()) {
    // Creating the list before filling it keeps an empty list sent by the client distinct from one
    // not sent at all, which stays nullopt. The same holds for noCaches below.
    t.owned.emplace();
    for (const auto* b : *r->ownedBlocks()) {
      t.owned->emplace_back(b->offset(), b->location() ? std::optional<std::string>(b->location()->str())
                                                      : std::nullopt);
    }
  }
  if (r->noConnections()) t.no_connections = strings(r->noConnections());
  if (r->noCaches()) {
    t.no_caches.emplace();
    for (const auto* d : *r->noCaches()) t.no_caches->emplace_back(d->offset(), strings(d->locations()));
  }
  flatbuffers::FlatBufferBuilder b(1024);
  {
    // Decoding is done before the lock. The lock covers logging the request and reading _dists, so
    // a concurrent setDists can't change the table halfway through a reply.
    std::lock_guard<std::mutex> lock(_mu);
    _trackings.push_back(std::move(t));
    std::vector<flatbuffers::Offset<rw::QvfsxP2PBlockletDist>> dists;
    // The whole table is sent whatever path was asked for. Strings and vectors are written before
    // the table that refers to them, as FlatBuffers requires.
    for (const auto& [offset, addresses] : _dists) {
      std::vector<flatbuffers::Offset<flatbuffers::String>> names;
      for (const auto& a : addresses) names.push_back(b.CreateString(a));
      dists.push_back(rw::CreateQvfsxP2PBlockletDist(b, offset, b.CreateVector(names)));
    }
    b.Finish(rw::CreateQvfsxStsP2PTrackingReply(b, b.CreateVector(dists)));
  }
  return CacheReply{0, {}, finish(b)};
}

CacheReply Service::download(const CacheCall& c) {
  const auto* r = rootOf<fb::QvfsxClientP2PDownloadRequest>(c.attachment);
  const std::string object = nested(r->object());
  // Two offsets are kept: the object's, which also selects the held blocklet below, and the
  // request's own, which is recorded but doesn't cut the bytes returned.
  CachePeerDownload d{c.node, objectOf(object)->path()->str(), objectOf(object)->offset(), r->offset()};
  CachePeerAnswer answer;
  std::string data;
  bool held = false;
  {
    // Answer and bytes are copied out here so that the delay below is slept without the mutex.
    // Otherwise one slow peer would hold up all the others.
    std::lock_guard<std::mutex> lock(_mu);
    _downloads.push_back(d);
    auto a = _answers.find(c.node);
    if (a != _answers.end()) answer = a->second;
    auto h = _held.find({c.node, d.path, d.offset});
    if (h != _held.end()) {
      held = true;
      data = h->second;
    }
  }
  if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
  CacheReply reply;
  // An RPC error wins even if the blocklet is held. A wrong length is one byte too many, so 4096
  // held bytes go out as 4097; a blocklet that isn't held still gets 13005.
  switch (answer.kind) {
    case CachePeerAnswer::Kind::kRpcError:
      return CacheReply{answer.code, "peer failed"};
    case CachePeerAnswer::Kind::kNotHeld:
      held = false;
      break;
    case CachePeerAnswer::Kind::kWrongLength:
      if (held) data.push_back('#');
      break;
    case CachePeerAnswer::Kind::kServe:
      break;
  }
  if (!held) return CacheReply{kENoBlocklet, "blocklet is not held by this client"};
  reply.attachment = std::move(data);
  reply.data = true;
  return reply;
}

std::vector<CacheTracking> Service::trackings() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _trackings;
}

std::vector<CachePeerDownload> Service::downloads() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _downloads;
}

}  // namespace qvtest::cachep2p
