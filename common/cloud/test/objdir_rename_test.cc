// Copy and rename of paths on the fake store in both dialects, with the task scheduler held to
// parallelism 1 and 2: the destination rules as a table; status failures other than "not found"
// that stop a rename; what survives a failure at the listing, at one copy, at the removal of the
// source and at the parent marker; a directory renamed into its own subtree; the rename lock on
// the final destination key, checked again under the lock; glob patterns whose failures
// accumulate.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "core/meta/call/qvdc_copy_path_call.h"
#include "helpers/objdir_test_support.h"

using namespace objdir_test;
using qvo::testing::FakeFault;
using qvo::testing::FakeHttpRequest;
using rest_test::newCtx;
using rest_test::s;

namespace {

// A lock kept by the test: records the keys asked for and answers as scripted.
class ScriptedLock : public QvdcClientGuardLock {
 public:
  ScriptedLock(QvoSharedString key, int32_t type, bool held, int32_t code, const char* message)
      : QvdcClientGuardLock(Deferred{}, std::move(key), type) {
    setOutcome(held, code, message ? std::make_shared<std::string>(message) : nullptr);
  }
};

struct LockScript {
  int32_t type = 0;
  bool held = true;
  int32_t code = 0;
  const char* message = nullptr;
  std::function<void()> onTake;  // runs while the lock is taken (another client's work)
  std::vector<std::string> keys;
};

class DirRenameTest : public DirStoreTest {
 protected:
  std::shared_ptr<QvdcStoreHandleCtx> rename(const std::string& src, const std::string& dst, bool atomic = false,
                                             LockScript* lock = nullptr, bool cleanSrc = true) {
    clearOps();
    QvdcCopyPathInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setSrcPath(s(src));
    call.setDstPath(s(dst));
    call.setAtomic(atomic);
    call.setCleanSrc(cleanSrc);
    if (lock != nullptr) {
      call.setLockFactory(std::make_shared<QvdcRenameGuardLockFactory>(
          [lock](QvoSharedString key, bool, std::shared_ptr<QvoAtomicRenameInfo>) -> std::shared_ptr<QvdcClientGuardLock> {
            lock->keys.push_back(*key);
            if (lock->onTake) lock->onTake();
            return std::make_shared<ScriptedLock>(key, lock->type, lock->held, lock->code, lock->message);
          }));
    }
    auto ctx = newCtx();
    call.execute(ctx);
    return ctx;
  }
  size_t writes() {
    return fake().countOperations("CopyObject") + fake().countOperations("DeleteObject") +
           fake().countOperations("DeleteMultipleObjects") + fake().countOperations("PutObject");
  }
  // Listings of a directory copy (1000 keys a page), not the status probes.
  static bool copyListing(const FakeHttpRequest& r) { return r.target.find("max-keys=1000") != std::string::npos; }
};

TEST_P(DirRenameTest, DestinationRules) {
  put("src/f", "F");
  put("src/d/");
  put("src/d/k", "K");
  put("dir/");
  put("full/f", "other");
  put("file", "file");
  struct Case {
    const char* name;
    std::string src, dst;
    int code;
    std::string message;
  };
  const std::vector<Case> refused = {
      {"directory onto itself", "src/d", "src/d", 4106, "File src/d and src/d equals as directory"},
      {"file into its own directory", "src/f", "src", 4106, "File src/fand src/f equals as directory "},
      {"name taken inside the directory", "src/f", "full", 4107, "File/Dir full/f exist. "},
      {"onto another file", "src/f", "file", 4105, "File file exist as file"},
      {"onto itself", "src/f", "src/f/", 4107, "File src/f equals src file src/f"},
      {"parent missing", "src/f", "nodir/x", 4102, "Dst parent nodir not found"},
      {"parent is a file", "src/f", "file/x", 4103, "Dst parent file exist as file"},
      {"source missing", "none", "dir", 3001, "File not found: none in bucket bkt"},
  };
  const auto before = keysLeft();
  for (bool atomic : {false, true}) {
    for (auto c : refused) {
      SCOPED_TRACE(std::string(c.name) + (atomic ? ", atomic" : ""));
      // An atomic rename looks the source up without listing, and S3 knows a directory marker
      // only as "<key>_$folder$": the source is not found.
      if (atomic && !vos() && c.src == "src/d") {
        c.code = 3001;
        c.message = "File not found: src/d in bucket bkt";
      }
      LockScript lock;
      auto ctx = rename(c.src, c.dst, atomic, &lock);
      EXPECT_EQ(ctx->getErrCode(), c.code) << errText(ctx);
      EXPECT_EQ(ctx->getErrMsg() ? *ctx->getErrMsg() : "", c.message);
      EXPECT_EQ(writes(), 0u);
      EXPECT_TRUE(lock.keys.empty());  // no lock before the destination is known
      EXPECT_EQ(keysLeft(), before);
    }
  }
  // Into an existing directory, and to a new name whose parent exists.
  auto ctx = rename("src/f", "dir");
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(fake().objectData("bkt", "dir/f").value_or(""), "F");
  ctx = rename("src/d", "dir/moved");
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(sorted(keysLeft()), sorted({"dir/", "dir/f", "dir/moved/", "dir/moved/k", "file", "full/f", "src/"}));
}

TEST_P(DirRenameTest, AFailedDestinationStatusStopsTheRename) {
  put("src/f", "F");
  put("dir/");
  put("old", "old");
  struct Case {
    const char* name;
    std::string dst, probed;  // the status request that is refused
  };
  const std::vector<Case> cases = {
      {"the destination", "old", "old"},
      {"the name inside the destination directory", "dir", "dir/f"},
      {"the destination's parent", "nodir/x", "nodir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().failOperation(probeOp(), "bkt", c.probed, 403, "AccessDenied");
    auto ctx = rename("src/f", c.dst);
    EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(fake().objectData("bkt", "old").value_or(""), "old");
    EXPECT_EQ(fake().objectData("bkt", "src/f").value_or(""), "F");
  }
}

// A directory p<i>/s of five keys renamed to t<i>, with one failure each: what is left where.
TEST_P(DirRenameTest, WhatSurvivesAFailure) {
  struct Case {
    const char* name;
    std::function<void(DirRenameTest&, const std::string&)> inject;
    std::set<std::string> source;  // names left under p<i>/s/
    std::set<std::string> target;  // names present under t<i>/
    bool parentMarker;
  };
  const std::set<std::string> all = {"1", "2", "3", "4", "5"};
  const std::vector<Case> cases = {
      {"listing", [](DirRenameTest& t, const std::string&) {
         t.fake().server().addFaults(&DirRenameTest::copyListing, {t.fake().errorFault(403, "AccessDenied", "Access Denied")});
       }, all, {}, false},
      {"third copy", [](DirRenameTest& t, const std::string& n) {
         t.fake().failOperation("CopyObject", "bkt", "t" + n + "/3", 403, "AccessDenied");
       }, all, {"1", "2", "4", "5"}, false},
      {"removal of the source", [](DirRenameTest& t, const std::string&) {
         t.fake().failOperation("DeleteMultipleObjects", "bkt", "", 403, "AccessDenied");
       }, all, all, false},
      {"removal of one source key", [](DirRenameTest& t, const std::string& n) {
         t.fake().failDeletesOf("bkt", "p" + n + "/s/2");
         t.fake().failOperation("DeleteObject", "bkt", "p" + n + "/s/2", 403, "AccessDenied");
       }, {"2"}, all, false},
      {"parent marker", [](DirRenameTest& t, const std::string& n) {
         t.fake().failOperation("PutObject", "bkt", "p" + n + "/", 403, "AccessDenied");
       }, {}, all, false},
      {"nothing", [](DirRenameTest&, const std::string&) {}, {}, all, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(i++);
    for (const auto& k : all) put("p" + n + "/s/" + k, k);
    c.inject(*this, n);
    auto ctx = rename("p" + n + "/s", "t" + n);
    if (std::string(c.name) == "nothing") {
      EXPECT_TRUE(ctx->isOk()) << errText(ctx);
    } else {
      EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
    }
    std::set<std::string> source, target;
    bool marker = false;
    for (const auto& key : keysLeft()) {
      if (key.rfind("p" + n + "/s/", 0) == 0) source.insert(key.substr(("p" + n + "/s/").size()));
      if (key.rfind("t" + n + "/", 0) == 0) target.insert(key.substr(("t" + n + "/").size()));
      if (key == "p" + n + "/") marker = true;
    }
    EXPECT_EQ(source, c.source);
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(marker, c.parentMarker);
    for (const auto& k : target) EXPECT_EQ(fake().objectData("bkt", "t" + n + "/" + k).value_or(""), k);
    fake().failDeletesOf("bkt", "p" + n + "/s/2", "");
  }
}

TEST_P(DirRenameTest, ADirectoryRenamedIntoItsOwnSubtreeCopiesEachKeyOnce) {
  put("a/");
  for (int i = 0; i < 30; ++i) put("a/k" + std::to_string(i), std::to_string(i));
  auto ctx = rename("a", "a/b");
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  auto copies = ops("CopyObject");
  EXPECT_EQ(copies.size(), 31u);
  EXPECT_EQ(std::set<std::string>(copies.begin(), copies.end()).size(), 31u);
  std::vector<std::string> want = {"a/b/"};
  for (int i = 0; i < 30; ++i) want.push_back("a/b/k" + std::to_string(i));
  EXPECT_EQ(keysLeft(), sorted(want));
}

TEST_P(DirRenameTest, CopyOfALargeDirectoryListsWholePagesFirstAndKeepsTheSource) {
  put("big/");
  for (int i = 0; i < 1200; ++i) put("big/k" + std::to_string(10000 + i), "x");
  auto ctx = rename("big", "copy", false, nullptr, false);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(fake().countOperations("CopyObject"), 1201u);
  EXPECT_EQ(keysLeft().size(), 2402u);
  size_t pages = 0;
  bool copied = false;
  for (const auto& op : fake().operations()) {
    if (op.name == "CopyObject") copied = true;
    if (op.describe().find("max-keys=1000") != std::string::npos) {
      ++pages;
      EXPECT_FALSE(copied) << "a page listed after the first copy";
    }
  }
  EXPECT_EQ(pages, 2u);
}

TEST_P(DirRenameTest, TheLockCoversTheFinalDestinationAndIsCheckedAgain) {
  put("a/x", "mine");
  put("b/");
  // Held at once; the lock is on b/x, not b. Type 0 (the store guards it) on the vendor's store;
  // the S3 dialect refuses type 0, so there the wide-table lock's type (see MendDirRename below).
  LockScript lock{.type = vos() ? 0 : 1};
  auto ctx = rename("a/x", "b", true, &lock);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(lock.keys, std::vector<std::string>{"b/x"});
  EXPECT_EQ(fake().objectData("bkt", "b/x").value_or(""), "mine");
  EXPECT_EQ(ops("DeleteObject"), std::vector<std::string>{"DeleteObject a/x"});
  EXPECT_TRUE(fake().objectData("bkt", "a/").has_value());  // the source's parent stays visible

  // Another client writes b/y while this one waits for the lock (type 1: no forbid-overwrite):
  // the check under the lock refuses, and neither name is touched.
  put("a/y", "mine");
  LockScript late{.type = 1};
  late.onTake = [this] { put("b/y", "theirs"); };
  ctx = rename("a/y", "b", true, &late);
  EXPECT_EQ(ctx->getErrCode(), 4105) << errText(ctx);
  EXPECT_EQ(*ctx->getErrMsg(), "File b/y exist as file");
  EXPECT_EQ(fake().objectData("bkt", "b/y").value_or(""), "theirs");
  EXPECT_EQ(fake().objectData("bkt", "a/y").value_or(""), "mine");
  EXPECT_EQ(writes(), 0u);

  // A lock that is not held: its code (4300 read as 3001, none as 4000) and message with the key.
  struct Refusal {
    int32_t lockCode;
    const char* lockMessage;
    int32_t code;
    std::string message;
  };
  for (const auto& r : std::vector<Refusal>{
           {4302, "failed write b/z row to table locks", 4302, "failed write b/z row to table locks b/z"},
           {4300, "gone", 3001, "gone b/z"},
           {0, nullptr, 4000, "Failed to get rename lock. b/z"},
       }) {
    put("a/z", "mine");
    LockScript busy{.held = false, .code = r.lockCode, .message = r.lockMessage};
    ctx = rename("a/z", "b/z", true, &busy);
    EXPECT_EQ(ctx->getErrCode(), r.code) << errText(ctx);
    EXPECT_EQ(*ctx->getErrMsg(), r.message);
    EXPECT_EQ(writes(), 0u);
  }
  // A directory is never renamed atomically, and takes no lock.
  put("d/k", "k");
  put(vos() ? "d/" : "d_$folder$");  // found without a listing
  LockScript unused;
  ctx = rename("d", "e", true, &unused);
  EXPECT_EQ(ctx->getErrCode(), 4001) << errText(ctx);
  EXPECT_EQ(*ctx->getErrMsg(), "The source path : d is a folder, only atomic file rename is supported.");
  EXPECT_TRUE(unused.keys.empty());
  // The built-in lock: type 1 without its settings is refused before anything is written.
  QvdcCopyPathInnerCall call(rs().options());
  call.setBucket(s("bkt"));
  call.setSrcPath(s("a/z"));
  call.setDstPath(s("b/z"));
  call.setAtomic(true);
  call.setAtomicRenameInfo(std::make_shared<QvoAtomicRenameInfo>(QVO_ATOMIC_RENAME_KYT, nullptr, 1000));
  ctx = newCtx();
  clearOps();
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 4000) << errText(ctx);
  EXPECT_EQ(*ctx->getErrMsg(), "Failed to get kyt options. b/z");
  EXPECT_EQ(writes(), 0u);
}

// The built-in lock's states decided before any wide-table request: disabled, type 0, and the
// settings checks of type 1.
TEST(DirRenameLockTest, StatesDecidedBeforeAnyRequest) {
  auto key = s("b/x");
  auto kyt = [](const char* endpoint, const char* table) {
    return std::make_shared<QvoKytOptions>(s(endpoint), s(table), nullptr);
  };
  struct Case {
    const char* name;
    bool enabled;
    std::shared_ptr<QvoAtomicRenameInfo> info;
    bool locked;
    int32_t code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"disabled, no settings", false, nullptr, false, 0, nullptr},
      {"no settings", true, nullptr, false, 4000, "Failed to get atomic rename info."},
      {"type 0", true, std::make_shared<QvoAtomicRenameInfo>(), true, 0, nullptr},
      {"type 1, no options", true, std::make_shared<QvoAtomicRenameInfo>(QVO_ATOMIC_RENAME_KYT, nullptr, 1000),
       false, 4000, "Failed to get kyt options."},
      {"type 1, no table", true,
       std::make_shared<QvoAtomicRenameInfo>(QVO_ATOMIC_RENAME_KYT, kyt("https://inst.example", ""), 1000), false,
       4000, "Failed to get kyt table name."},
      {"type 1, no instance", true,
       std::make_shared<QvoAtomicRenameInfo>(QVO_ATOMIC_RENAME_KYT, kyt("not a url", "locks"), 1000), false, 4000,
       "Failed to get kyt instance."},
      {"type 1, no credentials", true,
       std::make_shared<QvoAtomicRenameInfo>(QVO_ATOMIC_RENAME_KYT, kyt("https://inst.example", "locks"), 1000),
       false, 4000, "Failed to get kyt credential."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QvdcClientGuardLock lock(key, c.enabled, c.info);
    EXPECT_EQ(lock.locked(), c.locked);
    EXPECT_EQ(lock.getErrCode(), c.code);
    EXPECT_EQ(lock.getErrMsg() ? *lock.getErrMsg() : std::string("<null>"), c.message ? c.message : "<null>");
  }
}

class DirGlobCopyTest : public DirRenameTest {
 protected:
  std::shared_ptr<QvdcStoreHandleCtx> renameGlob(const std::string& src, const std::string& dst, bool appendName,
                                                 bool ignoreHidden = false, bool atomic = false) {
    clearOps();
    QvdcCopyPathCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setSrcPath(s(src));
    call.setDstPath(s(dst));
    call.setAppendName(appendName);
    call.setIgnoreHidden(ignoreHidden);
    call.setAtomic(atomic);
    auto ctx = newCtx();
    call.execute(ctx);
    return ctx;
  }
};

TEST_P(DirGlobCopyTest, MatchesGoToTheDestinationOrInsideIt) {
  put("g/part-0", "0");
  put("g/part-1", "1");
  put("g/part-00/x", "00");
  put("g/Part-9", "9");
  put("g/x/part-2", "2");
  // "out" does not exist: the first match becomes out, the next clashes (4105) and ends the run.
  auto ctx = renameGlob("g/part-*", "out", false);
  EXPECT_EQ(ctx->getErrCode(), 4105) << errText(ctx);
  EXPECT_EQ(*ctx->getErrMsg(), "File out exist as file");
  EXPECT_EQ(fake().objectData("bkt", "out").value_or(""), "0");
  // With append-name the clashes go to out_copy, out_copy_copy.
  ctx = renameGlob("g/part-*", "out", true);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(fake().objectData("bkt", "out_copy").value_or(""), "1");
  EXPECT_EQ(fake().objectData("bkt", "out_copy_copy/x").value_or(""), "00");
  EXPECT_EQ(sorted(keysLeft()), sorted({"g/", "g/Part-9", "g/x/part-2", "out", "out_copy", "out_copy_copy/x"}));
}

TEST_P(DirGlobCopyTest, CopyFailuresOfSomeMatchesAccumulate) {
  put("outdir/");
  for (const char* n : {"a1", "a2", "a3", "a4"}) put(std::string("h/") + n, n);
  put("h/_SUCCESS", "");
  put("h/.staging/t", "t");
  fake().failOperation("CopyObject", "bkt", "outdir/a1", 403, "AccessDenied");
  fake().failOperation("CopyObject", "bkt", "outdir/a3", 403, "AccessDenied");
  auto ctx = renameGlob("h/*", "outdir/", false, true);
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  const std::string message = ctx->getErrMsg() ? *ctx->getErrMsg() : "";
  EXPECT_NE(message.find(';'), std::string::npos) << message;  // both failures are named
  EXPECT_EQ(sorted(keysLeft()),
            sorted({"h/", "h/.staging/t", "h/_SUCCESS", "h/a1", "h/a3", "outdir/", "outdir/a2", "outdir/a4"}));

  // A pattern with the atomic flag, and a pattern whose directory is missing.
  ctx = renameGlob("h/*", "outdir", false, false, true);
  EXPECT_EQ(ctx->getErrCode(), 4001) << errText(ctx);
  EXPECT_TRUE(ops().empty());
  ctx = renameGlob("nodir/*", "outdir", false);
  EXPECT_EQ(ctx->getErrCode(), 4112) << errText(ctx);
  EXPECT_EQ(ctx->getErrMsg()->rfind("Failed to resolve path nodir/*, errorCode: 3001, errorMessage: ", 0), 0u)
      << errText(ctx);
}

// Lock type 0 leaves the guard to the store: the vendor's copy forbids overwriting, so another
// client's write that lands between the check under the lock and the copy is never replaced. The
// S3 dialect's copy cannot forbid it, so there type 0 is refused before anything is written.
class MendDirRename : public DirRenameTest {};

TEST_P(MendDirRename, LockTypeZeroNeverOverwritesAWriteThatLandsBeforeTheCopy) {
  put("a/x", "mine");
  put("b/");
  fake().writeBeforeNext("CopyObject", "bkt", "b/x", "theirs");
  LockScript lock;
  auto ctx = rename("a/x", "b", true, &lock);
  EXPECT_FALSE(ctx->isOk());
  EXPECT_EQ(lock.keys, std::vector<std::string>{"b/x"});
  if (vos()) {
    EXPECT_EQ(ops("CopyObject"), std::vector<std::string>{"CopyObject b/x"});
    EXPECT_EQ(fake().operations().back().status, 409);
    EXPECT_EQ(fake().objectData("bkt", "b/x").value_or(""), "theirs");
  } else {
    EXPECT_EQ(errText(ctx), "4001 Atomic rename to b/x is not guarded by the S3 store; set atomic.rename.type to KYT.");
    EXPECT_EQ(writes(), 0u);
    EXPECT_FALSE(fake().objectData("bkt", "b/x").has_value());  // no copy was sent to race with
  }
  EXPECT_EQ(fake().objectData("bkt", "a/x").value_or(""), "mine");
  EXPECT_EQ(fake().countOperations("DeleteObject"), 0u);

  // Under the wide-table lock (type 1) the rename goes in both dialects.
  LockScript table{.type = 1};
  ctx = rename("a/x", "b/y", true, &table);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(fake().objectData("bkt", "b/y").value_or(""), "mine");
  EXPECT_FALSE(fake().objectData("bkt", "a/x").has_value());
}

INSTANTIATE_TEST_SUITE_P(Dialects, DirRenameTest, allDirParams(), dirParamName);
INSTANTIATE_TEST_SUITE_P(Dialects, DirGlobCopyTest, allDirParams(), dirParamName);
INSTANTIATE_TEST_SUITE_P(MendDialects, MendDirRename, allDirParams(), dirParamName);

}  // namespace
