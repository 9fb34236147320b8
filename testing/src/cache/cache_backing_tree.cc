// The back ends a backed fake namespace serves a mount from: a local directory and a bucket
// prefix of the in-process fake object store.
#include "testing/cache_backing_tree.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "testing/fake_object_store.h"

namespace qvtest {

namespace {

namespace fs = std::filesystem;

// Wall-clock milliseconds since the epoch, the same scale as the mtime LocalTree derives from
// disk.
std::int64_t backedNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Paths are relative to the mount, and the empty path is the root itself. Nothing is cached, so
// changes made to the directory behind the tree's back show at the next call. Filesystem errors go
// into an error_code and come back as nullopt or false instead of being thrown.
class LocalTree final : public CacheBackingTree {
 public:
  explicit LocalTree(std::string directory) : root_(std::move(directory)) {}

  std::optional<CacheBackedEntry> stat(const std::string& path) const override {
    std::error_code ec;
    const auto st = fs::status(at(path), ec);
    if (ec) return std::nullopt;
    // Sockets, devices and other special files are reported as absent. Symbolic links are
    // followed, so a link counts as what it points to.
    if (!fs::is_directory(st) && !fs::is_regular_file(st)) return std::nullopt;
    CacheBackedEntry e{fs::is_directory(st), 0, 0, {}};
    if (!e.directory) {
      const auto size = fs::file_size(at(path), ec);
      // A file whose size cannot be read after its status was still gets an entry, with size 0.
      e.size = ec ? 0 : static_cast<std::int64_t>(size);
      struct ::stat raw {};
      if (::stat(at(path).c_str(), &raw) == 0) {
        // A file replaced by another changes the inode and one rewritten in place changes the
        // ctime, so either gives a new tag. Inode 12 changed at 5 s and 7 ns gives "12:5.7".
        // Directories keep an empty tag.
        e.etag = std::to_string(raw.st_ino) + ":" + std::to_string(raw.st_ctim.tv_sec) + "." +
                 std::to_string(raw.st_ctim.tv_nsec);
      }
    }
    // The file clock may count from another epoch than the system clock, hence the conversion. On
    // failure mtime stays 0.
    const auto written = fs::last_write_time(at(path), ec);
    if (!ec) {
      e.mtime = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::file_clock::to_sys(written).time_since_epoch())
                    .count();
    }
    return e;
  }

  std::optional<std::map<std::string, CacheBackedEntry>> list(const std::string& path) const override {
    std::error_code ec;
    if (!fs::is_directory(at(path), ec)) return std::nullopt;
    std::map<std::string, CacheBackedEntry> out;
    // increment(ec) is used because ++ would throw. An error ends the loop just as the last entry
    // does, so ec has to be looked at again afterwards to tell a broken listing from a complete
    // one.
    for (fs::directory_iterator it(at(path), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // An entry that vanished since it was listed, or is neither file nor directory, is left out.
      // Names under the root get no leading slash.
      if (auto e = stat(path.empty() ? name : path + "/" + name)) out.emplace(name, *e);
    }
    if (ec) return std::nullopt;
    return out;
  }

  bool makeDirectory(const std::string& path) override {
    std::error_code ec;
    // create_directory returns false without an error when the directory already exists, so that
    // counts as failure, as does a missing parent.
    return fs::create_directory(at(path), ec) && !ec;
  }

  bool rename(const std::string& from, const std::string& to) override {
    std::error_code ec;
    fs::rename(at(from), at(to), ec);
    return !ec;
  }

  bool remove(const std::string& path) override {
    if (path.empty()) return false;  // never the mount's root
    std::error_code ec;
    // Deletes a whole subtree. A path that does not exist is no error, so removing it returns
    // true.
    fs::remove_all(at(path), ec);
    return !ec;
  }

  bool truncate(const std::string& path, std::int64_t size) override {
    std::error_code ec;
    // Can lengthen a file as well as cut it, where ObjectTree refuses a size above the current
    // one.
    fs::resize_file(at(path), static_cast<std::uintmax_t>(size), ec);
    return !ec;
  }

  std::optional<SharedBytes> read(const std::string& path, std::int64_t offset, std::int64_t length) const override {
    if (path.empty() || offset < 0 || length < 0) return std::nullopt;
    std::ifstream in(at(path), std::ios::binary);
    auto data = std::make_shared<std::string>(static_cast<std::size_t>(length), '\0');
    // The range is read whole or not at all: 10 bytes at offset 5 of a 12-byte file hit the end
    // after 7 and give nullopt.
    if (!in || !in.seekg(offset) || !in.read(data->data(), length) || in.gcount() != length) return std::nullopt;
    return SharedBytes{data, *data};
  }

  // Nullopt means that reads are not counted here, which differs from a count of 0.
  std::optional<std::uint64_t> bytesRead() const override { return std::nullopt; }
  void resetBytesRead() override {}

 private:
  fs::path at(const std::string& path) const { return path.empty() ? fs::path(root_) : fs::path(root_) / path; }

  std::string root_;
};

// Directories exist only through keys: a "dir/" marker or any key below it. The mutex guards seen_
// and base_ and keeps the steps of one operation together against other calls on this tree. The
// store is held by reference and must outlive the tree.
class ObjectTree final : public CacheBackingTree {
 public:
  ObjectTree(qvo::testing::FakeObjectStore& store, std::string bucket, std::string prefix)
      : store_(store), bucket_(std::move(bucket)), prefix_(std::move(prefix)) {}

