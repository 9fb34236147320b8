// An in-memory namespace service (the HDFS-compatible one) on fake HTTP servers: one leader node
// and standby nodes sharing one namespace per bucket, the XML request envelope in both forms,
// version 1 and version 4 signatures, a gateway that issues expiring credentials, scripted
// faults per request type and a request log per node.
//
//   FakeNamespaceService ns({.nodes = 2, .keys = {{"AK", "SECRET", "", {}}}});
//   // client: address list ns.addressList() ("127.0.0.1:P1,127.0.0.1:P2"), path style
//   // "/<bucket>/?dfs", or virtual host "<bucket>.localhost:P" mapped to 127.0.0.1.
//   ns.setLeader(1);                                  // node 0 now answers 502 with a hint
//   ns.addReplyFaults("getFileInfo", {NamespaceReplyFault::errCode(30001, "File+not+found")});
//   ns.addTransportFaults("mkdirs", {FakeFault::resetAfterHandling()});
//
// Requests: POST "?dfs" ("?dfsadmin" for allowSnapshot and disallowSnapshot only), the bucket
// from the first path segment or, for "/", from a Host "<bucket>.<endpoint>"; the envelope's
// requestType must equal "x-vos-hdfs-extend-field" and its instanceName the bucket. The gateway
// ("?GatewayGetAssumeRoleToken&AccountId=..&InternalDstId=..") is served by GET or POST.
// Replies: 200 with "<response>...</response>"; service errors as 200 with errCode and a
// non-empty, percent-encoded errMsg; every path in a reply is percent-encoded ("/" as %2F).
// A standby node never applies a request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/fake_http_server.h"
#include "testing/namespace_signature_verifier.h"

namespace qvo::testing {

class FakeObjectStore;

// One request as a node saw it.
struct NamespaceLogEntry {
  std::int64_t timeMs = 0;  // the service clock
  std::string requestType;  // the envelope's (the header's when the body was unreadable);
                            // "GatewayGetAssumeRoleToken" for the gateway
  std::string query;        // raw query
  // Children of <parameters> in order: the text of a leaf (entities resolved, percent-encoding
  // as sent), the inner XML of an element with children. Gateway: the query parameters.
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string keyId;        // empty when unsigned
  std::string user;         // the envelope's user
  int status = 0;           // HTTP status answered
  int errCode = 0;          // errCode answered, 0 for none
  bool standby = false;     // answered as a standby node
  // The n-th arrival (from 1), at any node since the last clearLog(), of a request of this type
  // with these parameters in this order: a client's retry of one call, also after a failover,
  // shows as attempt 2, 3, ...
  int attempt = 1;
};

// A parsed request as a scripted handler sees it.
struct NamespaceRequestView {
  std::string bucket;
  std::string requestType;
  bool oldEnvelope = false;      // top-level requestType/user/parameters, no <request>
  std::string instanceName;      // new envelope only
  std::string clientVersion;
  std::string user;
  std::string callerContext;     // <callerContext><context>, as sent (encoded)
  std::string callerSignature;   // <callerContext><signature>, as sent
  std::vector<std::pair<std::string, std::string>> parameters;  // as in NamespaceLogEntry
  std::string keyId;
};

// A handler's own reply, sent as it is.
struct NamespaceScriptedReply {
  int status = 200;
  std::string body;  // e.g. "<?xml version=\"1.0\"?><response>...</response>"
  FakeHttpHeaders headers;
};

// Answers a request type in place of the namespace (nullopt: the namespace answers).
using NamespaceHandler = std::function<std::optional<NamespaceScriptedReply>(const NamespaceRequestView&)>;

// How a standby node points at the leader (in its 502 reply).
enum class LeaderHintMode {
  kNone,            // no hint
  kRaw,             // <leaderEndpoint>127.0.0.1:P</leaderEndpoint>
  kPercentEncoded,  // the whole text percent-encoded
  kHostName,        // localhost:P
  kZeroAddress,     // 0.0.0.0:0
  kOutsideList,     // an address that is no node (setOutsideAddress)
  kOtherStandby,    // another standby node
};
// Where the hint goes: the body, or Base64 in "x-vos-err" with an empty body.
enum class LeaderHintPlace { kBody, kErrHeader };

// A misbehaviour of the namespace layer, consumed by one request of its type on the node that
// serves it (as leader).
struct NamespaceReplyFault {
  enum class Kind {
    kErrCode,          // not applied; errCode with `text` as the raw errMsg (none when empty)
    kBody,             // not applied; `status` with `text` as the whole body (+ `headers`)
    kDropElement,      // applied; the first element `name` left out of the reply
    kReplaceElement,   // applied; the first element `name` holds `text` instead
    kListingRepeatMarker,  // listing: truncated, no entries, nextMarker = the marker received
    kListingEmptyTruncated,  // listing: truncated, no entries, nextMarker empty
    kListingNames,     // listing: entries named by `names` (sent as given, already encoded)
  };
  Kind kind = Kind::kErrCode;
  int code = 0;
  int status = 200;
  std::string name;
  std::string text;
  FakeHttpHeaders headers;
  std::vector<std::string> names;

