// Every method of QvoSystem beside its C function on the same store and path: the same result,
// code and message. Each side starts from the same files: a file "f" holding "hello world" and a
// directory "d" holding "x".
#include <functional>

#include "convenience_fixture.h"

namespace {

struct ParityRow {
  const char* name;
  std::function<ConvOutcome(QvoSystem&, const std::string& base)> method;
  std::function<ConvOutcome(void* ctx, const std::string& base)> cFunction;
};

std::string boolText(bool b) { return b ? "true" : "false"; }

std::string statusText(const std::shared_ptr<QvoFileStatus>& s) {
  if (s == nullptr) return "no status";
  return "type=" + std::to_string(s->type) + " length=" + std::to_string(s->length);
}

std::string listingText(const std::shared_ptr<QvoListDirResult>& r) {
  if (r == nullptr) return "no listing";
  return "entries=" + std::to_string(r->getFileStatuses() == nullptr ? -1 : static_cast<int64_t>(r->getFileStatuses()->size()));
}

std::string summaryText(const std::shared_ptr<QvoContentSummary>& r) {
  if (r == nullptr) return "no summary";
  return "size=" + std::to_string(r->getFileSize()) + " files=" + std::to_string(r->getFileCount()) +
         " dirs=" + std::to_string(r->getDirectoryCount());
}

std::string cText(char* text) {
  if (text == nullptr) return "no text";
  std::string s = text;
  qvo_free(text);
  return s;
}

std::string sharedText(const QvoSharedString& s) { return s == nullptr ? "no text" : *s; }

ConvOutcome of(const QvoStatusPtr& s, std::string result = "") { return convOutcomeOf(s, std::move(result)); }

std::vector<ParityRow> parityRows() {
  using S = QvoSystem;
  auto U = [](const std::string& base, const char* rest) { return convStr("local://" + base + "/" + rest); };
  auto C = [](const std::string& base, const char* rest) { return "local://" + base + "/" + rest; };
  return {
      {"exists",
       [=](S& s, const std::string& b) { bool r = false; auto st = s.exists(U(b, "f"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_exists(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"exists, missing",
       [=](S& s, const std::string& b) { bool r = true; auto st = s.exists(U(b, "none"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_exists(c, C(b, "none").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"mkdir",
       [=](S& s, const std::string& b) { bool r = false; auto st = s.mkdir(U(b, "n"), 0755, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_mkdir(c, C(b, "n").c_str(), false, 0755, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"mkdir, missing parent",
       [=](S& s, const std::string& b) { bool r = true; auto st = s.mkdir(U(b, "p/q"), 0755, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_mkdir(c, C(b, "p/q").c_str(), false, 0755, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"mkdirs",
       [=](S& s, const std::string& b) { bool r = false; auto st = s.mkdirs(U(b, "p/q"), 0755, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_mkdir(c, C(b, "p/q").c_str(), true, 0755, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"remove, not recursive",
       [=](S& s, const std::string& b) { bool r = true; auto st = s.remove(U(b, "d"), false, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_remove(c, C(b, "d").c_str(), false, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"remove, recursive",
       [=](S& s, const std::string& b) { bool r = false; auto st = s.remove(U(b, "d"), true, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_remove(c, C(b, "d").c_str(), true, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"getFileStatus",
       [=](S& s, const std::string& b) { std::shared_ptr<QvoFileStatus> r; auto st = s.getFileStatus(U(b, "f"), r, nullptr); return of(st, statusText(r)); },
       [=](void* c, const std::string& b) { auto r = convTakeHandle<QvoFileStatus>(qvo_getFileStatus(c, C(b, "f").c_str(), nullptr)); return convOutcomeOfCtx(c, statusText(r)); }},
      {"getFileStatus, missing (record untouched)",
       [=](S& s, const std::string& b) { auto r = std::make_shared<QvoFileStatus>(); r->length = 77; auto st = s.getFileStatus(U(b, "none"), r, nullptr); return of(st, statusText(r)); },
       [=](void* c, const std::string& b) { auto r = convTakeHandle<QvoFileStatus>(qvo_getFileStatus(c, C(b, "none").c_str(), nullptr)); if (!r) { r = std::make_shared<QvoFileStatus>(); r->length = 77; } return convOutcomeOfCtx(c, statusText(r)); }},
      {"listDirectory",
       [=](S& s, const std::string& b) { std::shared_ptr<QvoListDirResult> r; auto st = s.listDirectory(U(b, ""), false, r, nullptr); return of(st, listingText(r)); },
       [=](void* c, const std::string& b) { auto r = convTakeHandle<QvoListDirResult>(qvo_listDir(c, C(b, "").c_str(), false, nullptr)); return convOutcomeOfCtx(c, listingText(r)); }},
      {"getContentSummary (recursive)",
       [=](S& s, const std::string& b) { std::shared_ptr<QvoContentSummary> r; auto st = s.getContentSummary(U(b, ""), r, nullptr); return of(st, summaryText(r)); },
       [=](void* c, const std::string& b) { auto r = convTakeHandle<QvoContentSummary>(qvo_getContentSummary(c, C(b, "").c_str(), true, nullptr)); return convOutcomeOfCtx(c, summaryText(r)); }},
      {"rename",
       [=](S& s, const std::string& b) { bool r = false; auto st = s.rename(U(b, "f"), U(b, "g"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_rename(c, C(b, "f").c_str(), C(b, "g").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"rename, missing source",
       [=](S& s, const std::string& b) { bool r = true; auto st = s.rename(U(b, "none"), U(b, "g"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_rename(c, C(b, "none").c_str(), C(b, "g").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"truncate",
       [=](S& s, const std::string& b) { bool r = false; auto st = s.truncate(U(b, "f"), 5, r, nullptr); return of(st, boolText(r) + " " + convReadFile(b + "/f")); },
       [=](void* c, const std::string& b) { bool r = qvo_truncate(c, C(b, "f").c_str(), 5, nullptr); return convOutcomeOfCtx(c, boolText(r) + " " + convReadFile(b + "/f")); }},
      {"setPermission",
       [=](S& s, const std::string& b) { return of(s.setPermission(U(b, "f"), 0600, nullptr)); },
       [=](void* c, const std::string& b) { qvo_setPermission(c, C(b, "f").c_str(), 0600, nullptr); return convOutcomeOfCtx(c); }},
      {"setTimes",
       [=](S& s, const std::string& b) { return of(s.setTimes(U(b, "f"), 1000000, 2000000, nullptr)); },
       [=](void* c, const std::string& b) { qvo_setTimes(c, C(b, "f").c_str(), 1000000, 2000000, nullptr); return convOutcomeOfCtx(c); }},
      {"setOwner, group only",
       [=](S& s, const std::string& b) { return of(s.setOwner(U(b, "f"), nullptr, convStr("nosuchgroup-qvo"), nullptr)); },
       [=](void* c, const std::string& b) { qvo_setOwner(c, C(b, "f").c_str(), nullptr, "nosuchgroup-qvo", nullptr); return convOutcomeOfCtx(c); }},
      {"mknod",
       [=](S& s, const std::string& b) { return of(s.mknod(U(b, "node"), 0644, nullptr)); },
       [=](void* c, const std::string& b) { qvo_mknod(c, C(b, "node").c_str(), 0644, nullptr); return convOutcomeOfCtx(c); }},
      {"createSymlink and getLinkTarget",
       [=](S& s, const std::string& b) { auto st = s.createSymlink(U(b, "f"), U(b, "l"), false, nullptr); QvoSharedString t; auto st2 = s.getLinkTarget(U(b, "l"), t, nullptr); return of(st, std::to_string(st2->getErrCode()) + " " + sharedText(t)); },
       [=](void* c, const std::string& b) {
         qvo_createSymlink(c, C(b, "f").c_str(), C(b, "l").c_str(), false, nullptr);
         ConvOutcome out = convOutcomeOfCtx(c);
         char* t = qvo_getLinkTarget(c, C(b, "l").c_str(), nullptr);
         out.result = std::to_string(qvo_getHandleCtxErrorCode(c)) + " " + cText(t);
         return out;
       }},
      {"getFileLinkStatus",
       [=](S& s, const std::string& b) { std::shared_ptr<QvoFileStatus> r; auto st = s.getFileLinkStatus(U(b, "f"), r, nullptr); return of(st, statusText(r)); },
       [=](void* c, const std::string& b) { auto r = convTakeHandle<QvoFileStatus>(qvo_getFileLinkStatus(c, C(b, "f").c_str(), nullptr)); return convOutcomeOfCtx(c, statusText(r)); }},
      {"getLinkTarget, not a link (text untouched)",
       [=](S& s, const std::string& b) { QvoSharedString t = convStr("before"); auto st = s.getLinkTarget(U(b, "f"), t, nullptr); return of(st, sharedText(t)); },
       [=](void* c, const std::string& b) { char* t = qvo_getLinkTarget(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, t == nullptr ? "before" : cText(t)); }},
      {"getFileChecksum",
       [=](S& s, const std::string& b) { std::shared_ptr<QvoMD5MD5CRC32FileChecksum> r; auto st = s.getFileChecksum(U(b, "f"), r, nullptr); return of(st, r ? sharedText(r->getBytes()) : "none"); },
       [=](void* c, const std::string& b) { auto r = std::dynamic_pointer_cast<QvoMD5MD5CRC32FileChecksum>(convTakeHandle<QvoFileChecksum>(qvo_getFileChecksum(c, C(b, "f").c_str(), 1, nullptr))); return convOutcomeOfCtx(c, r ? sharedText(r->getBytes()) : "none"); }},
      {"getFileChecksum2",
       [=](S& s, const std::string& b) { std::shared_ptr<QvoCompositeCrcFileChecksum> r; auto st = s.getFileChecksum2(U(b, "f"), r, nullptr); return of(st, r ? sharedText(r->getBytes()) : "none"); },
       [=](void* c, const std::string& b) { auto r = std::dynamic_pointer_cast<QvoCompositeCrcFileChecksum>(convTakeHandle<QvoFileChecksum>(qvo_getFileChecksum(c, C(b, "f").c_str(), 0, nullptr))); return convOutcomeOfCtx(c, r ? sharedText(r->getBytes()) : "none"); }},
      {"fallocate",
       [=](S& s, const std::string& b) { return of(s.fallocate(U(b, "f"), 0, 64, 0, nullptr)); },
       [=](void* c, const std::string& b) { qvo_fallocate(c, C(b, "f").c_str(), 0, 64, 0, nullptr); return convOutcomeOfCtx(c); }},
      {"recoverLease",
       [=](S& s, const std::string& b) { bool r = true; auto st = s.recoverLease(U(b, "f"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_recoverLease(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"isFileClosed",
       [=](S& s, const std::string& b) { bool r = false; auto st = s.isFileClosed(U(b, "f"), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_isFileClosed(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"concat, empty sources",
       [=](S& s, const std::string& b) { bool r = true; auto st = s.concat(U(b, "f"), std::make_shared<QvoConcatSourceList>(), r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { auto l = std::make_shared<QvoConcatSourceList>(); bool r = qvo_concat(c, C(b, "f").c_str(), &l, nullptr); return convOutcomeOfCtx(c, boolText(r)); }},
      {"setLock",
       [=](S& s, const std::string& b) { return of(s.setLock(U(b, "f"), 0, 10, 1, 42, 7, nullptr)); },
       [=](void* c, const std::string& b) { void* l = qvo_createLockInfo(); qvo_setLockInfoOffset(l, 0); qvo_setLockInfoLength(l, 10); qvo_setLockInfoType(l, 1); qvo_setLockInfoPid(l, 42); qvo_setLockInfoOwner(l, 7); qvo_setLock(c, C(b, "f").c_str(), l, nullptr); qvo_freeLockInfo(l); return convOutcomeOfCtx(c); }},
      {"getListingCorruptFileBlocks",
       [=](S& s, const std::string& b) { std::shared_ptr<QvoGetListingCorruptFileBlocksResult> r; auto st = s.getListingCorruptFileBlocks(U(b, ""), nullptr, 10, r, nullptr); return of(st, r ? "listing" : "none"); },
       [=](void* c, const std::string& b) { void* h = qvo_getListingCorruptFileBlocks(c, C(b, "").c_str(), nullptr, 10, nullptr); bool got = convTakeHandle<QvoGetListingCorruptFileBlocksResult>(h) != nullptr; return convOutcomeOfCtx(c, got ? "listing" : "none"); }},
      {"createSnapshot",
       [=](S& s, const std::string& b) { return of(s.createSnapshot(U(b, "d"), convStr("s1"), nullptr)); },
       [=](void* c, const std::string& b) { qvo_createSnapshot(c, C(b, "d").c_str(), "s1", nullptr); return convOutcomeOfCtx(c); }},
      {"allowSnapshot",
       [=](S& s, const std::string& b) { return of(s.allowSnapshot(U(b, "d"), nullptr)); },
       [=](void* c, const std::string& b) { qvo_allowSnapshot(c, C(b, "d").c_str(), nullptr); return convOutcomeOfCtx(c); }},
      {"getXAttrs",
       [=](S& s, const std::string& b) { QvoXAttrListPtr r; auto st = s.getXAttrs(U(b, "f"), r, nullptr); return of(st, r ? std::to_string(r->size()) : "none"); },
       [=](void* c, const std::string& b) { auto r = convTakeHandle<QvoXAttrList>(qvo_getXAttrs(c, C(b, "f").c_str(), nullptr)); return convOutcomeOfCtx(c, r ? std::to_string(r->size()) : "none"); }},
      {"setAcl, empty spec",
       [=](S& s, const std::string& b) { return of(s.setAcl(U(b, "f"), std::make_shared<QvoAclEntryList>(), nullptr)); },
       [=](void* c, const std::string& b) { auto l = std::make_shared<QvoAclEntryList>(); qvo_setAcl(c, C(b, "f").c_str(), &l, nullptr); return convOutcomeOfCtx(c); }},
      {"getStoragePolicy (written on failure)",
       [=](S& s, const std::string& b) { int8_t r = 99; auto st = s.getStoragePolicy(U(b, "f"), r, nullptr); return of(st, std::to_string(r)); },
       [=](void* c, const std::string& b) { int8_t r = qvo_getStoragePolicy(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, std::to_string(r)); }},
      {"checkStoragePolicy",
       [=](S& s, const std::string& b) { QvoSharedString r = convStr("before"); auto st = s.checkStoragePolicy(U(b, "f"), r, nullptr); return of(st, sharedText(r)); },
       [=](void* c, const std::string& b) { char* t = qvo_checkStoragePolicy(c, C(b, "f").c_str(), nullptr); return convOutcomeOfCtx(c, t == nullptr ? "before" : cText(t)); }},
      {"archive",
       [=](S& s, const std::string& b) { std::shared_ptr<QvoArchiveResult> r; auto st = s.archive(U(b, "f"), 1, r, nullptr); return of(st, r ? "result" : "none"); },
       [=](void* c, const std::string& b) { bool got = convTakeHandle<QvoArchiveResult>(qvo_archive(c, C(b, "f").c_str(), 1, nullptr)) != nullptr; return convOutcomeOfCtx(c, got ? "result" : "none"); }},
      {"readObject (size written)",
       [=](S& s, const std::string& b) { char buf[8]; int64_t n = 99; auto st = s.readObject(U(b, "f"), buf, 5, 0, n, nullptr); return of(st, std::to_string(n)); },
       [=](void* c, const std::string& b) { char buf[8]; int64_t n = qvo_getObject(c, C(b, "f").c_str(), buf, 5, 0, nullptr); return convOutcomeOfCtx(c, std::to_string(n)); }},
      {"putObject (length written)",
       [=](S& s, const std::string& b) { int64_t n = 99; auto st = s.putObject(U(b, "o"), "abc", 3, n, nullptr); return of(st, std::to_string(n)); },
       [=](void* c, const std::string& b) { int64_t n = qvo_putObject(c, C(b, "o").c_str(), "abc", 3, nullptr); return convOutcomeOfCtx(c, std::to_string(n)); }},
      {"getRealPath",
       [=](S& s, const std::string& b) { QvoSharedString r; auto st = s.getRealPath(U(b, "f"), r, nullptr); return of(st, sharedText(r)); },
       [=](void* c, const std::string& b) { return convOutcomeOfCtx(c, cText(qvo_resolvePath(c, C(b, "f").c_str()))); }},
      {"getServerDefaults",
       [=](S& s, const std::string& b) { std::shared_ptr<QvoServerDefaults> r; auto st = s.getServerDefaults(U(b, "f"), r, nullptr); return of(st, r ? "defaults" : "none"); },
       [=](void* c, const std::string& b) { bool got = convTakeHandle<QvoServerDefaults>(qvo_getServerDefaults(c, C(b, "f").c_str(), nullptr)) != nullptr; return convOutcomeOfCtx(c, got ? "defaults" : "none"); }},
      {"hasCapOf",
       [=](S& s, const std::string& b) { bool r = false; auto st = s.hasCapOf(U(b, "f"), 0x20001, r, nullptr); return of(st, boolText(r)); },
       [=](void* c, const std::string& b) { bool r = qvo_hasCapOf(c, C(b, "f").c_str(), 0x20001); return convOutcomeOfCtx(c, boolText(r)); }},
      {"removeBatch, empty task list",
       [=](S& s, const std::string&) { std::shared_ptr<QvoRemoveBatchResult> r; auto st = s.removeBatch(std::make_shared<QvoRemoveBatchTaskList>(), r, nullptr); return of(st, r ? "result" : "none"); },
       [=](void* c, const std::string&) { auto l = std::make_shared<QvoRemoveBatchTaskList>(); bool got = convTakeHandle<QvoRemoveBatchResult>(qvo_removeBatch(c, &l, nullptr)) != nullptr; return convOutcomeOfCtx(c, got ? "result" : "none"); }},
  };
}

class ConvenienceParity : public ::testing::Test {
 protected:
  void SetUp() override {
    system = convLocalSystem();
    cOptions = qvo_createOptions();
    store = qvo_createStore(cOptions, "local:///");
    void* ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0);
    qvo_freeHandleCtx(ctx);
  }
  void TearDown() override {
    system->destroy();
    qvo_destroyStore(store);
    qvo_freeStore(store);
    qvo_freeOptions(cOptions);
  }
  // A fresh copy of the starting files under the directory.
  void reset() {
    std::filesystem::remove_all(dir.path() + "/w");
    convWriteFile(dir.path() + "/w/f", "hello world");
    convWriteFile(dir.path() + "/w/d/x", "xyz");
  }

  ConvTempDir dir;
  std::shared_ptr<QvoSystem> system;
  void* cOptions = nullptr;
  void* store = nullptr;
};

}  // namespace

TEST_F(ConvenienceParity, EachMethodMatchesItsCFunction) {
  const std::string base = dir.path() + "/w";
  for (const ParityRow& row : parityRows()) {
    SCOPED_TRACE(row.name);
    reset();
    ConvOutcome method = row.method(*system, base);
    reset();
    void* ctx = qvo_createHandleCtx1(store);
    ConvOutcome c = row.cFunction(ctx, base);
    qvo_freeHandleCtx(ctx);
    EXPECT_EQ(method, c);
    if (method.code == 0) {
      EXPECT_EQ(method.message, "");
    }
  }
}
