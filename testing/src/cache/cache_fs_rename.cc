// The namespace's rename and invalid-sync-record requests, and the refresh's cache-set list.
#include "cache_fs_rename.h"

#include "cache_tables.h"
#include "fbs/qvfsx_records_generated.h"

namespace qvtest::cachewire {

namespace {

constexpr int kNotFound = 13001;
constexpr int kDestinationIsFile = 14105;
constexpr int kSameDirectory = 14106;
constexpr int kSameFile = 14107;
constexpr int kIntoItself = 14114;

bool isRootOf(const std::string& url, ParentOf parentOf) { return !parentOf(url); }

// Stops at a root, for which parentOf gives nothing, so a root's own slash stays.
std::string withoutSlashes(const std::string& url, ParentOf parentOf) {
  std::string u = url;
  while (!isRootOf(u, parentOf) && !u.empty() && u.back() == '/') u.pop_back();
  return u;
}

std::string lastName(const std::string& url) { return url.substr(url.rfind('/') + 1); }

// A root needs no entry in the tree. A link to a directory does not count as one.
bool isDirectory(const FileletTree& tree, const std::string& url, ParentOf parentOf) {
  if (isRootOf(url, parentOf)) return true;
  auto it = tree.find(url);
  return it != tree.end() && it->second.type == CacheFilelet::Type::kDirectory;
}

bool under(const std::string& url, const std::string& dir) {
  return url.size() > dir.size() && url.compare(0, dir.size(), dir) == 0 && url[dir.size()] == '/';
}

std::string field(const CacheFsRequest& r, const char* name) {
  auto it = r.fields.find(name);
  return it == r.fields.end() ? std::string() : it->second;
}

}  // namespace

void read(CacheFsRequest& r, const qvtest::fsw::QvfsxNssFileletRenameRequest* t) {
  using T = qvtest::fsw::QvfsxNssFileletRenameRequest;
  // The generated class hides its Table base, so the cast is what makes CheckField reachable.
  const auto* table = reinterpret_cast<const flatbuffers::Table*>(t);
  if (t->srcPath() != nullptr) r.path = r.fields["srcPath"] = t->srcPath()->str();
  if (t->dstPath() != nullptr) r.fields["dstPath"] = t->dstPath()->str();
  // A scalar is recorded only when the request carries it; its getter alone would return the
  // default and hide that it was left out.
  if (table->CheckField(T::VT_APPENDNAME)) r.fields["appendName"] = std::to_string(t->appendName());
  if (table->CheckField(T::VT_IGNOREHIDDEN)) r.fields["ignoreHidden"] = std::to_string(t->ignoreHidden());
}

void readCacheSetList(CacheFsRequest& r, const std::string& list) {
  namespace fb = qvfsx::fb;
  // Verified before any field is read; "invalid" stays distinct from the "0" of a list without
  // sets.
  if (!cachetables::verifies<fb::QvfsxCacheSetList>(list)) {
    r.fields["cacheSets.count"] = "invalid";
    return;
  }
  const auto* sets = cachetables::rootOf<fb::QvfsxCacheSetList>(list)->statuses();
  const std::size_t count = sets == nullptr ? 0 : sets->size();
  r.fields["cacheSets.count"] = std::to_string(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* s = sets->Get(static_cast<flatbuffers::uoffset_t>(i));
    const std::string at = "cacheSets[" + std::to_string(i) + "].";
    // Writes keys such as "cacheSets[0].name".
    const auto put = [&](const char* name, const std::string& value) { r.fields[at + name] = value; };
    if (s->name() != nullptr) put("name", s->name()->str());
    if (s->path() != nullptr) put("path", s->path()->str());
    if (s->realPath() != nullptr) put("realPath", s->realPath()->str());
    put("disabled", std::to_string(s->disabled()));
    put("cacheStrategy", std::to_string(static_cast<int>(s->cacheStrategy())));
    put("metaPolicy", std::to_string(static_cast<int>(s->metaPolicy())));
    put("readPolicy", std::to_string(static_cast<int>(s->readPolicy())));
    put("writePolicy", std::to_string(static_cast<int>(s->writePolicy())));
    put("metaPolicyTTL", std::to_string(s->metaPolicyTTL()));
    put("readCacheReplica", std::to_string(s->readCacheReplica()));
    put("writeCacheReplica", std::to_string(s->writeCacheReplica()));
    put("evictPolicy", std::to_string(static_cast<int>(s->evictPolicy())));
    put("evictTtlSecond", std::to_string(s->evictTtlSecond()));
    put("preadPolicy", std::to_string(static_cast<int>(s->preadPolicy())));
    put("preadThreshold", std::to_string(s->preadThreshold()));
  }
}

// Works in a fixed order: settle the final destination, refuse what cannot be done, then move. The
// tree changes only after the last check, so an error leaves it untouched.
CacheReply serveRename(FileletTree& tree, const CacheFsRequest& r, ParentOf parentOf) {
  const std::string src = withoutSlashes(field(r, "srcPath"), parentOf);
  std::string dst = withoutSlashes(field(r, "dstPath"), parentOf);
  auto from = tree.find(src);
  if (from == tree.end()) return CacheReply{kNotFound, "File does not exist: " + src};
  const bool srcIsDir = from->second.type == CacheFilelet::Type::kDirectory;
  // Compared before a name is appended; otherwise a directory renamed to itself would be taken as
  // a move into itself.
  if (dst == src) {
    return srcIsDir ? CacheReply{kSameDirectory, "Source and destination are the same directory: " + src}
                    : CacheReply{kSameFile, "Source and destination are the same file: " + src};
  }
  if (field(r, "appendName") == "1" || isDirectory(tree, dst, parentOf)) {
    dst += (dst.back() == '/' ? "" : "/") + lastName(src);
  }
  if (under(dst, src)) return CacheReply{kIntoItself, "Cannot move " + src + " into itself: " + dst};
  if (auto it = tree.find(dst); it != tree.end()) {
    if (it->second.type != CacheFilelet::Type::kDirectory) {
      return CacheReply{kDestinationIsFile, "Destination exists as a file: " + dst};
    }
    return CacheReply{kSameDirectory, "Destination directory exists: " + dst};
  }
  if (auto parent = parentOf(dst); !parent || !isDirectory(tree, *parent, parentOf)) {
    return CacheReply{kNotFound, "Parent of destination does not exist: " + dst};
  }
  FileletTree moved;
  for (auto it = tree.begin(); it != tree.end();) {
    if (it->first == src || under(it->first, src)) {
      moved[dst + it->first.substr(src.size())] = it->second;
      it = tree.erase(it);
    } else {
      ++it;
    }
  }
  // insert does not overwrite an existing key; the check above has made sure that the destination
  // itself is free.
  tree.insert(moved.begin(), moved.end());
  return CacheReply{};
}

// Only checks the path and leaves the tree alone; a file is refused like a missing path.
CacheReply serveInvalidSyncRecord(const FileletTree& tree, const CacheFsRequest& r, ParentOf parentOf) {
  const std::string url = withoutSlashes(r.path, parentOf);
  if (!isDirectory(tree, url, parentOf)) return CacheReply{kNotFound, "Directory does not exist: " + url};
  return CacheReply{};
}

}  // namespace qvtest::cachewire
