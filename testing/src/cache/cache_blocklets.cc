/*
 * Plays the blocklet side of a fake cache: it says which nodes hold a blocklet, grants read locks
 * on container files and records renewals and releases. Bytes come in whole through put(), or in
 * parts through receive() followed by place(). Both make held replicas in memory and queue their
 * container files for a background writer thread. Requests must pass verifyBlockletRequest()
 * before ask(), shortCircuit(), renew() or release() handles them, since these read fields without
 * testing them. One mutex guards the shared maps and logs, and the private helpers that touch them
 * expect it to be held.
 */
#include "cache_blocklets.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>

#include <flatbuffers/flatbuffers.h>

#include "cache_tables.h"
#include "testing/fake_body_pool.h"
#include "cache_wire.h"
#include "fbs/cache_reply_wire_generated.h"
#include "fbs/qvfsx_blocklet_calls_generated.h"
#include "fbs/qvfsx_records_generated.h"

namespace qvtest::cacheblocklets {

namespace fb = qvfsx::fb;
// Replies are built with the fake's own schema.
namespace rw = qvtest::fsw;
using cachetables::checkTable;
using cachetables::finish;
using cachetables::nested;
using cachetables::rootOf;
using cachetables::verifies;

namespace {

constexpr int kAsk = 1005;
constexpr int kRelease = 2004;
constexpr int kRenew = 2005;
constexpr int kShortCircuit = 2010;
// More entries than any asked range of a test; bounds what a request can make the fake build.
constexpr std::int64_t kMaxAskedBlocklets = 1 << 20;

// The wire table carries neither node nor blocklet id, so both keep their defaults and callers
// fill in the node from the call. A missing path becomes an empty string.
CacheLock lockOf(const fb::QvfsxReadBlockletLock* l) {
  CacheLock c;
  c.container_id = l->containerId();
  c.container_path = l->containerPath() ? l->containerPath()->str() : std::string();
  c.partition_id = l->partitionId();
  c.offset = l->offset();
  c.size = l->size();
  c.id = l->id();
  c.timestamp = l->timestamp();
  return c;
}

std::string encodeLock(const CacheLock& l) {
  flatbuffers::FlatBufferBuilder b(256);
  // Strings have to be created before the table that refers to them is begun.
  auto path = b.CreateString(l.container_path);
  b.Finish(rw::CreateQvfsxReadBlockletLock(b, l.container_id, path, l.partition_id, l.offset, l.size, l.id,
                                           l.timestamp));
  return finish(b);
}

// Blob "b" with index 3 gives "b-3". forgetBlob() relies on this form to find a blob's blocklets.
std::string blockletIdOf(const std::string& blob, std::int64_t index) { return blob + "-" + std::to_string(index); }

}  // namespace

// The same number means something only together with its service, so a storage id sent to the
// namespace is not a blocklet request.
bool isBlockletRequest(CacheService s, int id) {
  if (s == CacheService::kNamespace) return id == kAsk;
  if (s == CacheService::kStorage) return id == kRelease || id == kRenew || id == kShortCircuit;
  return false;
}

// Checks the table first and then the fields its handler dereferences. A request that is not a
// blocklet request passes unexamined.
bool verifyBlockletRequest(CacheService s, int id, std::string_view bytes, std::string* user, std::string* error) {
  if (s == CacheService::kNamespace && id == kAsk) {
    if (!checkTable<fb::QvfsxNssGetBlockletRequest>(bytes, "QvfsxNssGetBlockletRequest", user, error)) return false;
    const auto* r = rootOf<fb::QvfsxNssGetBlockletRequest>(bytes);
    if (r->blobId() == nullptr || r->blobId()->size() == 0) {
      *error = "ask-blocklets request names no blob id";
      return false;
    }
    return true;
  }
  if (s == CacheService::kStorage && id == kRelease) {
    if (!checkTable<fb::QvfsxStsReleaseReadLockRequest>(bytes, "QvfsxStsReleaseReadLockRequest", user, error)) {
      return false;
    }
    const auto* r = rootOf<fb::QvfsxStsReleaseReadLockRequest>(bytes);
    // The lock list is a serialized table inside a field of the request, so checking the outer
    // table does not cover it. release() reads it unchecked and depends on this test.
    if (r->locks() == nullptr || !verifies<fb::QvfsxReadBlockletLockList>(nested(r->locks()))) {
      *error = "release request's locks are not a valid QvfsxReadBlockletLockList";
      return false;
    }
    return true;
  }
  if (s == CacheService::kStorage && id == kRenew) {
    if (!checkTable<fb::QvfsxStsRenewReadLockRequest>(bytes, "QvfsxStsRenewReadLockRequest", user, error)) return false;
    const auto* r = rootOf<fb::QvfsxStsRenewReadLockRequest>(bytes);
    if (r->blockletId() == nullptr || r->blockletId()->size() == 0) {
      *error = "renew request names no blocklet";
      return false;
    }
    // Nested like the release request's locks, and therefore verified separately before renew()
    // decodes it.
    if (r->expiredLock() == nullptr || !verifies<fb::QvfsxReadBlockletLock>(nested(r->expiredLock()))) {
      *error = "renew request's expired lock is not a valid QvfsxReadBlockletLock";
      return false;
    }
    return true;
  }
  if (s == CacheService::kStorage && id == kShortCircuit) {
    if (!checkTable<fb::QvfsxStsShortCircuitReadRequest>(bytes, "QvfsxStsShortCircuitReadRequest", user, error)) {
      return false;
    }
    const auto* entries = rootOf<fb::QvfsxStsShortCircuitReadRequest>(bytes)->blockletRequests();
    // A missing vector is refused, while an empty one passes and gets an empty answer.
    if (entries == nullptr) {
      *error = "short-circuit request has no blocklet requests";
      return false;
    }
    for (const auto* e : *entries) {
      if (e->blockletId() == nullptr || e->blockletId()->size() == 0) {
        *error = "short-circuit request entry names no blocklet";
        return false;
      }
    }
    return true;
  }
  return true;
}

Store::Store(std::vector<std::string> transfer, std::vector<std::string> storageIds)
    : _transfer(std::move(transfer)), _storageIds(std::move(storageIds)) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/qvo_fakecache_XXXXXX";
  if (mkdtemp(dir) != nullptr) _root = dir;
  // A node's number is its index in _transfer, and _storageIds is read with the same index.
  for (std::size_t n = 0; n < _transfer.size(); ++n) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir(static_cast<int>(n)), ec);
  }
}

