#include "testing/fake_cache_namespace.h"

#include <algorithm>
#include <mutex>

#include <flatbuffers/flatbuffers.h>

#include "cache_fs_listing.h"
#include "cache_fs_rename.h"
#include "cache_fs_open.h"
#include "cache_fs_status.h"
#include "cache_fs_wire.h"
#include "cache_upload_ids.h"
#include "fbs/qvfsx_records_generated.h"
#include "testing/cache_backing_tree.h"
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
constexpr int kParentNotDirectory = 14110;
constexpr int kRenameRoot = 14101;
// The create request's open flags: the overwrite bit replaces an existing file.
constexpr int kOverwriteFlag = 2;
constexpr int kDeleteRoot = 14108;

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
  // Backed mode: the back ends by URL prefix (longest first); the file ids of backed paths.
  struct Backing {
    std::string prefix;
    std::shared_ptr<CacheBackingTree> tree;
    std::string canonical;  // the prefix the tree's paths are named by: the first it was backed under
  };
  std::vector<Backing> backings;
  std::map<std::string, std::string> ids;
  // Under a cache set whose metadata policy is ALWAYS: the back end's size, time and tag of a
  // backed file when the namespace last looked. A file found changed gets a new id, so the
  // blocklets cached under the old one are not served for it.
  struct Seen {
    bool operator==(const Seen&) const = default;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    std::string etag;
  };
  std::map<std::string, Seen> seen;
  // Under a cache set whose metadata policy is ONCE: a backed file's size and time as the namespace
  // first took them from the back end, or as a writer through the cache left them; answered
  // whatever the back end holds since.
  std::map<std::string, Seen> first;
  // The cluster's cache sets as the request being served found them (set under the lock).
  std::vector<CacheSetEntry> sets;

  explicit Impl(FakeCacheCluster& c) : cluster(c) {}

  // A backed URL: its back end and its path there.
  struct Backed {
    const Backing* backing = nullptr;
    std::string rel;
    const std::string& root() const { return backing->prefix; }
  };

  std::optional<Backed> backedAt(const std::string& url) const {
    for (const auto& b : backings) {
      if (url == b.prefix) return Backed{&b, std::string()};
      if (url.size() > b.prefix.size() + 1 && url.compare(0, b.prefix.size(), b.prefix) == 0 &&
          url[b.prefix.size()] == '/') {
        return Backed{&b, url.substr(b.prefix.size() + 1)};
      }
    }
    return std::nullopt;
  }

  // A backed URL named by its tree's canonical prefix; any other URL as it is.
  std::string canonicalUrl(const std::string& url) const {
    const std::string u = trimmed(url);
    auto b = backedAt(u);
    if (!b || b->backing->canonical == b->root()) return u;
    return b->rel.empty() ? b->backing->canonical : b->backing->canonical + "/" + b->rel;
  }

  // The request with its paths named canonically.
  CacheFsRequest canonicalRequest(const CacheFsRequest& r) const {
    CacheFsRequest c = r;
    c.path = canonicalUrl(r.path);
    for (const char* name : {"path", "src", "srcPath", "dstPath"}) {
      if (auto it = c.fields.find(name); it != c.fields.end()) it->second = canonicalUrl(it->second);
    }
    return c;
  }

  const std::string& idOf(const std::string& url) {
    auto it = ids.find(url);
    if (it == ids.end()) it = ids.emplace(url, newId()).first;
    return it->second;
  }

  static bool below(const std::string& url, const std::string& dir) {
    return url.size() > dir.size() && url.compare(0, dir.size(), dir) == 0 && url[dir.size()] == '/';
  }

  static constexpr int kMetaAlways = 0;
  static constexpr int kMetaOnce = 1;

  // Under the lock: the metadata policy of the cache set covering the (canonical) `url`, the set
  // with the longest real path; none outside every set.
  std::optional<int> metaPolicyOf(const std::string& url) const {
    std::size_t best = 0;
    std::optional<int> policy;
    for (const auto& set : sets) {
      const std::string real = canonicalUrl(set.real_path);
      if (real.empty() || real.size() < best || (url != real && !below(url, real))) continue;
      best = real.size();
      policy = set.meta_policy;
    }
    return policy;
  }

  // Under the lock: whether the namespace asks the back end on every status (ALWAYS).
  bool checksEveryStatus(const std::string& url) const { return metaPolicyOf(url) == kMetaAlways; }

  // Under the lock: compares a backed file's metadata with what the namespace saw last under an
  // ALWAYS set; a changed file gets a new id.
  void checkBackEnd(const std::string& url, const CacheBackedEntry& e) {
    if (e.directory || !checksEveryStatus(url)) return;
    const Seen now{e.size, e.mtime, e.etag};
    auto [it, first] = seen.emplace(url, now);
    if (first || it->second == now) return;
    it->second = now;
    if (ids.count(url) != 0) ids[url] = newId();
  }

  // Under the lock: the back end's file at `url` is as a writer through the cache left it (a
  // complete or fsync): the namespace takes it as seen, keeping its id.
  void noteWritten(const Backed& b, const std::string& url) {
    auto e = b.backing->tree->stat(b.rel);
    if (!e || e->directory) {
      first.erase(url);  // taken once the file is there
      return;
    }
    seen[url] = Seen{e->size, e->mtime, e->etag};
    if (metaPolicyOf(url) == kMetaOnce) first[url] = seen[url];
  }

  // Under the lock: under ONCE, the size and time of a backed file as the namespace first took them.
  void keepFirst(const std::string& url, CacheFilelet& f) {
    if (f.type != CacheFilelet::Type::kFile || metaPolicyOf(url) != kMetaOnce) return;
    const auto [it, taken] = first.emplace(url, Seen{f.size, f.mtime, {}});
    f.size = it->second.size;
    f.mtime = it->second.mtime;
  }

  // Under the lock: a backed path as the back end has it, else as the namespace keeps it beside
  // the back end (symbolic links, files created and not written yet).
  std::optional<CacheFilelet> backedFind(const Backed& b, const std::string& url) {
    auto kept = tree.find(url);
    if (auto e = b.backing->tree->stat(b.rel)) {
      checkBackEnd(url, *e);
      CacheFilelet f{e->directory ? CacheFilelet::Type::kDirectory : CacheFilelet::Type::kFile, e->size, idOf(url)};
      f.mtime = e->mtime;
      keepFirst(url, f);
      if (kept != tree.end() && kept->second.type == f.type) {
        f.permission = kept->second.permission;
        f.upload_id = kept->second.upload_id;
      }
      return f;
    }
    if (b.rel.empty()) return CacheFilelet{CacheFilelet::Type::kDirectory, 0, idOf(url)};
    if (kept == tree.end()) return std::nullopt;
    CacheFilelet f = kept->second;
    f.id = idOf(url);
    return f;
  }

  // Under the lock: any path, backed or not.
  std::optional<CacheFilelet> findAny(const std::string& url) {
    const std::string u = trimmed(url);
    if (auto b = backedAt(u)) return backedFind(*b, u);
    return find(u);
  }

  // Under the lock: a tree of the backed paths a request needs: the mount's root, `url` and, when
  // `children`, what lies below it (everything when `deep`).
  void materialize(const Backed& b, const std::string& url, bool children, bool deep, cachefsx::Tree& out) {
    out[b.root()] = *backedFind(Backed{b.backing, std::string()}, b.root());
    auto self = backedFind(b, url);
    if (!self) return;
    out[url] = *self;
    if (!children || self->type != CacheFilelet::Type::kDirectory) return;
    if (auto listed = b.backing->tree->list(b.rel)) {
      for (const auto& [name, e] : *listed) {
        const std::string child = url + "/" + name;
        const Backed at{b.backing, b.rel.empty() ? name : b.rel + "/" + name};
        if (deep && e.directory) {
          materialize(at, child, true, true, out);
        } else if (auto f = backedFind(at, child)) {
          out[child] = *f;
        }
      }
    }
    for (auto it = tree.lower_bound(url + "/"); it != tree.end() && below(it->first, url); ++it) {
      if (!deep && it->first.find('/', url.size() + 1) != std::string::npos) continue;
      if (out.count(it->first) == 0) out[it->first] = backedFind(*backedAt(it->first), it->first).value_or(it->second);
    }
  }

  // Under the lock: `url` and its ancestors up to the mount's root, as they exist.
  void materializeChain(const Backed& b, const std::string& url, cachefsx::Tree& out) {
    for (std::optional<std::string> at = url; at && (*at == b.root() || below(*at, b.root())); at = parentOf(*at)) {
      if (auto f = backedFind(*backedAt(*at), *at)) out[*at] = *f;
    }
  }

  // Under the lock: the namespace's own entries and ids at or below `from` move to `to`.
  template <typename M>
  static void moveKeys(M& m, const std::string& from, const std::string& to) {
    M moved;
    for (auto it = m.begin(); it != m.end();) {
      if (it->first == from || below(it->first, from)) {
        moved[to + it->first.substr(from.size())] = std::move(it->second);
        it = m.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [k, v] : moved) m[k] = std::move(v);
  }

  template <typename M>
  static void dropKeys(M& m, const std::string& url) {
    for (auto it = m.begin(); it != m.end();) it = it->first == url || below(it->first, url) ? m.erase(it) : std::next(it);
  }

  // How a reply names the paths of a backed request: in the form the request used (its prefix in
  // place of the canonical one the namespace keeps them by).
  struct Naming {
    std::string canonical;
    std::string asked;
    bool same() const { return canonical == asked; }
    std::string operator()(const std::string& u) const {
      if (same() || (u != canonical && !below(u, canonical))) return u;
      return asked + u.substr(canonical.size());
    }
    // A tree of the request's paths.
    cachefsx::Tree named(const cachefsx::Tree& t) const {
      if (same()) return t;
      cachefsx::Tree out;
      for (const auto& [u, f] : t) out.emplace((*this)(u), f);
      return out;
    }
  };

  // Under the lock: the backed form of `serve`; `r` and `url` name the path canonically, `shown`
  // names it as the request did.
  CacheReply serveBacked(const CacheFsRequest& r, const std::string& url, const Backed& b, const Naming& shown) {
    const auto field = [&](const char* name) {
      auto it = r.fields.find(name);
      return it == r.fields.end() ? std::string() : it->second;
    };
    const auto flag = [&](const char* name) { return field(name) == "1"; };
    CacheBackingTree& back = *b.backing->tree;
    const auto status = [&](const std::string& u, const CacheFilelet& f) {
      return CacheReply{0, {}, cachewire::fileletStatusReply(cachefsx::fileletStatus(shown(u), f))};
    };
    // A missing parent, made when asked to (directories are made in the back end), or the refusal.
    const auto parentReady = [&](bool createParent) -> std::optional<CacheReply> {
      cachefsx::Tree chain;
      const auto parent = parentOf(url);
      if (!parent) return std::nullopt;
      materializeChain(b, *parent, chain);
      auto p = chain.find(*parent);
      if (p != chain.end() && p->second.type == CacheFilelet::Type::kDirectory) return std::nullopt;
      if (p != chain.end()) return error(kParentNotDirectory, "Parent is not a directory: " + url);
      if (!createParent) return error(kNotFound, "Parent does not exist: " + url);
      CacheFsRequest mk;
      mk.method_id = 3039;
      mk.path = *parent;
      mk.fields["createParent"] = "1";
      CacheReply made = makeDirectories(b, mk, chain);
      if (made.error_code != 0) return made;
      return std::nullopt;
    };
    switch (r.method_id) {
      case 3001: {
        auto f = backedFind(b, url);
        if (f && f->type == CacheFilelet::Type::kDirectory) return error(kIsDirectory, "Path is a directory: " + url);
        if (f && !overwrites(r)) return error(kAlreadyExists, "File already exists: " + url);
        if (auto refused = parentReady(flag("createParent"))) return *refused;
        ids.erase(url);
        seen.erase(url);
        first.erase(url);
        CacheFilelet created{CacheFilelet::Type::kFile, 0, idOf(url)};
        created.permission = std::atoi(field("perm").c_str());
        tree[url] = created;
        return status(url, *backedFind(b, url));
      }
      case 3040:
      case 3038:
      case 3041: {
        if (r.method_id != 3040) noteWritten(b, url);
        auto f = backedFind(b, url);
        if (!f) return error(kNotFound, "File does not exist: " + url);
        if (f->type == CacheFilelet::Type::kDirectory) return error(kIsDirectory, "Path is a directory: " + url);
        if (r.method_id != 3040) {
          // An object's id comes from an inode-id request (3046) that names no path: the complete
          // binds it to the path.
          if (const std::string id = field("fileId"); !id.empty()) ids[url] = id;
          CacheFilelet& kept = tree.emplace(url, *f).first->second;
          const std::int64_t length = std::atoll(field("length").c_str());
          if (length >= 0) kept.size = length;
          if (r.method_id == 3038) kept.upload_id = field("uploadId");
        }
        return status(url, *backedFind(b, url));
      }
      case 3044: {
        if (backedFind(b, url)) return error(kAlreadyExists, "Path already exists: " + url);
        if (auto refused = parentReady(flag("createParent"))) return *refused;
        CacheFilelet link{CacheFilelet::Type::kSymlink, 0, idOf(url)};
        link.target = field("target");
        tree[url] = link;
        return CacheReply{};
      }
      case 3002: {
        auto f = backedFind(b, url);
        if (!f) return error(kNotFound, "File does not exist: " + url);
        if (b.rel.empty()) return error(kDeleteRoot, "Cannot delete the mount's root: " + url);
        if (f->type == CacheFilelet::Type::kDirectory && !flag("recursive")) {
          cachefsx::Tree t;
          materialize(b, url, true, false, t);
          if (t.size() > 2) return error(kDirNotEmpty, "Directory is not empty: " + url);
        }
        // A delete keeping the remote store drops the namespace's metadata only.
        if (!flag("reserveRemoteStore") && back.stat(b.rel) && !back.remove(b.rel)) {
          return error(kEInternal, "Back end failed to remove " + url);
        }
        // The nodes reclaim the blocklets of the files deleted.
        for (const auto& [u, id] : ids) {
          if (u == url || below(u, url)) cluster.forgetBlob(id);
        }
        dropKeys(tree, url);
        dropKeys(ids, url);
        dropKeys(seen, url);
        dropKeys(first, url);
        return CacheReply{};
      }
      case 3046: {
        if (inodeIdReply) return CacheReply{0, {}, cachewire::inodeIdReply(*inodeIdReply)};
        return CacheReply{0, {}, cachewire::inodeIdReply(idOf(url))};
      }
      case 3003: return renameBacked(r, url, b);
      case 3036: {
        cachefsx::Tree t;
        materialize(b, url, false, false, t);
        return cachewire::serveInvalidSyncRecord(t, r, parentOf);
      }
      case 3004: {
        auto f = backedFind(b, url);
        if (!f) return cachewire::openReply(shown(url), nullptr, {});
        return cachewire::openReply(shown(url), &*f, fileletStatus(shown(url), *f));
      }
      case 3009:
      case 3045:
        return cachefsstatus::answer(url, r.method_id == 3009, [this](const std::string& u) { return findAny(u); }, status);
      case 3039: {
        cachefsx::Tree chain;
        materializeChain(b, url, chain);
        return makeDirectories(b, r, chain);
      }
      case 3010:
      case 3007:
      case 3027: {
        cachefsx::Tree t;
        const bool deep = r.method_id == 3007 || flag("recursive");
        materialize(b, url, r.method_id != 3027, deep, t);
        cachefsx::Tree named = shown.named(t);
        CacheFsRequest asked = r;
        asked.path = shown(url);
        CacheReply reply = cachefsx::serve(named, asked, listing, [this] { return newId(); });
        if (r.method_id == 3027 && reply.error_code == 0) {
          const CacheFilelet& cut = named[asked.path];
          if (back.stat(b.rel) && !back.truncate(b.rel, cut.size)) {
            return error(kEInternal, "Back end failed to truncate " + url);
          }
          first.erase(url);  // taken again from the file as cut
          tree[url] = cut;
        }
        return reply;
      }
      default:
        return error(kEInternal, "No file-system handler for method " + std::to_string(r.method_id));
    }
  }

  // Under the lock: mkdir on the chain of `r.path`, the directories it makes made in the back end.
  CacheReply makeDirectories(const Backed& b, const CacheFsRequest& r, cachefsx::Tree& chain) {
    const cachefsx::Tree before = chain;
    CacheReply reply = cachefsx::serve(chain, r, listing, [this] { return newId(); });
    if (reply.error_code != 0) return reply;
    for (const auto& [u, f] : chain) {  // parents sort before their children
      if (before.count(u) != 0) continue;
      const auto at = backedAt(u);
      if (!at || !b.backing->tree->makeDirectory(at->rel)) return error(kEInternal, "Back end failed to make " + u);
      ids[u] = f.id;
      CacheFilelet kept = f;
      tree[u] = kept;
    }
    return reply;
  }

  // Under the lock: rename with the service's codes checked on the paths involved, then applied to
  // the back end and to what the namespace keeps.
  CacheReply renameBacked(const CacheFsRequest& r, const std::string& src, const Backed& b) {
    if (b.rel.empty()) return error(kRenameRoot, "Cannot rename the mount's root: " + src);
    auto field = [&](const char* name) {
      auto it = r.fields.find(name);
      return it == r.fields.end() ? std::string() : it->second;
    };
    std::string dst = trimmed(field("dstPath"));
    const auto to = backedAt(dst);
    if (!to || to->backing->tree != b.backing->tree) {
      return error(kRenameRoot, "Cannot rename " + src + " out of its mount: " + dst);
    }
    cachefsx::Tree t;
    materialize(b, src, false, false, t);
    materializeChain(*to, dst, t);
    if (auto d = t.find(dst); d != t.end() && d->second.type == CacheFilelet::Type::kDirectory) {
      const std::string inside = dst + "/" + src.substr(src.rfind('/') + 1);
      if (auto f = backedFind(*backedAt(inside), inside)) t[inside] = *f;
    }
    const auto srcFilelet = t.find(src);
    const std::string srcId = srcFilelet == t.end() ? std::string() : srcFilelet->second.id;
    CacheReply reply = cachewire::serveRename(t, r, parentOf);
    if (reply.error_code != 0) return reply;
    std::string moved;
    for (const auto& [u, f] : t) {
      if (f.id == srcId && u != src) moved = u;
    }
    const auto landed = backedAt(moved);
    if (!landed) return error(kEInternal, "Rename lost " + src);
    if (b.backing->tree->stat(b.rel) && !b.backing->tree->rename(b.rel, landed->rel)) {
      return error(kEInternal, "Back end failed to rename " + src + " to " + moved);
    }
    moveKeys(tree, src, moved);
    moveKeys(ids, src, moved);
    moveKeys(seen, src, moved);
    moveKeys(first, src, moved);
    return reply;
  }

  std::string newId() { return "inode-" + std::to_string(nextId++); }

  // Not under the lock: see FakeCacheNamespace::backedRange.
  std::optional<SharedBytes> backedRange(const std::string& url, std::int64_t offset, std::int64_t length) const;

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

  // A create replaces an existing file when it says so, in its overwrite field or its open flags.
  static bool overwrites(const CacheFsRequest& r) {
    const auto field = r.fields.find("overWrite");
    const auto flags = r.fields.find("flag");
    return (field != r.fields.end() && field->second == "1") ||
           (flags != r.fields.end() && (std::atoi(flags->second.c_str()) & kOverwriteFlag) != 0);
  }

  CacheReply statusOf(const std::string& url) {
    return CacheReply{0, {}, cachewire::fileletStatusReply(cachefsx::fileletStatus(url, tree[url]))};
  }

  // Under the lock: the reply of one request.
  CacheReply serve(const CacheFsRequest& r) {
    const std::string url = trimmed(r.path);
    if (auto f = failing.find(url); f != failing.end()) return error(f->second.first, f->second.second);
    if (auto at = r.method_id != 4300 ? backedAt(url) : std::nullopt) {
      const CacheFsRequest c = canonicalRequest(r);
      return serveBacked(c, c.path, *backedAt(c.path), Naming{at->backing->canonical, at->root()});
    }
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
        if (it != tree.end() && !overwrites(r)) return error(kAlreadyExists, "File already exists: " + url);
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
      auto sets = impl->cluster.view().cache_sets.value_or(std::vector<CacheSetEntry>{});
      std::lock_guard<std::mutex> lock(impl->mu);
      impl->log.push_back(r);
      impl->sets = std::move(sets);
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
  const std::string u = impl_->canonicalUrl(url);
  if (auto b = impl_->backedAt(u)) return impl_->backedFind(*b, u);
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

namespace qvtest {

void FakeCacheNamespace::back(const std::string& urlPrefix, std::shared_ptr<CacheBackingTree> tree) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::string canonical = trimmed(urlPrefix);
  for (const auto& b : impl_->backings) {
    if (b.tree == tree) canonical = b.canonical;
  }
  impl_->backings.push_back(Impl::Backing{trimmed(urlPrefix), std::move(tree), std::move(canonical)});
  std::stable_sort(impl_->backings.begin(), impl_->backings.end(),
                   [](const Impl::Backing& a, const Impl::Backing& b) { return a.prefix.size() > b.prefix.size(); });
}

std::optional<SharedBytes> FakeCacheNamespace::Impl::backedRange(const std::string& url, std::int64_t offset,
                                                                 std::int64_t length) const {
  std::shared_ptr<CacheBackingTree> backedTree;
  std::string rel;
  {
    std::lock_guard<std::mutex> lock(mu);
    const auto b = backedAt(trimmed(url));
    if (!b || b->rel.empty()) return std::nullopt;
    backedTree = b->backing->tree;
    rel = b->rel;
  }
  return backedTree->read(rel, offset, length);
}

std::optional<SharedBytes> FakeCacheNamespace::backedRange(const std::string& url, std::int64_t offset,
                                                           std::int64_t length) const {
  return impl_->backedRange(url, offset, length);
}

std::function<std::optional<SharedBytes>(const std::string&, std::int64_t, std::int64_t)>
FakeCacheNamespace::backedSource() const {
  std::weak_ptr<Impl> weak = impl_;
  return [weak](const std::string& url, std::int64_t offset, std::int64_t length) -> std::optional<SharedBytes> {
    auto impl = weak.lock();
    if (!impl) return std::nullopt;
    return impl->backedRange(url, offset, length);
  };
}

std::optional<std::string> FakeCacheNamespace::fileId(const std::string& url) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const std::string u = impl_->canonicalUrl(url);
  if (auto it = impl_->ids.find(u); it != impl_->ids.end()) return it->second;
  if (auto it = impl_->tree.find(u); it != impl_->tree.end()) return it->second.id;
  return std::nullopt;
}

}  // namespace qvtest
