// Every method of QvoSystem beside its C function on the same store and path, on the local store,
// on the object store in both dialects and on the namespace store: the same result, code and
// message. Each side starts from the same files: a file "f" holding "hello world" and a directory
// "d" holding "x".
#include <cstring>
#include <functional>

#include "object_fixture.h"
#include "wyke_fixture.h"

namespace {

// Where a row runs: the directory's URI, and a file under it read back ("" when unreadable).
struct ParityBase {
  // Holds no trailing slash, since the rows add one themselves: joining with "f" gives "<uri>/f",
  // and joining with an empty rest gives "<uri>/", the form the listing and summary rows use for
  // the directory itself.
  std::string uri;
  // Set by SetUp with a different reader for each kind of store. Rows that change data call it
  // after the operation and put the text into their result, so a call that reports success but
  // leaves other bytes behind on one side shows up as a difference.
  std::function<std::string(const std::string& rest)> read;
};

// One comparison, held as two closures that do the same work through the two interfaces and reduce
// it to a ConvOutcome. Both must build their result text in exactly the same way, down to spaces,
// because the test compares the outcomes as they are.
struct ParityRow {
  const char* name;
  // Runs against the long-lived QvoSystem of the fixture. Where a method fills an out-parameter,
  // the closure chooses the starting value, so the result text also tells whether the method wrote
  // to it.
  std::function<ConvOutcome(QvoSystem&, const ParityBase& base)> method;
  // Receives a handle context made for this row alone. Error code and message are read from that
  // context after the call, so a closure making several calls must collect each code before making
  // the next one.
  std::function<ConvOutcome(void* ctx, const ParityBase& base)> cFunction;
  bool servedOnWyke = false;  // succeeds on the namespace store
  // Looked at only when servedOnWyke is true as well; setting this alone has no effect. Null means
  // that the two sides must agree and succeed, with no fixed text to match.
  const char* wykeResult = nullptr;  // the result both sides give there, where the row checks it
};

std::string boolText(bool b) { return b ? "true" : "false"; }

// Compares type and length only. The files are written anew before each side runs, so times taken
// from the status could differ between the sides without any difference in behaviour.
std::string statusText(const std::shared_ptr<QvoFileStatus>& s) {
  if (s == nullptr) return "no status";
  return "type=" + std::to_string(s->type) + " length=" + std::to_string(s->length);
}

// A result whose list pointer is null prints entries=-1, which keeps it apart from an empty
// listing with entries=0 and from a null result, "no listing". Only the count is compared, not the
// names or their order.
std::string listingText(const std::shared_ptr<QvoListDirResult>& r) {
  if (r == nullptr) return "no listing";
  return "entries=" + std::to_string(r->getFileStatuses() == nullptr ? -1 : static_cast<int64_t>(r->getFileStatuses()->size()));
}

// The starting files hold 11 and 3 bytes, so a summary that counts both prints size=14 files=2,
// followed by the directory count. A null record becomes text too, which lets failing calls be
// compared in the same way.
std::string summaryText(const std::shared_ptr<QvoContentSummary>& r) {
  if (r == nullptr) return "no summary";
  return "size=" + std::to_string(r->getFileSize()) + " files=" + std::to_string(r->getFileCount()) +
         " dirs=" + std::to_string(r->getDirectoryCount());
}

// Takes ownership of the text: it is copied first and then released with qvo_free, so the caller
// must not use the pointer afterwards. Null is turned into "no text", the same words sharedText
// gives, so that a null on both sides compares equal.
std::string cText(char* text) {
  if (text == nullptr) return "no text";
  std::string s = text;
  qvo_free(text);
  return s;
}

// Keeps a null pointer apart from an empty string: null gives "no text", while an empty string
// gives an empty text.
std::string sharedText(const QvoSharedString& s) { return s == nullptr ? "no text" : *s; }

// Names (and values) of a list of extended attributes.
std::string xattrText(const QvoXAttrListPtr& l, bool values = true) {
  // A null list and an empty one must stay distinct: null gives "no list", an empty list gives
  // "[]".
  if (l == nullptr) return "no list";
  std::string out = "[";
  // One attribute colour with value blue becomes "[colour=blue;]" with values and "[colour;]"
  // without. Listing calls are printed without values, so that their text depends on the names
  // alone. Entries keep the order in which the store returned them.
  for (const auto& x : *l) out += sharedText(x->getName()) + (values ? "=" + sharedText(x->getValue()) : "") + ";";
  return out + "]";
}

// Prints the owner, then each entry as name:permission, as in "owner=tester [bob:6;]". Entry scope
// and type are left out, so a difference in those alone would go unnoticed.
std::string aclText(const std::shared_ptr<QvoAclStatus>& st) {
  if (st == nullptr) return "no status";
  std::string out = "owner=" + sharedText(st->getOwner()) + " [";
  // A null entry list prints as "[]", the same as an empty one; here the two are treated as equal.
  if (st->getEntries() != nullptr) {
    for (const auto& e : *st->getEntries()) out += sharedText(e->getName()) + ":" + std::to_string(e->getPermission()) + ";";
  }
  return out + "]";
}

// A job's state and how many results its page holds; job identifiers differ between submissions.
template <typename R>
std::string batchText(const std::shared_ptr<R>& r) {
  // A null result list counts as 0 results, the same as an empty one. The state is compared as
  // text, so the two sides agree only if their jobs are reported at the same stage.
  if (r == nullptr) return "no result";
  return "state=" + sharedText(r->state) + " results=" + std::to_string(r->resultList ? r->resultList->size() : 0) +
         (r->truncated ? " truncated" : "");
}

// A service's error text names the request it answered; the two sides' requests differ only there.
ConvOutcome withoutRequestIds(ConvOutcome o) {
  // Two spellings are handled, an XML element and a bracketed label with a colon and a space. The
  // closing tag "</RequestId>" does not match the first of them, because of its slash, so only the
  // start of an element is found.
  for (const char* open : {"<RequestId>", "[RequestId]: "}) {
    // Each search resumes one character past the last match. Searching from the same place would
    // find the same marker again, as the marker itself stays in the message, and the loop would
    // not end.
    for (size_t at = o.message.find(open); at != std::string::npos; at = o.message.find(open, at + 1)) {
      size_t from = at + std::strlen(open);
      // The identifier ends at the next "<", space or line break, so "<RequestId>ab12</RequestId>"
      // becomes "<RequestId>ID</RequestId>" and the text after it is still compared.
      size_t to = o.message.find_first_of("< \n", from);
      // When none of the end characters follows, the identifier runs to the end of the message and
      // everything from its start is replaced. The npos case has to be handled first, since npos
      // minus the start would not be the remaining length.
      o.message.replace(from, (to == std::string::npos ? o.message.size() : to) - from, "ID");
    }
  }
  // The parameter was taken by value, so the caller's outcome keeps its full message and only this
  // copy is changed.
  return o;
}

// Gives the method side the same shape as convOutcomeOfCtx gives the C side: code and message from
// the call, result text from the row. Calls that return nothing but a status leave the result
// empty.
ConvOutcome of(const QvoStatusPtr& s, std::string result = "") { return convOutcomeOf(s, std::move(result)); }

// Builds the table anew on each call. Out-parameters often start with the value opposite to the
// expected one: "exists, missing" starts with true, so a method that forgot to write false would
// give "true" against the C function's "false". Rows marked as untouched start with a marker such
// as "before" or a length of 77, and their C side puts in the same marker when it gets null.
std::vector<ParityRow> parityRows() {
  using S = QvoSystem;
  // Makes a new shared string for the methods. The row closures capture this helper by copy,
  // because they are returned in the table and run after this function has ended; a capture by
  // reference would dangle.
  auto U = [](const ParityBase& base, const char* rest) { return convStr(base.uri + "/" + rest); };
  // Returns a temporary string, so c_str() on it is valid only until the end of the full
  // expression, which is long enough for one call. Rows that use a path in several calls keep it
  // in a local string first.
  auto C = [](const ParityBase& base, const char* rest) { return base.uri + "/" + rest; };
  // No row relies on one above it, because the test restores the starting files before each side
  // of each row. Rows can be added, moved or removed freely. The last two fields may be omitted; a
  // row is then checked for agreement only.
  return {
      {"exists",
       [=](S& s, const ParityBase& b) { bool r = false; auto st = s.exists(U(b, "f"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_exists(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"exists, missing",
       [=](S& s, const ParityBase& b) { bool r = true; auto st = s.exists(U(b, "none"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_exists(c, C(b, "none").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"mkdir",
       [=](S& s, const ParityBase& b) { bool r = false; auto st = s.mkdir(U(b, "n"), 0755, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_mkdir(c, C(b, "n").c_str(), false, 0755, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"mkdir, missing parent",
       [=](S& s, const ParityBase& b) { bool r = true; auto st = s.mkdir(U(b, "p/q"), 0755, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_mkdir(c, C(b, "p/q").c_str(), false, 0755, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"mkdirs",
       [=](S& s, const ParityBase& b) { bool r = false; auto st = s.mkdirs(U(b, "p/q"), 0755, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_mkdir(c, C(b, "p/q").c_str(), true, 0755, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"remove, not recursive",
       [=](S& s, const ParityBase& b) { bool r = true; auto st = s.remove(U(b, "d"), false, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_remove(c, C(b, "d").c_str(), false, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"remove, recursive",
       [=](S& s, const ParityBase& b) { bool r = false; auto st = s.remove(U(b, "d"), true, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_remove(c, C(b, "d").c_str(), true, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"getFileStatus",
       [=](S& s, const ParityBase& b) { std::shared_ptr<QvoFileStatus> r; auto st = s.getFileStatus(U(b, "f"), r, nullptr); return of(st, statusText(r)); },
       [=](void* c, const ParityBase& b) { auto r = convTakeHandle<QvoFileStatus>(qvo_getFileStatus(c, C(b, "f").c_str(), nullptr)); return convOutcomeOfCtx(c, statusText(r)); }},
      {"getFileStatus, missing (record untouched)",
       [=](S& s, const ParityBase& b) { auto r = std::make_shared<QvoFileStatus>(); r->length = 77; auto st = s.getFileStatus(U(b, "none"), r, nullptr); return of(st, statusText(r)); },
       [=](void* c, const ParityBase& b) { auto r = convTakeHandle<QvoFileStatus>(qvo_getFileStatus(c, C(b, "none").c_str(), nullptr)); if (!r) { r = std::make_shared<QvoFileStatus>(); r->length = 77; } return convOutcomeOfCtx(c, statusText(r)); }},
      {"listDirectory",
       [=](S& s, const ParityBase& b) { std::shared_ptr<QvoListDirResult> r; auto st = s.listDirectory(U(b, ""), false, r, nullptr); return of(st, listingText(r)); },
       [=](void* c, const ParityBase& b) { auto r = convTakeHandle<QvoListDirResult>(qvo_listDir(c, C(b, "").c_str(), false, nullptr)); return convOutcomeOfCtx(c, listingText(r)); }},
      {"getContentSummary (recursive)",
       [=](S& s, const ParityBase& b) { std::shared_ptr<QvoContentSummary> r; auto st = s.getContentSummary(U(b, ""), r, nullptr); return of(st, summaryText(r)); },
       [=](void* c, const ParityBase& b) { auto r = convTakeHandle<QvoContentSummary>(qvo_getContentSummary(c, C(b, "").c_str(), true, nullptr)); return convOutcomeOfCtx(c, summaryText(r)); }},
      {"rename",
       [=](S& s, const ParityBase& b) { bool r = false; auto st = s.rename(U(b, "f"), U(b, "g"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_rename(c, C(b, "f").c_str(), C(b, "g").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"rename, missing source",
       [=](S& s, const ParityBase& b) { bool r = true; auto st = s.rename(U(b, "none"), U(b, "g"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_rename(c, C(b, "none").c_str(), C(b, "g").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"truncate",
       [=](S& s, const ParityBase& b) { bool r = false; auto st = s.truncate(U(b, "f"), 5, r, nullptr); return of(st, boolText(r) + " " + b.read("f")); },
       [=](void* c, const ParityBase& b) { bool r = qvo_truncate(c, C(b, "f").c_str(), 5, nullptr); return convOutcomeOfCtx(c, boolText(r) + " " + b.read("f")); }},
      {"setPermission",
       [=](S& s, const ParityBase& b) { return of(s.setPermission(U(b, "f"), 0600, nullptr)); },
       [=](void* c, const ParityBase& b) { qvo_setPermission(c, C(b, "f").c_str(), 0600, nullptr); return convOutcomeOfCtx(c); }},
      {"setTimes",
       [=](S& s, const ParityBase& b) { return of(s.setTimes(U(b, "f"), 1000000, 2000000, nullptr)); },
       [=](void* c, const ParityBase& b) { qvo_setTimes(c, C(b, "f").c_str(), 1000000, 2000000, nullptr); return convOutcomeOfCtx(c); }},
      {"setOwner, group only",
       [=](S& s, const ParityBase& b) { return of(s.setOwner(U(b, "f"), nullptr, convStr("nosuchgroup-qvo"), nullptr)); },
       [=](void* c, const ParityBase& b) { qvo_setOwner(c, C(b, "f").c_str(), nullptr, "nosuchgroup-qvo", nullptr); return convOutcomeOfCtx(c); }},
      {"mknod",
       [=](S& s, const ParityBase& b) { return of(s.mknod(U(b, "node"), 0644, nullptr)); },
       [=](void* c, const ParityBase& b) { qvo_mknod(c, C(b, "node").c_str(), 0644, nullptr); return convOutcomeOfCtx(c); }},
      {"createSymlink and getLinkTarget",
       [=](S& s, const ParityBase& b) { auto st = s.createSymlink(U(b, "f"), U(b, "l"), false, nullptr); QvoSharedString t; auto st2 = s.getLinkTarget(U(b, "l"), t, nullptr); return of(st, std::to_string(st2->getErrCode()) + " " + sharedText(t)); },
       [=](void* c, const ParityBase& b) {
         // The same context serves both calls of this row, so their outcomes have to be collected
         // one at a time.
         qvo_createSymlink(c, C(b, "f").c_str(), C(b, "l").c_str(), false, nullptr);
         // Taken before getLinkTarget runs, so that code and message are those of the symlink
         // call, as on the method side, where they come from st and not st2.
         ConvOutcome out = convOutcomeOfCtx(c);
         char* t = qvo_getLinkTarget(c, C(b, "l").c_str(), nullptr);
         // The second call's code goes into the result text, followed by the target or "no text".
         // A store that refuses links thus still has both failures compared.
         out.result = std::to_string(qvo_getHandleCtxErrorCode(c)) + " " + cText(t);
         return out;
       }},
      {"getFileLinkStatus",
       [=](S& s, const ParityBase& b) { std::shared_ptr<QvoFileStatus> r; auto st = s.getFileLinkStatus(U(b, "f"), r, nullptr); return of(st, statusText(r)); },
       [=](void* c, const ParityBase& b) { auto r = convTakeHandle<QvoFileStatus>(qvo_getFileLinkStatus(c, C(b, "f").c_str(), nullptr)); return convOutcomeOfCtx(c, statusText(r)); }},
      {"getLinkTarget, not a link (text untouched)",
       [=](S& s, const ParityBase& b) { QvoSharedString t = convStr("before"); auto st = s.getLinkTarget(U(b, "f"), t, nullptr); return of(st, sharedText(t)); },
       [=](void* c, const ParityBase& b) { char* t = qvo_getLinkTarget(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, t == nullptr ? "before" : cText(t)); }},
      {"getFileChecksum",
       [=](S& s, const ParityBase& b) { std::shared_ptr<QvoMD5MD5CRC32FileChecksum> r; auto st = s.getFileChecksum(U(b, "f"), r, nullptr); return of(st, r ? sharedText(r->getBytes()) : "none"); },
       [=](void* c, const ParityBase& b) { auto r = std::dynamic_pointer_cast<QvoMD5MD5CRC32FileChecksum>(convTakeHandle<QvoFileChecksum>(qvo_getFileChecksum(c, C(b, "f").c_str(), 1, nullptr))); return convOutcomeOfCtx(c, r ? sharedText(r->getBytes()) : "none"); }},
      {"getFileChecksum2",
       [=](S& s, const ParityBase& b) { std::shared_ptr<QvoCompositeCrcFileChecksum> r; auto st = s.getFileChecksum2(U(b, "f"), r, nullptr); return of(st, r ? sharedText(r->getBytes()) : "none"); },
       [=](void* c, const ParityBase& b) { auto r = std::dynamic_pointer_cast<QvoCompositeCrcFileChecksum>(convTakeHandle<QvoFileChecksum>(qvo_getFileChecksum(c, C(b, "f").c_str(), 0, nullptr))); return convOutcomeOfCtx(c, r ? sharedText(r->getBytes()) : "none"); }},
      {"fallocate",
       [=](S& s, const ParityBase& b) { return of(s.fallocate(U(b, "f"), 0, 64, 0, nullptr)); },
       [=](void* c, const ParityBase& b) { qvo_fallocate(c, C(b, "f").c_str(), 0, 64, 0, nullptr); return convOutcomeOfCtx(c); }},
      {"recoverLease",
       [=](S& s, const ParityBase& b) { bool r = true; auto st = s.recoverLease(U(b, "f"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_recoverLease(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"isFileClosed",
       [=](S& s, const ParityBase& b) { bool r = false; auto st = s.isFileClosed(U(b, "f"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_isFileClosed(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"concat, empty sources",
       [=](S& s, const ParityBase& b) { bool r = true; auto st = s.concat(U(b, "f"), std::make_shared<QvoConcatSourceList>(), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { auto l = std::make_shared<QvoConcatSourceList>(); bool r = qvo_concat(c, C(b, "f").c_str(), &l, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"setLock",
       [=](S& s, const ParityBase& b) { return of(s.setLock(U(b, "f"), 0, 10, 1, 42, 7, nullptr)); },
       [=](void* c, const ParityBase& b) { void* l = qvo_createLockInfo(); qvo_setLockInfoOffset(l, 0); qvo_setLockInfoLength(l, 10); qvo_setLockInfoType(l, 1); qvo_setLockInfoPid(l, 42); qvo_setLockInfoOwner(l, 7); qvo_setLock(c, C(b, "f").c_str(), l, nullptr); qvo_freeLockInfo(l); return convOutcomeOfCtx(c); }},
      {"getListingCorruptFileBlocks",
       [=](S& s, const ParityBase& b) { std::shared_ptr<QvoGetListingCorruptFileBlocksResult> r; auto st = s.getListingCorruptFileBlocks(U(b, ""), nullptr, 10, r, nullptr); return of(st, r ? "listing" : "none"); },
       [=](void* c, const ParityBase& b) { void* h = qvo_getListingCorruptFileBlocks(c, C(b, "").c_str(), nullptr, 10, nullptr); bool got = convTakeHandle<QvoGetListingCorruptFileBlocksResult>(h) != nullptr; return convOutcomeOfCtx(c, got ? "listing" : "none"); }},
      {"createSnapshot",
       [=](S& s, const ParityBase& b) { return of(s.createSnapshot(U(b, "d"), convStr("s1"), nullptr)); },
       [=](void* c, const ParityBase& b) { qvo_createSnapshot(c, C(b, "d").c_str(), "s1", nullptr); return convOutcomeOfCtx(c); }},
      {"allowSnapshot",
       [=](S& s, const ParityBase& b) { return of(s.allowSnapshot(U(b, "d"), nullptr)); },
       [=](void* c, const ParityBase& b) { qvo_allowSnapshot(c, C(b, "d").c_str(), nullptr); return convOutcomeOfCtx(c); }},
      {"getXAttrs",
       [=](S& s, const ParityBase& b) { QvoXAttrListPtr r; auto st = s.getXAttrs(U(b, "f"), r, nullptr); return of(st, r ? std::to_string(r->size()) : "none"); },
       [=](void* c, const ParityBase& b) { auto r = convTakeHandle<QvoXAttrList>(qvo_getXAttrs(c, C(b, "f").c_str(), nullptr)); return convOutcomeOfCtx(c, r ? std::to_string(r->size()) : "none"); }},
      {"setAcl, empty spec",
       [=](S& s, const ParityBase& b) { return of(s.setAcl(U(b, "f"), std::make_shared<QvoAclEntryList>(), nullptr)); },
       [=](void* c, const ParityBase& b) { auto l = std::make_shared<QvoAclEntryList>(); qvo_setAcl(c, C(b, "f").c_str(), &l, nullptr); return convOutcomeOfCtx(c); }},
      {"getStoragePolicy (written on failure)",
       [=](S& s, const ParityBase& b) { int8_t r = 99; auto st = s.getStoragePolicy(U(b, "f"), r, nullptr); return of(st, std::to_string(r)); },
       [=](void* c, const ParityBase& b) { int8_t r = qvo_getStoragePolicy(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, std::to_string(r)); }},
      {"checkStoragePolicy",
       [=](S& s, const ParityBase& b) { QvoSharedString r = convStr("before"); auto st = s.checkStoragePolicy(U(b, "f"), r, nullptr); return of(st, sharedText(r)); },
       [=](void* c, const ParityBase& b) { char* t = qvo_checkStoragePolicy(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, t == nullptr ? "before" : cText(t)); }},
      {"archive",
       [=](S& s, const ParityBase& b) { std::shared_ptr<QvoArchiveResult> r; auto st = s.archive(U(b, "f"), 1, r, nullptr); return of(st, r ? "result" : "none"); },
       [=](void* c, const ParityBase& b) { bool got = convTakeHandle<QvoArchiveResult>(qvo_archive(c, C(b, "f").c_str(), 1, nullptr)) != nullptr; return convOutcomeOfCtx(c, got ? "result" : "none"); }},
      {"readObject (size written)",
       [=](S& s, const ParityBase& b) { char buf[8]; int64_t n = 99; auto st = s.readObject(U(b, "f"), buf, 5, 0, n, nullptr); return of(st, std::to_string(n)); },
       [=](void* c, const ParityBase& b) { char buf[8]; int64_t n = qvo_getObject(c, C(b, "f").c_str(), buf, 5, 0, nullptr); return convOutcomeOfCtx(c, std::to_string(n)); }},
      {"putObject (length written)",
       [=](S& s, const ParityBase& b) { int64_t n = 99; auto st = s.putObject(U(b, "o"), "abc", 3, n, nullptr); return of(st, std::to_string(n)); },
       [=](void* c, const ParityBase& b) { int64_t n = qvo_putObject(c, C(b, "o").c_str(), "abc", 3, nullptr); return convOutcomeOfCtx(c, std::to_string(n)); }},
      {"getRealPath",
       [=](S& s, const ParityBase& b) { QvoSharedString r; auto st = s.getRealPath(U(b, "f"), r, nullptr); return of(st, sharedText(r)); },
       [=](void* c, const ParityBase& b) { return convOutcomeOfCtx(c, cText(qvo_resolvePath(c, C(b, "f").c_str()))); }},
      {"getServerDefaults",
       [=](S& s, const ParityBase& b) { std::shared_ptr<QvoServerDefaults> r; auto st = s.getServerDefaults(U(b, "f"), r, nullptr); return of(st, r ? "defaults" : "none"); },
       [=](void* c, const ParityBase& b) { bool got = convTakeHandle<QvoServerDefaults>(qvo_getServerDefaults(c, C(b, "f").c_str(), nullptr)) != nullptr; return convOutcomeOfCtx(c, got ? "defaults" : "none"); }},
      {"hasCapOf",
       [=](S& s, const ParityBase& b) { bool r = false; auto st = s.hasCapOf(U(b, "f"), 0x20001, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const ParityBase& b) { bool r = qvo_hasCapOf(c, C(b, "f").c_str(), 0x20001); return convOutcomeOfCtx(c, boolText(r)); }},
      {"snapshots: allow, create twice, diff, rename, remove, disallow",
       [=](S& s, const ParityBase& b) {
         // Collects the code of every step, since an outcome has room for one code only. If all
         // steps succeed the text is "0 0 0 0 report 0 0 0 0 ", with the trailing space that both
         // sides produce.
         std::string codes;
         // Hands the status back after noting its code, so the last step can be recorded and also
         // kept for the outcome.
         auto step = [&](const QvoStatusPtr& st) { codes += std::to_string(st->getErrCode()) + " "; return st; };
         step(s.allowSnapshot(U(b, "d"), nullptr));
         step(s.createSnapshot(U(b, "d"), convStr("s1"), nullptr));
         step(s.createSnapshot(U(b, "d"), convStr("s2"), nullptr));
         std::shared_ptr<QvoSnapshotDiffReport> r;
         step(s.snapshotDiff(U(b, "d"), convStr("s1"), convStr("s2"), r, nullptr));
         // Stands right after the diff's code, so that a diff that succeeds without filling the
         // report is told apart from one that fills it.
         codes += (r ? "report " : "no report ");
         step(s.renameSnapshot(U(b, "d"), convStr("s2"), convStr("s3"), nullptr));
         step(s.removeSnapshot(U(b, "d"), convStr("s1"), nullptr));
         // The second snapshot goes by the name s3 since the rename; when the steps succeed, s1
         // and s3 are all there is to remove before snapshots are disallowed.
         step(s.removeSnapshot(U(b, "d"), convStr("s3"), nullptr));
         QvoStatusPtr last = step(s.disallowSnapshot(U(b, "d"), nullptr));
         return of(last, codes);
       },
       [=](void* c, const ParityBase& b) {
         std::string codes;
         // The argument's value is ignored. It is there because an argument is evaluated before
         // the body runs, so in step(call) the call has finished by the time its code is read from
         // the context.
         auto step = [&](auto) { codes += std::to_string(qvo_getHandleCtxErrorCode(c)) + " "; };
         const std::string d = C(b, "d");
         step(qvo_allowSnapshot(c, d.c_str(), nullptr));
         step(qvo_createSnapshot(c, d.c_str(), "s1", nullptr));
         step(qvo_createSnapshot(c, d.c_str(), "s2", nullptr));
         auto r = convTakeHandle<QvoSnapshotDiffReport>(qvo_snapshotDiff(c, d.c_str(), "s1", "s2", nullptr));
         // The diff's handle was needed above, so the call could not be wrapped in step. No other
         // call on the context comes between, so the code read here is still the diff's.
         step(0);
         codes += (r ? "report " : "no report ");
         step(qvo_renameSnapshot(c, d.c_str(), "s2", "s3", nullptr));
         step(qvo_deleteSnapshot(c, d.c_str(), "s1", nullptr));
         step(qvo_deleteSnapshot(c, d.c_str(), "s3", nullptr));
         qvo_disallowSnapshot(c, d.c_str(), nullptr);
         step(0);
         // The context still holds the outcome of disallowSnapshot, which matches the status the
         // method side keeps as last.
         return convOutcomeOfCtx(c, codes);
       },
       true},
      {"xattrs: set, get, list, remove, get",
       [=](S& s, const ParityBase& b) {
         // The same attribute object is used for setting and for removing, on both sides.
         auto x = std::make_shared<QvoXAttr>();
         x->setName(convStr("colour"));
         x->setValue(convStr("blue"));
         std::string out = std::to_string(s.setXAttr(U(b, "f"), x, 1, nullptr)->getErrCode());
         // Each record is read after the call that fills it.
         QvoXAttrListPtr got;
         // The call and the text of its record are added in separate statements. Within one
         // expression of + operands the order of evaluation is not fixed, and xattrText could read
         // the pointer before the call has filled it.
         out += " " + std::to_string(s.getXAttrs(U(b, "f"), got, nullptr)->getErrCode());
         out += " " + xattrText(got);
         QvoXAttrListPtr listed;
         out += " " + std::to_string(s.listXAttrs(U(b, "f"), listed, nullptr)->getErrCode());
         out += " " + xattrText(listed, false);
         out += " " + std::to_string(s.removeXAttr(U(b, "f"), x, nullptr)->getErrCode());
         // A new pointer, not a reuse of got: an old list left in place by a failing call would
         // otherwise be printed as if it were the current one.
         QvoXAttrListPtr after;
         QvoStatusPtr last = s.getXAttrs(U(b, "f"), after, nullptr);
         // For a store that serves the calls the text reads "0 0 [colour=blue;] 0 [colour;] 0 []":
         // set, get with its list, list with names only, remove, and the empty list at the end.
         // The last get's code is not in the text, as it is the code of the outcome.
         return of(last, out + " " + xattrText(after));
       },
       [=](void* c, const ParityBase& b) {
         const std::string f = C(b, "f");
         // This handle belongs to the closure and is used by both the set and the remove call, so
         // it is freed only after the second.
         void* x = qvo_createXAttr();
         qvo_setXAttrName(x, "colour");
         qvo_setXAttrValue(x, "blue");
         qvo_setXAttr(c, f.c_str(), x, 1, nullptr);
         std::string out = std::to_string(qvo_getHandleCtxErrorCode(c));
         auto got = convTakeHandle<QvoXAttrList>(qvo_getXAttrs(c, f.c_str(), nullptr));
         // Here code and text can share one expression: the handle was taken in the statement
         // before, and both operands only read what is already there.
         out += " " + std::to_string(qvo_getHandleCtxErrorCode(c)) + " " + xattrText(got);
         auto listed = convTakeHandle<QvoXAttrList>(qvo_listXAttrs(c, f.c_str(), nullptr));
         out += " " + std::to_string(qvo_getHandleCtxErrorCode(c)) + " " + xattrText(listed, false);
         qvo_removeXAttr(c, f.c_str(), x, nullptr);
         // Read before the next get, which reports on the same context and would replace the code
         // of the removal.
         out += " " + std::to_string(qvo_getHandleCtxErrorCode(c));
         qvo_freeXAttr(x);
         auto after = convTakeHandle<QvoXAttrList>(qvo_getXAttrs(c, f.c_str(), nullptr));
         return convOutcomeOfCtx(c, out + " " + xattrText(after));
       },
       true,
       "0 0 [colour=blue;] 0 [colour;] 0 []"},
      {"ACL: modify entries, status, remove entries, remove default, remove, status",
       [=](S& s, const ParityBase& b) {
         // One entry for bob with permission 6. The list serves both to add the entry and, further
         // down, to remove it, so the removal names exactly what was added.
         auto spec = std::make_shared<QvoAclEntryList>(QvoAclEntryList{std::make_shared<QvoAclEntry>(0, convStr("bob"), 6, 0)});
         std::string out = std::to_string(s.modifyAclEntries(U(b, "f"), spec, nullptr)->getErrCode());
         std::shared_ptr<QvoAclStatus> st;
         out += " " + std::to_string(s.getAclStatus(U(b, "f"), st, nullptr)->getErrCode());
         out += " " + aclText(st);
         out += " " + std::to_string(s.removeAclEntries(U(b, "f"), spec, nullptr)->getErrCode());
         out += " " + std::to_string(s.removeDefaultAcl(U(b, "f"), nullptr)->getErrCode());
         out += " " + std::to_string(s.removeAcl(U(b, "f"), nullptr)->getErrCode());
         // Starts as null, so a failing second query prints "no status" and not the entries of the
         // first query.
         std::shared_ptr<QvoAclStatus> after;
         QvoStatusPtr last = s.getAclStatus(U(b, "f"), after, nullptr);
         // With every call served, the text is "0 0 owner=tester [bob:6;] 0 0 0 owner=tester []":
         // modify, status and its text, the three removals, then the status without entries. The
         // owner is the user name that SetUp logs in with. The last query's code is carried by the
         // outcome itself.
         return of(last, out + " " + aclText(after));
       },
       [=](void* c, const ParityBase& b) {
         const std::string f = C(b, "f");
         auto spec = std::make_shared<QvoAclEntryList>(QvoAclEntryList{std::make_shared<QvoAclEntry>(0, convStr("bob"), 6, 0)});
         // The C function takes the address of the shared pointer, not of the list. The pointer
         // variable must therefore live through each call that gets its address, which is why it
         // is a local and not a temporary.
         qvo_modifyAclEntries(c, f.c_str(), &spec, nullptr);
         std::string out = std::to_string(qvo_getHandleCtxErrorCode(c));
         auto st = convTakeHandle<QvoAclStatus>(qvo_getAclStatus(c, f.c_str(), nullptr));
         out += " " + std::to_string(qvo_getHandleCtxErrorCode(c)) + " " + aclText(st);
         qvo_removeAclEntries(c, f.c_str(), &spec, nullptr);
         out += " " + std::to_string(qvo_getHandleCtxErrorCode(c));
         qvo_removeDefaultAcl(c, f.c_str(), nullptr);
         out += " " + std::to_string(qvo_getHandleCtxErrorCode(c));
         qvo_removeAcl(c, f.c_str(), nullptr);
         out += " " + std::to_string(qvo_getHandleCtxErrorCode(c));
         auto after = convTakeHandle<QvoAclStatus>(qvo_getAclStatus(c, f.c_str(), nullptr));
         // The context's last call is the second status query, the same one whose status the
         // method side returns.
         return convOutcomeOfCtx(c, out + " " + aclText(after));
       },
       true,
       "0 0 owner=tester [bob:6;] 0 0 0 owner=tester []"},
      {"renameBatch",
       [=](S& s, const ParityBase& b) {
         // A job with a single task, so its page can be described by a count and needs no
         // ordering.
         auto l = std::make_shared<QvoRenameBatchTaskList>(QvoRenameBatchTaskList{std::make_shared<QvoRenameBatchTask>(U(b, "f"), U(b, "g"))});
         std::shared_ptr<QvoRenameBatchResult> r;
         auto st = s.renameBatch(l, r, nullptr);
         // Reading the target shows whether the file was really moved, beyond what the job's state
         // says: "hello world" if g is there, an empty text if not.
         return of(st, batchText(r) + " " + b.read("g"));
       },
       [=](void* c, const ParityBase& b) {
         auto l = std::make_shared<QvoRenameBatchTaskList>(QvoRenameBatchTaskList{std::make_shared<QvoRenameBatchTask>(U(b, "f"), U(b, "g"))});
         // The result is taken before the outcome is built in the next statement, and the read of
         // g also comes after the job call, in the same order as on the method side.
         auto r = convTakeHandle<QvoRenameBatchResult>(qvo_renameBatch(c, &l, nullptr));
         return convOutcomeOfCtx(c, batchText(r) + " " + b.read("g"));
       },
       true},
      {"removeBatch",
       [=](S& s, const ParityBase& b) {
         // The second argument asks for a recursive removal, which the task needs because d is not
         // empty.
         auto l = std::make_shared<QvoRemoveBatchTaskList>(QvoRemoveBatchTaskList{std::make_shared<QvoRemoveBatchTask>(U(b, "d"), true)});
         std::shared_ptr<QvoRemoveBatchResult> r;
         auto st = s.removeBatch(l, r, nullptr);
         // Looks for the file inside the removed directory: "xyz" means that it is still there, an
         // empty text that it can no longer be read.
         return of(st, batchText(r) + " " + b.read("d/x"));
       },
       [=](void* c, const ParityBase& b) {
         auto l = std::make_shared<QvoRemoveBatchTaskList>(QvoRemoveBatchTaskList{std::make_shared<QvoRemoveBatchTask>(U(b, "d"), true)});
         auto r = convTakeHandle<QvoRemoveBatchResult>(qvo_removeBatch(c, &l, nullptr));
         return convOutcomeOfCtx(c, batchText(r) + " " + b.read("d/x"));
       },
       true},
      {"getFileStatusBatch",
       [=](S& s, const ParityBase& b) {
         auto l = std::make_shared<QvoGetFileStatusBatchTaskList>(QvoGetFileStatusBatchTaskList{std::make_shared<QvoGetFileStatusBatchTask>(U(b, "f"))});
         std::shared_ptr<QvoGetFileStatusBatchResult> r;
         auto st = s.getFileStatusBatch(l, r, nullptr);
         // This job changes no data, so its state and result count are all there is to compare.
         // The row also sets no servedOnWyke, so on the namespace store the sides must agree but
         // need not succeed.
         return of(st, batchText(r));
       },
       [=](void* c, const ParityBase& b) {
         auto l = std::make_shared<QvoGetFileStatusBatchTaskList>(QvoGetFileStatusBatchTaskList{std::make_shared<QvoGetFileStatusBatchTask>(U(b, "f"))});
         // Nesting the call is fine here, because function arguments are evaluated before the body
         // of convOutcomeOfCtx runs; the job call has therefore finished when the context is read.
         return convOutcomeOfCtx(c, batchText(convTakeHandle<QvoGetFileStatusBatchResult>(qvo_getFileStatusBatch(c, &l, nullptr))));
       }},
      {"getContentSummaryBatch",
       [=](S& s, const ParityBase& b) {
         auto l = std::make_shared<QvoGetContentSummaryBatchTaskList>(QvoGetContentSummaryBatchTaskList{std::make_shared<QvoGetContentSummaryBatchTask>(U(b, "d"))});
         std::shared_ptr<QvoGetContentSummaryBatchResult> r;
         auto st = s.getContentSummaryBatch(l, r, nullptr);
         return of(st, batchText(r));
       },
       [=](void* c, const ParityBase& b) {
         auto l = std::make_shared<QvoGetContentSummaryBatchTaskList>(QvoGetContentSummaryBatchTaskList{std::make_shared<QvoGetContentSummaryBatchTask>(U(b, "d"))});
         // The list is a named local for the same reason as in the other batch rows: its address
         // is passed, and a temporary has none to give.
         return convOutcomeOfCtx(c, batchText(convTakeHandle<QvoGetContentSummaryBatchResult>(qvo_getContentSummaryBatch(c, &l, nullptr))));
       }},
      {"listDirectoryBatch",
       [=](S& s, const ParityBase& b) {
         auto l = std::make_shared<QvoListDirBatchTaskList>(QvoListDirBatchTaskList{std::make_shared<QvoListDirBatchTask>(U(b, "d"), false)});
         std::shared_ptr<QvoListDirBatchResult> r;
         auto st = s.listDirectoryBatch(l, r, nullptr);
         // Counts the results of the page, not the entries of the listed directory.
         return of(st, batchText(r));
       },
       [=](void* c, const ParityBase& b) {
         auto l = std::make_shared<QvoListDirBatchTaskList>(QvoListDirBatchTaskList{std::make_shared<QvoListDirBatchTask>(U(b, "d"), false)});
         return convOutcomeOfCtx(c, batchText(convTakeHandle<QvoListDirBatchResult>(qvo_listDirBatch(c, &l, nullptr))));
       }},
      {"removeBatch, empty task list",
       [=](S& s, const ParityBase&) { std::shared_ptr<QvoRemoveBatchResult> r; auto st = s.removeBatch(std::make_shared<QvoRemoveBatchTaskList>(), r, nullptr); return of(st, r ? "result" : "none"); },
       [=](void* c, const ParityBase&) { auto l = std::make_shared<QvoRemoveBatchTaskList>(); bool got = convTakeHandle<QvoRemoveBatchResult>(qvo_removeBatch(c, &l, nullptr)) != nullptr; return convOutcomeOfCtx(c, got ? "result" : "none"); }},
  };
}

// Runs the table on the store the parameter names: "local", "vos" or "s3" on the fake object
// store run as a process, or "wyke" on the fake namespace service run as a process.
class ConvenienceParity : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Copied into a string so that the comparisons below go by content; comparing the const char*
    // parameter with a literal would compare addresses.
    const std::string scheme = GetParam();
    // The root is what both clients are opened on, while base.uri is the directory "w" that the
    // rows work in. For the local store the two are unrelated strings, as the directory lies under
    // the temporary one.
    std::string root = "local:///";
    std::shared_ptr<QvoOptions> options = std::make_shared<QvoOptions>();
    if (scheme == "local") {
      base.uri = dir.uri("w");
      // Reads straight from disk, so for the local store the check on file contents does not go
      // through the library under test.
      base.read = [this](const std::string& rest) { return convReadFile(dir.path() + "/w/" + rest); };
    } else if (scheme == "wyke") {
      wyke = std::make_unique<ConvWyke>();
      ASSERT_TRUE(wyke->ready()) << wyke->describe();
      // Replaces the empty options with those for the running service; both clients are then
      // configured from this one object.
      options = wyke->options();
      root = convWykeUri("");
      base.uri = convWykeUri("w");
      // Captures this and not the store pointer, which is still null here and is set further down.
      // It is looked up when a row calls the reader.
      base.read = [this](const std::string& rest) { return convCReadFile(store, base.uri + "/" + rest); };
    } else {
      // Any parameter other than "local" and "wyke" ends here and is passed on as the dialect, so
      // a new kind of store needs its own branch above.
      fake = convStartObjectStore(scheme, kConvBucket);
      const std::string port = fake->value("port");
      // An empty port means that the process did not report one; setup stops here and shows the
      // process's first line.
      ASSERT_FALSE(port.empty()) << fake->firstLine();
      options = convObjectStoreOptions(scheme, port);
      root = convObjectUri(scheme, "");
      base.uri = convObjectUri(scheme, "w");
      base.read = [this](const std::string& rest) { return readObject(rest); };
    }
    // The class and the C store are two separate clients over the same data, opened with the same
    // root, options and user, so that a difference in a row comes from the call and not from the
    // configuration.
    system = std::make_shared<QvoSystem>(options);
    QvoStatusPtr s = system->init(convStr(root), std::make_shared<QvoLoginUser>(convStr("tester")));
    ASSERT_EQ(s->getErrCode(), 0) << *s->getErrMsg();
    cOptions = qvo_createOptions();
    // Copies the options one by one, so the C side gets whatever the branch above chose, without a
    // second list to keep in step.
    for (const auto& [k, v] : options->getAll()) qvo_setOption(cOptions, k.c_str(), v.c_str());
    store = qvo_createStore(cOptions, root.c_str());
    void* ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0);
    qvo_freeHandleCtx(ctx);
  }
  // Clients are closed before the service they talk to: fake and wyke are members and are
  // destroyed with the fixture, after this has run. On the C side the store is destroyed first,
  // then freed, and its options go last.
  void TearDown() override {
    // The pointer is null if setup stopped before creating the system, as TearDown runs even after
    // a fatal failure in SetUp.
    if (system) system->destroy();
    qvo_destroyStore(store);
    qvo_freeStore(store);
    qvo_freeOptions(cOptions);
  }
  // A fresh copy of the starting files under the directory.
  void reset() {
    // Neither process was started, which identifies the local store. The files are then written
    // directly to disk, and the directory is removed first so that leftovers of the previous side,
    // such as "g" or "p/q", disappear.
    if (fake == nullptr && wyke == nullptr) {
      std::filesystem::remove_all(dir.path() + "/w");
      convWriteFile(dir.path() + "/w/f", "hello world");
      convWriteFile(dir.path() + "/w/d/x", "xyz");
      return;
    }
    void* ctx = qvo_createHandleCtx1(store);
    // The outcome is not checked, because the first reset of a test finds no directory to remove.
    // If something does stay behind, the rows would start from different files.
    qvo_remove(ctx, base.uri.c_str(), true, nullptr);
    qvo_freeHandleCtx(ctx);
    if (wyke != nullptr) {
      // A new context, so the check below sees the code of mkdir and nothing left over from the
      // removal.
      ctx = qvo_createHandleCtx1(store);
      // Creating "w/d" with parents also creates "w", which gives both files below a directory to
      // go into.
      qvo_mkdir(ctx, (base.uri + "/d").c_str(), true, 0755, nullptr);
      ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << qvo_getHandleCtxErrorMsg(ctx);
      qvo_freeHandleCtx(ctx);
      // An empty string is the helper's sign of success; any other text is shown by the failed
      // assertion.
      ASSERT_EQ(convCWriteFile(store, base.uri + "/f", "hello world"), "");
      ASSERT_EQ(convCWriteFile(store, base.uri + "/d/x", "xyz"), "");
      return;
    }
    // No directory is created for the object store: putting the object "d/x" is what makes "d"
    // exist there.
    const std::pair<const char*, std::string> files[] = {{"f", "hello world"}, {"d/x", "xyz"}};
    for (const auto& [rest, data] : files) {
      // One context for each file, so a failed assertion reports the code and message of that very
      // put.
      ctx = qvo_createHandleCtx1(store);
      qvo_putObject(ctx, (base.uri + "/" + rest).c_str(), data.data(), static_cast<int64_t>(data.size()), nullptr);
      ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << qvo_getHandleCtxErrorMsg(ctx);
      qvo_freeHandleCtx(ctx);
    }
  }
  // Asks for the length first, then fetches exactly that many bytes from offset 0. Every failure
  // comes out as an empty text, so a row cannot tell an unreadable file from an empty one by this
  // alone.
  std::string readObject(const std::string& rest) {
    const std::string uri = base.uri + "/" + rest;
    void* ctx = qvo_createHandleCtx1(store);
    auto status = convTakeHandle<QvoFileStatus>(qvo_getFileStatus(ctx, uri.c_str(), nullptr));
    // A missing file gives a null status and so an empty buffer, which also skips the read below.
    std::string data(status == nullptr ? 0 : static_cast<size_t>(status->length), '\0');
    int64_t n = data.empty() ? 0 : qvo_getObject(ctx, uri.c_str(), data.data(), static_cast<int64_t>(data.size()), 0, nullptr);
    qvo_freeHandleCtx(ctx);
    // A negative count means that the read failed. Otherwise the buffer is cut to the bytes
    // received: with a length of 11 and a count of 5, only the first 5 are returned and not the
    // zero bytes after them.
    return n < 0 ? "" : data.substr(0, static_cast<size_t>(n));
  }

  ConvTempDir dir;
  // Set for "vos" and "s3" only. With wyke also null the store is the local one; reset depends on
  // this, so SetUp must leave both null there.
  std::unique_ptr<ConvFakeProcess> fake;
  std::unique_ptr<ConvWyke> wyke;
  // Its reader captures this fixture, so it must not be used after the fixture is gone.
  ParityBase base;
  std::shared_ptr<QvoSystem> system;
  void* cOptions = nullptr;
  // The C client. Besides the C side of each row it also serves reset and the readers of the
  // stores that run as processes, so preparation takes the same route for both sides.
  void* store = nullptr;
};

}  // namespace

// Runs each row's method and C function from identical starting files and compares code, message
// and result. Checks inside the loop are non-fatal, so one row that differs does not hide the
// others, and the trace names the row.
TEST_P(ConvenienceParity, EachMethodMatchesItsCFunction) {
  for (const ParityRow& row : parityRows()) {
    SCOPED_TRACE(row.name);
    reset();
    ConvOutcome method = row.method(*system, base);
    // The method may have renamed, cut or removed files, so they are restored again; otherwise
    // "rename" would find no "f" the second time and fail on the C side only.
    reset();
    // A new context for each row keeps the code and message of one row out of the next.
    void* ctx = qvo_createHandleCtx1(store);
    ConvOutcome c = row.cFunction(ctx, base);
    qvo_freeHandleCtx(ctx);
    // Only request identifiers are made equal; everything else in the messages has to match word
    // for word.
    EXPECT_EQ(withoutRequestIds(method), withoutRequestIds(c));
    // Success must come with an empty message. Checking the method is enough, as the comparison
    // above already ties the C side to it.
    if (method.code == 0) {
      EXPECT_EQ(method.message, "");
    }
    // Agreement alone would also hold if both sides failed in the same way. For rows marked as
    // served, the call must succeed as well, and where a text is given it must match.
    if (wyke != nullptr && row.servedOnWyke) {
      EXPECT_EQ(method.code, 0) << method;
      if (row.wykeResult != nullptr) {
        EXPECT_EQ(method.result, row.wykeResult);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ConvenienceParity, ::testing::Values("local", "vos", "s3", "wyke"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
