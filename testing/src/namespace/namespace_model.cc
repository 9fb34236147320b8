// The fake namespace service's operations on its in-memory trees.
#include "namespace_model.h"

#include <algorithm>
#include <cstdlib>

namespace qvo::testing::nsfake {

// Service codes the fake answers with.
enum : int {
  // error() puts one of these codes into Reply::errCode; ok() leaves 0 there, so 0 stands for
  // success and must not be used as a code here.
  kNotFound = 30001,
  kNotSupported = 30003,
  kInvalidArgument = 30004,
  // Answered by holdsLease() in three cases: the file is not open for writing, another client
  // holds it, or the client's own lease ran out of time.
  kLeaseExpired = 30013,
  kBeingCreated = 30015,
  // Used by lock() when the requested range overlaps another owner's lock and the settings enforce
  // conflicts.
  kRetriable = 30017,
  kUnresolvedLink = 30019,
  kParentNotDirectory = 30020,
  kAclError = 30022,
  kExists = 30026,
  kNotEmpty = 30028,
  kSnapshot = 30029,
};

// Returns the first child of that name in list order, so later duplicates are ignored. The pointer
// goes into this node's own children and lasts only while that list is unchanged; null means the
// child is absent.
const XmlNode* XmlNode::child(std::string_view n) const {
  for (const auto& c : children)
    if (c.name == n) return &c;
  return nullptr;
}

// Unlike child(), keeps duplicates, in list order. The pointers go into this node's children; no
// match gives an empty vector.
std::vector<const XmlNode*> XmlNode::all(std::string_view n) const {
  std::vector<const XmlNode*> out;
  for (const auto& c : children)
    if (c.name == n) out.push_back(&c);
  return out;
}

// Recurses to the leaves and escapes text only there. A node with children contributes no text of
// its own, and names are written as they are. A child "a" with the text "x<y" gives <a>x&lt;y</a>.
std::string XmlNode::innerXml() const {
  if (children.empty()) return xmlEscape(text);
  std::string out;
  for (const auto& c : children) out += "<" + c.name + ">" + c.innerXml() + "</" + c.name + ">";
  return out;
}

// Works byte by byte, which leaves UTF-8 sequences whole, since their bytes never equal these
// ASCII characters. Text must be escaped exactly once: a second pass would turn "&amp;" into
// "&amp;amp;".
std::string xmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Escapes each byte outside letters, digits and "-._~", the slash included, so "/a b" becomes
// "%2Fa%20b". decodePercent() gives the same bytes back.
std::string encodePath(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  // The unsigned type matters: a signed byte above 127 would be negative and c >> 4 would index
  // before the digit table.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

// Accepts hex digits in either case and leaves "+" as a plus sign. A malformed escape fails the
// whole string with nullopt instead of being copied through.
std::optional<std::string> decodePercent(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must lie inside the string. For "%4" the size is 2 and i + 2 = 2, so it is
    // refused; for "%41" the size is 3 and it passes.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, the slash.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

namespace {

// Expects an absolute path. "/a/b" gives "/a", "/a" gives "/", and the root gives itself, so a
// loop that climbs with this must stop at the root on its own.
std::string parentOf(const std::string& p) {
  std::size_t s = p.rfind('/');
  return s == 0 ? "/" : p.substr(0, s);
}

// The root has an empty base name; "/a/b" gives "b".
std::string baseName(const std::string& p) { return p.substr(p.rfind('/') + 1); }

// The check for a slash right after the prefix keeps "/ab" from counting as below "/a". A
// directory is not below itself.
bool isBelow(const std::string& p, const std::string& dir) {
  // The root already ends in a slash, so the general test would look for a second one and find no
  // entry below it.
  if (dir == "/") return p != "/";
  return p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/';
}

// The entries strictly below `dir`: one run of the sorted map starting at dir + "/" ("/a-b" and
// "/a.txt" sort between "/a" and "/a/x").
template <typename Map>
auto belowRange(Map& inodes, const std::string& dir) {
  // For the root, dir + "/" would be "//", and names starting with "-" or "." sort before that and
  // would be missed. upper_bound steps just past the root entry instead.
  auto first = dir == "/" ? inodes.upper_bound(dir) : inodes.lower_bound(dir + "/");
  // The end is found by walking, so the cost grows with the number of entries below the directory.
  // Both iterators stay usable until an entry they point at is erased.
  auto last = first;
  while (last != inodes.end() && isBelow(last->first, dir)) ++last;
  return std::make_pair(first, last);
}

Reply error(int code, std::string message) { return Reply{code, std::move(message), {}}; }
Reply ok(std::string body = {}) { return Reply{0, {}, std::move(body)}; }
// The text goes in unescaped, which is what lets calls nest to build inner elements. Callers
// escape free text with xmlEscape() or encodePath() first.
std::string el(std::string_view name, std::string_view text) {
  return "<" + std::string(name) + ">" + std::string(text) + "</" + std::string(name) + ">";
}
std::string el(std::string_view name, std::int64_t v) { return el(name, std::to_string(v)); }
std::string elBool(std::string_view name, bool v) { return el(name, v ? "true" : "false"); }

// Text of a parameter, absent as nullopt.
std::optional<std::string> textOf(const XmlNode& params, std::string_view name) {
  // A parameter that is present but empty gives an empty string, not nullopt. Callers depend on
  // the difference: number() treats both as absent, boolean() does not.
  const XmlNode* n = params.child(name);
  if (n == nullptr) return std::nullopt;
  return n->text;
}

}  // namespace

// Operations, each run under the model's lock.
struct Ops {
  // Ops owns nothing and keeps no state between calls; it ties one request's parameters to the
  // model and the bucket. That is why submitBatch() can build a second Ops for each task with
  // other parameters.
  Model& m;
  Bucket& b;
  const XmlNode& params;
  // A reference, so the string must outlive the Ops. apply() has already replaced an empty user
  // with the default one.
  const std::string& user;

  std::int64_t now() const { return m.clockMs(); }

  // A path parameter: percent-decoded, absolute, without ".", ".." or empty components.
  std::optional<std::string> path(std::string_view name, Reply& err) const {
    auto raw = textOf(params, name);
    if (!raw) {
      err = error(kInvalidArgument, "Missing parameter " + std::string(name));
      return std::nullopt;
    }
    // The checks live in checkPath() because link targets and concat sources need them too, and
    // those do not arrive as path parameters.
    return checkPath(*raw, err);
  }

  static std::optional<std::string> checkPath(const std::string& raw, Reply& err) {
    // Decoding comes before the checks, so "/a/%2E%2E" is seen as "/a/.." and refused just like
    // the plain form.
    auto p = decodePercent(raw);
    if (!p) {
      err = error(kInvalidArgument, "Malformed escape in path " + raw);
      return std::nullopt;
    }
    std::string s = *p;
    // One trailing slash is forgiven: "/a/" becomes "/a". With "/a//" a slash remains and its
    // empty last component is refused below. The size test keeps the root from becoming empty.
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    bool bad = s.empty() || s[0] != '/' || s.find('\0') != std::string::npos;
    if (!bad && s != "/") {
      std::size_t pos = 1;
      // The bound includes p.size() so that an empty component after a final slash is still looked
      // at: for "/a/" pos reaches 3, substr gives "", and the path is marked bad.
      while (pos <= s.size()) {
        std::size_t next = s.find('/', pos);
        std::string comp = s.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        // A colon is refused as well. The flag is only set here; the loop runs on to its normal
        // end and the error is built once, below.
        if (comp.empty() || comp == "." || comp == ".." || comp.find(':') != std::string::npos) bad = true;
        if (next == std::string::npos) break;
        pos = next + 1;
      }
    }
    if (bad) {
      err = error(kInvalidArgument, "Invalid path name " + *p);
      return std::nullopt;
    }
    return s;
  }

  // Absent and empty text give the fallback, but text that is not a number gives 0, because
  // strtoll reports no digits that way. Values out of range are clamped to the int64 limits.
  std::int64_t number(std::string_view name, std::int64_t fallback) const {
    auto t = textOf(params, name);
    if (!t || t->empty()) return fallback;
    return std::strtoll(t->c_str(), nullptr, 10);
  }
  // Only the exact text "true" counts as true. A present parameter with other text is false even
  // when the fallback is true.
  bool boolean(std::string_view name, bool fallback) const {
    auto t = textOf(params, name);
    if (!t) return fallback;
    return *t == "true";
  }

  // Exact lookup, with no link resolution. The pointer goes into a std::map node, so it survives
  // inserting and erasing other entries and dies only with its own entry.
  Inode* find(const std::string& p) {
    auto it = b.inodes.find(p);
    return it == b.inodes.end() ? nullptr : &it->second;
  }

  // Resolves symbolic links on the way to `p`: 30019 for a link met (the last component only
  // when `followLast`), unless links are resolved. Non-existing tails stay as they are.
  bool resolve(std::string& p, bool followLast, Reply& err) {
    // Each pass replaces at most one link and then starts again from the root, since a target may
    // itself run through links. Up to 32 replacements are followed; a 33rd, or a cycle, falls out
    // of the loop into the error.
    for (int hops = 0; hops <= 32; ++hops) {
      bool changed = false;
      std::size_t pos = 1;
      while (p != "/" && pos <= p.size()) {
        std::size_t next = p.find('/', pos);
        // The prefix grows by one component per step: for "/a/b/c" it is "/a", then "/a/b", then
        // the whole path.
        std::string prefix = next == std::string::npos ? p : p.substr(0, next);
        bool last = next == std::string::npos;
        const Inode* n = find(prefix);
        // A missing entry or a file ends the walk without an error here. The caller reports it in
        // its own terms: not found, a parent that is no directory, or a new entry to create.
        if (n == nullptr || n->type == Inode::Type::kFile) break;
        // With followLast false a link in last place stays as it is, because the operation is
        // about the link itself, as in remove(), rename() and getLinkTarget().
        if (n->type == Inode::Type::kSymlink && (!last || followLast)) {
          // Only absolute targets are followed. A relative or empty one gets the same answer as a
          // link met while resolution is switched off.
          if (!m.settings.resolveSymlinks || n->target.empty() || n->target[0] != '/') {
            err = error(kUnresolvedLink, "Path " + p + " contains the symbolic link " + prefix);
            return false;
          }
          Reply ignored;
          // The target is stored decoded while checkPath() decodes its input, so it is encoded
          // first; otherwise a percent sign in the target would be read as an escape. The
          // checker's own message is dropped for one that names the link.
          auto t = checkPath(encodePath(n->target), ignored);
          if (!t) {
            err = error(kUnresolvedLink, "Cannot resolve the symbolic link " + prefix);
            return false;
          }
          // With "/l" linking to "/d", "/l/x" becomes "/d" + "/x". A target of "/" adds nothing in
          // front of the rest, which gives "/x" and not "//x".
          p = last ? *t : (*t == "/" ? "" : *t) + p.substr(next);
          changed = true;
          break;
        }
        if (last) break;
        pos = next + 1;
      }
      if (!changed) return true;
    }
    err = error(kUnresolvedLink, "Too many levels of symbolic links in " + p);
    return false;
  }

  // Checks (and with createParent makes) the ancestors of `p`.
  bool ensureParent(const std::string& p, bool createParent, Reply& err) {
    // Climbs from the nearest ancestor to the first one that exists and collects the missing ones.
    // The climb ends because addBucket() creates the root and remove() and rename() refuse to take
    // it away.
    std::vector<std::string> missing;
    std::string dir = parentOf(p);
    for (;;) {
      const Inode* n = find(dir);
      if (n != nullptr) {
        if (n->type != Inode::Type::kDirectory) {
          err = error(kParentNotDirectory, "Parent path is not a directory: " + dir);
          return false;
        }
        break;
      }
      missing.push_back(dir);
      dir = parentOf(dir);
    }
    if (!missing.empty() && !createParent) {
      // The last one collected is the topmost. With only "/a" present, a request for "/a/b/c/f"
      // names "/a/b".
      err = error(kNotFound, "Parent directory doesn't exist: " + missing.back());
      return false;
    }
    // Created from the top down, so a directory's parent exists before it does. This starts only
    // after the checks above passed, so a refused request leaves no directories behind.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      Inode& d = m.put(b, *it, Inode::Type::kDirectory);
      d.permission = 0755;
      // put() fills in the default owner; a directory made on the way belongs to the requesting
      // user instead. The request's permission applies to the final entry alone.
      d.owner = user;
    }
    return true;
  }

  // Counts direct children, yet walks the whole subtree to find them, as deeper entries lie
  // between them in the sorted map. A status of a high directory therefore costs as much as its
  // tree is large.
  std::size_t childCount(const std::string& dir) const {
    std::size_t n = 0;
    auto [first, last] = belowRange(b.inodes, dir);
    for (auto it = first; it != last; ++it)
      if (parentOf(it->first) == dir) ++n;
    return n;
  }

  // `p` serves to count children; `name` is what the reply shows. They differ because a listing
  // shows base names, a single status shows the full path or nothing, and a listed file shows an
  // empty name.
  std::string status(const std::string& p, const Inode& n, const std::string& name) const {
    std::string s = "<status>";
    s += el("fileId", n.id);
    s += el("length", static_cast<std::int64_t>(n.type == Inode::Type::kFile ? n.length : 0));
    s += el("path", encodePath(name));
    // The mode is written in decimal: 0755 appears as 493. Requests are read as decimal too, so a
    // value can be sent back as received.
    s += el("permission", n.permission);
    s += elBool("hasAcl", !n.acl.empty());
    s += el("owner", xmlEscape(n.owner));
    s += el("ownerGroup", xmlEscape(n.group));
    s += el("mtime", n.mtime);
    s += el("atime", n.atime);
    if (n.type == Inode::Type::kSymlink) s += el("symlink", encodePath(n.target));
    s += elBool("isDir", n.type == Inode::Type::kDirectory);
    s += el("storagePolicy", n.storagePolicy);
    s += el("fsState", 0);
    s += el("storageState", 0);
    s += el("childNum", static_cast<std::int64_t>(n.type == Inode::Type::kDirectory ? childCount(p) : 0));
    s += el("blockSize", n.type == Inode::Type::kFile ? n.blockSize : 0);
    s += el("deltaGeneration", n.deltaGeneration);
    s += el("backendLocation", ".wykedata");
    s += el("replication", n.type == Inode::Type::kFile ? n.replication : 0);
    s += "</status>";
    return s;
  }
  // Used for replies about one entry, where the settings decide whether the path is shown.
  // getListing() calls status() directly, since its entries need their names in either case.
  std::string fullStatus(const std::string& p, const Inode& n) const {
    return status(p, n, m.settings.statusFullPath ? p : "");
  }

  static std::string extendedBlock(const Block& blk) {
    return "<extendedBlock>" + el("poolId", blk.poolId) + el("blockId", blk.blockId) +
           el("generationStamp", blk.generationStamp) +
           el("numBytes", static_cast<std::int64_t>(blk.numBytes)) + el("backendType", blk.backendType) +
           "</extendedBlock>";
  }
  // An access token for a block, when the settings ask for tokens.
  std::string blockToken(const Block& blk) const {
    // An empty string lets callers append the result without a test, and the reply then has no
    // token element at all.
    if (!m.settings.blockTokens) return {};
    return "<blockToken>" + el("identifier", "id-" + std::to_string(blk.blockId)) +
           el("password", m.tokens->password(blk.blockId)) + el("kind", "HDFS_BLOCK_TOKEN") +
           el("service", "fake") + "</blockToken>";
  }
  // The caller picks the element name, as the same content serves both as an entry of a block list
  // and as the separate last block. The offset is where the block starts in the file.
  std::string locatedBlock(std::string_view tag, const Block& blk, std::uint64_t offset) const {
    return "<" + std::string(tag) + ">" + extendedBlock(blk) + blockToken(blk) +
           el("offset", static_cast<std::int64_t>(offset)) + elBool("corrupt", false) + "</" + std::string(tag) + ">";
  }

  // The file at `name`, resolved, with the lease of `clientName` when `leased`.
  Inode* openFile(const std::string& p, Reply& err) {
    // The path must already be resolved: a link found here is answered as not a file. Operations
    // that need the lease call holdsLease() on the result.
    Inode* n = find(p);
    if (n == nullptr) {
      err = error(kNotFound, "File does not exist: " + p);
      return nullptr;
    }
    if (n->type != Inode::Type::kFile) {
      err = error(kInvalidArgument, p + " is not a file");
      return nullptr;
    }
    return n;
  }
  bool holdsLease(const std::string& p, const Inode& n, const std::string& client, Reply& err) {
    // The holder is recorded per file and the time of renewal per client, so both have to be
    // checked: first that the file is open for this client, then that the client's lease is still
    // running.
    if (!n.underConstruction || n.leaseHolder != client) {
      err = error(kLeaseExpired, "No lease on " + p + ": holder " +
                                     (n.underConstruction ? n.leaseHolder : "none") + ", client " + client);
      return false;
    }
    if (leaseExpired(client)) {
      err = error(kLeaseExpired, "Lease of " + client + " on " + p + " expired");
      return false;
    }
    return true;
  }

  // Whether leases expire and the client's was not taken or renewed within the period.
  bool leaseExpired(const std::string& client) const {
    // A period of zero or less switches expiry off, and the renewal times are then not consulted.
    if (m.settings.leasePeriodMs <= 0) return false;
    auto it = m.leaseRenewedAt.find(client);
    // A client without a recorded lease counts as expired. The full period still belongs to the
    // lease: with a period of 1000 and a renewal at 5000 it lives at 6000 and has expired at 6001.
    return it == m.leaseRenewedAt.end() || now() - it->second > m.settings.leasePeriodMs;
  }

  // A create or append takes (or renews) the client's lease. An expired lease is recovered first:
  // the files it held are closed at their current length.
  void takeLease(const std::string& client) {
    // Callers must run this before they mark their own file as open. With an expired lease the
    // recovery closes each file held by the client, and would close the one being opened too.
    auto it = m.leaseRenewedAt.find(client);
    if (it != m.leaseRenewedAt.end() && leaseExpired(client)) {
      // Goes through the trees of all buckets, because the lease belongs to the client and not to
      // a bucket.
      for (auto& [name, bucket] : m.buckets_)
        for (auto& [p, n] : bucket.inodes)
          if (n.underConstruction && n.leaseHolder == client) {
            n.underConstruction = false;
            n.leaseHolder.clear();
            recomputeLength(n);
          }
    }
    m.leaseRenewedAt[client] = now();
  }

  // Where the last block starts (delta ranges may reach past the blocks).
  static std::uint64_t lastBlockOffset(const Inode& n) {
    std::uint64_t at = 0;
    // The condition is written as i + 1 < size so that an empty vector does not underflow. Blocks
    // of 100, 100 and 40 bytes give 200; no block or a single one gives 0.
    for (std::size_t i = 0; i + 1 < n.blocks.size(); ++i) at += n.blocks[i].numBytes;
    return at;
  }

  // The bytes of the blocks, or up to the end of the last delta range when that lies further.
  void recomputeLength(Inode& n) {
    // Starts again from 0, so it can shrink the length as well as grow it. Blocks of 100 and 40
    // bytes give 140; a delta range from 120 with 50 bytes ends at 170 and raises the length to
    // 170.
    n.length = 0;
    for (const auto& blk : n.blocks) n.length += blk.numBytes;
    for (const auto& d : n.deltaBlocks)
      n.length = std::max<std::uint64_t>(n.length, static_cast<std::uint64_t>(d.fileOffset + d.numBytes));
  }

  // ---- file lifecycle and blocks ----
  Reply createFile() {
    // The pattern of the operations here: helpers fill `err` and return a null or false value, and
    // the operation hands `err` back unchanged.
    Reply err;
    auto p = path("path", err);
    // A link in last place is not followed, so creating over a link is answered as existing and
    // does not touch its target.
    if (!p || !resolve(*p, false, err)) return err;
    std::string client = textOf(params, "clientName").value_or("");
    std::int64_t flag = number("flag", 1);
    if (*p == "/") return error(kExists, "/ already exists as a directory");
    // The order decides the answer: without the overwrite flag a file that is still being written
    // is reported as existing, and only with the flag as being created.
    if (Inode* n = find(*p)) {
      if (n->type != Inode::Type::kFile)
        return error(kExists, *p + " already exists as a directory or link");
      if ((flag & m.settings.overwriteFlag) == 0)
        return error(kExists, *p + " for client " + client + " already exists");
      if (n->underConstruction)
        return error(kBeingCreated, "Failed to create " + *p + " for " + client +
                                        ": the file is being created by " + n->leaseHolder);
    }
    if (!ensureParent(*p, boolean("createParent", false), err)) return err;
    // Overwriting starts from a new inode with no blocks and a new id, so a request that still
    // carries the old fileId fails in fileIdMatches(). It comes after the parent check, so a
    // refused create loses nothing.
    b.inodes.erase(*p);
    Inode& n = m.put(b, *p, Inode::Type::kFile);
    n.permission = static_cast<int>(number("permission", 0644));
    n.owner = user;
    n.blockSize = number("blockSize", n.blockSize);
    n.replication = static_cast<int>(number("replication", n.replication));
    // Has to stay ahead of the next two lines: if the client's old lease expired, this closes the
    // files it held, and the new file must not be among them.
    takeLease(client);
    n.underConstruction = true;
    n.leaseHolder = client;
    // Opens generation 1, which is what delta() compares its requests with. A file without the
    // flag keeps the generation that put() gave it.
    if ((flag & m.settings.randomWriteFlag) != 0) n.deltaGeneration = 1;
    return ok(fullStatus(*p, n));
  }

  Reply appendFile() {
    Reply err;
    auto p = path("path", err);
    // Unlike createFile(), follows a link in last place, since the bytes go to the file it points
    // at.
    if (!p || !resolve(*p, true, err)) return err;
    std::string client = textOf(params, "clientName").value_or("");
    Inode* n = openFile(*p, err);
    if (n == nullptr) return err;
    if (n->underConstruction)
      return error(kBeingCreated, "Failed to append to " + *p + " for " + client +
                                      ": the file is being written by " + n->leaseHolder);
    takeLease(client);
    n->underConstruction = true;
    n->leaseHolder = client;
    // A file that already has a generation moves on with each append, flag or not: 1 becomes 2,
    // and delta() then refuses blocks of generation 1. A file at 0 stays there unless the flag is
    // set.
    if ((number("flag", 0) & m.settings.randomWriteFlag) != 0 || n->deltaGeneration > 0) ++n->deltaGeneration;
    std::string body;
    // The last block is returned only when it has room left, so that the client can go on filling
    // it. With a block size of 100 and a last block of 40 bytes at 200, the reply carries it with
    // offset 200; a full block is left out.
    if (!n->blocks.empty() && n->blocks.back().numBytes < static_cast<std::uint64_t>(n->blockSize))
      body += locatedBlock("lastBlock", n->blocks.back(), lastBlockOffset(*n));
    return ok(body + fullStatus(*p, *n));
  }

  static std::optional<Block> blockParam(const XmlNode* x) {
    // An absent element means the client named no block, which addBlock() and completeFile() treat
    // as a case of its own. Missing numbers inside a present element read as -1.
    if (x == nullptr) return std::nullopt;
    Block blk;
    auto num = [&](std::string_view n) -> std::int64_t {
      const XmlNode* c = x->child(n);
      return c == nullptr ? -1 : std::strtoll(c->text.c_str(), nullptr, 10);
    };
    if (const XmlNode* c = x->child("poolId")) blk.poolId = c->text;
    blk.blockId = num("blockId");
    blk.generationStamp = num("generationStamp");
    std::int64_t nb = num("numBytes");
    // A missing or negative byte count becomes 0; cast directly to unsigned it would turn into an
    // enormous length.
    blk.numBytes = nb < 0 ? 0 : static_cast<std::uint64_t>(nb);
    blk.backendType = static_cast<int>(num("backendType"));
    return blk;
  }

  bool fileIdMatches(const std::string& p, const Inode& n, Reply& err) {
    // A request without an id falls back on the file's own and so matches. A given id catches a
    // file that was deleted or overwritten under the same path since the client opened it.
    std::int64_t id = number("fileId", n.id);
    if (id != n.id) {
      err = error(kNotFound, "File " + p + " has id " + std::to_string(n.id) + ", not " + std::to_string(id));
      return false;
    }
    return true;
  }

  Reply addBlock() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    std::string client = textOf(params, "clientName").value_or("");
    Inode* n = openFile(*p, err);
    if (n == nullptr || !fileIdMatches(*p, *n, err) || !holdsLease(*p, *n, client, err)) return err;
    auto previous = blockParam(params.child("previous"));
    // The previous block must be absent for the first block of a file and present for each later
    // one; the comparison rejects both mismatches.
    if (n->blocks.empty() != !previous.has_value())
      return error(kInvalidArgument, "Previous block of " + *p + " does not match the last block");
    if (previous) {
      Block& last = n->blocks.back();
      // The generation stamp is compared as well as the id, so a stale view of the same block is
      // refused.
      if (previous->blockId != last.blockId || previous->generationStamp != last.generationStamp)
        return error(kInvalidArgument, "Previous block " + std::to_string(previous->blockId) +
                                           " is not the last block of " + *p);
      // Asking for the next block also reports how many bytes the previous one finally got, so its
      // size is settled before the length is computed.
      last.numBytes = previous->numBytes;
    }
    recomputeLength(*n);
    // The new block has no bytes yet, so the length computed just above is its offset: after one
    // block of 100 bytes the second starts at 100. Delta ranges beyond the blocks push this value
    // further.
    Block blk = m.newBlock(0);
    blk.backendType = static_cast<int>(number("backendType", 1));
    n->blocks.push_back(blk);
    return ok(extendedBlock(blk) + el("offset", static_cast<std::int64_t>(n->length)) + blockToken(blk));
  }

  Reply completeFile() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    std::string client = textOf(params, "clientName").value_or("");
    Inode* n = openFile(*p, err);
    if (n == nullptr || !fileIdMatches(*p, *n, err)) return err;
    auto last = blockParam(params.child("lastBlock"));
    // Completing a closed file succeeds for any client. The test must precede the lease check,
    // because closing clears the holder and a repeated request would otherwise be answered as a
    // lost lease.
    if (!n->underConstruction) return ok(elBool("result", true));
    if (!holdsLease(*p, *n, client, err)) return err;
    if (last) {
      // Only the block id is compared here. The block's final size is taken over before the length
      // is computed from it.
      if (n->blocks.empty() || n->blocks.back().blockId != last->blockId)
        return error(kInvalidArgument, "Last block of " + *p + " does not match");
      n->blocks.back().numBytes = last->numBytes;
    }
    recomputeLength(*n);
    // Only the file is released. The client's renewal time stays, as the same client may hold
    // other files.
    n->underConstruction = false;
    n->leaseHolder.clear();
    n->mtime = now();
    return ok(elBool("result", true));
  }

