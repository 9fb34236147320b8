// Restore and unarchive on the object store, in both dialects: through the C interface (files,
// directories, refusals, per-call keys) and on the store itself (the result of a failed file, the
// asynchronous runs, which the C interface does not offer for these two).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_archive.h"
#include "core/qvo_meta_operation.h"
#include "helpers/objfs_test_support.h"
#include "runtime/fiber.h"

namespace objfs_restore {

using objfs_test::ObjfsTest;
using objfs_test::Options;
using objfs_test::textOf;
using Strings = std::vector<std::string>;

// Successes and "code path" error entries of a result, each sorted.
template <typename Result>
Strings successesOf(const Result& r) {
  Strings out;
  // The lists hold pointers, so an absent path becomes the text "<null>" and shows up in the
  // comparison instead of crashing the test. Sorting makes the result independent of the order in
  // which objects were processed.
  for (const auto& p : *r.getSuccessPaths()) out.push_back(p ? *p : "<null>");
  std::sort(out.begin(), out.end());
  return out;
}
template <typename Result>
Strings errorsOf(const Result& r) {
  // Entries sort as text, so the code comes before the path: "4000 d/r" stands before "4001
  // d/hot". Expected lists in the tests must be written in that order, because the vectors are
  // compared element by element.
  Strings out;
  for (const auto& e : *r.getErrorPaths())
    out.push_back(std::to_string(e->getErrorCode()) + " " + (e->getPath() ? *e->getPath() : "<null>"));
  std::sort(out.begin(), out.end());
  return out;
}

// A result handle of the C interface, freed with the object.
template <typename T, void (*Free)(void*)>
class Handle {
 public:
  // Takes ownership of the handle, which may be null: the tests for refused calls build one that
  // way and check it with operator bool.
  explicit Handle(void* handle) : handle_(handle) {}
  // Free also runs for a null handle, so the function given as the template argument has to accept
  // null.
  ~Handle() { Free(handle_); }
  // A copy would hold the same pointer and free it a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  // The handle points to a shared_ptr, so the first dereference gives that pointer and the second
  // the result. Check operator bool first; the reference should not be used after this object is
  // gone.
  const T& operator*() const { return **reinterpret_cast<std::shared_ptr<T>*>(handle_); }