  std::optional<CacheBackedEntry> stat(const std::string& path) const override {
    std::lock_guard<std::mutex> lock(mu_);
    // The root is a directory even when no key lies below it.
    if (path.empty()) return entry(prefix_, true, 0);
    // An object with exactly this key wins over a directory of the same name.
    if (auto size = store_.objectSize(bucket_, key(path))) {
      return entry(key(path), false, static_cast<std::int64_t>(*size));
    }
    // The slash keeps "ab" from matching "abc/x". A lone marker "ab/" matches too, so an empty
    // directory is found.
    const std::string below = key(path) + "/";
    for (const auto& k : store_.listKeys(bucket_)) {
      if (k.compare(0, below.size(), below) == 0) return entry(below, true, 0);
    }
    return std::nullopt;
  }

  std::optional<std::map<std::string, CacheBackedEntry>> list(const std::string& path) const override {
    // stat() takes the mutex itself and std::mutex is not recursive, so this must come before the
    // lock below.
    auto self = stat(path);
    if (!self || !self->directory) return std::nullopt;
    std::lock_guard<std::mutex> lock(mu_);
    const std::string below = dirKey(path);
    std::map<std::string, CacheBackedEntry> out;
    for (const auto& k : store_.listKeys(bucket_)) {
      // The size test also drops the directory's own marker, whose key equals the prefix.
      if (k.size() <= below.size() || k.compare(0, below.size(), below) != 0) continue;
      const std::string rest = k.substr(below.size());
      const auto slash = rest.find('/');
      if (slash != std::string::npos) {
        // With prefix "p/d/" the key "p/d/x/y" leaves "x/y" and so lists directory "x" under
        // "p/d/x/". stat() uses that same key, so both report the same time.
        out[rest.substr(0, slash)] = entry(below + rest.substr(0, slash + 1), true, 0);
      } else if (out.count(rest) == 0) {
        const auto size = store_.objectSize(bucket_, k);
        out[rest] = entry(k, false, size ? static_cast<std::int64_t>(*size) : 0);
      }
    }
    return out;
  }

  bool makeDirectory(const std::string& path) override {
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(mu_);
    // An empty object whose key ends in a slash keeps the directory visible while nothing lies
    // below it.
    store_.putObject(bucket_, key(path) + "/", std::string());
    return true;
  }

  bool rename(const std::string& from, const std::string& to) override {
    if (from.empty()) return false;
    std::lock_guard<std::mutex> lock(mu_);
    const std::string src = key(from);
    const std::string dst = key(to);
    for (const auto& k : store_.listKeys(bucket_)) {
      // Takes the object itself and all keys below it: for "p/a" that is "p/a" and "p/a/x" but not
      // "p/ab".
      if (k != src && k.compare(0, src.size() + 1, src + "/") != 0) continue;
      auto data = store_.objectData(bucket_, k);
      if (!data) continue;
      // Each key is copied and then deleted. Renaming "p/a" to "p/b" turns "p/a/x" into "p/b" plus
      // "/x", and the metadata moves along.
      store_.putObject(bucket_, dst + k.substr(src.size()), std::move(*data), store_.objectMetadata(bucket_, k));
      store_.removeObject(bucket_, k);
    }
    return true;
  }

  bool remove(const std::string& path) override {
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(mu_);
    const std::string at = key(path);
    for (const auto& k : store_.listKeys(bucket_)) {
      if (k == at || k.compare(0, at.size() + 1, at + "/") == 0) store_.removeObject(bucket_, k);
    }
    return true;
  }