  static NamespaceReplyFault errCode(int code, std::string rawMessage);
  static NamespaceReplyFault body(std::string body, int status = 200, FakeHttpHeaders headers = {});
  static NamespaceReplyFault dropElement(std::string name);
  static NamespaceReplyFault replaceElement(std::string name, std::string text);
  static NamespaceReplyFault listingRepeatMarker();
  static NamespaceReplyFault listingEmptyTruncated();
  static NamespaceReplyFault listingNames(std::vector<std::string> encodedNames);
};

// What the service decides where the protocol leaves it open.
struct NamespaceSettings {
  std::size_t listingPageSize = 1000;  // entries per page when maxkeys is -1 (and the cap)
  bool resolveSymlinks = false;  // false: a link inside a path (or at its end, where followed)
                                 // answers 30019; true: absolute targets are followed
  int overwriteFlag = 2;          // createFile flag bit that allows overwriting
  int xattrCreateFlag = 1;        // setXAttr: the name must not exist
  int xattrReplaceFlag = 2;       // setXAttr: the name must exist
  bool lockConflicts = true;      // setLock refuses an overlapping lock of another owner (30017)
  bool statusFullPath = true;     // getFileInfo/getFileLinkInfo/createFile: path = full path
                                  // (false: empty local name)
  bool summaryForceEmpty = false; // getContentSummary answers 1 directory, 0 files, 0 bytes
  std::string defaultUser = "defaultUser";
  std::string defaultGroup = "supergroup";
  std::int64_t gatewayCredentialTtlMs = 3600 * 1000;
  std::size_t batchPageSize = 2;  // result details per batch page
  bool blockTokens = false;       // located blocks and addBlock replies carry a blockToken
  // Leases expire this long after their holder's last createFile, appendFile or renewLease on
  // the service clock; addBlock, fsyncFile and completeFile then answer 30013. 0: never.
  std::int64_t leasePeriodMs = 0;
  // createFile with the random-write flag bit makes a delta file (generation 1); appendFile with
  // it, or to a delta file, opens the next generation. deltaAddBlock and deltaCompleteFile must
  // then name that generation.
  int randomWriteFlag = 0x8000;
};

// A block of a file as the namespace keeps it (its data and crc objects live in the object
// store, see block_crc_objects.h).
struct NamespaceBlockInfo {
  std::string poolId;
  std::int64_t blockId = 0;
  std::int64_t generationStamp = 0;
  std::uint64_t numBytes = 0;
  std::uint64_t offset = 0;  // in the file
  int backendType = 1;
};

// A delta range of a file, as getBlockLocations lists it under <deltaBlocks> (putDeltaRanges).
struct NamespaceDeltaRange {
  std::int64_t generation = 1;
  std::int64_t fileOffset = 0;
  std::int64_t numBytes = 0;
  int dataType = 0;             // 0: data (NORMAL); 1: zeros (ZERO), nothing stored
  std::string backendLocation;  // empty: ".wykedata"
  std::string migrateInodeId;   // not empty: a chunk of a migrated file (<migrateImportBlock>)
  bool objImport = false;       // an imported object read in place (<objImportBlock>)
  std::string objImportMd5;
};

struct NamespaceAccessInfo {
  std::vector<std::pair<int, std::string>> policies;  // (policyType, policyStr)
  std::string dataEndpoint = "127.0.0.1";
  std::string dataUri = "vos://data-bucket.127.0.0.1/";
  std::string httpAddress;
  std::string rpcAddress;
  std::string connectionSupportMode;
  std::string uid = "1000";
};

struct NamespaceServerDefaults {
  std::int64_t blockSize = 134217728;
  std::int64_t bytesPerChecksum = 512;
  std::int64_t writePacketSize = 65536;
  std::int64_t replication = 3;
  std::int64_t fileBufferSize = 4096;
  std::string encryptDataTransfer = "false";
  std::int64_t trashInterval = 0;
  std::int64_t checksumType = 2;
  std::string keyProviderUri = "none";
  std::int64_t storagePolicyId = 0;
};

struct GatewayCredential {
  std::string accessKeyId;
  std::string secret;
  std::string securityToken;
  std::int64_t expirationMs = 0;
};

class FakeNamespaceService {
 public:
  struct Options {
    std::size_t nodes = 1;
    bool tls = false;
    std::optional<TestCertificates> certificates;  // shared by every node
    std::vector<std::uint16_t> ports;  // fixed ports per node; missing entries: ephemeral
    std::vector<std::string> buckets = {"bucket"};
    std::string endpoint = "localhost";  // virtual-host suffix
    std::vector<NamespaceKey> keys;
    bool acceptUnsigned = false;  // requests without Authorization pass (signed ones are checked)
    bool checkSkew = true;
    std::int64_t maxSkewSeconds = 15 * 60;
    std::string region;                  // V4 scope region insisted on; empty: any
    std::optional<std::string> service;  // V4 scope service insisted on; unset: any
    std::function<std::int64_t()> clockMs;  // Unix milliseconds; default: the system clock
    NamespaceSettings settings;
  };

