// A fake cache cluster on 127.0.0.1 for tests: namespace nodes (one active) behind one scripted
// cluster view, storage nodes each with a transfer service (answering on the storage node's address
// too), and a peer (client) service, all on the baidu_std test server. Requests are dispatched on
// the full service name, the method name and the envelope's method id, checked as strictly as the services do, logged, and answered by
// handlers (built-in ones for connect, heartbeat and transfer; tests add more with `handle`) with
// scripted faults and compressed replies.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/baidu_std_server.h"

namespace qvtest {

enum class CacheService { kNamespace, kStorage, kTransfer, kPeer };

// "tarvofsxrpc.NamespaceService" and the like; the method name ("namespaceRpcCall", ...).
const char* cacheServiceName(CacheService s);
const char* cacheMethodName(CacheService s);
// Name of a method id in the service's enumeration, or null when it has none.
const char* cacheMethodIdName(CacheService s, int id);

// The marker after a zstd frame that makes a reply compressed.
inline constexpr char kCacheZstdMarker[] = "orvelrpc_zstd";
inline constexpr std::size_t kCacheZstdMarkerSize = 13;

// A transmit frame as received and accepted.
struct CacheTransmit {
  int node = 0;
  std::uint64_t call_id = 0;  // the footer's
  std::string full_path;
  std::string blocklet_id;
  std::int32_t offset = 0;
  std::int32_t length = 0;
  std::int32_t local_replica_policy = 0;
  bool end_of_blocklet = false;
  bool use_ram_cache = false;
  std::string user;
};

// One request as a handler sees it: the parsed envelope and the verified request bytes. A handler
// may take the attachment (the call ends with it).
struct CacheCall {
  CacheService service = CacheService::kNamespace;
  int node = 0;                          // index of the node among those of its service
  std::string address;                   // "127.0.0.1:port" of that node
  int method_id = 0;
  std::optional<std::uint64_t> call_id;  // absent when the envelope has none
  std::string user;                      // the request header's user; empty when the table is unknown
  std::string attachment;                // the request bytes (a transmit frame for transfer 3)
  std::uint64_t connection = 0;
  // Transfer 3: the frame's footer as checked; its `length` data bytes open the attachment.
  std::optional<CacheTransmit> transmit;
};

struct CacheReply {
  int error_code = 0;  // non-zero: an RPC error with `error_text`
  std::string error_text;
  std::string attachment;  // reply bytes; empty: no attachment
  bool data = false;       // raw data: never compressed, whatever the reply encoding
  SharedBytes shared;      // reply bytes kept elsewhere, sent uncopied when `attachment` is empty
};

using CacheHandler = std::function<CacheReply(CacheCall&)>;

// Encoding of the replies of one (service, method id): plain, or one zstd frame followed by the
// marker, with or without the content size in the frame header. Data replies stay plain.
enum class CacheReplyEncoding { kPlain, kZstd, kZstdNoContentSize };

// One scripted fault, taken by the next request of its (service, method id).
struct CacheFault {
  enum class Kind {
    kRpcError,      // an RPC error; the handler does not run
    kDelay,         // the handler runs, the reply waits `delay`
    kDrop,          // the connection is closed instead of a reply
    kNoAnswer,      // nothing is sent
    kRewriteReply,  // the handler runs; the reply bytes as encoded become `rewrite(bytes)`
    kBadCacheSetEntry,
  };
  Kind kind = Kind::kRpcError;
  int code = 0;
  std::string text;
  std::chrono::milliseconds delay{0};
  bool after_handler = false;  // kDrop, kNoAnswer: the handler ran (the work is done, the reply lost)
  std::function<std::string(const std::string& reply)> rewrite;
  std::string name;  // what the log calls it

