// The file-system side of the fake cache cluster's namespace service: a tree of filelets keyed by
// their full URL (files, directories, symbolic links; the root of every host exists), answering
// create 3001, append 3040, complete 3038, fsync 3041, create symlink 3044, delete 3002, inode id
// 3046, register upload id 3047, cache-set refresh 4300, listing 3010, content summary 3007, mkdir
// 3039 and truncate 3027 as the service does, with the service's codes (13001 a path it
// does not know, 14109 a directory not empty, 14110 a parent that is not a directory, 14111 a path
// that exists, 14119 a directory where a file is wanted; a create replaces a file when its
// overWrite field or the overwrite bit 2 of its open flags says so), any code on demand for a path, a log of every request with its decoded fields,
// and a "stale connection" switch. Also rename 3003 (13001, 14105, 14106, 14107, 14114; any code
// on demand for the source) and invalid sync record 3036; a refresh's cache sets are logged field
// by field ("cacheSets[i].name" ...). Status 3009 follows a final symbolic link (the target's
// status named by the asked URL), link status 3045 does not; both answer directories and roots.
//
// It installs its handlers on the cluster it is given, which must outlive it; the cluster's faults
// and reply encodings apply to them as to any handler. Each handler checks its request as the
// service does (the table verifies and its request header names a user) and refuses one that
// fails with the RPC error 1003, as the cluster's dispatch refuses the tables it knows.
//
// Opens for read (3004) get the filelet status of the path, directories and links included.
//
// Backed mode (`back`): the tree below a mount's real path is the back end's own. Status, link
// status, listing, summary, open, append and complete answer from it; mkdir, rename, delete and
// truncate are applied to it with the service's codes (a delete keeping the remote store leaves it alone);
// create (3001) makes nothing there, the client writing the data, but hands out a file id that
// the namespace keeps for the path (moved by rename, dropped by delete) and answers at 3004, 3009,
// 3010 and 3046; a complete or fsync naming a file id (an object's, from 3046) binds it to the path. Symbolic links and files created but not yet in the back end are kept by the
// namespace beside it. Every other path is served from the namespace's own tree as before.
// Under a cache set of the cluster's view whose metadata policy is ALWAYS, each answer for a
// backed file compares its size, modification time and tag in the back end with what the
// namespace saw last (a complete or fsync takes the file as written): a file changed there gets a
// new id, so the blocklets cached under the old one are not served for it. Under one whose
// policy is ONCE, the namespace keeps the size and modification time it first took from the back
// end for a backed file, whatever the back end holds since, until the file is written through it
// (create, then complete or fsync: the file as written), truncated, deleted or renamed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/baidu_std_server.h"

namespace qvtest {

class FakeCacheCluster;
class CacheBackingTree;

struct CacheFilelet {
  enum class Type { kDirectory = 1, kFile = 2, kSymlink = 3 };
  bool operator==(const CacheFilelet&) const = default;
  Type type = Type::kFile;
  std::int64_t size = 0;
  std::string id;
  std::int32_t permission = 0;
  std::string target;     // symbolic links
  std::string upload_id;  // the last complete's
  std::int64_t mtime = 0;  // milliseconds since the epoch; 0: not written
};

// One file-system request as the namespace received it.
struct CacheFsRequest {
  int method_id = 0;
  std::string path;  // its path (or src) field; empty when absent
  // Every field the table carries, by name; scalars in decimal, bools as 1 or 0. A field the
  // client left out is not here.
  std::map<std::string, std::string> fields;
  std::string attachment;  // the request bytes as received
};

// How the namespace answers register-upload-id (3047): retCode 1 (the upload registered), retCode
// 0 written out, a reply table without retCode, or a reply without attachment.
enum class CacheUploadIdAnswer { kRegistered, kRefused, kNoRetCode, kNoAttachment };

class FakeCacheNamespace {
 public:
  explicit FakeCacheNamespace(FakeCacheCluster& cluster);
  ~FakeCacheNamespace();
  FakeCacheNamespace(const FakeCacheNamespace&) = delete;
  FakeCacheNamespace& operator=(const FakeCacheNamespace&) = delete;

  void putFile(const std::string& url, std::int64_t size = 0);
  void putDirectory(const std::string& url);
  void putSymlink(const std::string& url, const std::string& target);
  std::optional<CacheFilelet> filelet(const std::string& url) const;

  // Every file-system request that passed the service's checks, in arrival order (also those
  // answered with an error).
  std::vector<CacheFsRequest> requests() const;
  std::vector<CacheFsRequest> requests(int methodId) const;
  void clearRequests();

  // Requests naming `url` (any method) fail with code and text until cleared with code 0.
  void failPath(const std::string& url, int code, std::string text = {});
  // Inode-id replies carry this id, or no inodeId field when it is absent; by default "inode-<n>".
  void setInodeIdReply(std::optional<std::string> id);
  // Stale: the next 10000 namespace and storage heartbeats fail, so the client's last update stops
  // while its connection stays; turning it off clears the cluster's faults.
  void setStale(bool stale);
  // The cache-set lists of the refreshes received, each as its encoded bytes.
  std::vector<std::string> refreshedCacheSets() const;
  // Register-upload-id (3047) requests are logged with their inodeId and uploadId fields and
  // answered as set here (kRegistered by default); the registered uploads by inode id.
  void setUploadIdAnswer(CacheUploadIdAnswer answer);
  std::map<std::string, std::string> registeredUploads() const;

  // Listings (3010) answer a directory's children (all descendants when recursive), a file's own
  // entry, 13001 for a path not in the tree; summaries (3007) count the tree under a path (a
  // directory counts itself); mkdir (3039) makes a directory (14111 over a file, 14110 below
  // one, 13001 for a missing parent unless createParent); truncate (3027) shrinks a file (14120 to grow it).
  // Listings start with the directory's own entry while `setListingSelf` is on.
  void setListingSelf(bool on);
  // An encoded filelet status appended to every listing of the directory (names the tree cannot
  // hold, entries without an inode).
  void addListingEntry(const std::string& directoryUrl, std::string fileletStatus);
  // The result field of truncate replies (true by default).
  void setTruncateResult(bool result);
  // The filelet status the namespace answers for `url`.
  static std::string fileletStatus(const std::string& url, const CacheFilelet& f);

  // Backed mode: paths at or below `urlPrefix` (a mount's real path as the client names it at the
  // namespace, e.g. "local:///tmp/d" or "vos://bucket.localhost:port/prefix") are served from
  // `tree`. Several prefixes may name one tree (the client names an object store's bucket with
  // and without its endpoint): the namespace keeps its paths (ids, `filelet`, `fileId`) by the
  // first prefix it was backed under, and a reply names them in the form its request used.
  void back(const std::string& urlPrefix, std::shared_ptr<CacheBackingTree> tree);
  // `length` bytes from `offset` of the back end's file at `url` (below any prefix given to `back`),
  // as a storage node loads a dynamic cache (FakeCacheCluster::Options::dynamic_cache_source);
  // none when no back end holds them all.
  std::optional<SharedBytes> backedRange(const std::string& url, std::int64_t offset, std::int64_t length) const;
  // backedRange as a cluster's dynamic-cache source (FakeCacheCluster::setDynamicCacheSource),
  // answering none once the namespace is gone.
  std::function<std::optional<SharedBytes>(const std::string&, std::int64_t, std::int64_t)> backedSource() const;
  // The file id kept for `url` (backed or not); none when it has none.
  std::optional<std::string> fileId(const std::string& url) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qvtest