  Reply fsyncFile() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    Inode* n = openFile(*p, err);
    if (n == nullptr || !fileIdMatches(*p, *n, err) ||
        !holdsLease(*p, *n, textOf(params, "clientName").value_or(""), err))
      return err;
    // Absent gives -1, which leaves the last block's size as it was; an explicit 0 is applied. The
    // file stays open in either case.
    std::int64_t len = number("lastBlockLength", -1);
    if (len >= 0 && !n->blocks.empty()) n->blocks.back().numBytes = static_cast<std::uint64_t>(len);
    recomputeLength(*n);
    return ok();
  }

  Reply getBlockLocations() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    Inode* n = openFile(*p, err);
    if (n == nullptr) return err;
    std::int64_t offset = number("offset", 0), length = number("length", 0);
    if (offset < 0 || length < 0) return error(kInvalidArgument, "Negative offset or length");
    std::string blocks;
    std::uint64_t at = 0;
    for (const auto& blk : n->blocks) {
      std::uint64_t end = at + blk.numBytes;
      // Both ranges are half-open, so touching ends do not overlap. With blocks of 100 bytes,
      // offset 100 and length 50 return the second block alone.
      if (end > static_cast<std::uint64_t>(offset) && at < static_cast<std::uint64_t>(offset + length))
        blocks += locatedBlock("block", blk, at);
      at = end;
    }
    // While a file is written its last block is not counted in the length: its bytes so far are
    // the last block's byte count.
    std::uint64_t fileLength = n->length;
    std::uint64_t blockBytes = lastBlockOffset(*n) + (n->blocks.empty() ? 0 : n->blocks.back().numBytes);
    // With blocks of 100 and 40 bytes and a length of 140, an open file answers 100 and leaves the
    // 40 to the last block element. If a delta range made the length greater than the blocks'
    // bytes, the comparison fails and the full length is answered.
    if (n->underConstruction && !n->blocks.empty() && fileLength == blockBytes) fileLength = lastBlockOffset(*n);
    std::string body = el("fileLength", static_cast<std::int64_t>(fileLength)) +
                       elBool("underConstruction", n->underConstruction) +
                       elBool("isLastBlockComplete", !n->underConstruction) + el("fileId", n->id);
    // Given whether or not the last block lies in the requested range, since an open file's reader
    // needs its byte count to know the real end.
    if (!n->blocks.empty()) body += locatedBlock("lastBlock", n->blocks.back(), lastBlockOffset(*n));
    return ok(body + el("blocks", blocks) + deltaBlocks(*n));
  }

  // The delta ranges of a file grouped by generation, generations in order of first arrival.
  static std::string deltaBlocks(const Inode& n) {
    if (n.deltaBlocks.empty()) return {};
    // A vector searched linearly, not a set, because the order of arrival has to be kept. Ranges
    // of generations 1, 1 and 2 give two groups.
    std::vector<std::int64_t> generations;
    for (const auto& d : n.deltaBlocks)
      if (std::find(generations.begin(), generations.end(), d.generation) == generations.end())
        generations.push_back(d.generation);
    std::string out = "<deltaBlocks>";
    for (std::int64_t g : generations) {
      out += "<deltaBlock>" + el("generationStamp", g) + el("deltaOpType", 0) + "<blocks>";
      // Within a group the ranges keep their stored order, on which their index in the generation
      // depends.
      for (const auto& d : n.deltaBlocks)
        if (d.generation == g)
          out += "<block>" + el("fileOffset", d.fileOffset) + el("numBytes", d.numBytes) +
                 el("backendType", d.backendType) + el("dataType", d.dataType) +
                 el("backendLocation", xmlEscape(d.backendLocation)) +
                 (d.migrateInodeId.empty()
                      ? std::string()
                      : "<migrateImportBlock>" + el("inodeId", xmlEscape(d.migrateInodeId)) + "</migrateImportBlock>") +
                 (d.objImport ? "<objImportBlock>" + el("md5", xmlEscape(d.objImportMd5)) + "</objImportBlock>"
                              : std::string()) +
                 "</block>";
      out += "</blocks></deltaBlock>";
    }
    return out + "</deltaBlocks>";
  }

  Reply isFileClosed() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    Inode* n = openFile(*p, err);
    if (n == nullptr) return err;
    return ok(elBool("result", !n->underConstruction));
  }

  Reply recoveryLease() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    Inode* n = openFile(*p, err);
    if (n == nullptr) return err;
    // Closes the file for whoever asks, with no look at the client or its lease, so that a second
    // client can take over a file whose writer is gone. On a closed file it changes nothing and
    // still answers true.
    n->underConstruction = false;
    n->leaseHolder.clear();
    recomputeLength(*n);
    return ok(elBool("result", true));
  }

  Reply renewLease() {
    auto client = textOf(params, "clientName");
    if (!client || client->empty()) return error(kInvalidArgument, "Missing clientName");
    // Each renewal is recorded here, even from a client that holds no lease. The lease times are
    // kept apart in leaseRenewedAt, where entries are added only by takeLease().
    m.renewals[*client] = now();
    // A renewal extends a live lease only; one that came too late leaves it expired.
    auto lease = m.leaseRenewedAt.find(*client);
    if (lease != m.leaseRenewedAt.end() && !leaseExpired(*client)) lease->second = now();
    return ok();
  }

  Reply truncateFile() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    Inode* n = openFile(*p, err);
    if (n == nullptr) return err;
    std::int64_t size = number("size", -1);
    if (n->underConstruction) return error(kBeingCreated, *p + " is being written by " + n->leaseHolder);
    // A missing size reads as -1 and is refused here, as is growth: the new size may equal the
    // current length but not exceed it.
    if (size < 0 || static_cast<std::uint64_t>(size) > n->length)
      return error(kInvalidArgument, "Cannot truncate " + *p + " to " + std::to_string(size));
    // The result is immediate only when the new length falls on a block boundary (or past the
    // blocks, in the delta ranges).
    std::uint64_t keep = static_cast<std::uint64_t>(size), at = 0;
    bool boundary = keep == 0;
    std::vector<Block> kept;
    // Each block is taken by value, so cutting it changes the copy and the old list stays intact
    // until it is replaced. For blocks of 100 and 100 bytes, size 150 keeps 100 and 50 with no
    // boundary, and size 100 keeps the first with a boundary.
    for (auto blk : n->blocks) {
      if (at + blk.numBytes == keep) boundary = true;
      if (at >= keep) break;
      if (at + blk.numBytes > keep) blk.numBytes = keep - at;
      at += blk.numBytes;
      kept.push_back(blk);
    }
    // The blocks were used up before the new size was reached, so no block had to be cut.
    if (at < keep) boundary = true;
    n->blocks = std::move(kept);
    // Delta ranges keep their bytes below the new length. A range's index among its generation's
    // names its object, so a range wholly above it stays, empty.
    for (auto& d : n->deltaBlocks) {
      // For a new size of 150, a range from 120 with 50 bytes keeps 30, and one from 200 moves to
      // 150 with 0 bytes. Moving the start keeps a later recomputeLength() from growing the file
      // again.
      if (d.fileOffset >= size) {
        d.fileOffset = size;
        d.numBytes = 0;
      } else if (d.fileOffset + d.numBytes > size) {
        d.numBytes = size - d.fileOffset;
      }
    }
    n->length = keep;
    n->mtime = now();
    // The first value tells that the request was carried out, the second whether the cut fell on a
    // boundary; both are sent even when the second is false.
    return ok(elBool("result", true) + elBool("truncateResult", boundary));
  }

  // ---- reads ----
  Reply getFileInfo(bool followLast) {
    // Serves two request types: getFileInfo follows a link in last place, getFileLinkInfo
    // describes the link itself.
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, followLast, err)) return err;
    Inode* n = find(*p);
    if (n == nullptr) return error(kNotFound, "File does not exist: " + *p);
    return ok(fullStatus(*p, *n));
  }

  Reply getLinkTarget() {
    Reply err;
    auto p = path("path", err);
    // The link must not be followed here, or its target would be looked up in its place.
    if (!p || !resolve(*p, false, err)) return err;
    Inode* n = find(*p);
    if (n == nullptr) return error(kNotFound, "File does not exist: " + *p);
    if (n->type != Inode::Type::kSymlink) return error(kInvalidArgument, *p + " is not a symbolic link");
    return ok(el("targetPath", encodePath(n->target)));
  }

  Reply getListing() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    Inode* n = find(*p);
    if (n == nullptr) return error(kNotFound, "File " + *p + " does not exist.");
    // Listing something other than a directory answers with one entry for it, with an empty name
    // and no further page.
    if (n->type != Inode::Type::kDirectory)
      return ok(el("nextMarker", "") + elBool("isTruncated", false) +
                el("fileStatuses", status(*p, *n, "")));
    std::string marker;
    if (auto raw = textOf(params, "marker")) {
      auto d = decodePercent(*raw);
      if (!d) return error(kInvalidArgument, "Malformed escape in marker " + *raw);
      marker = *d;
      // A full path names its last component.
      std::size_t slash = marker.rfind('/');
      // Lets a client send back the full path from nextMarker: "/d/b" is reduced to "b". A bare
      // name stays as it is.
      if (slash != std::string::npos && slash + 1 < marker.size()) marker = marker.substr(slash + 1);
    }
    std::int64_t maxkeys = number("maxkeys", -1);
    // A page holds at least one entry, or a client following the markers would not get ahead. A
    // positive maxkeys can lower the page size but not raise it; zero and negative values are
    // ignored.
    std::size_t page = m.settings.listingPageSize == 0 ? 1 : m.settings.listingPageSize;
    if (maxkeys > 0) page = std::min<std::size_t>(page, static_cast<std::size_t>(maxkeys));
    std::string entries, lastPath;
    std::size_t taken = 0;
    bool more = false;
    // A page starts at its marker and ends at its page size: no walk of what lies before the
    // marker or after the page, so an all-pages listing stays linear.
    const std::string prefix = *p == "/" ? "/" : *p + "/";
    // For the directory "/d" and the marker "b" the walk begins at "/d/b". Without a marker it
    // begins behind the prefix, which for the root also skips the root's own entry.
    auto it = marker.empty() ? b.inodes.upper_bound(prefix) : b.inodes.lower_bound(prefix + marker);
    for (; it != b.inodes.end() && isBelow(it->first, *p); ++it) {
      // Entries in subdirectories are passed over one by one, as they sort between the direct
      // children.
      if (parentOf(it->first) != *p) continue;
      std::string name = baseName(it->first);
      // The marker is exclusive: the entry it names was the last of the previous page. A marker
      // whose entry has since been deleted still works, because names are compared, not looked up.
      if (!marker.empty() && name <= marker) continue;
      // Tested only once a further child has been found, so a page that fits exactly is not called
      // truncated. With children a, b, c and a page size of 2, reaching c sets the flag and b
      // becomes the marker.
      if (taken == page) {
        more = true;
        break;
      }
      entries += status(it->first, it->second, name);
      lastPath = it->first;
      ++taken;
    }
    // The marker is filled on the last page too, so clients have to stop by isTruncated. Keep
    // fileStatuses as the final element: submitBatch() cuts the body from there to its end.
    std::string body = el("nextMarker", encodePath(lastPath)) + elBool("isTruncated", more);
    body.reserve(body.size() + entries.size() + 32);
    body.append("<fileStatuses>").append(entries).append("</fileStatuses>");
    return ok(std::move(body));
  }

  void summarize(const std::string& p, const Inode& n, std::int64_t& length, std::int64_t& files,
                 std::int64_t& dirs, std::int64_t& space) const {
    // A directory counts itself, so an empty one gives one directory and no files. Everything that
    // is not a directory, links included, counts as a file, and space is length times replication:
    // 100 bytes at 3 copies take 300.
    if (n.type == Inode::Type::kDirectory) {
      ++dirs;
      auto [first, last] = belowRange(b.inodes, p);
      for (auto it = first; it != last; ++it) {
        if (it->second.type == Inode::Type::kDirectory) ++dirs;
        else {
          ++files;
          length += static_cast<std::int64_t>(it->second.length);
          space += static_cast<std::int64_t>(it->second.length) * it->second.replication;
        }
      }
    } else {
      ++files;
      length += static_cast<std::int64_t>(n.length);
      space += static_cast<std::int64_t>(n.length) * n.replication;
    }
  }

  Reply getContentSummary() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    Inode* n = find(*p);
    if (n == nullptr) return error(kNotFound, "File does not exist: " + *p);
    std::int64_t length = 0, files = 0, dirs = 0, space = 0;
    // The entry must exist even with this setting; the answer is then one directory and zero
    // sizes, whatever lies at the path.
    if (m.settings.summaryForceEmpty) dirs = 1;
    else summarize(*p, *n, length, files, dirs, space);
    // The snapshot values must stay behind the other six, because submitBatch() cuts the summary
    // at the first of them.
    return ok("<summary>" + el("length", length) + el("fileCount", files) + el("directoryCount", dirs) +
              el("quota", n->quota) + el("spaceConsumed", space) + el("spaceQuota", n->spaceQuota) +
              el("snapshotLength", 0) + el("snapshotFileCount", 0) + el("snapshotDirectoryCount", 0) +
              el("snapshotSpaceConsumed", 0) + "</summary>");
  }

  // ---- namespace changes ----
  Reply mkdirs() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    if (Inode* n = find(*p)) {
      // Making a directory that exists succeeds and leaves its permission and owner alone, so the
      // request can be repeated.
      if (n->type == Inode::Type::kDirectory) return ok(elBool("result", true));
      return error(kExists, "Path is not a directory: " + *p);
    }
    if (!ensureParent(*p, boolean("createParent", false), err)) return err;
    Inode& d = m.put(b, *p, Inode::Type::kDirectory);
    d.permission = static_cast<int>(number("permission", 0755));
    d.owner = user;
    return ok(elBool("result", true));
  }

  Reply remove() {
    Reply err;
    auto p = path("path", err);
    // Removing a link takes the link away and leaves its target in place.
    if (!p || !resolve(*p, false, err)) return err;
    if (*p == "/") return ok(elBool("result", false));
    Inode* n = find(*p);
    // A missing path and the root are not errors: the reply succeeds with a false result, and
    // clients have to read that value.
    if (n == nullptr) return ok(elBool("result", false));
    // An empty directory goes without the recursive flag; the flag is needed only when there are
    // children.
    if (n->type == Inode::Type::kDirectory && childCount(*p) > 0 && !boolean("recursive", false))
      return error(kNotEmpty, "`" + *p + " is non empty': Directory is not empty");
    // The range holds just the entries below the path, so the entry itself is erased separately.
    // Erasing it first would be harmless to the range, but a file has only that second step.
    auto [first, last] = belowRange(b.inodes, *p);
    b.inodes.erase(first, last);
    b.inodes.erase(*p);
    touch(parentOf(*p));
    return ok(elBool("result", true));
  }

  void touch(const std::string& dir) {
    // A directory that is not there is ignored, so callers need no check of their own.
    if (Inode* d = find(dir)) d->mtime = now();
  }

  Reply rename() {
    Reply err;
    auto src = path("source", err);
    // Links in last place are not followed on either side: the link is what moves, and a link at
    // the destination counts as an existing entry.
    if (!src || !resolve(*src, false, err)) return err;
    auto dst = path("destination", err);
    if (!dst || !resolve(*dst, false, err)) return err;
    if (*src == "/" || find(*src) == nullptr) return ok(elBool("result", false));
    // Moving "/a" to "/a/b" would give each entry a key below a directory that no longer exists,
    // cut off from the root.
    if (isBelow(*dst, *src))
      return error(kInvalidArgument, "Cannot rename " + *src + " to its own subdirectory " + *dst);
    // An existing destination is neither replaced nor moved into; the answer is a false result.
    if (find(*dst) != nullptr) return ok(elBool("result", false));
    const Inode* parent = find(parentOf(*dst));
    if (parent == nullptr) return ok(elBool("result", false));
    if (parent->type != Inode::Type::kDirectory)
      return error(kParentNotDirectory, "Parent path is not a directory: " + parentOf(*dst));
    // Map keys cannot be changed in place, so the subtree is moved out, erased and inserted under
    // new keys. For "/a" to "/b", "/a/x" keeps its tail "/x" and becomes "/b/x". The inodes move
    // whole, so file ids and open writers carry over.
    std::vector<std::pair<std::string, Inode>> moved;
    auto [first, last] = belowRange(b.inodes, *src);
    for (auto i = first; i != last; ++i) moved.emplace_back(*dst + i->first.substr(src->size()), std::move(i->second));
    b.inodes.erase(first, last);
    auto self = b.inodes.find(*src);
    moved.emplace_back(*dst, std::move(self->second));
    b.inodes.erase(self);
    // No key can collide: the destination was found to be free, and an entry does not exist
    // without its parent directory.
    for (auto& [p, n] : moved) b.inodes.emplace(p, std::move(n));
    touch(parentOf(*src));
    touch(parentOf(*dst));
    return ok(elBool("result", true));
  }

  Reply createSymlink() {
    Reply err;
    auto target = textOf(params, "target");
    if (!target || target->empty()) return error(kInvalidArgument, "Missing symbolic link target");
    // The target is only decoded, not checked: it may be relative or name nothing. resolve()
    // judges it when a path runs through the link.
    auto decoded = decodePercent(*target);
    if (!decoded) return error(kInvalidArgument, "Malformed escape in target " + *target);
    auto link = path("link", err);
    if (!link || !resolve(*link, false, err)) return err;
    if (find(*link) != nullptr) return error(kExists, *link + " already exists");
    if (!ensureParent(*link, boolean("createParent", false), err)) return err;
    Inode& n = m.put(b, *link, Inode::Type::kSymlink);
    n.target = *decoded;
    n.permission = static_cast<int>(number("permission", 0777));
    n.owner = user;
    return ok();
  }

  // Shared start of the operations on an entry that must exist. On null `err` is filled. `out`
  // gets the resolved path, not the requested one, and is left alone if the path itself was
  // refused.
  Inode* existing(std::string_view name, bool followLast, Reply& err, std::string* out = nullptr) {
    auto p = path(name, err);
    if (!p || !resolve(*p, followLast, err)) return nullptr;
    Inode* n = find(*p);
    if (n == nullptr) err = error(kNotFound, "File does not exist: " + *p);
    if (out != nullptr) *out = *p;
    return n;
  }

  Reply setOwner() {
    Reply err;
    Inode* n = existing("path", true, err);
    if (n == nullptr) return err;
    // User and group are independent: an absent or empty one leaves the stored value, so a request
    // can change just one of them.
    if (auto u = textOf(params, "user"); u && !u->empty()) n->owner = *u;
    if (auto g = textOf(params, "group"); g && !g->empty()) n->group = *g;
    return ok();
  }

  Reply setPermission() {
    Reply err;
    Inode* n = existing("path", true, err);
    if (n == nullptr) return err;
    auto perm = textOf(params, "permission");
    if (!perm || perm->empty()) return error(kInvalidArgument, "Missing permission");
    // Parsed as decimal, so a client sends 420 for 0644. Read as octal, the same mode would come
    // out different from what status() reports.
    n->permission = static_cast<int>(std::strtol(perm->c_str(), nullptr, 10));
    return ok();
  }

  Reply setTimes() {
    Reply err;
    Inode* n = existing("path", true, err);
    if (n == nullptr) return err;
    std::int64_t atime = number("atime", -1), mtime = number("mtime", -1);
    // Absent and -1 both mean leave unchanged; 0 is a real time and is stored.
    if (atime != -1) n->atime = atime;
    if (mtime != -1) n->mtime = mtime;
    return ok();
  }

  // ---- attributes ----
  // Both replies carry each attribute whole, value included: the client answers a get of every
  // attribute with the list request. The list request names no attributes.
  Reply getXAttrs(bool listAll) {
    Reply err;
    Inode* n = existing("src", true, err);
    if (n == nullptr) return err;
    std::string out;
    auto emit = [&](const std::pair<std::string, std::string>& key, const std::string& value) {
      out += "<xAttr>" + el("namespace", xmlEscape(key.first)) + el("name", xmlEscape(key.second)) +
             el("value", xmlEscape(value)) + "</xAttr>";
    };
    // A list request ignores any names, and a get request that names none is answered like a list.
    // Named attributes come back in the order of the request.
    const XmlNode* wanted = listAll ? nullptr : params.child("xAttrs");
    if (wanted == nullptr || wanted->children.empty()) {
      for (const auto& [key, value] : n->xattrs) emit(key, value);
    } else {
      for (const XmlNode* x : wanted->all("xAttr")) {
        std::pair<std::string, std::string> key{textOf(*x, "namespace").value_or(""), textOf(*x, "name").value_or("")};
        auto it = n->xattrs.find(key);
        // One missing attribute fails the whole request, and the values gathered so far are
        // dropped.
        if (it == n->xattrs.end())
          return error(kInvalidArgument, "At least one of the attributes provided was not found.");
        emit(key, it->second);
      }
    }
    return ok(el("xAttrs", out));
  }

  Reply setXAttr() {
    Reply err;
    Inode* n = existing("src", true, err);
    if (n == nullptr) return err;
    const XmlNode* x = params.child("xAttr");
    if (x == nullptr || textOf(*x, "name").value_or("").empty())
      return error(kInvalidArgument, "Missing xAttr name");
    std::pair<std::string, std::string> key{textOf(*x, "namespace").value_or(""), textOf(*x, "name").value_or("")};
    std::int64_t flag = number("flag", 0);
    bool has = n->xattrs.count(key) > 0;
    bool create = (flag & m.settings.xattrCreateFlag) != 0, replace = (flag & m.settings.xattrReplaceFlag) != 0;
    // With only the create flag the attribute must be new, with only the replace flag it must
    // exist. With both or neither it is written in either case.
    if (has && create && !replace) return error(kInvalidArgument, "XAttr: " + key.second + " already exists");
    if (!has && replace && !create) return error(kInvalidArgument, "XAttr: " + key.second + " does not exist");
    // A missing value is stored as an empty one, so the attribute still exists afterwards.
    n->xattrs[key] = textOf(*x, "value").value_or("");
    return ok();
  }

  Reply removeXAttr() {
    Reply err;
    Inode* n = existing("src", true, err);
    if (n == nullptr) return err;
    const XmlNode* x = params.child("xAttr");
    if (x == nullptr) return error(kInvalidArgument, "Missing xAttr");
    std::pair<std::string, std::string> key{textOf(*x, "namespace").value_or(""), textOf(*x, "name").value_or("")};
    if (n->xattrs.erase(key) == 0)
      return error(kInvalidArgument, "No matching attributes found for remove operation");
    return ok();
  }

  // ---- ACLs ----
  static std::vector<AclEntry> aclSpec(const XmlNode& params) {
    // A request without a spec gives an empty list, so a setAcl without entries leaves the entry
    // with no ACL.
    std::vector<AclEntry> out;
    if (const XmlNode* spec = params.child("aclSpec"))
      for (const XmlNode* e : spec->all("aclEntry"))
        out.push_back({textOf(*e, "scope").value_or(""), textOf(*e, "type").value_or(""),
                       textOf(*e, "name").value_or(""), textOf(*e, "permission").value_or("")});
    return out;
  }
  static bool sameKey(const AclEntry& a, const AclEntry& b) {
    // The permission is left out of the key on purpose of use: modifying finds the entry with the
    // same key and gives it the new permission, and removing needs no permission.
    return a.scope == b.scope && a.type == b.type && a.name == b.name;
  }

  Reply acl(const std::string& type) {
    Reply err;
    Inode* n = existing("src", true, err);
    if (n == nullptr) return err;
    // The read is answered before the spec is parsed, as it carries none.
    if (type == "getAclStatus") {
      std::string entries;
      for (const auto& e : n->acl) {
        entries += "<aclEntry>" + el("type", e.type) + el("scope", e.scope) + el("permission", e.permission);
        if (!e.name.empty()) entries += el("name", xmlEscape(e.name));
        entries += "</aclEntry>";
      }
      // The low nine bits and the sticky bit are reported apart: a mode of 01755 gives the
      // permission 493 and a true stickyBit.
      return ok("<result>" + el("owner", xmlEscape(n->owner)) + el("group", xmlEscape(n->group)) +
                el("permission", n->permission & 0777) + elBool("stickyBit", (n->permission & 01000) != 0) +
                elBool("hasAcl", !n->acl.empty()) + el("entries", entries) + "</result>");
    }
    auto spec = aclSpec(params);
    // The whole spec is checked before any change, so one bad entry leaves the stored list as it
    // was.
    for (const auto& e : spec)
      if (e.scope.empty() || e.type.empty())
        return error(kAclError, "Invalid ACL entry: scope and type are required");
    if (type == "setAcl") {
      n->acl = spec;
    } else if (type == "modifyAclEntries") {
      for (const auto& e : spec) {
        // A matching entry is replaced in place and keeps its position; a new one goes to the end.
        // If the spec repeats a key, its later entry wins.
        auto it = std::find_if(n->acl.begin(), n->acl.end(), [&](const AclEntry& a) { return sameKey(a, e); });
        if (it == n->acl.end()) n->acl.push_back(e);
        else *it = e;
      }
    } else if (type == "removeAclEntries") {
      for (const auto& e : spec)
        std::erase_if(n->acl, [&](const AclEntry& a) { return sameKey(a, e); });
    } else if (type == "removeAcl") {
      n->acl.clear();
    } else {  // removeDefaultAcl
      // Clients send the scope as its number (1), the fake's own tests by name.
      std::erase_if(n->acl, [](const AclEntry& a) { return a.scope == "1" || a.scope == "DEFAULT"; });
    }
    return ok();
  }

  // ---- storage policies, archive ----
  Reply storagePolicy(const std::string& type) {
    Reply err;
    std::string p;
    Inode* n = existing("path", true, err, &p);
    if (n == nullptr) return err;
    if (type == "getStoragePolicy" || type == "getLocalStoragePolicy")
      return ok(el("storagePolicy", n->storagePolicy));
    if (type == "checkStoragePolicy") return ok(el("message", "storage policy of " + encodePath(p) + " is consistent"));
    // Comes after the reads, which the root does answer, and applies to setStoragePolicy only.
    if (type == "setStoragePolicy" && p == "/") return error(kInvalidArgument, "Should not set policy on root.");
    if (type == "unsetStoragePolicy") {
      n->storagePolicy = 0;
      return ok();
    }
    std::int64_t policy = number("storagePolicy", -1);
    // A restore only has its day count checked, with 1 for an absent one. Nothing is recorded, so
    // later replies look the same as before.
    if (type == "restore") {
      if (number("days", 1) <= 0) return error(kInvalidArgument, "Restore days must be positive");
      return ok();
    }
    bool archive = type == "archive" || type == "unarchive";
    // Archiving accepts 65 to 69 and setting a policy 0 to 127. A missing policy reads as -1 and
    // fails both ranges.
    bool valid = archive ? (policy >= 65 && policy <= 69) : (policy >= 0 && policy <= 127);
    if (!valid) return error(kInvalidArgument, "Invalid storage policy " + std::to_string(policy));
    n->storagePolicy = static_cast<int>(policy);
    return ok();
  }

  Reply rootPolicy(bool set) {
    auto raw = textOf(params, "rootPath");
    if (!raw || raw->empty()) return error(kInvalidArgument, "Missing rootPath");
    // The path is decoded but not looked up, so a policy can name a root that does not exist in
    // the tree.
    auto root = decodePercent(*raw);
    if (!root) return error(kInvalidArgument, "Malformed escape in rootPath " + *raw);
    auto& list = b.rootPolicies;
    auto it = std::find(list.begin(), list.end(), std::make_pair(1, *root));
    // Both directions can be repeated: setting a listed path adds no duplicate, and unsetting an
    // unlisted one succeeds without a change.
    if (set && it == list.end()) list.emplace_back(1, *root);
    if (!set && it != list.end()) list.erase(it);
    return ok();
  }

  std::string policies() const {
    std::string out;
    auto add = [&](const std::pair<int, std::string>& pol) {
      out += "<policy>" + el("policyType", pol.first) + el("policyStr", xmlEscape(pol.second)) + "</policy>";
    };
    // The model's own policies come first, then those added to this bucket by rootPolicy(). Two
    // requests share this text, listAccessPolicies and getNamespaceAccessInfo.
    for (const auto& pol : m.accessInfo.policies) add(pol);
    for (const auto& pol : b.rootPolicies) add(pol);
    return el("accessPolicies", out);
  }

  // ---- snapshots ----
  Reply snapshot(const std::string& type) {
    Reply err;
    std::string p;
    Inode* n = existing("path", true, err, &p);
    if (n == nullptr) return err;
    if (n->type != Inode::Type::kDirectory) return error(kSnapshot, p + " is not a directory");
    if (type == "allowSnapshot") {
      n->snapshottable = true;
      return ok();
    }
    if (type == "disallowSnapshot") {
      // Refused while names remain, so switching snapshots off cannot leave names that the
      // operations below would no longer reach.
      if (!n->snapshots.empty()) return error(kSnapshot, p + " has snapshots");
      n->snapshottable = false;
      return ok();
    }
    // The operations from here on need a directory that was allowed first; allowing and
    // disallowing are answered above because they change that very state.
    if (!n->snapshottable) return error(kSnapshot, "Directory is not a snapshottable directory: " + p);
    auto has = [&](const std::string& s) {
      return std::find(n->snapshots.begin(), n->snapshots.end(), s) != n->snapshots.end();
    };
    if (type == "createSnapshot" || type == "deleteSnapshot") {
      std::string name = textOf(params, "snapshotName").value_or("");
      if (name.empty()) return error(kSnapshot, "Missing snapshot name");
      if (type == "createSnapshot") {
        if (has(name)) return error(kSnapshot, "Snapshot " + name + " already exists in " + p);
        n->snapshots.push_back(name);
      } else {
        if (!has(name)) return error(kSnapshot, "Cannot delete snapshot " + name + " from " + p + ": it does not exist");
        std::erase(n->snapshots, name);
      }
      return ok();
    }
    if (type == "renameSnapshot") {
      std::string from = textOf(params, "srcSnapshotName").value_or(""), to = textOf(params, "dstSnapshotName").value_or("");
      // The new name must be free, so renaming a snapshot to its own name is refused too. The name
      // is then replaced in place and keeps its position in the list.
      if (from.empty() || to.empty() || !has(from) || has(to))
        return error(kSnapshot, "Cannot rename snapshot " + from + " to " + to + " in " + p);
      *std::find(n->snapshots.begin(), n->snapshots.end(), from) = to;
      return ok();
    }
    // snapshotDiff: the snapshots are names only; the report is empty.
    std::string from = textOf(params, "fromSnapshot").value_or(""), to = textOf(params, "toSnapshot").value_or("");
    // An empty name is accepted and returned empty; only a name that was given has to exist.
    if ((!from.empty() && !has(from)) || (!to.empty() && !has(to)))
      return error(kSnapshot, "Snapshot " + (from.empty() ? to : from) + " does not exist in " + p);
    return ok("<result>" + el("fromSnapshot", xmlEscape(from)) + el("toSnapshot", xmlEscape(to)) +
              el("snapshotRoot", encodePath(p)) + el("diffList", "") + "</result>");
  }

  // ---- locks ----
  Reply lock(bool set) {
    Reply err;
    std::string p;
    Inode* n = existing("path", true, err, &p);
    if (n == nullptr) return err;
    Lock l;
    l.offset = number("offset", 0);
    l.length = number("length", 0);
    l.pid = number("pid", 0);
    auto owner = textOf(params, "owner").value_or("0");
    // Owners are unsigned 64-bit values, so strtoull is needed: the upper half of the range would
    // be clamped by the signed parser.
    l.owner = std::strtoull(owner.c_str(), nullptr, 10);
    l.type = static_cast<int>(number("type", 0));
    l.clientName = textOf(params, "clientName").value_or("");
    // Locks are filed under the resolved path, so a request through a link meets those of its
    // target. Asking creates an empty list for the path, which is the same as no locks.
    auto& locks = b.locks[p];
    auto overlaps = [&](const Lock& o) {
      // A length of 0 means up to the end of any file. The ranges are half-open: 0 to 100 and 100
      // to 150 do not overlap. Locks of the same owner do not conflict.
      std::int64_t aEnd = l.length == 0 ? INT64_MAX : l.offset + l.length;
      std::int64_t bEnd = o.length == 0 ? INT64_MAX : o.offset + o.length;
      return o.owner != l.owner && l.offset < bEnd && o.offset < aEnd;
    };
    auto conflict = std::find_if(locks.begin(), locks.end(), overlaps);
    if (!set) {
      // An empty body tells the client that the range is free; otherwise the first conflicting
      // lock is described.
      if (conflict == locks.end()) return ok();
      return ok(el("offset", conflict->offset) + el("length", conflict->length) + el("pid", conflict->pid) +
                el("type", conflict->type) + el("owner", std::to_string(conflict->owner)));
    }
    if (m.settings.lockConflicts && conflict != locks.end() && l.type != 2)
      return error(kRetriable, "Lock on " + p + " conflicts with the lock of owner " + std::to_string(conflict->owner));
    // An owner's earlier lock at the same offset is replaced, whatever its length, so repeating a
    // request does not pile up entries. Unlocking is this removal without the insertion that
    // follows.
    std::erase_if(locks, [&](const Lock& o) { return o.owner == l.owner && o.offset == l.offset; });
    if (l.type != 2) locks.push_back(l);  // type 2 unlocks
    return ok();
  }

  // ---- batch jobs ----
  Reply submitBatch(const std::string& type) {
    static const std::map<std::string, std::string> kJobTypes = {
        {"renameBatch", "RENAME"}, {"removeBatch", "REMOVE"}, {"getContentSummaryBatch", "GET_CONTENT_SUMMARY"},
        {"getFileInfoBatch", "GET_FILE_INFO"}, {"listDirectoryBatch", "LIST_DIRECTORY"}};
    std::string token = textOf(params, "requestToken").value_or("");
    if (token.empty()) return error(kInvalidArgument, "Missing requestToken");
    // at() throws for an unknown type; apply() sends only the five types listed in the table.
    std::string jobType = kJobTypes.at(type);
    // A token seen before returns the first page of its stored job without running the tasks
    // again. A client can thus repeat a request whose reply it lost, without renaming or removing
    // twice.
    if (auto it = b.jobByToken.find(token); it != b.jobByToken.end()) {
      const BatchJob& job = b.jobs.at(it->second);
      if (job.type != jobType) return error(kInvalidArgument, "requestToken " + token + " names a job of another type");
      return page(job, 0);
    }
    BatchJob job;
    // The tasks all run within this call, so the stored job is already finished and later requests
    // only page through its details.
    job.id = "job-" + std::to_string(m.nextJob_++);
    job.type = jobType;
    std::uint32_t taskNo = 0;
    if (const XmlNode* list = params.child("taskList")) {
      // A task is numbered by its position in the list, from 0.
      for (const XmlNode* task : list->all("task")) {
        // The task's elements stand in for the parameters of a normal request, so each task goes
        // through the same code as its single form. Tasks run in order, and later ones see the
        // changes of earlier ones.
        XmlNode one;
        one.children = task->children;
        Ops sub{m, b, one, user};
        Reply r;
        if (jobType == "RENAME") r = sub.rename();
        else if (jobType == "REMOVE") r = sub.remove();
        else if (jobType == "GET_CONTENT_SUMMARY") r = sub.getContentSummary();
        else if (jobType == "GET_FILE_INFO") r = sub.getFileInfo(true);
        else {
          // Added behind the task's own elements. child() takes the first match, so a maxkeys
          // given by the task wins; -1 leaves the page size to the settings.
          one.children.push_back(XmlNode{"maxkeys", "-1", {}});
          r = sub.getListing();
        }
        std::string detail = el("taskNo", taskNo++) + elBool("success", r.errCode == 0);
        // A failed task is recorded with its code and the job goes on; changes made by earlier
        // tasks stay.
        if (r.errCode != 0) {
          detail += el("errCode", r.errCode) + el("errMsg", encodePath(r.errMsg));
        } else if (jobType == "GET_CONTENT_SUMMARY") {
          // Six values of the summary.
          std::string s = r.body;
          // Keeps the text up to the space quota and closes the element again. This depends on
          // getContentSummary() writing the snapshot values last.
          std::size_t cut = s.find("<snapshotLength>");
          detail += s.substr(0, cut) + "</summary>";
        } else if (jobType == "LIST_DIRECTORY") {
          // Drops the marker and the truncation flag in front, so a batch entry carries the
          // statuses alone.
          std::size_t from = r.body.find("<fileStatuses>");
          detail += r.body.substr(from);
        } else {
          detail += r.body;
        }
        job.details.push_back(detail);
      }
    }
    // The id is copied first because the job is moved into the map on the next line.
    std::string id = job.id;
    b.jobs[id] = std::move(job);
    b.jobByToken[token] = id;
    return page(b.jobs.at(id), 0);
  }

  Reply page(const BatchJob& job, std::size_t start) const {
    // At least one detail per page, so that following the tokens always ends. With 5 details and a
    // size of 2 the tokens are "2" and "4", and the third page has an empty token and is not
    // truncated.
    std::size_t size = std::max<std::size_t>(1, m.settings.batchPageSize);
    std::size_t end = std::min(job.details.size(), start + size);
    std::string list;
    for (std::size_t i = start; i < end; ++i) list += "<resultDetail>" + job.details[i] + "</resultDetail>";
    bool truncated = end < job.details.size();
    return ok(el("state", "SUCCESS") + el("jobId", job.id) +
              el("nextContinuationToken", truncated ? std::to_string(end) : "") + elBool("truncated", truncated) +
              el("resultList", list));
  }

  Reply getBatchJobResult() {
    std::string type = textOf(params, "jobType").value_or(""), id = textOf(params, "jobId").value_or("");
    auto it = b.jobs.find(id);
    if (it == b.jobs.end()) return error(kNotFound, "Batch job " + id + " does not exist");
    // The type is compared with the stored job type, such as RENAME, and not with the request type
    // renameBatch.
    if (it->second.type != type) return error(kInvalidArgument, "Batch job " + id + " is not of type " + type);
    std::string cont = textOf(params, "continuationToken").value_or("");
    char* endp = nullptr;
    unsigned long start = cont.empty() ? 0 : std::strtoul(cont.c_str(), &endp, 10);
    // The whole token must be a number. endp is null for an empty token, so the emptiness test has
    // to come before it is read. A start equal to the number of details is accepted and gives an
    // empty page.
    if ((!cont.empty() && *endp != '\0') || start > it->second.details.size())
      return error(kInvalidArgument, "Invalid continuation token " + cont);
    return page(it->second, start);
  }

  // ---- concat, delta, fallocate ----
  Reply concatFile() {
    Reply err;
    std::string p;
    Inode* target = existing("path", true, err, &p);
    if (target == nullptr) return err;
    if (target->type != Inode::Type::kFile || target->underConstruction)
      return error(kInvalidArgument, "Cannot concat into " + p);
    std::vector<std::string> sources;
    if (const XmlNode* s = params.child("sources"))
      for (const XmlNode* src : s->all("source")) {
        // Sources are taken as plain paths, so the text is encoded to come through the checker's
        // decoding unchanged. Links are not resolved here; a link as source is refused as not a
        // file.
        auto checked = checkPath(encodePath(src->text), err);
        if (!checked) return err;
        const Inode* n = find(*checked);
        // The target itself and repeated sources are refused because each source is erased after
        // its blocks are taken; a second lookup with at() would throw.
        if (n == nullptr || n->type != Inode::Type::kFile || n->underConstruction || *checked == p ||
            std::find(sources.begin(), sources.end(), *checked) != sources.end())
          return error(kInvalidArgument, "Invalid concat source " + src->text);
        sources.push_back(*checked);
      }
    if (sources.empty()) return error(kInvalidArgument, "No concat sources");
    // Starts only after each source was checked, so a refused request changes nothing. The blocks
    // keep their ids and order, and the target pointer stays valid while other entries are erased.
    for (const auto& s : sources) {
      for (const auto& blk : b.inodes.at(s).blocks) target->blocks.push_back(blk);
      b.inodes.erase(s);
    }
    recomputeLength(*target);
    return ok(elBool("result", true));
  }

  Reply delta(bool complete) {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    Inode* n = openFile(*p, err);
    if (n == nullptr || !fileIdMatches(*p, *n, err) ||
        !holdsLease(*p, *n, textOf(params, "clientName").value_or(""), err))
      return err;
    // Only the generation the create or append opened takes blocks.
    std::int64_t generation = number("deltaGeneration", -1);
    // The generation must be positive and equal to the file's own. A file created without the
    // random write flag has no open generation, and an append makes the previous one unusable.
    if (generation <= 0 || generation != n->deltaGeneration)
      return error(kInvalidArgument, "Delta generation " + std::to_string(generation) + " is not the open generation " +
                                         std::to_string(n->deltaGeneration) + " of " + *p);
    std::vector<DeltaBlock> added;
    if (const XmlNode* list = params.child("deltaBlocks"))
      for (const XmlNode* d : list->all("deltaBlock")) {
        // Stricter than number(): missing, empty or partly numeric text gives nullopt, so it is
        // refused below instead of reading as 0.
        auto num = [&](std::string_view name) -> std::optional<std::int64_t> {
          auto t = textOf(*d, name);
          if (!t || t->empty()) return std::nullopt;
          char* end = nullptr;
          long long v = std::strtoll(t->c_str(), &end, 10);
          if (end == nullptr || *end != '\0') return std::nullopt;
          return v;
        };
        auto offset = num("fileOffset");
        auto bytes = num("numBytes");
        auto dataType = num("dataType");
        auto backendType = num("backendType");
        // Accepted are non-negative offsets and sizes, the data types 0 and 1, and the backend
        // type 1.
        if (!offset || !bytes || !dataType || !backendType || *offset < 0 || *bytes < 0 ||
            (*dataType != 0 && *dataType != 1) || *backendType != 1)
          return error(kInvalidArgument, "Malformed delta block of " + *p);
        DeltaBlock blk;
        blk.generation = generation;
        blk.fileOffset = *offset;
        blk.numBytes = *bytes;
        blk.dataType = static_cast<int>(*dataType);
        blk.backendType = static_cast<int>(*backendType);
        blk.backendLocation = textOf(*d, "backendLocation").value_or(".wykedata");
        // Collected first and added to the file only after the whole list was read, so one
        // malformed block refuses the request without a partial change.
        added.push_back(blk);
      }
    // Ranges without bytes are kept: a block's index among its generation's names its object.
    for (const auto& blk : added) {
      n->deltaBlocks.push_back(blk);
      std::int64_t end = blk.fileOffset + blk.numBytes;
      // The length only grows here: at 100 bytes, a range from 80 with 50 bytes raises it to 130,
      // while one inside the file leaves it alone.
      if (end > static_cast<std::int64_t>(n->length)) n->length = static_cast<std::uint64_t>(end);
    }
    if (!complete) return ok();
    // The length needs no new computation on closing, since each added range has already raised it
    // where needed.
    n->underConstruction = false;
    n->leaseHolder.clear();
    return ok(elBool("result", true));
  }

  Reply fallocate() {
    Reply err;
    auto p = path("path", err);
    if (!p || !resolve(*p, true, err)) return err;
    Inode* n = openFile(*p, err);
    if (n == nullptr) return err;
    std::int64_t flag = number("flag", 0);
    // A bit of 0x1C is refused, and 0x02 is accepted only together with 0x01: 0, 1 and 3 pass, 2
    // and 4 do not. An accepted request changes nothing in the file.
    if ((flag & 0x1C) != 0 || ((flag & 0x02) != 0 && (flag & 0x01) == 0))
      return error(kNotSupported, "Unsupported fallocate flag " + std::to_string(flag));
    return ok();
  }
};