  FakeNamespaceService();
  explicit FakeNamespaceService(Options options);
  ~FakeNamespaceService();
  FakeNamespaceService(const FakeNamespaceService&) = delete;
  FakeNamespaceService& operator=(const FakeNamespaceService&) = delete;

  // Nodes.
  std::size_t nodeCount() const;
  std::uint16_t port(std::size_t node) const;
  std::string address(std::size_t node) const;  // "127.0.0.1:PORT"
  std::string addressList() const;              // the addresses joined by ","
  std::string baseUrl(std::size_t node) const;  // "http(s)://127.0.0.1:PORT"
  // The node's HTTP server (journal, framework faults); throws while the node is stopped.
  FakeHttpServer& server(std::size_t node);
  const TestCertificates* certificates() const;  // TLS only

  std::size_t leader() const;
  void setLeader(std::size_t node);  // every node sees the change at once
  void setHint(LeaderHintMode mode, LeaderHintPlace place = LeaderHintPlace::kBody);
  void setOutsideAddress(std::string hostPort);  // for kOutsideList; default "127.0.0.1:1"
  // The next `count` requests to `node` are answered as by a standby (even by the leader).
  void flipToStandby(std::size_t node, std::size_t count);
  // Stop: the port refuses connections. Restart: listens again on the same port (transport
  // faults scripted on the node are gone).
  void stopNode(std::size_t node);
  void restartNode(std::size_t node);
  bool nodeRunning(std::size_t node) const;

  // Keys and clock.
  void addKey(NamespaceKey key);
  void setAcceptUnsigned(bool accept);
  void setClock(std::function<std::int64_t()> clockMs);
  std::int64_t nowMs() const;

  // Faults. Request type "*" matches every request; "GatewayGetAssumeRoleToken" the gateway.
  void addReplyFaults(std::string requestType, std::vector<NamespaceReplyFault> faults);
  // Framework faults (status, delay, resets, apply-then-drop) on one node (default: the leader
  // at the time of the call), chosen by request type.
  void addTransportFaults(std::string requestType, std::vector<FakeFault> faults,
                          std::optional<std::size_t> node = std::nullopt);
  std::size_t pendingReplyFaults() const;
  // A scripted handler for one request type (after routing, signature and envelope checks, and
  // after reply faults); an empty handler removes it.
  void setHandler(std::string requestType, NamespaceHandler handler);
  void clearFaults();