  static CacheFault rpcError(int code, std::string text = {});
  static CacheFault delayed(std::chrono::milliseconds d);
  static CacheFault drop(bool afterHandler = false);
  static CacheFault noAnswer(bool afterHandler = false);
  static CacheFault replaceReply(std::string bytes);
  static CacheFault truncateReply(std::size_t keep);
  static CacheFault emptyReply();
  static CacheFault corruptFrame();        // garbage, then the marker
  static CacheFault markerOnly();          // the 13 marker bytes alone
  static CacheFault markerInside();        // the marker, then the plain reply
  static CacheFault invalidFlatBuffers();  // bytes no table verifies
  // The reply's nested cache-set list gets a second entry that fails verification (connect and
  // heartbeat replies only; others are sent unchanged).
  static CacheFault badCacheSetEntry();
};

struct CacheMount {
  std::string mount_point;
  std::string under_path;
  int mount_type = 0;
  std::string access_key;
  std::string access_secret;
  std::string auth_method;
};

struct CacheSetEntry {
  std::string name;
  std::string path;
  std::string real_path;
  bool disabled = false;
  int cache_strategy = 0;
  int meta_policy = 0;
  int read_policy = 0;
  int write_policy = 0;
  int meta_policy_ttl = 0;
  int read_cache_replica = 0;
  int write_cache_replica = 0;
  int evict_policy = 0;
  int evict_ttl_second = 0;
  int pread_policy = 0;
  float pread_threshold = 0.0f;
};

// What the connect and heartbeat replies carry. An absent field is not written.
struct CacheClusterView {
  std::optional<std::vector<std::string>> storage_nodes;  // default: the storage nodes' addresses
  std::int64_t mount_version = 0;
  std::optional<std::vector<CacheMount>> mounts;           // absent: no mountPoints field
  std::optional<std::vector<CacheSetEntry>> cache_sets;    // absent: no cacheSetList field
  std::optional<std::string> configuration;                // opaque configuration bytes
  std::optional<std::vector<std::string>> staging_addresses;
};

// A heartbeat as received (namespace 1004, storage 1002).
struct CacheHeartbeat {
  CacheService service = CacheService::kNamespace;
  int node = 0;
  std::int32_t client_id = 0;
  std::int64_t mount_version = 0;
  std::optional<std::string> report_metrics;
};

// A connect as received (namespace 1003, storage 1001): the client record it carried.
struct CacheConnect {
  CacheService service = CacheService::kNamespace;
  int node = 0;
  std::optional<std::int32_t> client_id;  // absent when the request carried no client record
  std::optional<std::string> storage_id;
  std::int32_t assigned_client_id = 0;    // storage connects: the id given in the reply
};

// A close call (transfer 4 or 6).
struct CacheClose {
  int node = 0;
  int method_id = 0;
  std::optional<std::uint64_t> call_id;
  std::size_t attachment_size = 0;
};

// A replica of a cached blocklet: the storage node that holds it, in which partition.
struct CacheReplica {
  int node = 0;
  std::int32_t partition = 1;
};

// A blocklet the fake cluster has cached: "<blob id>-<index>", its bytes and its replicas. Each
// replica lies in a container file of its node's data directory, at kCacheSlotOffset, written by
// the node's writer thread once the replica is held.
struct CacheBlocklet {
  std::string blob_id;
  std::int32_t index = 0;
  std::string data;
  std::vector<CacheReplica> replicas;
};

// Where a replica's bytes start in its container; the thumbnail is the first
// kCacheThumbnailBytes of them (all of them when the blocklet is shorter).
inline constexpr std::int64_t kCacheSlotOffset = 4096;
inline constexpr std::size_t kCacheThumbnailBytes = 32;

// A read lock as a storage node granted it or received it back.
struct CacheLock {
  std::int64_t container_id = 0;
  std::string container_path;
  std::int32_t partition_id = 0;
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::uint64_t id = 0;
  std::int64_t timestamp = 0;
  std::string blocklet_id;  // granted locks: the blocklet it was granted for
  int node = 0;             // the storage node that granted or received it
};

// A renewal (storage 2005) as received: the blocklet and the lock sent back.
struct CacheRenewal {
  int node = 0;
  std::string blocklet_id;
  std::optional<CacheLock> expired;  // absent when the request carried none
};

// How the namespace answers ask-blocklets (1005): one entry per asked blocklet, one more or one
// less, a list without its vector, or no list.
enum class CacheAskAnswer { kExact, kOneMore, kOneLess, kNoVector, kNoList };

// How the storage nodes answer short-circuit reads (2010). By default one entry, in request
// order, per asked blocklet the node holds a replica of.
struct CacheShortCircuitAnswer {
  bool reversed = false;    // entries in reverse order
  bool drop_first = false;  // the first entry left out
  bool unknown_id = false;  // one more entry, for a blocklet nobody asked for
  bool bad_locks = false;   // every entry's readLock is bytes no table verifies
  bool no_list = false;     // a reply without the entries' vector
};

// How the storage nodes answer transmits (3) and transmit closes (4): partition infos (one entry
// per blocklet: a part's own blocklet, or every blocklet the close's call id stored) with the
// node's partition id ("<10 * node + 1>") or without it, an empty list, a table without the list,
// no attachment, or bytes no table verifies.
enum class CacheTransmitAnswer { kInfos, kInfosWithoutPartition, kEmptyInfos, kNoInfos, kNoAttachment, kUndecodable };

// How the storage nodes answer downloads (5) and random downloads (7): `cut` bytes fewer than
// asked (a short answer), and the nodes that fail them with an RPC error.
struct CacheDownloadAnswer {
  std::size_t cut = 0;
  std::vector<int> failing_nodes;
  int error_code = 13005;
  std::string error_text = "blocklet is not readable on this node";
};

// A download (5) or random download (7) as received, and what it was answered.
struct CacheDownload {
  int node = 0;
  int method_id = 0;
  std::optional<std::uint64_t> call_id;  // the envelope's
  std::uint64_t table_call_id = 0;       // the request table's callId
  std::string blocklet_id;
  std::int32_t read_location = 0;
  std::int64_t offset = -1;
  std::int64_t length = -1;
  std::int32_t partition_id = -1;
  bool data_verify = true;
  std::string user;
  std::size_t served = 0;  // bytes answered; 0 when it failed
  bool failed = false;
  std::chrono::nanoseconds serving{0};  // time taken to build the answer
};

// A dynamic-cache request (storage 2015) as received.
struct CacheDynamicCache {
  int node = 0;
  std::string path;
  std::string blob_id;
  // Index and size of each blocklet; absent when the request had no list.
  std::optional<std::vector<std::pair<std::int32_t, std::int32_t>>> blocklets;
  bool use_ram_cache = false;
  std::string user;
};

// Hash-ring reads and cache commands.

// How the transfer service answers slicelet reads (8) of a file put with `putSlicelet`: the raw
// bytes of the asked range, or a `StsDHTReply` {fileSize, dhtData, backend}; `short_by` bytes
// fewer than the range (the reply's data of a range that the file holds); `long_by` bytes more
// (the file's bytes after the range, then '#'s past its end).
struct CacheSliceletAnswer {
  bool dht_reply = true;
  std::size_t short_by = 0;
  bool backend = false;
  std::size_t long_by = 0;
};

// A slicelet read as received.
struct CacheSliceletRead {
  int node = 0;
  std::string path;
  std::optional<std::string> etag;
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// One answer to a batch's progress (storage 2014 "progress"); an absent state is not written.
struct CacheBatchProgress {
  std::int32_t finish = 0;
  std::int32_t error = 0;
  std::optional<std::int32_t> state = 0;
};

// A task of a batch as received: the fields present.
struct CacheBatchTask {
  std::string file;  // the encoded filelet status
  std::int64_t offset = 0;
  std::int64_t length = 0;
  bool load_memory = false;
  std::optional<bool> is_small_file;  // absent when not written
  bool should_pin = false;
};

// A batch added to a storage node (storage 2014 "add").
struct CacheBatch {
  int node = 0;
  std::string batch_id;
  std::vector<CacheBatchTask> tasks;
  int progress_calls = 0;
};

// One step of an atomic-cache task (namespace 3024) as received.
struct CacheAtomicStep {
  int cmd = 0;  // 0 INIT, 1 FETCH_FILES, 2 COMPLETE, 3 ABORT
  std::optional<std::string> task_id;
  std::optional<std::string> path;
  bool recursive = false;
  std::optional<std::int32_t> start_updated;    // absent when not written
  std::optional<std::int32_t> start_unchanged;
};

// A synced FETCH_FILES answer: encoded filelet-status lists and next markers, each left out of
// the reply when absent.
struct CacheAtomicBatch {
  std::optional<std::string> updated;
  std::optional<std::int32_t> next_updated;
  std::optional<std::string> unchanged;
  std::optional<std::int32_t> next_unchanged;
};

// The task the namespace runs: INIT gives "task-<n>"; the first `unsynced_fetches` fetches answer
// metaSynced false; the k-th synced fetch answers batches[k] (the last one again once past the
// end; no batch: both markers -1).
struct CacheAtomicScript {
  int unsynced_fetches = 0;
  std::vector<CacheAtomicBatch> batches;
};

// A tracking request (storage 3001) as received: the object and what the client reported.
struct CacheTracking {
  int node = 0;
  std::string path;
  std::int64_t object_offset = 0;
  std::int64_t file_size = 0;
  std::optional<std::string> address;  // absent when the request had none
  // Absent when the request had no such field.
  std::optional<std::vector<std::pair<std::int64_t, std::optional<std::string>>>> owned;
  std::optional<std::vector<std::string>> no_connections;
  std::optional<std::vector<std::pair<std::int64_t, std::vector<std::string>>>> no_caches;
};

// A blocklet download (client 1001) as a peer received it.
struct CachePeerDownload {
  int peer = 0;
  std::string path;
  std::int64_t object_offset = 0;
  std::int64_t offset = 0;
};

// How one peer answers downloads: the blocklet's bytes when it holds it (13005 when not), 13005
// always, the bytes with one more, or an RPC error; after `delay`.
struct CachePeerAnswer {
  enum class Kind { kServe, kNotHeld, kWrongLength, kRpcError };
  Kind kind = Kind::kServe;
  int code = 2001;
  std::chrono::milliseconds delay{0};
};

// One entry of an add-blocklets request (namespace 1006).
struct CacheAddedBlocklet {
  std::string blocklet_id;
  std::string location;
  std::uint64_t size = 0;
  bool backed = false;
};

// An add-blocklets request as received: its user and entries in request order.
struct CacheAddBlocklets {
  std::string user;
  std::vector<CacheAddedBlocklet> infos;
};

enum class CacheOutcome { kReply, kRpcError, kDropped, kNoAnswer };

// Attachments up to this size are logged with their digest; larger ones (the data of transmits)
// with their size alone, so that the log costs a data call nothing measurable.
inline constexpr std::size_t kCacheLogDigestLimit = 64 * 1024;

struct CacheLogEntry {
  std::chrono::system_clock::time_point time;
  CacheService service = CacheService::kNamespace;
  int node = 0;
  std::string address;
  std::string service_name;  // as the request named it
  std::string method_name;
  int method_id = 0;         // 0 when the envelope carried none
  std::optional<std::uint64_t> call_id;
  std::string user;
  std::size_t attachment_size = 0;
  std::string attachment_sha256;  // hex; empty for attachments over kCacheLogDigestLimit bytes
  std::uint64_t connection = 0;
  CacheOutcome outcome = CacheOutcome::kReply;
  int error_code = 0;
  std::string error_text;
  bool handled = false;     // a handler ran (its work applied)
  std::string fault;        // name of the scripted fault taken, or empty
  std::size_t reply_size = 0;
  // The n-th arrival of the same (address, method id, call id) since the log was cleared.
  int attempt = 1;
};

class FakeCacheCluster {
 public:
  struct Options {
    int namespace_nodes = 2;
    int active_namespace = 0;
    int storage_nodes = 1;
    // Error of a namespace node that is not the active one.
    int standby_error_code = 2003;  // ELOGOFF
    std::int64_t storage_start_time = 1700000000000;
    std::int32_t first_client_id = 1;
    // Handlers answer on the servers' I/O threads (BaiduStdServer::answerOnIoThread): for
    // benchmarks, whose handlers never block.
    bool answer_on_io_thread = false;
    int peer_nodes = 1;  // peer (client) services, each on a port of its own
    // Ask-blocklets (1005) also answer the blocklets that add-blocklets reports (1006) named, each
    // with a replica on the storage node the report locates it on, holding its transmitted bytes.
    bool locations_from_reports = false;
    // I/O threads of each server (BaiduStdServer::ioThreads): for benchmarks reading a node over
    // several connections at once.
    int io_threads = 1;
    // Off: accepted transmits are checked and logged but their data is dropped, not stored (a
    // write benchmark's node then holds no copy of what it was sent).
    bool keep_transmitted = true;
    // Set: a dynamic cache (storage 2015) is done as a storage node does it, after its answer
    // (waitDynamicCaches waits for it), one after the other: each listed blocklet (index i, size
    // n) of the request's path becomes a blocklet "<blob id>-<i>" held by the asked node, of the n
    // bytes this gives from offset i x `dynamic_cache_blocklet_size` (none: that blocklet stays
    // uncached), kept as given (a view of bytes its owner never changes). Unset: only recorded.
    std::function<std::optional<SharedBytes>(const std::string& path, std::int64_t offset, std::int64_t length)>
        dynamic_cache_source;
    std::int64_t dynamic_cache_blocklet_size = std::int64_t{8} << 20;
  };

