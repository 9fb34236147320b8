/*
 * Answers listing, summary, mkdir and truncate requests from a map of URLs to filelets, and
 * encodes the status of a single filelet. serve picks the handler by method id; paths lose their
 * trailing slashes before the lookup, so the tree's keys must not carry them either. A subtree is
 * read as the run of keys that start with the directory's URL plus "/", which relies on the map's
 * order. In a status the inode is a finished flatbuffer of its own, held as a string field. A
 * listing also updates last_listing in the const script, so calls that share a script must not
 * overlap.
 */
#include "cache_fs_listing.h"

#include <flatbuffers/flatbuffers.h>

#include "cache_fs_wire.h"
#include "fbs/cache_fs_wire_generated.h"
#include "fbs/cache_reply_wire_generated.h"

namespace qvtest::cachefsx {

namespace {

// Statuses, listings and summaries are built with the fake's own schema.
namespace rw = qvtest::fsw;

constexpr int kNotFound = 13001;
constexpr int kAlreadyExists = 14111;
constexpr int kParentNotDirectory = 14110;
constexpr int kIsDirectory = 14119;
constexpr int kInvalidArgument = 14120;

using Type = CacheFilelet::Type;

std::string bytesOf(const flatbuffers::FlatBufferBuilder& b) {
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// The start of the path part of a URL ("scheme://host" has none: its length).
std::size_t pathStart(const std::string& url) {
  const auto scheme = url.find("://");
  const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? url.size() : slash;
}

bool isRootUrl(const std::string& url) { return url.size() <= pathStart(url) + 1; }

// Without trailing "/" (a root keeps its one "/").
std::string canonical(std::string url) {
  while (!isRootUrl(url) && url.back() == '/') url.pop_back();
  return url;
}

std::string parentUrl(const std::string& url) {
  const auto slash = url.rfind('/');
  return slash <= pathStart(url) ? url.substr(0, pathStart(url)) + "/" : url.substr(0, slash);
}

// "<url>/" for a directory, "scheme://host/" for a root.
std::string childPrefix(const std::string& url) { return url.back() == '/' ? url : url + "/"; }

// A root is a directory even when the tree has no entry for it; this also ends mkdir's walk up the
// parents.
bool isDirectory(const Tree& tree, const std::string& url) {
  if (isRootUrl(url)) return true;
  auto it = tree.find(url);
  return it != tree.end() && it->second.type == Type::kDirectory;
}

// An absent field reads as the empty string, so a flag compared with "1" is off and a number
// parsed from it is 0.
std::string field(const CacheFsRequest& r, const char* name) {
  auto it = r.fields.find(name);
  return it == r.fields.end() ? std::string() : it->second;
}

CacheReply error(int code, std::string text) { return CacheReply{code, std::move(text)}; }

// The inode of `url` in `b` (cleared first), finished.
void buildInode(flatbuffers::FlatBufferBuilder& b, const std::string& url, const CacheFilelet& f) {
  // Clearing lets a listing use one builder for its entries, one after the other; the bytes of the
  // previous inode are gone after this.
  b.Clear();
  // The strings come before the table builder, because flatbuffers cannot create a string while a
  // table is open.
  auto id = b.CreateString(f.id);
  auto name = b.CreateString(url);
  auto link = f.target.empty() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(f.target);
  rw::QvfsxInodeStatusBuilder ib(b);
  // The cast goes by number, so the values of CacheFilelet::Type must stay equal to the schema's.
  ib.add_fileType(static_cast<rw::QvfsxFileletType>(static_cast<int>(f.type)));
  ib.add_fileId(id);
  ib.add_fileName(name);
  if (!f.target.empty()) ib.add_symLink(link);
  ib.add_fileSize(f.size);
  ib.add_permission(static_cast<std::int16_t>(f.permission));
  if (f.mtime != 0) ib.add_mtime(f.mtime);
  b.Finish(ib.Finish());
}

}  // namespace

// A listing's reply and what it was made of.
struct LastListing {
  std::string url;
  bool recursive = false;
  bool include_self = false;
  std::vector<std::pair<std::string, CacheFilelet>> entries;
  std::vector<std::string> extra;
  std::string reply;