// Time comes from the given function, so whoever builds the model controls lease expiry and
// timestamps.
Model::Model(const NamespaceSettings& s, std::function<std::int64_t()> clock)
    : settings(s), clockMs(std::move(clock)) {}

bool Model::hasBucket(const std::string& name) const { return buckets_.count(name) > 0; }

void Model::addBucket(const std::string& name) {
  // Adding a bucket that exists leaves its tree untouched.
  if (buckets_.count(name) > 0) return;
  Bucket& b = buckets_[name];
  // Built by hand and not through put(), so each bucket's root has the same fixed id and takes
  // none from the file counter. The path walks in Ops depend on this entry being there.
  Inode root;
  root.type = Inode::Type::kDirectory;
  root.id = 16385;
  root.permission = 0755;
  root.owner = settings.defaultUser;
  root.group = settings.defaultGroup;
  root.mtime = root.atime = clockMs();
  b.inodes.emplace("/", root);
}

Bucket* Model::bucket(const std::string& name) {
  // Looks the name up without creating it, which operator[] would do; null means there is no such
  // bucket.
  auto it = buckets_.find(name);
  return it == buckets_.end() ? nullptr : &it->second;
}
const Bucket* Model::bucket(const std::string& name) const {
  auto it = buckets_.find(name);
  return it == buckets_.end() ? nullptr : &it->second;
}