  FakeCacheCluster();
  explicit FakeCacheCluster(Options options);
  ~FakeCacheCluster();
  FakeCacheCluster(const FakeCacheCluster&) = delete;
  FakeCacheCluster& operator=(const FakeCacheCluster&) = delete;

  int nodes(CacheService s) const;
  std::string address(CacheService s, int node = 0) const;
  // Comma-separated addresses of the namespace nodes.
  std::string namespaceAddresses() const;
  std::string storageId(int node) const;

  // The node stops listening and closes its connections; restart serves on the same port.
  void stopNode(CacheService s, int node);
  void restartNode(CacheService s, int node);
  // A hung node reads requests and never answers.
  void hangNode(CacheService s, int node, bool hung);
  // Connections the node accepted and has not seen closed yet.
  std::size_t openConnections(CacheService s, int node = 0) const;
  // The node answers ELOGOFF to its next n requests.
  void logoffNode(CacheService s, int node, int n);
  void setActiveNamespace(int node);
  int activeNamespace() const;

  void setView(CacheClusterView view);
  CacheClusterView view() const;
  // updateTime of the storage heartbeat replies, in milliseconds since the epoch.
  void setClock(std::int64_t ms);
  std::int64_t clockMs() const;

  // A test's handler for a method id (replaces a built-in one). The requests of a cache command
  // (slicelet, batch, status, listing, data-cache open, put-meta, atomic cache) then reach it
  // unchecked.
  void handle(CacheService s, int methodId, CacheHandler h);
  void setReplyEncoding(CacheService s, int methodId, CacheReplyEncoding e);
  // The next n requests of (service, method id) take `fault`.
  void addFault(CacheService s, int methodId, CacheFault fault, int n = 1);
  void clearFaults();