Store::~Store() {
  // The writer must be gone before the directory is removed, or it could create files in it again.
  // A thread still joinable at destruction would also end the process.
  stopWriter();
  if (_root.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(_root, ec);
}

std::string Store::dataDir(int node) const { return _root + "/node" + std::to_string(node); }

// Container 70 goes to subdir6/subdir2/cntr_70, as 70 % 32 is 6 and 70 / 32 is 2. The directories
// are made on the way. It needs no lock, which lets the writer call it while others work.
std::string Store::containerPath(int node, std::int64_t c) const {
  const std::string dir =
      dataDir(node) + "/subdir" + std::to_string(c % 32) + "/subdir" + std::to_string((c / 32) % 32);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir + "/cntr_" + std::to_string(c);
}

void Store::eraseHeld(const std::string& id) {
  // Keys sort by blocklet id and then node, so starting at INT_MIN reaches the first replica
  // whatever its node number.
  for (auto it = _held.lower_bound({id, INT_MIN}); it != _held.end() && it->first.first == id;) {
    std::error_code ec;
    // An empty path means that no file has been recorded yet. If the writer is busy with it, the
    // writer finds the replica gone and deletes the file itself.
    if (!it->second.container_path.empty()) std::filesystem::remove(it->second.container_path, ec);
    it = _held.erase(it);
  }
}

void Store::put(CacheBlocklet b) {
  // The data is moved into a shared buffer, which all replicas then refer to without copying.
  auto data = std::make_shared<const std::string>(std::move(b.data));
  put(b.blob_id, b.index, b.replicas, SharedBytes{data, *data});
}

void Store::put(const std::string& blobId, std::int32_t index, const std::vector<CacheReplica>& replicas,
                SharedBytes data) {
  const std::string id = blockletIdOf(blobId, index);
  std::lock_guard<std::mutex> lock(_mu);
  // Old replicas go first, so a node missing from the new list no longer holds the blocklet.
  eraseHeld(id);
  for (const auto& r : replicas) {
    // Nodes outside the configured range hold nothing. They stay in the placement stored below,
    // where ask() skips them as well.
    if (r.node < 0 || static_cast<std::size_t>(r.node) >= _transfer.size()) continue;
    Held h;
    h.data[0] = data;
    // A fresh number for each replica is how the writer tells a replaced replica from the one it
    // was asked to write.
    h.container_id = ++_nextContainer;
    h.partition = r.partition;
    h.size = static_cast<std::int64_t>(data.view.size());
    h.thumbnail = std::string(data.view.substr(0, kCacheThumbnailBytes));
    Held& held = _held[{id, r.node}] = std::move(h);
    queueContainer({id, r.node}, held);
  }
  _blocklets[id] = Placed{static_cast<std::int64_t>(data.view.size()), replicas};
}

void Store::writeContainerFile(const std::string& path, const Pieces& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The blocklet starts at kCacheSlotOffset, the offset every granted lock names. Reading from the
  // start of the file instead returns filler.
  const std::string filler(static_cast<std::size_t>(kCacheSlotOffset), 'z');
  out.write(filler.data(), static_cast<std::streamsize>(filler.size()));
  for (const auto& [offset, piece] : data) {
    out.seekp(kCacheSlotOffset + offset);
    out.write(piece.view.data(), static_cast<std::streamsize>(piece.view.size()));
  }
}

void Store::writeContainer(int node, Held& h) {
  // Writes within the call when the writer has not recorded a file yet. The writer may be
  // producing the same container at this moment; it writes the same bytes to the same path and
  // then finds the path already set.
  if (!h.container_path.empty()) return;
  h.container_path = containerPath(node, h.container_id);
  writeContainerFile(h.container_path, h.data);
  // Counted under bytesCopied(), whereas files from the background writer count under
  // containerBytes().
  _stored += static_cast<std::uint64_t>(h.size);
}

void Store::queueContainer(const HeldKey& key, Held& h) {
  if (_stopWriter) return;
  h.queued = true;
  _toWrite.emplace_back(key.first, key.second, h.container_id);
  // The thread starts with the first queued container. It needs the mutex the caller holds, so it
  // begins work only once the caller lets go.
  if (!_writer.joinable()) _writer = std::thread([this] { writeQueued(); });
  _writeWork.notify_one();
}

// The writer: each queued replica's container, written outside the mutex from its bytes (views of
// buffers never changed), then named by the replica if it is still held (else the file goes).
void Store::writeQueued() {
  std::unique_lock<std::mutex> lock(_mu);
  for (;;) {
    _writeWork.wait(lock, [this] { return _stopWriter || !_toWrite.empty(); });
    // Tested before the queue, so stopping does not wait for containers still queued.
    if (_stopWriter) return;
    // Copied, because the next line destroys the queue's element.
    const auto [id, node, container] = _toWrite.front();
    _toWrite.pop_front();
    const auto held = _held.find({id, node});
    // Skips work that is out of date: the replica was forgotten, replaced under a new container
    // number, or already written by a grant.
    if (held == _held.end() || held->second.container_id != container || !held->second.container_path.empty()) {
      continue;
    }
    // The copied pieces share ownership of their buffers, so the bytes stay alive even if the
    // replica is erased while the mutex is released.
    const Pieces data = held->second.data;
    const std::int64_t size = held->second.size;
    lock.unlock();
    const std::string path = containerPath(node, container);
    writeContainerFile(path, data);
    lock.lock();
    // Looked up again, since the entry found earlier may have been erased or replaced while the
    // mutex was free.
    const auto now = _held.find({id, node});
    if (now != _held.end() && now->second.container_id == container) {
      // If a grant wrote the file meanwhile, its bytes are already counted and are not added a
      // second time.
      if (now->second.container_path.empty()) {
        now->second.container_path = path;
        _containerBytes += static_cast<std::uint64_t>(size);
      }
      now->second.queued = false;
    } else {
      std::error_code ec;
      std::filesystem::remove(path, ec);  // forgotten or replaced meanwhile
    }
    // Wakes requests waiting in awaitContainers().
    _written.notify_all();
  }
}

void Store::stopWriter() {
  {
    std::lock_guard<std::mutex> lock(_mu);
    _stopWriter = true;
    _toWrite.clear();
    // Queued containers are dropped here, so the flags are cleared to keep waiting requests from
    // holding out for files that will not come.
    for (auto& [key, h] : _held) h.queued = false;
    _writeWork.notify_all();
    _written.notify_all();
  }
  // Joined outside the mutex, which the writer needs in order to finish its current file and see
  // the stop flag.
  if (_writer.joinable()) _writer.join();
}

void Store::awaitContainers(std::unique_lock<std::mutex>& lock, const std::vector<std::string>& ids, int node) {
  // As long as a node's disk may take to write a blocklet.
  constexpr auto kContainerWait = std::chrono::seconds(10);
  // The mutex is free during the wait, so callers must look up replicas afterwards. Blocklets the
  // node does not hold do not block. The timeout is not reported: grant() then writes the missing
  // file itself.
  _written.wait_for(lock, kContainerWait, [&] {
    for (const auto& id : ids) {
      const auto held = _held.find({id, node});
      if (held != _held.end() && held->second.queued && held->second.container_path.empty()) return false;
    }
    return true;
  });
}

const Store::Receiving* Store::receivingOf(const std::string& blockletId, int node) const {
  // A node's own transmission comes first, otherwise the most recently started one to any node.
  // This lets place() put a blocklet on a node that did not receive its parts.
  const auto own = _receiving.find({blockletId, node});
  if (own != _receiving.end()) return &own->second;
  const Receiving* last = nullptr;
  for (auto it = _receiving.lower_bound({blockletId, INT_MIN}); it != _receiving.end() && it->first.first == blockletId;
       ++it) {
    if (last == nullptr || it->second.started > last->started) last = &it->second;
  }
  return last;
}

// Counts the bytes present without a gap from offset 0. Pieces 0+4, 4+4 and 10+2 give 8, because
// the third starts beyond 8. Overlapping pieces are fine, and the loop relies on the map being
// sorted by offset.
std::int64_t Store::prefixOf(const Pieces& p) {
  std::int64_t end = 0;
  for (const auto& [offset, piece] : p) {
    if (offset > end) break;
    end = std::max<std::int64_t>(end, offset + static_cast<std::int64_t>(piece.view.size()));
  }
  return end;
}

SharedBytes Store::rangeOf(const Pieces& p, std::int64_t size, std::int64_t offset, std::int64_t length) const {
  // Clamps the range to the blocklet: with size 10, offset 8 and length 5 give bytes 8 up to 10.
  // The start is clamped first so that size - from cannot be negative.
  const std::int64_t from = std::clamp<std::int64_t>(offset, 0, size);
  const std::int64_t to = from + std::clamp<std::int64_t>(length, 0, size - from);
  // Finds the first piece starting after the range's start; the one before it is the candidate. If
  // there is none before it, nothing covers the start.
  auto in = p.upper_bound(from);
  if (to == from || in == p.begin()) return SharedBytes{std::make_shared<const std::string>(), {}};
  --in;
  const auto within = [](const Pieces::const_iterator& it, std::int64_t at) {
    return it->first <= at && at < it->first + static_cast<std::int64_t>(it->second.view.size());
  };
  // When one piece holds both the first and the last byte, the answer is a view into its buffer
  // and nothing is copied.
  if (within(in, from) && within(in, to - 1)) {
    const auto at = static_cast<std::size_t>(from - in->first);
    return SharedBytes{in->second.owner, in->second.view.substr(at, static_cast<std::size_t>(to - from))};
  }
  // Across parts: copied out.
  auto out = std::make_shared<std::string>();
  out->reserve(static_cast<std::size_t>(to - from));
  for (std::int64_t at = from; at < to;) {
    auto it = p.upper_bound(at);
    // A gap ends the copy, so the result may be shorter than asked. The step back happens only
    // after the test that there is a piece to step to.
    if (it == p.begin() || !within(--it, at)) break;
    const auto skip = static_cast<std::size_t>(at - it->first);
    const auto n = std::min<std::size_t>(it->second.view.size() - skip, static_cast<std::size_t>(to - at));
    // Pieces "abcd" at 0 and "efgh" at 4, asked for bytes 2 up to 6, add "cd" and then "ef".
    out->append(it->second.view.substr(skip, n));
    at += static_cast<std::int64_t>(n);
  }
  _stored += out->size();
  return SharedBytes{out, *out};
}

SharedBytes Store::range(const std::string& blockletId, int node, std::int64_t offset, std::int64_t length) const {
  std::lock_guard<std::mutex> lock(_mu);
  const auto held = _held.find({blockletId, node});
  if (held != _held.end()) return rangeOf(held->second.data, held->second.size, offset, length);
  const Receiving* r = receivingOf(blockletId, node);
  // A blocklet still being received can be read as far as its gapless start. An unknown one gives
  // a result without an owner, while an empty range of a known one has an owner.
  return r == nullptr ? SharedBytes{} : rangeOf(r->parts, prefixOf(r->parts), offset, length);
}

bool Store::receive(const CacheTransmit& part, std::string frame, std::string* error) {
  // The frame may be longer than the part's length, and the rest is ignored. A shorter frame is
  // refused.
  if (part.offset < 0 || part.length < 0 || static_cast<std::size_t>(part.length) > frame.size()) {
    *error = "transmit part " + std::to_string(part.offset) + "+" + std::to_string(part.length) + " is not a range";
    return false;
  }
  // Its buffer goes back to the pool once the blocklet is forgotten and no reply still sends it.
  const std::shared_ptr<const std::string> owner = qvo::testing::keepBody(std::move(frame));
  const SharedBytes piece{owner, std::string_view(*owner).substr(0, static_cast<std::size_t>(part.length))};
  std::lock_guard<std::mutex> lock(_mu);
  Receiving& r = _receiving[{part.blocklet_id, part.node}];
  // A part at offset 0 begins a new transmission and drops the earlier pieces, so two attempts are
  // not mixed. A start number of 0 marks an entry that was only just created.
  if (part.offset == 0 || r.started == 0) {
    r.parts.clear();
    r.started = ++_started;
  }
  r.parts[part.offset] = piece;
  // Kept apart from the transmission, so a part can still be looked up after a restart, until its
  // blob is forgotten.
  _parts[{part.full_path, part.blocklet_id, part.offset}] = piece;
  return true;
}

std::optional<std::string> Store::received(const std::string& path, const std::string& blockletId,
                                           std::int32_t offset) const {
  std::lock_guard<std::mutex> lock(_mu);
  const auto found = _parts.find({path, blockletId, offset});
  if (found == _parts.end()) return std::nullopt;
  // Returned as a copy, which stays valid after the mutex is released. The offset has to be the
  // exact start of a part.
  return std::string(found->second.view);
}

bool Store::place(const std::string& blockletId, int node, std::int64_t size) {
  std::lock_guard<std::mutex> lock(_mu);
  const Receiving* r = receivingOf(blockletId, node);
  // Refused until the parts reach size without a gap. Parts 0+4 and 6+4 do not allow size 10,
  // because only 4 bytes are contiguous.
  if (r == nullptr || prefixOf(r->parts) < size) return false;
  Held h;
  h.container_id = ++_nextContainer;
  // Node 2 gets partition 21. The placement below uses the same formula, so ask() names the
  // partition that a lock carries.
  h.partition = 10 * node + 1;
  h.size = size;
  for (const auto& [offset, piece] : r->parts) {
    if (offset >= size) break;
    SharedBytes cut = piece;
    // Cuts what lies beyond the size: with size 10, a piece 8+4 keeps 2 bytes.
    cut.view = cut.view.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                                      static_cast<std::int64_t>(cut.view.size()), size - offset)));
    h.data.emplace(offset, std::move(cut));
  }
  for (auto it = h.data.begin(); it != h.data.end() && h.thumbnail.size() < kCacheThumbnailBytes; ++it) {
    // Overlapping pieces must not repeat bytes: with 4 bytes gathered, a piece at offset 3 skips
    // 1. The difference is never negative, since the parts were found gapless up to size.
    const std::size_t skip = static_cast<std::size_t>(static_cast<std::int64_t>(h.thumbnail.size()) - it->first);
    if (skip < it->second.view.size()) {
      h.thumbnail.append(it->second.view.substr(skip, kCacheThumbnailBytes - h.thumbnail.size()));
    }
  }
  // Drops the replicas on all nodes, so afterwards the blocklet is held by this node alone.
  eraseHeld(blockletId);
  Held& held = _held[{blockletId, node}] = std::move(h);
  queueContainer({blockletId, node}, held);
  _blocklets[blockletId] = Placed{size, {CacheReplica{node, 10 * node + 1}}};
  return true;
}