// Does not check or create the parent, so callers run ensureParent() first. Ids come from one
// counter for the whole model and are not reused. The reference lasts until the entry is erased.
Inode& Model::put(Bucket& b, const std::string& path, Inode::Type type) {
  Inode n;
  n.type = type;
  n.id = nextFileId_++;
  n.owner = settings.defaultUser;
  n.group = settings.defaultGroup;
  n.mtime = n.atime = clockMs();
  n.permission = type == Inode::Type::kDirectory ? 0755 : (type == Inode::Type::kSymlink ? 0777 : 0644);
  // Whatever was stored under the path is overwritten as a whole, so no blocks or attributes of an
  // earlier entry remain.
  auto& slot = b.inodes[path];
  slot = std::move(n);
  return slot;
}

Block Model::newBlock(std::uint64_t numBytes) {
  Block blk;
  blk.poolId = "BP-fake";
  blk.blockId = nextBlockId_++;
  blk.generationStamp = nextGenerationStamp_++;
  blk.numBytes = numBytes;
  // Registered right away, since refusal() checks tokens only for blocks it knows. Ids and
  // generation stamps come from counters shared by all buckets.
  tokens->addBlock(blk.blockId);
  return blk;
}

void BlockTokens::addBlock(std::int64_t blockId) {
  // The set and the epoch have a mutex of their own, so token checks do not rely on the model's
  // lock.
  std::lock_guard<std::mutex> lock(mu_);
  blocks_.insert(blockId);
}