  // Bytes answered to downloads (5), random downloads (7) and slicelets (8).
  void setTransferData(int methodId, std::string bytes);
  // Data kept from accepted transmits, by path, blocklet id and offset.
  std::optional<std::string> transmitted(const std::string& path, const std::string& blockletId,
                                         std::int32_t offset) const;

  std::vector<CacheLogEntry> log() const;
  void clearLog();
  std::vector<CacheHeartbeat> heartbeats() const;
  std::vector<CacheConnect> connects() const;
  std::vector<CacheTransmit> transmits() const;
  std::vector<CacheClose> closes() const;

  // Blocklets for ask-blocklets (namespace 1005), short-circuit reads (storage 2010) and renewals
  // (storage 2005); a blocklet put again replaces the earlier one.
  void putBlocklet(CacheBlocklet b);
  void setAskAnswer(CacheAskAnswer a);
  void setShortCircuitAnswer(CacheShortCircuitAnswer a);
  // The storage node's data directory (a temporary directory, removed with the fake).
  std::string dataDir(int node) const;
  // Locks granted by short-circuit reads and renewals, in order; locks received back by
  // releases (storage 2004), in order; renewals as received.
  std::vector<CacheLock> grantedLocks() const;
  std::vector<CacheLock> releasedLocks() const;
  std::vector<CacheRenewal> renewals() const;