void Store::forgetBlob(const std::string& blobId) {
  const std::string prefix = blobId + "-";
  const auto ofBlob = [&prefix](const std::string& id) {
    // The rest of the id must be digits only, so forgetting blob "a" takes "a-1" but leaves
    // "a-b-1", which belongs to blob "a-b".
    return id.size() > prefix.size() && id.compare(0, prefix.size(), prefix) == 0 &&
           id.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
  };
  // Taken out under the lock, let go of after it.
  std::vector<Placed> placed;
  std::vector<Held> held;
  std::vector<Receiving> receiving;
  std::vector<SharedBytes> parts;
  // Moves the matching values out instead of destroying them, so buffers are released after the
  // mutex is free and other calls need not wait for that.
  const auto takeOut = [&ofBlob](auto& m, const auto& idOf, auto& out) {
    for (auto it = m.begin(); it != m.end();) {
      if (!ofBlob(idOf(it->first))) {
        ++it;
        continue;
      }
      out.push_back(std::move(it->second));
      it = m.erase(it);
    }
  };
  const auto blockletOf = [](const HeldKey& k) -> const std::string& { return k.first; };
  {
    std::lock_guard<std::mutex> lock(_mu);
    takeOut(_blocklets, [](const std::string& id) -> const std::string& { return id; }, placed);
    takeOut(_held, blockletOf, held);
    takeOut(_receiving, blockletOf, receiving);
    takeOut(_parts, [](const auto& k) -> const std::string& { return std::get<1>(k); }, parts);
  }
  std::error_code ec;
  for (const auto& h : held) {
    // A container still being written has no path here; the writer deletes it when it finds the
    // replica gone.
    if (!h.container_path.empty()) std::filesystem::remove(h.container_path, ec);
  }
}