std::string BlockTokens::password(std::int64_t blockId) {
  std::lock_guard<std::mutex> lock(mu_);
  // Block 7 in epoch 2 gives "pw-7-e2". The id is not looked up, and refusal() takes the text
  // apart by the same pattern, so the two must change together.
  return "pw-" + std::to_string(blockId) + "-e" + std::to_string(epoch_);
}

void BlockTokens::rotate() {
  std::lock_guard<std::mutex> lock(mu_);
  // A single step makes the passwords handed out so far stale, because refusal() accepts the
  // current epoch alone.
  ++epoch_;
}

// A block's objects: "<...>/<id>", "<...>/<id>_<gs>.meta", and a composed block's slices
// "<...>/<id>/<i>" and "<...>/<id>/<i>_<gs>.meta".
std::optional<std::int64_t> BlockTokens::blockOfKey(const std::string& key) const {
  // Reads the block set without locking: the caller must hold the mutex, as refusal() does. Taking
  // it again here would deadlock, since std::mutex is not recursive.
  auto idOf = [&](std::string_view piece) -> std::optional<std::int64_t> {
    // At most 18 digits, so the value fits a signed 64-bit integer and stoll cannot throw.
    if (piece.empty() || piece.size() > 18 ||
        !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    std::int64_t id = std::stoll(std::string(piece));
    return blocks_.count(id) != 0 ? std::optional<std::int64_t>(id) : std::nullopt;
  };
  std::string_view k = key;
  std::size_t slash = k.rfind('/');
  std::string_view last = slash == std::string_view::npos ? k : k.substr(slash + 1);
  // For "7_3.meta" the part before the underscore, "7", is tried as an id.
  if (last.size() > 5 && last.substr(last.size() - 5) == ".meta") last = last.substr(0, last.find('_'));
  // The last component comes first. For a slice such as "7/0", 0 is normally no known block, and
  // the component before it, 7, is tried next.
  if (auto id = idOf(last)) return id;
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view parent = k.substr(0, slash);
  std::size_t up = parent.rfind('/');
  return idOf(up == std::string_view::npos ? parent : parent.substr(up + 1));
}

std::optional<std::string> BlockTokens::refusal(const std::string& key, const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  auto id = blockOfKey(key);
  // A null result means nothing to refuse, and that includes keys that belong to no known block.
  if (!id) return std::nullopt;
  const std::string block = std::to_string(*id);
  if (token.empty()) return "Missing block token for block " + block;
  const std::string prefix = "pw-" + block + "-e";
  // The prefix runs through "-e", so a token for block 71 does not pass for block 7. Comparing it
  // before the epoch lets the message tell a token of another block from a stale one.
  if (token.compare(0, prefix.size(), prefix) != 0) return "Block token is not for block " + block;
  if (token != prefix + std::to_string(epoch_)) return "Block token for block " + block + " is stale";
  return std::nullopt;
}

std::string Model::fakeStatuses(const std::vector<std::string>& encodedNames) {
  // Makes up entries that are in no tree. The names must arrive encoded, as they go in unchanged,
  // and each entry uses up an id from the file counter. The permission 420 is 0644.
  std::string out;
  for (const auto& name : encodedNames)
    out += "<status>" + el("fileId", nextFileId_++) + el("length", 0) + el("path", name) + el("permission", 420) +
           el("owner", settings.defaultUser) + el("ownerGroup", settings.defaultGroup) + el("mtime", clockMs()) +
           el("atime", clockMs()) + elBool("isDir", false) + el("storagePolicy", 0) + "</status>";
  return out;
}

Reply Model::apply(const std::string& bucketName, const std::string& t, const XmlNode& params,
                   const std::string& user) {
  Bucket* b = bucket(bucketName);
  if (b == nullptr) return error(kNotFound, "Namespace " + bucketName + " does not exist");
  // Kept in a local variable because Ops stores only a reference to it.
  std::string owner = user.empty() ? settings.defaultUser : user;
  Ops ops{*this, *b, params, owner};
  if (t == "createFile") return ops.createFile();
  if (t == "appendFile") return ops.appendFile();
  if (t == "addBlock") return ops.addBlock();
  if (t == "completeFile") return ops.completeFile();
  if (t == "fsyncFile") return ops.fsyncFile();
  if (t == "getBlockLocations") return ops.getBlockLocations();
  if (t == "isFileClosed") return ops.isFileClosed();
  if (t == "recoveryLease") return ops.recoveryLease();
  if (t == "renewLease") return ops.renewLease();
  if (t == "truncateFile") return ops.truncateFile();
  if (t == "getFileInfo") return ops.getFileInfo(true);
  if (t == "getFileLinkInfo") return ops.getFileInfo(false);
  if (t == "getLinkTarget") return ops.getLinkTarget();
  if (t == "getListing") return ops.getListing();
  if (t == "getContentSummary") return ops.getContentSummary();
  if (t == "mkdirs") return ops.mkdirs();
  if (t == "remove") return ops.remove();
  if (t == "rename") return ops.rename();
  if (t == "createSymlink") return ops.createSymlink();
  if (t == "setOwner") return ops.setOwner();
  if (t == "setPermission") return ops.setPermission();
  if (t == "setTimes") return ops.setTimes();
  if (t == "getXAttrs") return ops.getXAttrs(false);
  if (t == "listXAttrs") return ops.getXAttrs(true);
  if (t == "setXAttr") return ops.setXAttr();
  if (t == "removeXAttr") return ops.removeXAttr();
  if (t == "getAclStatus" || t == "setAcl" || t == "modifyAclEntries" || t == "removeAclEntries" ||
      t == "removeAcl" || t == "removeDefaultAcl")
    return ops.acl(t);
  if (t == "getStoragePolicy" || t == "getLocalStoragePolicy" || t == "setStoragePolicy" ||
      t == "unsetStoragePolicy" || t == "checkStoragePolicy" || t == "archive" || t == "unarchive" ||
      t == "restore")
    return ops.storagePolicy(t);
  if (t == "setRootPolicy") return ops.rootPolicy(true);
  if (t == "unsetRootPolicy") return ops.rootPolicy(false);
  // The bucket's policies are returned as plain text, so they are wrapped into a reply here.
  if (t == "listAccessPolicies") return ok(ops.policies());
  if (t == "allowSnapshot" || t == "disallowSnapshot" || t == "createSnapshot" || t == "deleteSnapshot" ||
      t == "renameSnapshot" || t == "snapshotDiff")
    return ops.snapshot(t);
  if (t == "getLock") return ops.lock(false);
  if (t == "setLock") return ops.lock(true);
  if (t == "renameBatch" || t == "removeBatch" || t == "getContentSummaryBatch" || t == "getFileInfoBatch" ||
      t == "listDirectoryBatch")
    return ops.submitBatch(t);
  if (t == "getBatchJobResult") return ops.getBatchJobResult();
  if (t == "concatFile") return ops.concatFile();
  if (t == "deltaAddBlock") return ops.delta(false);
  if (t == "deltaCompleteFile") return ops.delta(true);
  if (t == "fallocate") return ops.fallocate();
  if (t == "getServerDefaults") {
    // The same values answer for each bucket, but the bucket named in the request must still
    // exist.
    const auto& d = serverDefaults;
    return ok("<serverDefaults>" + el("blockSize", d.blockSize) + el("bytesPerChecksum", d.bytesPerChecksum) +
              el("writePacketSize", d.writePacketSize) + el("replication", d.replication) +
              el("fileBufferSize", d.fileBufferSize) + el("encryptDataTransfer", d.encryptDataTransfer) +
              el("trashInterval", d.trashInterval) + el("checksumType", d.checksumType) +
              el("keyProviderUri", xmlEscape(d.keyProviderUri)) + el("storagePolicyId", d.storagePolicyId) +
              "</serverDefaults>");
  }
  if (t == "getNamespaceAccessInfo") {
    const auto& a = accessInfo;
    // The optional members are left out when they have no value.
    auto optional = [](std::string_view name, const std::string& v) { return v.empty() ? v : el(name, xmlEscape(v)); };
    return ok(ops.policies() + "<accessInfo>" + el("dataEndpoint", xmlEscape(a.dataEndpoint)) +
              el("dataUri", xmlEscape(a.dataUri)) + optional("httpAddress", a.httpAddress) +
              optional("rpcAddress", a.rpcAddress) + optional("connectionSupportMode", a.connectionSupportMode) +
              optional("uid", a.uid) + "</accessInfo>");
  }
  // Reached by any type not matched above, so a new operation needs its own line in this chain as
  // well as its method.
  return error(kNotSupported, "Unsupported request type " + t);
}

}  // namespace qvo::testing::nsfake
