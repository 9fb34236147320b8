// The cache client's reading of replies that arrive through its transport, against a fake cache
// cluster (one namespace node, one storage node with its transfer service) whose handlers answer
// with the input, and an engine attached to it: byte 0 picks the reader, the rest is the reply
// (behind the parameter bytes a reader takes first).
//   0 download, 1 random download (bytes 1-2: the length asked, 3-4: the offset): the transfer
//   node's reply into the caller's buffer through the engine's transfer client; 2 and 3 a
//   slicelet read over the ring in its raw and its table form (bytes 1-2: the length, 3-4: the
//   offset)
//   4 an atomic cache's page walk (QvfsxAtomicCacheExecutor) against the namespace node answering
//   INIT and then FETCH_FILES with the input's pages (3 bytes each: next marker of the updated and
//   of the unchanged files as int8, flags: bit 0 metadata synced, bit 1 an RPC error), the last
//   page again once past the end
//   5 the blocklet location fetcher of a file (QvfsxDistBlockletLocationFetcher; byte 1: its
//   blocklet count, 2-3: the ask-blocklets reply's length) against the namespace node answering
//   ask-blocklets with the first reply and the storage node answering the short-circuit read with
//   the rest: the records of the file's first group
//   6 a blocklet cache's batch walk (QvfsxSyncBlockletCacheExecutor) of one file of 1-4 blocklet
//   groups (byte 1: their count - 1 in bits 0-1, bit 2 the add failing) against the storage node
//   answering "add" and then "progress" with the input's pages (4 bytes each: finished and failed
//   task counts and state as int8, flags: bit 0 an RPC error, bit 1 a reply that does not
//   decode), the last page again until the walk's deadline (5 s on the target's clock, 500 ms a
//   poll)
// Aborts when data is given to the caller that the reply does not hold, bytes land outside the
// caller's buffer (guard bytes), a failed download touched it, a download reply of other than
// the bytes asked is taken or one of them refused, or a slicelet reply holding every byte asked
// for and no more is refused or one holding more taken; when an atomic cache goes on fetching from a node that answers its last
// page again (a walk that never ends), or reports success without a last page; when a batch
// walk polls other than until its first finished or failed page or its deadline, or reports
// success for a batch whose last page is not finished without failures and negative counts;
// when a fetcher's record holds other replica locations than its entry's host
// list less the local one, a reading slot for a blocklet whose host list names no local replica
// in a short-circuit partition, or a slot or thumbnail other than the first reply entry whose id
// is the blocklet's own.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "client/qvfsx_cache_connector_options.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_blocklet_conf.h"
#include "common/qvfsx_client.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_reading_slot.h"
#include "common/qvfsx_storage_volume_manager.h"
#include "core/qvfsx_rpc_base_client.h"
#include "core/qvo_str_util.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "corecall/qvfsx_client_download_call.h"
#include "corecall/qvfsx_client_random_download_call.h"
#include "engine/qvfsx_atomic_cache_executor.h"
#include "engine/qvfsx_cache_executor_timing.h"
#include "engine/qvfsx_dist_blocklet_location_fetcher.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "engine/qvfsx_dist_slicelet_cache_connector.h"
#include "engine/qvfsx_sync_blocklet_cache_executor.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_cache_commands_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbs/qvfsx_cache_commands_generated.h"
#include "fuzz_input.h"
#include "fuzz_text_rules.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "testing/fake_cache_cluster.h"

namespace {

using Bytes = std::shared_ptr<std::string>;
using qvtest::CacheService;

Bytes text(std::string s) { return std::make_shared<std::string>(std::move(s)); }

bool same(const Bytes& a, const Bytes& b) { return (!a && !b) || (a && b && *a == *b); }

unsigned byteAt(const std::string& s, std::size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0u; }

// ---- transfers through a fake cluster ----

// A fake cache cluster whose transfer node answers downloads, random downloads and slicelet
// reads with the current input, and an engine attached to it.
struct World {
  qvtest::FakeCacheCluster cluster{options()};
  std::shared_ptr<QvfsxDistCacheEngine> engine;
  std::mutex mutex;
  std::string answer;
  Bytes location;
  Bytes node;

  static qvtest::FakeCacheCluster::Options options() {
    qvtest::FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    o.storage_nodes = 1;
    return o;
  }