  bool truncate(const std::string& path, std::int64_t size) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto data = store_.objectData(bucket_, key(path));
    // Only shortens. The sign is tested before the cast, which would turn a negative size into a
    // huge one.
    if (!data || size < 0 || static_cast<std::size_t>(size) > data->size()) return false;
    data->resize(static_cast<std::size_t>(size));
    // The shortened body is put back as a whole object, so its metadata has to be passed again.
    store_.putObject(bucket_, key(path), std::move(*data), store_.objectMetadata(bucket_, key(path)));
    return true;
  }

  // Takes no lock, as it touches neither seen_ nor base_. A range the object cannot fill
  // completely gives nullopt, as in LocalTree.
  std::optional<SharedBytes> read(const std::string& path, std::int64_t offset, std::int64_t length) const override {
    if (path.empty() || offset < 0 || length < 0) return std::nullopt;
    auto range = store_.objectRange(bucket_, key(path), static_cast<std::uint64_t>(offset),
                                    static_cast<std::uint64_t>(length));
    if (!range || range->second.size() != static_cast<std::size_t>(length)) return std::nullopt;
    return SharedBytes{std::move(range->first), range->second};
  }

  std::optional<std::uint64_t> bytesRead() const override {
    std::lock_guard<std::mutex> lock(mu_);
    // The journal is only summed, not cleared; a reset moves the base instead.
    return objectGetBytes() - base_;
  }

  void resetBytesRead() override {
    std::lock_guard<std::mutex> lock(mu_);
    base_ = objectGetBytes();
  }

 private:
  std::string key(const std::string& path) const { return prefix_.empty() ? path : prefix_ + "/" + path; }

  // An entry whose time is when this tree first saw its key with its object's ETag (the store
  // keeps its own time to itself); a file's carries that ETag.
  CacheBackedEntry entry(const std::string& k, bool directory, std::int64_t size) const {
    std::string etag = directory ? std::string() : store_.objectETag(bucket_, k).value_or(std::string());
    // The caller must hold the mutex. A key seen for the first time starts with time 0, which sets
    // its time below. Later only a changed ETag renews it, so a directory, whose tag is always
    // empty, keeps its first time.
    auto& [seenTag, seenAt] = seen_[k];
    if (seenAt == 0 || seenTag != etag) {
      seenTag = etag;
      seenAt = backedNowMs();
    }
    return CacheBackedEntry{directory, size, seenAt, std::move(etag)};
  }
  // The prefix of the keys below a directory ("" for the root of an unprefixed tree).
  std::string dirKey(const std::string& path) const {
    // The trailing slash keeps siblings out: "p/d/" does not match "p/dx".
    const std::string k = path.empty() ? prefix_ : key(path);
    return k.empty() ? k : k + "/";
  }

  // Body bytes of the object GETs (not listings: those address the bucket's root) answered.
  std::uint64_t objectGetBytes() const {
    std::uint64_t total = 0;
    for (const auto& e : store_.server().journal()) {
      if (e.method != "GET") continue;
      // Cuts off the query, so "/bucket?prefix=a" is recognised as a listing. A target without a
      // query stays whole.
      const std::string path = e.target.substr(0, e.target.find('?'));
      if (path == "/" || path == "/" + bucket_ || path == "/" + bucket_ + "/") continue;
      // Object GETs from anywhere on the server count, not only those below this tree's prefix.
      total += e.responseBodyBytes;
    }
    return total;
  }

  qvo::testing::FakeObjectStore& store_;
  std::string bucket_;
  std::string prefix_;
  mutable std::mutex mu_;
  // Key to its last ETag and the time that was first seen. Entries stay after a remove or rename.
  mutable std::map<std::string, std::pair<std::string, std::int64_t>> seen_;
  std::uint64_t base_ = 0;
};

}  // namespace

std::shared_ptr<CacheBackingTree> localBackingTree(std::string directory) {
  return std::make_shared<LocalTree>(std::move(directory));
}

// The store is not owned and has to live as long as the returned tree.
std::shared_ptr<CacheBackingTree> objectStoreBackingTree(qvo::testing::FakeObjectStore& store, std::string bucket,
                                                         std::string prefix) {
  return std::make_shared<ObjectTree>(store, std::move(bucket), std::move(prefix));
}

}  // namespace qvtest