std::uint64_t Store::bytesCopied() const {
  std::lock_guard<std::mutex> lock(_mu);
  // Adds up the ranges joined from several pieces and the containers written during a grant.
  return _stored;
}

std::uint64_t Store::containerBytes() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _containerBytes;
}

void Store::setAskAnswer(CacheAskAnswer a) {
  std::lock_guard<std::mutex> lock(_mu);
  _ask = a;
}

void Store::setShortCircuitAnswer(CacheShortCircuitAnswer a) {
  std::lock_guard<std::mutex> lock(_mu);
  _shortCircuit = a;
}

CacheReply Store::ask(const CacheCall& c) {
  const auto* r = rootOf<fb::QvfsxNssGetBlockletRequest>(c.attachment);
  const std::string blob = r->blobId()->str();
  const std::int64_t start = r->startIndex();
  // The range includes start and excludes end. It is capped before the entries are built, since
  // each asked index costs one.
  std::int64_t end = std::min<std::int64_t>(r->endIndex(), start + kMaxAskedBlocklets);
  std::lock_guard<std::mutex> lock(_mu);
  if (_ask == CacheAskAnswer::kOneMore) ++end;
  // Never goes below start, so an empty range stays empty.
  if (_ask == CacheAskAnswer::kOneLess && end > start) --end;
  flatbuffers::FlatBufferBuilder lb(1024);
  std::vector<flatbuffers::Offset<rw::QvfsxSimpleBlockletInfo>> entries;
  for (std::int64_t k = start; k < end; ++k) {
    const std::string id = blockletIdOf(blob, k);
    std::string hosts, storageIds;
    std::uint64_t size = 0;
    auto found = _blocklets.find(id);
    // An unknown blocklet still gets an entry, with size 0 and no hosts, so entries keep matching
    // the asked indexes by position.
    if (found != _blocklets.end()) {
      size = static_cast<std::uint64_t>(found->second.size);
      for (const auto& rep : found->second.replicas) {
        if (rep.node < 0 || static_cast<std::size_t>(rep.node) >= _transfer.size()) continue;
        if (!hosts.empty()) {
          hosts += ";";
          storageIds += ";";
        }
        // Hosts and storage ids are parallel lists: nodes "a" and "b" with partitions 1 and 11
        // give "a#1;b#11" beside two ids in the same order.
        hosts += _transfer[static_cast<std::size_t>(rep.node)] + "#" + std::to_string(rep.partition);
        storageIds += _storageIds[static_cast<std::size_t>(rep.node)];
      }
    }
    entries.push_back(rw::CreateQvfsxSimpleBlockletInfo(lb, lb.CreateString(id), size, lb.CreateString(hosts),
                                                         lb.CreateString(storageIds)));
  }
  const bool withVector = _ask != CacheAskAnswer::kNoVector;
  // A null offset leaves the field out of the table altogether, which a client sees differently
  // from an empty vector.
  const auto vec = withVector ? lb.CreateVector(entries) : decltype(lb.CreateVector(entries))();
  lb.Finish(rw::CreateQvfsxSimpleBlockletInfoList(lb, vec));
  // The list is finished in its own builder, because the reply carries it as a serialized string
  // and not as a subtable.
  const std::string list = finish(lb);
  flatbuffers::FlatBufferBuilder rb(1024 + list.size());
  const auto nestedList = _ask == CacheAskAnswer::kNoList ? flatbuffers::Offset<flatbuffers::String>()
                                                          : rb.CreateString(list);
  // Slot 0 is written; clients do not read it.
  rb.Finish(rw::CreateQvfsxNssGetBlockletReply(rb, 1, nestedList));
  return CacheReply{0, {}, finish(rb)};
}