  // Tells whether the kept reply still fits: same URL, same recursion, same script part and the
  // same entries in the same order.
  bool answers(const std::string& u, bool r, const ListingScript& script,
               const std::vector<std::pair<const std::string*, const CacheFilelet*>>& now,
               const std::vector<std::string>& extraNow) const {
    if (u != url || r != recursive || script.include_self != include_self || now.size() != entries.size() ||
        extraNow != extra) {
      return false;
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
      // Names and filelets are compared by content, not by address, since a filelet can change in
      // place, as truncate does with its size.
      if (*now[i].first != entries[i].first || !(*now[i].second == entries[i].second)) return false;
    }
    return true;
  }
};

namespace {

CacheReply listing(const Tree& tree, const std::string& url, bool recursive, const ListingScript& script) {
  std::vector<std::pair<const std::string*, const CacheFilelet*>> entries;
  auto self = tree.find(url);
  if (!isRootUrl(url) && self == tree.end()) return error(kNotFound, "File does not exist: " + url);
  // A root may have no entry in the tree, so its own entry is then made from this one. It must
  // live as long as entries, which only holds pointers.
  const CacheFilelet root{Type::kDirectory};
  std::size_t total = 0;
  if (self != tree.end() && self->second.type != Type::kDirectory) {
    entries.emplace_back(&url, &self->second);
  } else {
    if (script.include_self) entries.emplace_back(&url, self != tree.end() ? &self->second : &root);
    const std::string prefix = childPrefix(url);
    for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      if (!recursive && it->first.find('/', prefix.size()) != std::string::npos) continue;
      entries.emplace_back(&it->first, &it->second);
      // Only a size hint for the builder: the name is written twice, in the inode and as the path,
      // with 128 bytes allowed for the rest.
      total += 2 * it->first.size() + it->second.id.size() + 128;
    }
  }
  static const std::vector<std::string> kNoExtra;
  // Looked up by the canonical URL, so a key with a trailing slash matches only a root.
  const auto extra = script.extra_entries.find(url);
  const auto& extraEntries = extra != script.extra_entries.end() ? extra->second : kNoExtra;
  if (script.last_listing && script.last_listing->answers(url, recursive, script, entries, extraEntries)) {
    return CacheReply{0, {}, script.last_listing->reply};
  }
  flatbuffers::FlatBufferBuilder list(1024 + total);
  flatbuffers::FlatBufferBuilder inode(1024);
  std::vector<flatbuffers::Offset<rw::QvfsxFileletStatus>> offsets;
  offsets.reserve(entries.size());
  for (const auto& [name, filelet] : entries) {
    buildInode(inode, *name, *filelet);
    auto nested = list.CreateString(reinterpret_cast<const char*>(inode.GetBufferPointer()), inode.GetSize());
    offsets.push_back(rw::CreateQvfsxFileletStatus(list, nested, list.CreateString(*name)));
  }
  // Scripted entries are copied field by field, and a missing inode or path stays missing, so a
  // test can list incomplete statuses. The bytes are read without verification and must hold an
  // encoded status.
  for (const auto& e : extraEntries) {
    const auto* status = flatbuffers::GetRoot<rw::QvfsxFileletStatus>(e.data());
    auto nested = status->inode() ? list.CreateString(status->inode()->str()) : flatbuffers::Offset<flatbuffers::String>();
    auto path = status->filePath() ? list.CreateString(status->filePath()->str()) : flatbuffers::Offset<flatbuffers::String>();
    offsets.push_back(rw::CreateQvfsxFileletStatus(list, nested, path));
  }
  list.Finish(rw::CreateQvfsxFileletStatusList(list, list.CreateVector(offsets)));
  flatbuffers::FlatBufferBuilder reply(1024 + list.GetSize());
  auto statuses = reply.CreateString(reinterpret_cast<const char*>(list.GetBufferPointer()), list.GetSize());
  reply.Finish(rw::CreateQvfsxNssFileletListReply(reply, statuses));
  auto last = std::make_shared<LastListing>();
  last->url = url;
  last->recursive = recursive;
  last->include_self = script.include_self;
  last->entries.reserve(entries.size());
  // Copies, because the pointers in entries lead into the tree and would not survive or reveal a
  // later change.
  for (const auto& [name, filelet] : entries) last->entries.emplace_back(*name, *filelet);
  last->extra = extraEntries;
  last->reply = bytesOf(reply);
  script.last_listing = last;
  return CacheReply{0, {}, last->reply};
}

// Counts whatever is not a directory as a file, links included. A directory with a 10-byte file
// and a subdirectory holding a 5-byte file gives length 15, 2 files and 2 directories.
CacheReply summary(const Tree& tree, const std::string& url) {
  auto self = tree.find(url);
  if (!isRootUrl(url) && self == tree.end()) return error(kNotFound, "File does not exist: " + url);
  std::int64_t length = 0;
  std::int64_t files = 0;
  std::int64_t directories = 0;
  if (self != tree.end() && self->second.type != Type::kDirectory) {
    length = self->second.size;
    files = 1;
  } else {
    directories = 1;  // the directory itself
    const std::string prefix = childPrefix(url);
    for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      if (it->second.type == Type::kDirectory) {
        ++directories;
      } else {
        ++files;
        length += it->second.size;
      }
    }
  }
  flatbuffers::FlatBufferBuilder s(1024);
  s.Finish(rw::CreateQvfsxFileletSummary(s, s.CreateString(url), length, files, directories));
  return CacheReply{0, {}, cachewire::fileletStatusReply(bytesOf(s))};
}

// Succeeds without a change when the directory exists. The checks all come before the first write,
// so a refused request leaves the tree as it was.
CacheReply mkdir(Tree& tree, const CacheFsRequest& r, const std::function<std::string()>& newId) {
  const std::string url = canonical(r.path);
  if (isDirectory(tree, url)) return CacheReply{};
  if (tree.count(url) != 0) return error(kAlreadyExists, "Path is a file: " + url);
  std::vector<std::string> missing{url};
  // Collects the missing ancestors up to the nearest existing directory; a file on the way refuses
  // the request.
  for (std::string p = parentUrl(url); !isDirectory(tree, p); p = parentUrl(p)) {
    if (tree.count(p) != 0) return error(kParentNotDirectory, "Parent is not a directory: " + p);
    missing.push_back(p);
  }
  if (missing.size() > 1 && field(r, "createParent") != "1") return error(kNotFound, "Parent does not exist: " + url);
  // Goes from the requested directory up to its topmost missing parent, so newId is called in that
  // order; the parents get the same permission as the directory.
  for (const auto& p : missing) {
    CacheFilelet dir{Type::kDirectory, 0, newId()};
    dir.permission = std::atoi(field(r, "perm").c_str());
    tree[p] = dir;
  }
  return CacheReply{};
}

CacheReply truncate(Tree& tree, const CacheFsRequest& r, const ListingScript& script) {
  const std::string url = canonical(r.path);
  auto it = tree.find(url);
  if (it == tree.end()) return error(kNotFound, "File does not exist: " + url);
  if (it->second.type == Type::kDirectory) return error(kIsDirectory, "Path is a directory: " + url);
  const std::int64_t size = std::atoll(field(r, "size").c_str());
  // Truncating can shrink a file or keep its size, not extend it: 10 bytes to 12 is refused. A
  // request without a size asks for 0.
  if (size < 0 || size > it->second.size) {
    return error(kInvalidArgument, "Cannot truncate " + url + " of " + std::to_string(it->second.size) + " bytes to " +
                                       std::to_string(size));
  }
  // The size changes even when the script makes the reply say false.
  it->second.size = size;
  flatbuffers::FlatBufferBuilder b(64);
  b.Finish(qvtest::fsw::CreateQvfsxNssFileletTruncateReply(b, script.truncate_result));
  return CacheReply{0, {}, bytesOf(b)};
}

}  // namespace

