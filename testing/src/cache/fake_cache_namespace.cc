#include "testing/fake_cache_namespace.h"

#include <mutex>

#include <flatbuffers/flatbuffers.h>

#include "cache_fs_listing.h"
#include "cache_fs_rename.h"
#include "cache_fs_open.h"
#include "cache_fs_status.h"
#include "cache_fs_wire.h"
#include "cache_upload_ids.h"
#include "fbs/qvfsx_records_generated.h"
#include "testing/fake_cache_cluster.h"

namespace qvtest {

namespace {

namespace fb = qvfsx::fb;

constexpr int kNotFound = 13001;
constexpr int kDirNotEmpty = 14109;
constexpr int kAlreadyExists = 14111;
constexpr int kIsDirectory = 14119;
constexpr int kERequest = 1003;
constexpr int kEInternal = 2001;

// "scheme://host/a/b" -> "scheme://host/a"; the root ("scheme://host" or with "/") has none.
std::optional<std::string> parentOf(const std::string& url) {
  const auto scheme = url.find("://");
  const auto start = scheme == std::string::npos ? 0 : url.find('/', scheme + 3);
  if (start == std::string::npos) return std::nullopt;
  std::string path = url;
  while (path.size() > start + 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash < start || path.size() <= start + 1) return std::nullopt;
  return slash == start ? path.substr(0, start + 1) : path.substr(0, slash);
}

bool isRoot(const std::string& url) { return !parentOf(url); }

std::string trimmed(const std::string& url) {
  std::string u = url;
  while (!isRoot(u) && !u.empty() && u.back() == '/') u.pop_back();
  return u;
}

}  // namespace

struct FakeCacheNamespace::Impl {
  FakeCacheCluster& cluster;
  mutable std::mutex mu;
  std::map<std::string, CacheFilelet> tree;
  std::vector<CacheFsRequest> log;
  std::map<std::string, std::pair<int, std::string>> failing;
  std::optional<std::optional<std::string>> inodeIdReply;
  std::vector<std::string> refreshes;
  std::int64_t nextId = 1;
  cacheuploads::Registry uploads;
  cachefsx::ListingScript listing;

  explicit Impl(FakeCacheCluster& c) : cluster(c) {}

  std::string newId() { return "inode-" + std::to_string(nextId++); }

  bool exists(const std::string& url) const { return isRoot(url) || tree.count(url) != 0; }

  // Under the lock: the filelet of a URL, a root as a directory.
  std::optional<CacheFilelet> find(const std::string& url) const {
    const std::string u = trimmed(url);
    if (isRoot(u)) return CacheFilelet{CacheFilelet::Type::kDirectory};
    auto it = tree.find(u);
    if (it == tree.end()) return std::nullopt;
    return it->second;
  }

  bool parentIsDirectory(const std::string& url) const {
    auto parent = parentOf(url);
    if (!parent || isRoot(*parent)) return true;
    auto it = tree.find(*parent);
    return it != tree.end() && it->second.type == CacheFilelet::Type::kDirectory;
  }

  void makeParents(const std::string& url) {
    for (auto parent = parentOf(url); parent && !isRoot(*parent); parent = parentOf(*parent)) {
      if (tree.count(*parent) == 0) tree[*parent] = CacheFilelet{CacheFilelet::Type::kDirectory, 0, newId()};
    }
  }

  bool hasChildren(const std::string& url) const {
    const std::string prefix = url + "/";
    auto it = tree.lower_bound(prefix);
    return it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0;
  }

  void removeTree(const std::string& url) {
    const std::string prefix = url + "/";
    for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
      it = tree.erase(it);
    }
    tree.erase(url);
  }

  static CacheReply error(int code, std::string text) { return CacheReply{code, std::move(text)}; }

  CacheReply statusOf(const std::string& url) {
    return CacheReply{0, {}, cachewire::fileletStatusReply(cachefsx::fileletStatus(url, tree[url]))};
  }