  // Transmits and downloads (transfer 3 to 7): partition infos answered, a part that fails each
  // time it arrives (by blocklet id and offset), download answers; downloads as received. A
  // download is answered from setTransferData when that was called for its method, else from
  // the asked range of the blocklet as the node holds it (putBlocklet) or as transmitted.
  void setTransmitAnswer(CacheTransmitAnswer a);
  void failTransmitPart(std::string blockletId, std::int32_t offset, int code, std::string text = {});
  void setDownloadAnswer(CacheDownloadAnswer a);
  std::vector<CacheDownload> downloads() const;
  // What the namespace answers proxy-nodes requests (2011) with: the addresses text (by default
  // the storage nodes' transfer addresses joined by ";"), or a reply without it.
  void setProxyNodes(std::optional<std::string> addresses);
  // Dynamic-cache requests (storage 2015), in arrival order.
  std::vector<CacheDynamicCache> dynamicCaches() const;
  // Replaces Options::dynamic_cache_source (unset: dynamic caches are only recorded), once a load
  // in progress is done: a source that a later-made object reads through (FakeCacheNamespace's
  // backedSource) is set once that object exists and unset before it goes.
  void setDynamicCacheSource(
      std::function<std::optional<SharedBytes>(const std::string& path, std::int64_t offset, std::int64_t length)> source);
  // Waits until every dynamic cache answered so far is done (Options::dynamic_cache_source);
  // false when `within` ran out first.
  bool waitDynamicCaches(std::chrono::milliseconds within);
  // Add-blocklets requests (namespace 1006), in arrival order; answered with an empty reply.
  std::vector<CacheAddBlocklets> addBlocklets() const;
  // Data bytes the storage nodes served since the fake started or resetBytesServed: downloads and
  // random downloads (5, 7) answered, and the replica ranges short-circuit reads (2010) granted.
  std::uint64_t bytesServed() const;
  void resetBytesServed();
  // Bytes of transmitted data the storage nodes copied on the paths of their replies since the
  // fake started: into download replies whose range spans transmitted parts, and into a container
  // file that a read lock had to write itself (the node's writer had not written it in time). The
  // nodes keep what they receive as it arrived: receiving, placing and serving a range of one part
  // copy nothing.
  std::uint64_t bytesCopied() const;
  // Bytes the nodes' writer thread wrote into container files since the fake started: each held
  // replica's once, after the reply that made it held (add-blocklets, putBlocklet, a dynamic
  // cache); a read lock naming a replica whose container is still being written waits for it.
  std::uint64_t containerBytes() const;
  // Forgets every blocklet of a file ("<blobId>-<index>") on every node, as the nodes reclaim a
  // deleted file's (FakeCacheNamespace does on a delete): ask-blocklets answers them uncached.
  void forgetBlob(const std::string& blobId);