 private:
  void* handle_;
};
using Restored = Handle<QvoRestoreResult, qvo_freeRestoreResult>;
using Unarchived = Handle<QvoUnarchiveResult, qvo_freeUnarchiveResult>;

// Fixture that brings objects of bucket "alpha" into the state a case needs: archived, or archived
// with a finished restore. Names of storage classes differ between the dialects, so the tests take
// them from here or choose them with vos().
class ObjfsRestoreTest : public ObjfsTest {
 protected:
  std::string archived() const { return vos() ? "ColdArchive" : "GLACIER"; }
  // Sets the class directly in the fake store after the upload. The content is derived from the
  // key, "data-r1" for "r1", so a test can tell that a later change of class kept the data. An
  // empty class means the dialect's own archive class.
  void putArchived(const std::string& key, const std::string& storageClass = "") {
    put(key, "data-" + key);
    fake().setStorageClass("alpha", key, storageClass.empty() ? archived() : storageClass);
  }
  // An archived object whose restore has ended: readable, still in its class.
  void putRestored(const std::string& key, const std::string& storageClass = "") {
    putArchived(key, storageClass);
    // The restore only starts here; finishRestore below ends it. The ASSERT lines leave just this
    // helper when they fail, and the calling test runs on with the failure recorded.
    Restored r(qvo_restore(ctx_, path(key).c_str(), 1, nullptr));
    ASSERT_TRUE(r) << status().message;
    ASSERT_TRUE(fake().finishRestore("alpha", key));
  }
  std::string classOf(const std::string& key) { return fake().storageClassOf("alpha", key); }
};

TEST_P(ObjfsRestoreTest, RestoreOfFilesSendsDaysAndTheTierKey) {
  putArchived("a");
  putArchived("b");
  struct Case {
    const char* key;
    int days;
    const char* tier;  // QVO_SET_STORAGE_POLICY_OPTS_RESTORE_TIER; null: absent
    std::string request;
  } cases[] = {
      {"a", 3, nullptr, "Days=3 Tier="},
      // The S3 request carries days alone.
      {"b", 2, "Bulk", vos() ? "Days=2 Tier=Bulk" : "Days=2 Tier="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::map<std::string, std::string> opts;
    // A null tier leaves the key out of the options altogether, which is the case that must be
    // recorded as "Tier=" with nothing after it.
    if (c.tier) opts["QVO_SET_STORAGE_POLICY_OPTS_RESTORE_TIER"] = c.tier;
    Options options(opts);
    Restored r(qvo_restore(ctx_, path(c.key).c_str(), c.days, options.get()));
    ASSERT_TRUE(r) << status().message;
    EXPECT_EQ(status().code, 0);
    EXPECT_EQ(successesOf(*r), Strings{c.key});
    EXPECT_TRUE(errorsOf(*r).empty());
    // The recorded request proves what was sent, not merely that the call succeeded: 3 days
    // without a tier must read "Days=3 Tier=".
    EXPECT_EQ(fake().restoreRequestOf("alpha", c.key), c.request);
  }
}

TEST_P(ObjfsRestoreTest, RestoreRefusalsLeaveNoResult) {
  put("warm", "w");
  putArchived("a");
  struct Case {
    std::string path;
    int32_t code;
    std::string message;  // empty: not compared
  } cases[] = {
      {path("missing"), 3001, "File not found: missing in bucket alpha"},
      {"://bad", 4112, ""},
      // The store refuses a class that needs no restore, and a restore already in progress.
      {path("warm"), 6403, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Restored r(qvo_restore(ctx_, c.path.c_str(), 1, nullptr));
    EXPECT_FALSE(r);
    if (c.path == "://bad") {
      EXPECT_NE(status().code, 0);
    } else {
      EXPECT_EQ(status().code, c.code) << status().message;
    }
    if (!c.message.empty()) {
      EXPECT_EQ(status().message, c.message);
    }
  }
  // Three calls, one request: the missing path and the malformed URL are turned down before a
  // restore is sent, and only "warm" gets as far as the store's own refusal.
  EXPECT_EQ(fake().countOperations("RestoreObject"), 1u);
  if (vos()) {
    ASSERT_TRUE(qvo_createSymlink(ctx_, path("a").c_str(), path("ln").c_str(), false, nullptr)) << status().message;
    // Drops the requests recorded so far, so that the count after the loop covers the two calls on
    // the link alone.
    fake().clearOperations();
    for (bool restore : {true, false}) {
      SCOPED_TRACE(restore ? "restore" : "unarchive");
      if (restore) {
        Restored r(qvo_restore(ctx_, path("ln").c_str(), 1, nullptr));
        EXPECT_FALSE(r);
      } else {
        Unarchived u(qvo_unarchive(ctx_, path("ln").c_str(), 1, nullptr));
        EXPECT_FALSE(u);
      }
      EXPECT_EQ(status().code, 4001);
      EXPECT_EQ(status().message, restore ? "not support restore symlink" : "not support unarchive symlink");
    }
    // A link is refused by itself and not followed: its archived target "a" gets neither a restore
    // nor a copy.
    EXPECT_EQ(fake().countOperations("RestoreObject") + fake().countOperations("CopyObject"), 0u);
  }
}

TEST_P(ObjfsRestoreTest, RestoreOfADirectoryRestoresEachArchivedObject) {
  put("d/");
  putArchived("d/a");
  putArchived("d/sub/b");
  put("d/warm", "w");
  put("other", "o");
  // Archived as well but outside "d", so a restore that strayed beyond the directory would leave a
  // request on it.
  fake().setStorageClass("alpha", "other", archived());
  // On S3 these two objects would spoil the first run: its listings do not show the restore state,
  // so the repeated restore would be sent, refused, and leave no result to check.
  if (vos()) {
    // The vendor's listings tell a restore in progress or done; those objects are skipped.
    putArchived("d/busy");
    Restored first(qvo_restore(ctx_, path("d/busy").c_str(), 1, nullptr));
    ASSERT_TRUE(first) << status().message;
    putRestored("d/done");
  }
  // The two runs share one set of objects and their order matters: the first starts the restores
  // of d/a and d/sub/b, and the second has to cope with finding them in progress.
  for (const char* listType : {"1", "2"}) {
    SCOPED_TRACE(listType);
    Options options(std::map<std::string, std::string>{{"QVO_LIST_OPTS_TYPE", listType}});
    fake().clearOperations();
    Restored r(qvo_restore(ctx_, path("d").c_str(), 2, options.get()));
    if (!vos() && std::string(listType) == "2") {
      // The second run finds d/a and d/sub/b restoring; S3 listings do not tell it, the store
      // refuses the repeated restore, and the C interface hands out no result on failure.
      EXPECT_EQ(status().code, 6409) << status().message;
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r) << status().message;
    if (std::string(listType) == "1") {
      EXPECT_EQ(status().code, 0) << status().message;
      EXPECT_EQ(successesOf(*r), (Strings{"d/a", "d/sub/b"}));
      EXPECT_EQ(fake().countOperations("RestoreObject"), 2u);
    } else {
      // The vendor's listings tell the restores in progress, with either listing version.
      EXPECT_EQ(status().code, 0) << status().message;
      EXPECT_TRUE(successesOf(*r).empty());
      EXPECT_EQ(fake().countOperations("RestoreObject"), 0u);
    }
    // Code 4001 marks a class that has nothing to restore, 4000 an archived object whose restore
    // state rules the call out. Skipped objects are listed as errors while the call itself still
    // ends with code 0.
    Strings skipped = {"4001 d/warm"};
    if (vos()) {
      skipped = {"4000 d/busy", "4000 d/done", "4001 d/warm"};
      if (std::string(listType) == "2") skipped = {"4000 d/a", "4000 d/busy", "4000 d/done", "4000 d/sub/b", "4001 d/warm"};
    }
    EXPECT_EQ(errorsOf(*r), skipped);
  }
  // The days are still those of the first run, as the second started no restore of its own.
  EXPECT_EQ(fake().restoreRequestOf("alpha", "d/a"), "Days=2 Tier=");
  EXPECT_EQ(fake().restoreRequestOf("alpha", "other"), "");
  EXPECT_EQ(fake().restoreRequestOf("alpha", "d/warm"), "");
}

TEST_P(ObjfsRestoreTest, UnarchiveOfFilesMovesRestoredObjectsOnly) {
  putRestored("r1");
  putRestored("r2");
  putArchived("frozen");
  put("warm", "w");
  // Gives "warm" a class of its own that needs no restore but can still be moved. Both of its
  // cases are refused, so it must keep this class and its content to the end.
  fake().setStorageClass("alpha", "warm", vos() ? "IA" : "STANDARD_IA");
  // One row per call, run in order on shared objects. Code 1 asks for the standard class and code
  // 2 for infrequent access, so "warm" with code 2 is a move to the class it already has.
  struct Case {
    const char* key;
    signed char code;
    int32_t status;
    std::string message;  // of a refusal
    std::string storedClass;
  } cases[] = {
      {"r1", 1, 0, "", vos() ? "Standard" : "STANDARD"},
      {"r2", 2, 0, "", vos() ? "IA" : "STANDARD_IA"},
      {"frozen", 1, 4000,
       "not support storage class " + archived() + " with restore status QVO_RESTORE_STATUS_UNKNOWN", archived()},
      {"warm", 2, 4001,
       vos() ? "not support storage class from IA to IA" : "not support storage class from STANDARD_IA to STANDARD_IA",
       vos() ? "IA" : "STANDARD_IA"},
      // Code 5 names a class only on the vendor store, code 6 only on S3.
      {"warm", static_cast<signed char>(vos() ? 5 : 6), 4001,
       vos() ? "not support storage class from IA to DeepColdArchive"
             : "not support storage class from STANDARD_IA to INTELLIGENT_TIERING",
       vos() ? "IA" : "STANDARD_IA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.code));
    // Needed for each case, since the copies that moved r1 and r2 would otherwise be counted
    // against the refusals that follow.
    fake().clearOperations();
    Unarchived u(qvo_unarchive(ctx_, path(c.key).c_str(), c.code, nullptr));
    EXPECT_EQ(status().code, c.status) << status().message;
    if (c.status == 0) {
      ASSERT_TRUE(u);
      EXPECT_EQ(successesOf(*u), Strings{c.key});
      EXPECT_TRUE(errorsOf(*u).empty());
    } else {
      EXPECT_EQ(status().message, c.message);
      // The refusal comes from the check of class and restore state, before any copy is requested.
      EXPECT_EQ(fake().countOperations("CopyObject"), 0u);
    }
    EXPECT_EQ(classOf(c.key), c.storedClass);
    // The move is done by a copy, so the content is compared too, after refusals as well as
    // successes. Wrapping "warm" in a string compares the text and not two pointers.
    EXPECT_EQ(fake().objectData("alpha", c.key).value_or("<none>"), c.key == std::string("warm") ? "w" : "data-" + std::string(c.key));
  }
}

TEST_P(ObjfsRestoreTest, UnarchiveOfADirectoryListsMovesAndSkips) {
  put("d/");
  putRestored("d/r");
  putArchived("d/frozen");
  put("d/sub/warm", "w");
  fake().setStorageClass("alpha", "d/sub/warm", vos() ? "IA" : "STANDARD_IA");
  put("d/hot", "h");
  Unarchived u(qvo_unarchive(ctx_, path("d").c_str(), 1, nullptr));
  ASSERT_TRUE(u) << status().message;
  // Objects that cannot be moved do not fail the call: the code stays 0 and they appear only among
  // the error paths. Here d/hot is refused with 4001 because it needs no move to the standard
  // class.
  EXPECT_EQ(status().code, 0) << status().message;
  if (vos()) {
    EXPECT_EQ(successesOf(*u), (Strings{"d/r", "d/sub/warm"}));
    EXPECT_EQ(errorsOf(*u), (Strings{"4000 d/frozen", "4001 d/hot"}));
    EXPECT_EQ(classOf("d/r"), "Standard");
  } else {
    // S3 listings carry no restore state: a restored object looks unrestored and is skipped.
    EXPECT_EQ(successesOf(*u), (Strings{"d/sub/warm"}));
    EXPECT_EQ(errorsOf(*u), (Strings{"4000 d/frozen", "4000 d/r", "4001 d/hot"}));
    EXPECT_EQ(classOf("d/r"), "GLACIER");
  }
  EXPECT_EQ(classOf("d/sub/warm"), vos() ? "Standard" : "STANDARD");
  EXPECT_EQ(classOf("d/frozen"), archived());
  // The object that stands for the directory itself is left alone, and neither list above names
  // it.
  EXPECT_EQ(classOf("d/"), "");
}

// Fixture for calls made on the store object itself, below the C interface. It opens a small file
// only to reach the store behind the stream, then takes the metadata operations from it; tests
// build calls with restoreCall or unarchiveCall and run them directly or through perform.
class ObjfsRestoreStoreTest : public ObjfsRestoreTest {
 protected:
  void SetUp() override {
    // The base comes first, because uploading and opening the probe rely on what it sets up.
    ObjfsRestoreTest::SetUp();
    put("probe", "x");
    stream_ = open("probe", QVO_OPEN_READ_ONLY);
    ASSERT_TRUE(*stream_) << status().message;
    store = stream_->realStore();
    // The cast gives null if the store has no such operation family, and the assertion below then
    // stops the test before anything uses it.
    meta = std::dynamic_pointer_cast<QvoMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
    ASSERT_NE(meta, nullptr);
  }
  void TearDown() override {
    // The stream is released before the base is torn down, the reverse of the order in SetUp.
    stream_.reset();
    ObjfsRestoreTest::TearDown();
  }
  std::shared_ptr<QvoRestoreCall> restoreCall(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::string& key) {
    auto options = meta->restoreOptions(ctx);
    options->setPath(std::make_shared<std::string>(path(key)));
    // The value 4 differs from the days used elsewhere, so "Days=4" in a recorded request can only
    // come from a call built here. Nothing runs yet: the caller executes or performs the call.
    options->setDays(4);
    return meta->restoreCall(ctx, options);
  }
  std::shared_ptr<QvoUnarchiveCall> unarchiveCall(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::string& key,
                                                  int8_t code) {
    auto options = meta->unarchiveOptions(ctx);
    options->setPath(std::make_shared<std::string>(path(key)));
    options->setStorageClass(code);
    return meta->unarchiveCall(ctx, options);
  }
  std::unique_ptr<objfs_test::Stream> stream_;
  std::shared_ptr<QvoStore> store;
  std::shared_ptr<QvoMetaOperation> meta;
};

// The C interface hands out no result on failure; the store's call keeps one entry naming it.
TEST_P(ObjfsRestoreStoreTest, AFailedFileNamesOneErrorPath) {
  put("warm", "w");
  // The restore has to be finished, or the call would be refused for its restore state and never
  // reach the copy that is made to fail.
  putRestored("r");
  fake().failOperation("CopyObject", "alpha", "r", 403, "AccessDenied");
  struct Case {
    const char* name;
    std::function<std::shared_ptr<QvoErrorPathList>(const std::shared_ptr<QvoStoreHandleCtx>&)> run;
    std::string entry;
  } cases[] = {
      {"restore refused by the store",
       [&](const auto& ctx) {
         auto call = restoreCall(ctx, "warm");
         call->execute(ctx);
         EXPECT_EQ(call->getResult()->getSuccessPaths()->size(), 0u);
         return call->getResult()->getErrorPaths();
       },
       "6403 warm"},
      // The copy fails after the class check: the entry is the failure's, not an empty one.
      {"unarchive whose copy fails",
       [&](const auto& ctx) {
         auto call = unarchiveCall(ctx, "r", 1);
         call->execute(ctx);
         EXPECT_EQ(call->getResult()->getSuccessPaths()->size(), 0u);
         return call->getResult()->getErrorPaths();
       },
       "6403 r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context for each case keeps the error of one call from being taken for that of the
    // next.
    auto ctx = store->createStoreHandleCtx(nullptr);
    auto errors = c.run(ctx);
    EXPECT_EQ(ctx->getErrCode(), 6403) << textOf(ctx);
    ASSERT_NE(errors, nullptr);
    ASSERT_EQ(errors->size(), 1u);
    const auto& e = errors->front();
    EXPECT_EQ(std::to_string(e->getErrorCode()) + " " + *e->getPath(), c.entry);
    // The entry carries the same message as the context, so a caller may read the failure from
    // either.
    EXPECT_EQ(*e->getMessage(), *ctx->getErrMsg());
  }
  // The failed copy left the object as it was, still in its archive class.
  EXPECT_EQ(classOf("r"), archived());
}

TEST_P(ObjfsRestoreStoreTest, AsynchronousRunsGiveTheSameResults) {
  put("d/");
  putArchived("d/a");
  put("d/warm", "w");
  putRestored("r");
  struct Case {
    const char* name;
    std::function<std::shared_ptr<QvoOperationCall>(const std::shared_ptr<QvoStoreHandleCtx>&)> make;
    // The result type depends on the call, so each case brings its own cast. It stays null where
    // only the code matters, as for the missing path.
    std::function<std::pair<Strings, Strings>(QvoOperationCall&)> read;
    int32_t code;
    Strings successes, errors;
  } cases[] = {
      {"restore of a directory", [&](const auto& ctx) { return restoreCall(ctx, "d"); },
       [](QvoOperationCall& call) {
         auto r = dynamic_cast<QvoRestoreCall&>(call).getResult();
         return r ? std::make_pair(successesOf(*r), errorsOf(*r)) : std::make_pair(Strings{"<none>"}, Strings{});
       },
       0, {"d/a"}, {"4001 d/warm"}},
      {"unarchive of a file", [&](const auto& ctx) { return unarchiveCall(ctx, "r", 1); },
       [](QvoOperationCall& call) {
         auto r = dynamic_cast<QvoUnarchiveCall&>(call).getResult();
         return r ? std::make_pair(successesOf(*r), errorsOf(*r)) : std::make_pair(Strings{"<none>"}, Strings{});
       },
       0, {"r"}, {}},
      {"restore of a missing path", [&](const auto& ctx) { return restoreCall(ctx, "none"); }, nullptr, 3001, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = store->createStoreHandleCtx(nullptr);
    auto call = c.make(ctx);
    ASSERT_NE(call, nullptr);
    // A call with a callback runs on a thread of its own; the callback reports its end.
    auto done = std::make_shared<qvrt::fiber::CountdownEvent>(1);
    // Starts at a value no case expects, so a callback that did not store its code is noticed.
    int32_t reported = -1;
    // The event is captured by value, so the callback keeps it alive while signalling even if the
    // waiting side has already moved on. The code may be captured by reference because it is
    // written before the signal, and this iteration waits for that.
    call->setCallback([done, &reported](std::shared_ptr<QvoStoreHandleCtx> end, std::shared_ptr<QvoCoreTask>) {
      reported = end->getErrCode();
      done->signal();
    });
    store->perform(ctx, call);
    // Code and results are read only after this wait; earlier, the call could still be running on
    // its own thread.
    done->wait();
    EXPECT_EQ(reported, c.code) << textOf(ctx);
    EXPECT_EQ(ctx->getErrCode(), c.code) << textOf(ctx);
    if (c.read) {
      auto [successes, errors] = c.read(*call);
      EXPECT_EQ(successes, c.successes);
      EXPECT_EQ(errors, c.errors);
    }
  }
  EXPECT_EQ(fake().restoreRequestOf("alpha", "d/a"), "Days=4 Tier=");
  EXPECT_EQ(classOf("r"), vos() ? "Standard" : "STANDARD");
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsRestoreTest, OBJFS_SCHEMES_PARALLEL);
// The derived fixture is a test suite of its own and needs its own instantiation; the one above
// does not cover its tests.
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsRestoreStoreTest, OBJFS_SCHEMES_PARALLEL);

}  // namespace objfs_restore
