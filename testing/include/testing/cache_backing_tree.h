// The back end below a mount of the fake cache cluster, as its namespace sees it when it serves
// the mount's tree from there (FakeCacheNamespace::back): a local directory reached through
// std::filesystem, or a bucket prefix of an in-process FakeObjectStore reached through its own
// API. Never through the library under test.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "testing/baidu_std_server.h"

namespace qvo::testing {
class FakeObjectStore;
}

namespace qvtest {

struct CacheBackedEntry {
  bool directory = false;
  std::int64_t size = 0;   // files
  std::int64_t mtime = 0;  // milliseconds since the epoch
  // Changes whenever the file's bytes may have (an object's ETag; a local file's inode and
  // change time); empty for directories.
  std::string etag;
};

// Paths are relative to the tree's root: "" is the root, "a/b" lies below it (no '/' at either
// end). Calls may come from any thread.
class CacheBackingTree {
 public:
  virtual ~CacheBackingTree() = default;

  // What is at `path`; none when nothing is.
  virtual std::optional<CacheBackedEntry> stat(const std::string& path) const = 0;
  // The children of the directory at `path` by name; none when it is not a directory.
  virtual std::optional<std::map<std::string, CacheBackedEntry>> list(const std::string& path) const = 0;
  // A directory at `path`, whose parent exists; false when it could not be made.
  virtual bool makeDirectory(const std::string& path) = 0;
  // Moves `from` (a file or a directory with everything below it) to `to`, which does not exist
  // and whose parent is a directory.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // Removes `path` with everything below it.
  virtual bool remove(const std::string& path) = 0;
  // Cuts the file at `path` to `size` bytes (not more than it holds).
  virtual bool truncate(const std::string& path, std::int64_t size) = 0;
  // `length` bytes of the file at `path` from `offset`, read as a storage node loading a cache reads
  // them (not counted in bytesRead); none when the file does not hold them all.
  virtual std::optional<SharedBytes> read(const std::string& path, std::int64_t offset, std::int64_t length) const = 0;
  // Data bytes the back end served to readers since it was made (or since resetBytesRead); none
  // when this tree cannot tell (a local directory: the client reads its files itself).
  virtual std::optional<std::uint64_t> bytesRead() const = 0;
  virtual void resetBytesRead() = 0;
};

// The directory `directory` (an absolute path, which must exist).
std::shared_ptr<CacheBackingTree> localBackingTree(std::string directory);
// The keys of `bucket` below `prefix` ("" or "p/q", no '/' at either end) of `store`, which must
// outlive the tree: a directory is a marker object "<dir>/" or a key below it. Bytes read are the
// bodies of the object GETs the store's server answered.
std::shared_ptr<CacheBackingTree> objectStoreBackingTree(qvo::testing::FakeObjectStore& store, std::string bucket,
                                                         std::string prefix);

}  // namespace qvtest