CacheLock Store::grant(const std::string& blockletId, int node, Held& h, std::int64_t now) {
  // Has to come first: it sets the container path that the lock passes on, so the file exists by
  // the time a client opens it.
  writeContainer(node, h);
  CacheLock l;
  l.container_id = h.container_id;
  l.container_path = h.container_path;
  l.partition_id = h.partition;
  l.offset = kCacheSlotOffset;
  l.size = h.size;
  l.id = ++_nextLock;
  l.timestamp = now;
  l.blocklet_id = blockletId;
  l.node = node;
  // Every grant is logged under a new lock id, including further grants on the same replica.
  _granted.push_back(l);
  return l;
}

CacheReply Store::shortCircuit(const CacheCall& c, std::int64_t now) {
  const auto* entries = rootOf<fb::QvfsxStsShortCircuitReadRequest>(c.attachment)->blockletRequests();
  std::vector<std::string> ids;
  for (const auto* e : *entries) ids.push_back(e->blockletId()->str());
  std::unique_lock<std::mutex> lock(_mu);
  // Gives the writer time to finish, so that grants seldom have to write files while holding the
  // mutex. The ids are collected beforehand because the wait needs them all.
  awaitContainers(lock, ids, c.node);
  struct Entry {
    std::string id, lock, thumbnail;
  };
  std::vector<Entry> out;
  for (const auto* e : *entries) {
    const std::string id = e->blockletId()->str();
    auto held = _held.find({id, c.node});
    // Blocklets this node does not hold are left out, so the reply can have fewer entries than the
    // request.
    if (held == _held.end()) continue;
    out.push_back({id, encodeLock(grant(id, c.node, held->second, now)), held->second.thumbnail});
  }
  const auto& a = _shortCircuit;
  // Applied after the grants, so the dropped entry's lock still appears in granted().
  if (a.drop_first && !out.empty()) out.erase(out.begin());
  if (a.reversed) std::reverse(out.begin(), out.end());
  if (a.unknown_id) out.push_back({"unknown-blocklet-0", encodeLock(CacheLock{}), "unknown"});
  if (a.bad_locks) {
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    for (auto& e : out) e.lock = std::string("\xf0\x00\x00\x00\x01\x02\x03\x04", 8);
  }
  flatbuffers::FlatBufferBuilder b(1024);
  std::vector<flatbuffers::Offset<rw::QvfsxShortCircuitReadBlockletReply>> replies;
  for (const auto& e : out) {
    replies.push_back(rw::CreateQvfsxShortCircuitReadBlockletReply(b, b.CreateString(e.id), b.CreateString(e.lock),
                                                                   b.CreateString(e.thumbnail)));
  }
  const auto vec = a.no_list ? decltype(b.CreateVector(replies))() : b.CreateVector(replies);
  b.Finish(rw::CreateQvfsxStsShortCircuitReadReply(b, vec));
  return CacheReply{0, {}, finish(b)};
}