// Must match the cases in serve: an id named only here would be answered with 2001.
bool serves(int methodId) { return methodId == 3007 || methodId == 3010 || methodId == 3027 || methodId == 3039; }

CacheReply serve(Tree& tree, const CacheFsRequest& r, const ListingScript& script,
                 const std::function<std::string()>& newId) {
  switch (r.method_id) {
    case 3010: return listing(tree, canonical(r.path), field(r, "recursive") == "1", script);
    case 3007: return summary(tree, canonical(r.path));
    case 3039: return mkdir(tree, r, newId);
    case 3027: return truncate(tree, r, script);
    default: return error(2001, "No listing handler for method " + std::to_string(r.method_id));
  }
}

// Encoded like a listing's entry, so the result can also be used in extra_entries.
std::string fileletStatus(const std::string& url, const CacheFilelet& f) {
  flatbuffers::FlatBufferBuilder inode(1024);
  buildInode(inode, url, f);
  flatbuffers::FlatBufferBuilder b(1024);
  auto nested = b.CreateString(reinterpret_cast<const char*>(inode.GetBufferPointer()), inode.GetSize());
  auto path = b.CreateString(url);
  rw::QvfsxFileletStatusBuilder sb(b);
  sb.add_inode(nested);
  sb.add_filePath(path);
  b.Finish(sb.Finish());
  return bytesOf(b);
}

}  // namespace qvtest::cachefsx