  // The atomic cache's pages and what the walk asked.
  struct Page {
    int32_t nextUpdated;
    int32_t nextUnchanged;
    bool synced;
    bool fails;
  };
  std::vector<Page> pages;
  std::size_t fetches = 0;
  bool endless = false;
  // The fetches an unsynced last page may take before the metadata wait runs out (10 s, 2 s apart).
  static constexpr std::size_t kSyncWaits = 6;
  static constexpr int64_t kBatchDeadlineMs = 5000;
  bool endedOnLastPage = false;
  int64_t clockMs = 0;

  qvtest::CacheReply atomicAnswer(qvtest::CacheCall& call) {
    std::lock_guard<std::mutex> lock(mutex);
    qvtest::CacheReply r;
    const auto request = QvfsxNssAtomicCacheRequestProto::fromData(text(call.attachment));
    const int cmd = request ? static_cast<int>(request->getCmd()) : -1;
    flatbuffers::FlatBufferBuilder b;
    if (cmd != 1) {  // INIT, COMPLETE, ABORT
      b.Finish(qvfsx::fb::CreateQvfsxNssAtomicCacheReply(b, b.CreateString("task-1")));
      r.attachment.assign(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
      return r;
    }
    // A walk that goes on against a node that answers its last page again (beyond the waits for
    // its metadata) never ends: stopped here, reported by the target.
    if (pages.empty() || fetches >= pages.size() + kSyncWaits + 2) {
      endless = !pages.empty();
      r.error_code = 2001;
      r.error_text = "stopped by the fuzz target";
      return r;
    }
    const Page& page = pages[std::min(fetches, pages.size() - 1)];
    ++fetches;
    endedOnLastPage = page.synced && !page.fails && page.nextUpdated == -1 && page.nextUnchanged == -1;
    if (page.fails) {
      r.error_code = 2001;
      r.error_text = "scripted";
      return r;
    }
    b.Finish(qvfsx::fb::CreateQvfsxNssAtomicCacheReply(b, b.CreateString("task-1"), page.synced, 0, page.nextUpdated,
                                                       0, page.nextUnchanged));
    r.attachment.assign(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
    return r;
  }

  std::string askReply;
  std::string shortCircuitReply;

  // A batch walk's pages and its polls.
  struct Progress {
    int32_t finished;
    int32_t failed;
    int32_t state;
    bool rpcError;
    bool garbage;
  };
  std::vector<Progress> progress;
  bool addFails = false;
  std::size_t polls = 0;
  static constexpr std::size_t kPollLimit = 64;

  qvtest::CacheReply batchAnswer(qvtest::CacheCall& call) {
    std::lock_guard<std::mutex> lock(mutex);
    qvtest::CacheReply r;
    const auto request = QvfsxStsBatchCacheFileletRequestProto::fromData(text(call.attachment));
    const bool add = request && request->getCmd() && *request->getCmd() == "add";
    flatbuffers::FlatBufferBuilder b;
    if (add) {
      if (addFails) {
        r.error_code = 2001;
        r.error_text = "scripted";
        return r;
      }
      b.Finish(qvfsx::fb::CreateQvfsxStsBatchCacheFileletReply(b, b.CreateString("batch-1"), 0, 0, 1));
      r.attachment.assign(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
      return r;
    }
    if (progress.empty() || polls >= kPollLimit) {
      ++polls;
      r.error_code = 2001;
      r.error_text = "stopped by the fuzz target";
      return r;
    }
    const Progress& page = progress[std::min(polls, progress.size() - 1)];
    ++polls;
    if (page.rpcError) {
      r.error_code = 2001;
      r.error_text = "scripted";
      return r;
    }
    if (page.garbage) {
      r.attachment = "not a reply";
      return r;
    }
    b.Finish(qvfsx::fb::CreateQvfsxStsBatchCacheFileletReply(b, b.CreateString("batch-1"), page.finished, page.failed,
                                                             page.state));
    r.attachment.assign(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
    return r;
  }

  World() {
    QvfsxRpcBaseClient::setSleeper([](int64_t) {});
    const auto scripted = [this](const std::string World::*reply) {
      return [this, reply](qvtest::CacheCall&) {
        qvtest::CacheReply r;
        std::lock_guard<std::mutex> lock(mutex);
        r.attachment = this->*reply;
        return r;
      };
    };
    cluster.handle(CacheService::kNamespace, 1005, scripted(&World::askReply));
    cluster.handle(CacheService::kStorage, 2010, scripted(&World::shortCircuitReply));
    cluster.handle(CacheService::kNamespace, 3024, [this](qvtest::CacheCall& call) { return atomicAnswer(call); });
    cluster.handle(CacheService::kStorage, 2014, [this](qvtest::CacheCall& call) { return batchAnswer(call); });
    for (int method : {5, 7, 8}) {
      cluster.handle(CacheService::kTransfer, method, [this](qvtest::CacheCall&) {
        qvtest::CacheReply r;
        std::lock_guard<std::mutex> lock(mutex);
        r.attachment = answer;
        r.data = true;
        return r;
      });
    }
    auto config = std::make_shared<QvfsxStoreConfig>();
    config->setString("vozedevo.namespace.rpc.address", cluster.address(CacheService::kNamespace));
    const std::string sts = cluster.address(CacheService::kStorage, 0);
    config->setString("vozedevo.storage.host", sts.substr(0, sts.rfind(':')));
    config->setString("vozedevo.storage.port", sts.substr(sts.rfind(':') + 1));
    engine = std::make_shared<QvfsxDistCacheEngine>();
    engine->init(std::make_shared<QvfsxCacheConnectorOptions>(config));
    engine->start();
    const std::string transfer = cluster.address(CacheService::kTransfer, 0);
    location = text(transfer + "#1");
    node = text(transfer);
    // The page batches of an atomic cache need a storage node; the ring reads the transfer node.
    engine->updateNodes(std::make_shared<std::vector<Bytes>>(1, text(sts)));
    ringOfOne();
    // The executors' waits pass on a clock of the target's own.
    auto timing = std::make_shared<QvfsxCacheExecutorTiming>();
    timing->sleep = [this](int64_t ms) { clockMs += ms; };
    timing->monotonicMs = [this] { return clockMs; };
    timing->metaSyncTimeoutMs = 10000;
    timing->sliceletBatchDeadlineMs = kBatchDeadlineMs;
    engine->setExecutorTiming(timing);
  }

  // The ring of the transfer node alone (a failed slicelet read of the table form drops its node).
  void ringOfOne() {
    engine->getSliceletConnector()->updateNodes(std::make_shared<std::vector<Bytes>>(1, node));
  }
  ~World() { engine->stop(); }

  void setAnswer(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    answer = std::move(bytes);
  }
};

World& world() {
  static World w;
  return w;
}

constexpr std::size_t kGuard = 64;

struct Guarded {
  explicit Guarded(std::size_t length) : bytes(kGuard + length + kGuard, '\xA5'), length(length) {}
  char* data() { return bytes.data() + kGuard; }
  std::string inside() const { return bytes.substr(kGuard, length); }
  bool guardsKept() const {
    return bytes.compare(0, kGuard, std::string(kGuard, '\xA5')) == 0 &&
           bytes.compare(kGuard + length, kGuard, std::string(kGuard, '\xA5')) == 0;
  }
  bool untouched() const { return bytes == std::string(bytes.size(), '\xA5'); }
  std::string bytes;
  std::size_t length;
};

struct Range {
  int64_t length;
  int64_t offset;
  std::string reply;
};

Range rangeOf(const std::string& body) {
  return {static_cast<int64_t>(byteAt(body, 0) | byteAt(body, 1) << 8),
          static_cast<int64_t>(byteAt(body, 2) | byteAt(body, 3) << 8), body.size() > 4 ? body.substr(4) : std::string()};
}

std::shared_ptr<QvfsxReadCacheContext> readContext() {
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(text("alice"));
  return std::make_shared<QvfsxReadCacheContext>(nullptr, header, true, 0, nullptr, false);
}

void download(const std::string& body, bool random) {
  auto& w = world();
  const Range r = rangeOf(body);
  w.setAnswer(r.reply);
  Guarded buf(static_cast<std::size_t>(r.length));
  const Bytes id = text("inode-4-2");
  int32_t rc;
  if (random) {
    auto call = std::make_shared<QvfsxClientRandomDownloadCall>(w.engine, readContext(), id, r.offset, r.length,
                                                                w.location, true);
    rc = call->getBuffer(buf.data());
  } else {
    auto call = std::make_shared<QvfsxClientDownloadCall>(w.engine, w.location, readContext());
    rc = call->getBuffer(2, id, r.offset, r.length, buf.data());
    call->close();
  }
  QVO_FUZZ_CHECK(buf.guardsKept());
  // A download takes a reply of the bytes asked, no fewer and no more.
  const bool holds = r.reply.size() == static_cast<std::size_t>(r.length);
  QVO_FUZZ_CHECK((rc == 0) == holds);
  if (rc == 0) {
    QVO_FUZZ_CHECK(buf.inside() == r.reply.substr(0, static_cast<std::size_t>(r.length)));
  } else if (!random) {
    QVO_FUZZ_CHECK(buf.untouched());
  }
}

std::shared_ptr<QvfsxInodeInfo> sliceletFile() {
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setName(text("vos://b/f"));
  inode->setEtag(text("e1"));
  return inode;
}

void sliceletRaw(const std::string& body) {
  auto& w = world();
  const Range r = rangeOf(body);
  w.setAnswer(r.reply);
  w.ringOfOne();
  Guarded buf(static_cast<std::size_t>(r.length));
  const int32_t rc = w.engine->getSliceletConnector()->read(sliceletFile(), r.offset, r.length, buf.data());
  QVO_FUZZ_CHECK(buf.guardsKept());
  // The raw form takes a reply of the bytes asked, no fewer and no more.
  QVO_FUZZ_CHECK((rc == 0) == (r.reply.size() == static_cast<std::size_t>(r.length)));
  if (rc == 0) QVO_FUZZ_CHECK(buf.inside() == r.reply.substr(0, static_cast<std::size_t>(r.length)));
}

void sliceletTable(const std::string& body) {
  auto& w = world();
  const Range r = rangeOf(body);
  w.setAnswer(r.reply);
  auto read = std::make_shared<QvfsxBlockletReaderReadCall>(std::shared_ptr<QvfsxClientMain>());
  read->setOffset(r.offset);
  read->setLength(r.length);
  w.ringOfOne();
  const int32_t rc = w.engine->getSliceletConnector()->read(sliceletFile(), read);
  const auto decoded = QvfsxStsDHTReplyProto::fromData(text(r.reply));
  const Bytes data = decoded ? decoded->getDhtData() : nullptr;
  if (!data || decoded->getFileSize() < 0) {
    QVO_FUZZ_CHECK(rc != 0);
    return;
  }
  // What a reader copies of the reply: up to the length asked, not past the end of the file; data
  // longer than the length asked, or a table longer than it and the table's allowance, is refused.
  const int64_t fileSize = decoded->getFileSize();
  const int64_t toCopy = r.offset < fileSize ? std::min(r.length, fileSize - r.offset) : 0;
  const auto size = static_cast<int64_t>(data->size());
  const bool fits = static_cast<int64_t>(r.reply.size()) <=
                    r.length + QvfsxDistSliceletCacheConnector::kReplyTableAllowance;
  QVO_FUZZ_CHECK((rc == 0) == (size >= toCopy && size <= r.length && fits));
  if (rc != 0) return;
  QVO_FUZZ_CHECK(same(read->getDhtData(), data) && read->getFileSize() == fileSize);
  QVO_FUZZ_CHECK(read->getBackend() == decoded->getBackend());
}

void atomicWalk(const std::string& body) {
  auto& w = world();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.pages.clear();
    for (std::size_t i = 0; i + 3 <= body.size() && w.pages.size() < 64; i += 3) {
      const auto flags = byteAt(body, i + 2);
      w.pages.push_back({static_cast<int8_t>(byteAt(body, i)), static_cast<int8_t>(byteAt(body, i + 1)),
                         (flags & 1) != 0, (flags & 2) != 0});
    }
    w.fetches = 0;
    w.endless = false;
    w.endedOnLastPage = false;
  }
  auto request = std::make_shared<QvfsxCltAtomicCacheRequestProto>();
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(text("alice"));
  request->setRequestHeaderData(header->encode());
  request->setPath(text("vos://b/data"));
  request->setDataCache(true);
  const auto outcome = QvfsxAtomicCacheExecutor(w.engine, request).execute();
  std::lock_guard<std::mutex> lock(w.mutex);
  QVO_FUZZ_CHECK(!w.endless);
  if (outcome && outcome->isOk()) QVO_FUZZ_CHECK(w.endedOnLastPage);
}

// The polls a batch walk makes over the pages (the last one answered again) and
// whether it succeeds: polls end at the first page that fails, does not decode, is failed (state
// -1), carries a negative count, or is finished (state 0; a success when it counts no failure);
// a page still running ends them once the deadline has passed since the add (500 ms a poll on
// the target's clock).
std::pair<std::size_t, bool> expectedWalk(const std::vector<World::Progress>& pages) {
  if (pages.empty()) return {1, false};
  for (std::size_t polls = 1;; ++polls) {
    const auto& p = pages[std::min(polls - 1, pages.size() - 1)];
    const bool counts = p.finished >= 0 && p.failed >= 0;
    if (p.rpcError || p.garbage || p.state == -1 || !counts) return {polls, false};
    if (p.state == 0) return {polls, p.failed == 0};
    if (static_cast<int64_t>(polls - 1) * 500 >= World::kBatchDeadlineMs) return {polls, false};
  }
}

void batchWalk(const std::string& body) {
  auto& w = world();
  const int64_t tasks = 1 + (byteAt(body, 0) & 3);
  std::vector<World::Progress> pages;
  for (std::size_t i = 1; i + 4 <= body.size() && pages.size() < 32; i += 4) {
    const auto flags = byteAt(body, i + 3);
    pages.push_back({static_cast<int8_t>(byteAt(body, i)), static_cast<int8_t>(byteAt(body, i + 1)),
                     static_cast<int8_t>(byteAt(body, i + 2)), (flags & 1) != 0, (flags & 2) != 0});
  }
  const bool addFails = (byteAt(body, 0) & 4) != 0;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.progress = pages;
    w.addFails = addFails;
    w.polls = 0;
  }
  auto inode = std::make_shared<QvfsxInodeStatusProto>();
  inode->setFileName(text("vos://b/batch"));
  inode->setFileId(text("inode-9"));
  inode->setFileType(QvfsxFileletType::File);
  inode->setFileSize(tasks * QvfsxBlockletConf::getGlobalConf()->getBlockletGroupSize());
  auto file = std::make_shared<QvfsxFileletStatusProto>();
  file->setInodeData(inode->encode());
  auto files = std::make_shared<QvfsxSyncBlockletCacheExecutor::FileList>(1, file);
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(text("alice"));
  const int32_t rc = QvfsxSyncBlockletCacheExecutor(w.engine, nullptr, header, false, 1, false, false, files).execute();
  const auto [polls, ok] = addFails ? std::pair<std::size_t, bool>{0, false} : expectedWalk(pages);
  std::lock_guard<std::mutex> lock(w.mutex);
  QVO_FUZZ_CHECK(w.polls == polls);
  QVO_FUZZ_CHECK((rc == 0) == ok);
}

// ---- the location fetcher ----

constexpr char kLocal[] = "127.0.0.1:7001";

// A location on the local node in a partition that allows short circuit: its address is the
// text before "#", its partition the whole text after it.
bool localShortCircuit(const std::string& location) {
  const auto parts = qvo::fuzz::splitPieces(location, '#');
  if (parts.size() < 2 || parts[0] != kLocal) return false;
  const auto partition = qvo::fuzz::wholeInt32(parts[1]);
  return partition && QvfsxStoragePartitionUtil::supportShortCircuit(*partition);
}

void locations(const std::string& body) {
  auto& w = world();
  const int64_t count = 1 + byteAt(body, 0) % 20;
  const std::size_t askSize = byteAt(body, 1) | byteAt(body, 2) << 8;
  const std::string rest = body.size() > 3 ? body.substr(3) : std::string();
  const std::string ask = rest.substr(0, std::min(askSize, rest.size()));
  const std::string sc = askSize < rest.size() ? rest.substr(askSize) : std::string();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.askReply = ask;
    w.shortCircuitReply = sc;
  }
  const uint64_t blockletSize = QvfsxBlockletConf::getGlobalConf()->getBlockletSize();
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setId(text("inode-1"));
  inode->setSize(count * static_cast<int64_t>(blockletSize));
  auto client = std::make_shared<QvfsxClient>();
  client->setStorageTransferAddress(text(kLocal));
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(text("alice"));
  auto context = std::make_shared<QvfsxReadCacheContext>(inode, header, true, 0, client, true);
  auto fetcher = std::make_shared<QvfsxDistBlockletLocationFetcher>(w.engine, context);
  const auto records = fetcher->getPreReadBlockletLocations(0, false);
  const int64_t group = std::min<int64_t>(count, QvfsxDistBlockletLocationFetcher::kGroupSize);
  QVO_FUZZ_CHECK(records && static_cast<int64_t>(records->size()) == group);

  // What the replies say: the entries of an answer of the group's count, and the short-circuit
  // entries (asked only when some blocklet has a local replica).
  const auto decoded = QvfsxNssGetBlockletReplyProto::fromData(text(ask));
  const auto list = decoded ? decoded->getBlocklets() : nullptr;
  auto entries = list ? list->getBlocklets() : nullptr;
  if (entries && static_cast<int64_t>(entries->size()) != group) entries = nullptr;
  const auto scDecoded = QvfsxStsShortCircuitReadReplyProto::fromData(text(sc));
  const auto scEntries = scDecoded ? scDecoded->getBlockletReplys() : nullptr;
  for (int64_t k = 0; k < group; ++k) {
    const auto& record = (*records)[static_cast<std::size_t>(k)];
    QVO_FUZZ_CHECK(record != nullptr);
    const auto& entry = entries ? (*entries)[static_cast<std::size_t>(k)] : nullptr;
    const Bytes hosts = entry ? entry->getHosts() : nullptr;
    if (!entry || QvoStrUtil::isEmpty(hosts) || entry->getBlockletSize() > blockletSize) {
      QVO_FUZZ_CHECK(!record->hasCache() && !record->getReadingSlot() && !record->getLocations());
      continue;
    }
    auto all = qvo::fuzz::splitPieces(*hosts, ';');
    bool local = false;
    for (auto it = all.begin(); it != all.end(); ++it) {
      if (localShortCircuit(*it)) {
        all.erase(it);
        local = true;
        break;
      }
    }
    const auto remote = record->getLocations();
    QVO_FUZZ_CHECK(record->getIsRemote() == !all.empty());
    if (!all.empty()) {
      QVO_FUZZ_CHECK(remote && remote->size() == all.size() && record->getSize() == static_cast<int64_t>(entry->getBlockletSize()));
      for (std::size_t i = 0; i < all.size(); ++i) QVO_FUZZ_CHECK((*remote)[i] && *(*remote)[i] == all[i]);
    }
    // The first short-circuit entry of the blocklet's own id with a lock that decodes.
    std::shared_ptr<QvfsxShortCircuitReadBlockletReplyProto> granted;
    const std::string id = "inode-1-" + std::to_string(k);
    if (local && scEntries) {
      for (const auto& e : *scEntries) {
        if (e && e->getBlockletId() && *e->getBlockletId() == id && e->getReadLock()) {
          granted = e;
          break;
        }
      }
    }
    const auto slot = record->getReadingSlot();
    QVO_FUZZ_CHECK((slot != nullptr) == (granted != nullptr) && record->getIsLocal() == (granted != nullptr));
    if (!slot) continue;
    const auto lock = granted->getReadLock();
    QVO_FUZZ_CHECK(same(slot->getContainerPath(), lock->getContainerPath()) && slot->getOffset() == lock->getOffset() &&
                   slot->getSize() == lock->getSize() && slot->getId() == lock->getId());
    QVO_FUZZ_CHECK(same(record->getThumbnail(), granted->getThumbnail()));
  }
  fetcher->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 7);
  switch (in.pick) {
    case 0: download(in.body, false); break;
    case 1: download(in.body, true); break;
    case 2: sliceletRaw(in.body); break;
    case 3: sliceletTable(in.body); break;
    case 4: atomicWalk(in.body); break;
    case 5: locations(in.body); break;
    default: batchWalk(in.body);
  }
  return 0;
}