  // Under the lock: the reply of one request.
  CacheReply serve(const CacheFsRequest& r) {
    const std::string url = trimmed(r.path);
    if (auto f = failing.find(url); f != failing.end()) return error(f->second.first, f->second.second);
    const auto field = [&](const char* name) {
      auto it = r.fields.find(name);
      return it == r.fields.end() ? std::string() : it->second;
    };
    const auto flag = [&](const char* name) { return field(name) == "1"; };
    switch (r.method_id) {
      case 3001: {
        auto it = tree.find(url);
        if (it != tree.end() && it->second.type == CacheFilelet::Type::kDirectory) {
          return error(kIsDirectory, "Path is a directory: " + url);
        }
        if (it != tree.end() && !flag("overWrite")) return error(kAlreadyExists, "File already exists: " + url);
        if (!parentIsDirectory(url)) {
          if (!flag("createParent")) return error(kNotFound, "Parent does not exist: " + url);
          makeParents(url);
        }
        CacheFilelet f{CacheFilelet::Type::kFile, 0, newId()};
        f.permission = std::atoi(field("perm").c_str());
        tree[url] = f;
        return statusOf(url);
      }
      case 3040: {
        auto it = tree.find(url);
        if (it == tree.end()) return error(kNotFound, "File does not exist: " + url);
        if (it->second.type == CacheFilelet::Type::kDirectory) return error(kIsDirectory, "Path is a directory: " + url);
        return statusOf(url);
      }
      case 3038:
      case 3041: {
        auto it = tree.find(url);
        if (it == tree.end()) return error(kNotFound, "File does not exist: " + url);
        const std::int64_t length = std::atoll(field("length").c_str());
        if (length >= 0) it->second.size = length;
        if (r.method_id == 3038) it->second.upload_id = field("uploadId");
        // The service answers with the status; the client passes nothing on.
        return statusOf(url);
      }
      case 3044: {
        if (exists(url)) return error(kAlreadyExists, "Path already exists: " + url);
        if (!parentIsDirectory(url)) {
          if (!flag("createParent")) return error(kNotFound, "Parent does not exist: " + url);
          makeParents(url);
        }
        CacheFilelet f{CacheFilelet::Type::kSymlink, 0, newId()};
        f.target = field("target");
        tree[url] = f;
        return CacheReply{};
      }
      case 3002: {
        auto it = tree.find(url);
        if (it == tree.end()) return error(kNotFound, "File does not exist: " + url);
        if (it->second.type == CacheFilelet::Type::kDirectory && hasChildren(url) && !flag("recursive")) {
          return error(kDirNotEmpty, "Directory is not empty: " + url);
        }
        removeTree(url);
        return CacheReply{};
      }
      case 3046: {
        const std::optional<std::string> id = inodeIdReply ? *inodeIdReply : std::optional<std::string>(newId());
        return CacheReply{0, {}, cachewire::inodeIdReply(id)};
      }
      case 4300:
        refreshes.push_back(field("cacheSets"));
        return CacheReply{};
      case 3003: return cachewire::serveRename(tree, r, parentOf);
      case 3036: return cachewire::serveInvalidSyncRecord(tree, r, parentOf);
      case 3004: {
        auto it = tree.find(url);
        if (it == tree.end()) return cachewire::openReply(url, nullptr, {});
        return cachewire::openReply(url, &it->second, fileletStatus(url, it->second));
      }
      case 3009:
      case 3045:
        return cachefsstatus::answer(
            url, r.method_id == 3009, [this](const std::string& u) { return find(u); },
            [](const std::string& u, const CacheFilelet& f) {
              return CacheReply{0, {}, cachewire::fileletStatusReply(cachefsx::fileletStatus(u, f))};
            });
      default:
        if (cachefsx::serves(r.method_id)) return cachefsx::serve(tree, r, listing, [this] { return newId(); });
        return error(kEInternal, "No file-system handler for method " + std::to_string(r.method_id));
    }
  }
};