  // Request log.
  std::vector<NamespaceLogEntry> log(std::size_t node) const;
  std::vector<NamespaceLogEntry> logOfType(std::size_t node, const std::string& requestType) const;
  void clearLog();

  // Namespace contents, settings and canned replies.
  NamespaceSettings settings() const;
  void setSettings(NamespaceSettings settings);
  void addBucket(const std::string& bucket);
  void setAccessInfo(NamespaceAccessInfo info);
  void setServerDefaults(NamespaceServerDefaults defaults);
  // Set-up and inspection without a request (no signature, no log).
  void putFile(const std::string& bucket, const std::string& path, std::uint64_t length = 0);
  // A closed file made of blocks of these lengths (new block ids and generation stamps).
  std::vector<NamespaceBlockInfo> putFileBlocks(const std::string& bucket, const std::string& path,
                                                const std::vector<std::uint64_t>& blockLengths);
  std::vector<NamespaceBlockInfo> blocks(const std::string& bucket, const std::string& path) const;
  // The delta ranges of a file in order of arrival (those of no bytes included: a range's index
  // among those of its generation names its object).
  std::vector<NamespaceDeltaRange> deltaRanges(const std::string& bucket, const std::string& path) const;
  // Delta ranges of an existing file in their generations (none below the file's latest); the
  // file grows to the end of the last range. File bytes under no block and no range are a hole.
  void putDeltaRanges(const std::string& bucket, const std::string& path,
                      const std::vector<NamespaceDeltaRange>& ranges);
  // A file being written by `client`: closed blocks of `blockLengths`, then a last block holding
  // `lastBlockBytes` so far. getBlockLocations answers it as the service does: the last block not
  // complete and the length without its bytes (a reader adds the last block's byte count).
  std::vector<NamespaceBlockInfo> putOpenFile(const std::string& bucket, const std::string& path,
                                              const std::string& client,
                                              const std::vector<std::uint64_t>& blockLengths,
                                              std::uint64_t lastBlockBytes);
  // The writer of an open file has `numBytes` in its last block now (as its fsync would report).
  void growLastBlock(const std::string& bucket, const std::string& path, std::uint64_t numBytes);
  // Namespace and space quota of a directory, as getContentSummary reports them (-1: none).
  void setQuota(const std::string& bucket, const std::string& path, std::int64_t quota,
                std::int64_t spaceQuota);
  void putDirectory(const std::string& bucket, const std::string& path);
  void putSymlink(const std::string& bucket, const std::string& path, const std::string& target);
  // Removes the entry and everything below it, as another client would.
  void removePath(const std::string& bucket, const std::string& path);
  bool exists(const std::string& bucket, const std::string& path) const;
  std::optional<std::int64_t> fileId(const std::string& bucket, const std::string& path) const;
  std::optional<std::uint64_t> fileLength(const std::string& bucket, const std::string& path) const;
  // Sorted full paths of every entry below the root.
  std::vector<std::string> paths(const std::string& bucket) const;
  // The lease holder of a file under construction, empty when closed.
  std::string leaseHolder(const std::string& bucket, const std::string& path) const;
  std::map<std::string, std::int64_t> leaseRenewals() const;  // client name -> last renewal ms

  // Block tokens (NamespaceSettings::blockTokens): every token handed out so far turns stale.
  void rotateBlockTokens();
  // Makes `store` check block tokens as the service's object store does: a GetObject, PutObject,
  // UploadPart or status probe (GetObjectMeta, HeadObject) of a block's data or crc object or of a
  // composed block's directory (a key ending in "/<block id>", "/<block id>_<gs>.meta"
  // or a composed block's "/<block id>/<i>[_<gs>.meta]") needs the current token of that block;
  // keys of no block pass (with NamespaceSettings::blockTokens off every block read is refused).
  // The store may outlive the service.
  void guardBlockObjects(FakeObjectStore& store) const;

  // Gateway.
  std::size_t gatewayCalls() const;
  std::vector<GatewayCredential> gatewayCredentials() const;  // issued, oldest first

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvo::testing