CacheReply Store::renew(const CacheCall& c, std::int64_t now) {
  const auto* r = rootOf<fb::QvfsxStsRenewReadLockRequest>(c.attachment);
  CacheRenewal renewal;
  renewal.node = c.node;
  renewal.blocklet_id = r->blockletId()->str();
  // Must stay alive while the nested table is read, since the table points into it. lockOf()
  // copies what it takes.
  const std::string expired = nested(r->expiredLock());
  renewal.expired = lockOf(rootOf<fb::QvfsxReadBlockletLock>(expired));
  renewal.expired->node = c.node;
  std::unique_lock<std::mutex> lock(_mu);
  awaitContainers(lock, {renewal.blocklet_id}, c.node);
  // Logged before the lookup, so renewals for blocklets the node does not hold are recorded too.
  _renewals.push_back(renewal);
  flatbuffers::FlatBufferBuilder b(1024);
  auto held = _held.find({renewal.blocklet_id, c.node});
  // A blocklet the node does not hold gets a reply without a lock.
  const auto fresh = held == _held.end()
                         ? flatbuffers::Offset<flatbuffers::String>()
                         : b.CreateString(encodeLock(grant(renewal.blocklet_id, c.node, held->second, now)));
  b.Finish(rw::CreateQvfsxStsRenewReadLockReply(b, fresh));
  return CacheReply{0, {}, finish(b)};
}

// Only records what came back. The locks are not compared with those granted, and the container
// files stay. A list without a vector records nothing.
CacheReply Store::release(const CacheCall& c) {
  const std::string list = nested(rootOf<fb::QvfsxStsReleaseReadLockRequest>(c.attachment)->locks());
  const auto* locks = rootOf<fb::QvfsxReadBlockletLockList>(list)->locks();
  std::lock_guard<std::mutex> lock(_mu);
  if (locks != nullptr) {
    for (const auto* l : *locks) {
      CacheLock back = lockOf(l);
      // Taken from the call, since the lock on the wire does not say which node it belongs to.
      back.node = c.node;
      _released.push_back(std::move(back));
    }
  }
  return CacheReply{};
}

// Returns a copy made under the mutex, so a caller can go through it while requests keep adding to
// the log.
std::vector<CacheLock> Store::granted() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _granted;
}

std::vector<CacheLock> Store::released() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _released;
}

std::vector<CacheRenewal> Store::renewals() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _renewals;
}

}  // namespace qvtest::cacheblocklets