  // Files served by slicelet reads (transfer 8), by the path the request names; a read of a path
  // not put fails with 13001 unless `setTransferData(8, ...)` gave raw bytes for any read.
  void putSlicelet(const std::string& path, std::string bytes);
  // The same bytes for many paths, kept once.
  void putSlicelet(const std::string& path, std::shared_ptr<const std::string> bytes);
  void setSliceletAnswer(CacheSliceletAnswer a);
  std::vector<CacheSliceletRead> sliceletReads() const;
  // Encoded filelet statuses by path: the status (3009), link status (3045) and data-cache open
  // (3019) answers of the namespace, and the storage nodes' status answers (2016, 2017; a path not
  // put gets a reply without status there, 13001 at the namespace).
  void putFileletStatus(const std::string& path, std::string status);
  // The listing (3010) of a path: an encoded filelet-status list; a path without one gets a reply
  // without statuses.
  void putListing(const std::string& path, std::string list);
  // Batch cache (storage 2014): every batch answers its progress calls with these in order, the
  // last one repeated; by default one {all finished, no error, state 0}.
  void setBatchProgress(std::vector<CacheBatchProgress> steps);
  std::vector<CacheBatch> batches() const;
  // Atomic cache (namespace 3024).
  void setAtomicScript(CacheAtomicScript s);
  std::vector<CacheAtomicStep> atomicSteps() const;
  // Peer-to-peer: the distribution table every tracker answers (blocklet offset to peer
  // addresses), the blocklets each peer holds (by path and blocklet offset) and how it answers;
  // tracking requests and peer downloads as received.
  void setTrackerDists(std::map<std::int64_t, std::vector<std::string>> dists);
  void putPeerBlocklet(int peer, const std::string& path, std::int64_t offset, std::string data);
  void setPeerAnswer(int peer, CachePeerAnswer answer);
  std::vector<CacheTracking> trackings() const;
  std::vector<CachePeerDownload> peerDownloads() const;

  // From now on the request bytes of (service, method id) are kept, in arrival order.
  void keepRequests(CacheService s, int methodId);
  std::vector<std::string> requests(CacheService s, int methodId) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qvtest