FakeCacheNamespace::FakeCacheNamespace(FakeCacheCluster& cluster) : impl_(std::make_shared<Impl>(cluster)) {
  std::weak_ptr<Impl> weak = impl_;
  for (int id : {3001, 3002, 3038, 3040, 3041, 3044, 3046, 4300, 3007, 3010, 3027, 3039, 3003, 3036, 3009, 3045, 3004}) {
    cluster.handle(CacheService::kNamespace, id, [weak, id](const CacheCall& call) {
      auto impl = weak.lock();
      if (!impl) return CacheReply{kEInternal, "namespace is gone"};
      std::string user;
      std::string error;
      if (!cachewire::verifyFsRequest(id, call.attachment, &user, &error)) {
        return CacheReply{kERequest, "Method id " + std::to_string(id) + ": " + error};
      }
      CacheFsRequest r = cachewire::readFsRequest(id, call.attachment);
      std::lock_guard<std::mutex> lock(impl->mu);
      impl->log.push_back(r);
      return impl->serve(r);
    });
  }
  cluster.handle(CacheService::kNamespace, cacheuploads::kRegisterUploadIdMethod, [weak](const CacheCall& call) {
    auto impl = weak.lock();
    if (!impl) return CacheReply{kEInternal, "namespace is gone"};
    std::string user;
    std::string error;
    if (!cacheuploads::verifyRegisterRequest(call.attachment, &user, &error)) {
      return CacheReply{kERequest, "Method id 3047: " + error};
    }
    CacheFsRequest r = cacheuploads::readRegisterRequest(call.attachment);
    {
      std::lock_guard<std::mutex> lock(impl->mu);
      impl->log.push_back(r);
    }
    return impl->uploads.serve(r);
  });
}

FakeCacheNamespace::~FakeCacheNamespace() = default;

void FakeCacheNamespace::putFile(const std::string& url, std::int64_t size) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->makeParents(trimmed(url));
  impl_->tree[trimmed(url)] = CacheFilelet{CacheFilelet::Type::kFile, size, impl_->newId()};
}

void FakeCacheNamespace::putDirectory(const std::string& url) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->makeParents(trimmed(url));
  impl_->tree[trimmed(url)] = CacheFilelet{CacheFilelet::Type::kDirectory, 0, impl_->newId()};
}

void FakeCacheNamespace::putSymlink(const std::string& url, const std::string& target) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->makeParents(trimmed(url));
  CacheFilelet f{CacheFilelet::Type::kSymlink, 0, impl_->newId()};
  f.target = target;
  impl_->tree[trimmed(url)] = f;
}

std::optional<CacheFilelet> FakeCacheNamespace::filelet(const std::string& url) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->tree.find(trimmed(url));
  if (it == impl_->tree.end()) return std::nullopt;
  return it->second;
}

std::vector<CacheFsRequest> FakeCacheNamespace::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->log;
}

std::vector<CacheFsRequest> FakeCacheNamespace::requests(int methodId) const {
  std::vector<CacheFsRequest> out;
  for (auto& r : requests()) {
    if (r.method_id == methodId) out.push_back(std::move(r));
  }
  return out;
}

void FakeCacheNamespace::clearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->log.clear();
}

void FakeCacheNamespace::failPath(const std::string& url, int code, std::string text) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (code == 0) {
    impl_->failing.erase(trimmed(url));
  } else {
    impl_->failing[trimmed(url)] = {code, text.empty() ? "Injected error " + std::to_string(code) : std::move(text)};
  }
}

void FakeCacheNamespace::setInodeIdReply(std::optional<std::string> id) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->inodeIdReply = std::move(id);
}

void FakeCacheNamespace::setStale(bool stale) {
  if (!stale) {
    impl_->cluster.clearFaults();
    return;
  }
  constexpr int kHeartbeats = 10000;
  impl_->cluster.addFault(CacheService::kNamespace, 1004, CacheFault::rpcError(kEInternal, "stale connection"), kHeartbeats);
  impl_->cluster.addFault(CacheService::kStorage, 1002, CacheFault::rpcError(kEInternal, "stale connection"), kHeartbeats);
}

void FakeCacheNamespace::setListingSelf(bool on) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->listing.include_self = on;
}

void FakeCacheNamespace::addListingEntry(const std::string& directoryUrl, std::string fileletStatus) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->listing.extra_entries[trimmed(directoryUrl)].push_back(std::move(fileletStatus));
}

void FakeCacheNamespace::setTruncateResult(bool result) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->listing.truncate_result = result;
}

std::string FakeCacheNamespace::fileletStatus(const std::string& url, const CacheFilelet& f) {
  return cachefsx::fileletStatus(url, f);
}

std::vector<std::string> FakeCacheNamespace::refreshedCacheSets() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->refreshes;
}

void FakeCacheNamespace::setUploadIdAnswer(CacheUploadIdAnswer answer) { impl_->uploads.setAnswer(answer); }

std::map<std::string, std::string> FakeCacheNamespace::registeredUploads() const { return impl_->uploads.registered(); }

}  // namespace qvtest
