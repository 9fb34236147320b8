// The status, symlink-creation and archive calls of the object store through the C interface, the
// copy call and the stream factory of the object store. The unified store refuses copy, so the
// copy call runs on the object store itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_archive.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_meta_operation.h"
#include "helpers/objfs_test_support.h"
#include "runtime/coro/sync_await.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::textOf;

using ObjfsMetaTest = ObjfsTest;

// A directory counts as present with or without its own marker object: "d/" is stored as a key,
// while "implied" exists only because "implied/child" does, and both answer type 1 with size 0. A
// file answers type 2 with its byte count, so "12345" gives 5.
TEST_P(ObjfsMetaTest, StatusOfFilesDirectoriesAndMissingPaths) {
  put("f", "12345");
  put("d/");
  put("implied/child", "x");
  struct Case {
    const char* key;
    int32_t code;
    int8_t type;
    int64_t size;
  } cases[] = {{"f", 0, 2, 5}, {"d", 0, 1, 0}, {"implied", 0, 1, 0}, {"none", 3001, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    qvo_file_status_t st = qvo_getFileStatus(ctx_, path(c.key).c_str(), nullptr);
    EXPECT_EQ(status().code, c.code) << status().message;
    // A missing path hands out no status object, so its row stops here; the 0 type and 0 size in
    // the table are placeholders that are not compared, and there is no handle to free.
    if (c.code != 0) {
      EXPECT_EQ(st, nullptr);
      continue;
    }
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(qvo_getFileStatusType(st), c.type);
    EXPECT_EQ(qvo_getFileStatusSize(st), c.size);
    qvo_freeFileStatus(st);
  }
}

// The test splits on the dialect. The refused case returns early inside the first branch, so
// everything after that branch runs on the vendor store alone.
TEST_P(ObjfsMetaTest, SymlinksAreMadeOnTheVendorStoreWithinTheLinksBucket) {
  put("target", "0123456789");
  const bool made = qvo_createSymlink(ctx_, path("target").c_str(), path("link").c_str(), false, nullptr);
  if (!vos()) {
    EXPECT_FALSE(made);
    EXPECT_EQ(status().code, 4001);
    EXPECT_EQ(status().message, "The path scheme should be vos, only vos support CreateSymlink.");
    // The refusal must not leave a half-made link behind: "target" is still the one key of the
    // bucket.
    EXPECT_EQ(fake().listKeys("alpha"), std::vector<std::string>{"target"});
    return;
  }
  ASSERT_TRUE(made) << status().message;
  // The status of a link is its target's.
  qvo_file_status_t st = qvo_getFileStatus(ctx_, path("link").c_str(), nullptr);
  ASSERT_NE(st, nullptr) << status().message;
  // 10 is the length of "0123456789", so the size comes from the target object and not from the
  // link.
  EXPECT_EQ(qvo_getFileStatusSize(st), 10);
  qvo_freeFileStatus(st);
  // Opened for reading (the open asks for the extended status, which follows the link once), a
  // link reads as its target.
  fake().clearOperations();
  // The record was cleared just before this open, so a link request found below belongs to the
  // open or the read and not to the status call above.
  auto r = open("link", QVO_OPEN_READ_ONLY);
  ASSERT_TRUE(*r) << status().message;
  char buf[10];
  EXPECT_EQ(qvo_readFully(r->ctx(), buf, 10, nullptr), 10) << r->status().message;
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  bool followed = false;
  // A request counts as following the link when it carries a "symlink" parameter and is addressed
  // to the key "link"; one such request is enough.
  for (const auto& op : fake().operations())
    followed = followed || (op.params.count("symlink") != 0 && op.key == "link");
  EXPECT_TRUE(followed) << "the link was read to find its target";

  // A target of another bucket would become the same key in the link's bucket: refused, nothing
  // sent.
  fake().clearOperations();
  EXPECT_FALSE(qvo_createSymlink(ctx_, "vos://beta/target", path("link2").c_str(), false, nullptr));
  EXPECT_EQ(status().code, 4135) << status().message;
  // "*" counts every recorded operation, so zero shows that the bucket check comes before any
  // request.
  EXPECT_EQ(fake().countOperations("*"), 0u);
  // The link's own bucket is checked first... an unparsable link fails with 1001.
  EXPECT_FALSE(qvo_createSymlink(ctx_, path("target").c_str(), "vos://", false, nullptr));
  EXPECT_NE(status().code, 0);
}

// The archive result behind a C handle, freed with the object.
class ArchiveResult {
 public:
  // Takes ownership of the handle, which may be null because a refused archive returns none. Test
  // the object with operator bool before calling successes() or errors(), as both dereference the
  // handle.
  explicit ArchiveResult(qvo_archive_result_t handle) : handle_(handle) {}
  ~ArchiveResult() { qvo_freeArchiveResult(handle_); }
  // A copy would hold the same handle, and the two destructors would free it twice.
  ArchiveResult(const ArchiveResult&) = delete;
  ArchiveResult& operator=(const ArchiveResult&) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  // Sorted, so that a test can compare with a fixed list whatever order the objects were archived
  // in.
  std::vector<std::string> successes() const {
    std::vector<std::string> out;
    for (const auto& p : *get()->getSuccessPaths()) out.push_back(p ? *p : "<null>");
    std::sort(out.begin(), out.end());
    return out;
  }
  // "code path" of each error path, sorted.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : *get()->getErrorPaths())
      out.push_back(std::to_string(e->getErrorCode()) + " " + (e->getPath() ? *e->getPath() : "<null>"));
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  // The C handle points to a heap-held shared_ptr and not to the result itself, hence the cast to
  // a pointer to shared_ptr. The reference returned is valid only until the destructor frees the
  // handle.
  const std::shared_ptr<QvoArchiveResult>& get() const {
    return *reinterpret_cast<std::shared_ptr<QvoArchiveResult>*>(handle_);
  }
  qvo_archive_result_t handle_;
};

// Covers a single file both ways: "f" has no class set and is moved, "cold" is already at or
// beyond the target and is left alone.
TEST_P(ObjfsMetaTest, ArchiveOfAFileChangesItsStorageClass) {
  put("f", "data");
  put("cold", "data");
  fake().setStorageClass("alpha", "cold", vos() ? "ColdArchive" : "GLACIER");
  ArchiveResult result(qvo_archive(ctx_, path("f").c_str(), 3, nullptr));
  ASSERT_EQ(status().code, 0) << status().message;
  ASSERT_TRUE(result);
  // The result names the object by its key alone, without scheme or bucket.
  EXPECT_EQ(result.successes(), std::vector<std::string>{"f"});
  EXPECT_TRUE(result.errors().empty());
  // Code 3 is "Archive" on the vendor store, "GLACIER" on S3; both rank above standard.
  EXPECT_EQ(fake().storageClassOf("alpha", "f"), vos() ? "Archive" : "GLACIER");
  // Changing the class must leave the content as it was.
  EXPECT_EQ(fake().objectData("alpha", "f").value_or("<none>"), "data");

  // A file already colder than the target is skipped, and the skip is the status.
  fake().clearOperations();
  ArchiveResult skipped(qvo_archive(ctx_, path("cold").c_str(), 3, nullptr));
  EXPECT_EQ(status().code, 4001) << status().message;
  // The message names the current class, then the target. On S3 both are GLACIER, so an object
  // already at the target class is skipped as well as one that is colder.
  EXPECT_EQ(status().message,
            std::string("not support storage class from ") + (vos() ? "ColdArchive to Archive" : "GLACIER to GLACIER"));
  EXPECT_FALSE(skipped);
  // The class change is made with a CopyObject request, so none since the clear means the skip was
  // decided before anything was rewritten.
  EXPECT_EQ(fake().countOperations("CopyObject"), 0u);
  EXPECT_EQ(fake().storageClassOf("alpha", "cold"), vos() ? "ColdArchive" : "GLACIER");
}

// Unlike a single file, where a skip becomes the status of the call, a skip under a directory
// becomes an entry of the error list, and the remaining objects are still moved.
TEST_P(ObjfsMetaTest, ArchiveOfADirectoryMovesEveryObjectUnderIt) {
  put("d/");
  put("d/a", "1");
  put("d/sub/b", "2");
  put("d/cold", "3");
  put("other", "4");
  fake().setStorageClass("alpha", "d/cold", vos() ? "ColdArchive" : "GLACIER");
  ArchiveResult result(qvo_archive(ctx_, path("d").c_str(), 3, nullptr));
  // Skips are listed; the directory call itself succeeds.
  ASSERT_EQ(status().code, 0) << status().message;
  ASSERT_TRUE(result);
  EXPECT_EQ(result.successes(), (std::vector<std::string>{"d/a", "d/sub/b"}));
  // The entry carries the same 4001 that a skipped single file reports as its status.
  EXPECT_EQ(result.errors(), std::vector<std::string>{"4001 d/cold"});
  const std::string archived = vos() ? "Archive" : "GLACIER";
  EXPECT_EQ(fake().storageClassOf("alpha", "d/a"), archived);
  EXPECT_EQ(fake().storageClassOf("alpha", "d/sub/b"), archived);
  EXPECT_EQ(fake().storageClassOf("alpha", "d/cold"), vos() ? "ColdArchive" : "GLACIER");
  // The directory's own marker is in neither list and keeps its unset class, shown as an empty
  // string. "other" lies outside "d/" and must not be touched either.
  EXPECT_EQ(fake().storageClassOf("alpha", "d/"), "");
  EXPECT_EQ(fake().storageClassOf("alpha", "other"), "");
}

TEST_P(ObjfsMetaTest, ArchiveRefusalsGiveNoResult) {
  put("f", "data");
  // The raw handle is compared without the owning wrapper, since a refused call leaves nothing to
  // free.
  EXPECT_EQ(qvo_archive(ctx_, path("missing").c_str(), 3, nullptr), nullptr);
  EXPECT_EQ(status().code, 3001) << status().message;
  EXPECT_EQ(qvo_archive(ctx_, "://bad", 3, nullptr), nullptr);
  EXPECT_NE(status().code, 0);
  // Links can be made only on the vendor store, so only there can one be offered for archiving.
  if (vos()) {
    ASSERT_TRUE(qvo_createSymlink(ctx_, path("f").c_str(), path("ln").c_str(), false, nullptr)) << status().message;
    fake().clearOperations();
    EXPECT_EQ(qvo_archive(ctx_, path("ln").c_str(), 3, nullptr), nullptr);
    EXPECT_EQ(status().code, 4001);
    EXPECT_EQ(status().message, "not support archive symlink");
    EXPECT_EQ(fake().countOperations("CopyObject"), 0u);
    // Had the link been followed, its target "f" would now have a storage class.
    EXPECT_EQ(fake().storageClassOf("alpha", "f"), "");
  }
}

// Works below the C interface, on the store object itself. An open stream is the way to that
// object, so the stream stays open for the whole test and the operation family is taken from its
// store.
class ObjfsFactoryTest : public ObjfsTest {
 protected:
  void SetUp() override {
    ObjfsTest::SetUp();
    // This object is present in every test of this fixture and of those derived from it, which is
    // why "f" appears in their expected key lists.
    put("f", "x");
    stream_ = open("f", QVO_OPEN_READ_ONLY);
    ASSERT_TRUE(*stream_) << status().message;
    store = stream_->realStore();
    // The cast gives null if the store answers with an object of another type, and the assertion
    // below then stops the setup.
    family = std::dynamic_pointer_cast<QvoIOOperation>(store->getStoreOperation(QvoIOOperation::kFamily));
    ASSERT_NE(family, nullptr);
  }
  void TearDown() override {
    // The stream was opened on top of the base fixture's setup, so it is released first, in the
    // reverse order.
    stream_.reset();
    ObjfsTest::TearDown();
  }
  std::unique_ptr<objfs_test::Stream> stream_;
  std::shared_ptr<QvoStore> store;
  std::shared_ptr<QvoIOOperation> family;
};

TEST_P(ObjfsFactoryTest, EveryStreamCallIsANewCallOfTheObjectStore){
// Builds the names of the options and call factories from the operation's name and makes two calls
// from the same options. Both are alive when compared, so different addresses prove different
// objects; a freed address could otherwise be used again.
#define OBJFS_EXPECT_NEW_CALL(lower, Upper, base)   \
  {                                                 \
    auto options = family->lower##Options(nullptr); \
    auto a = family->lower##Call(nullptr, options); \
    auto b = family->lower##Call(nullptr, options); \
    EXPECT_NE(a, nullptr) << #lower;                \
    EXPECT_NE(a, b) << #lower;                      \
  }
    // Expands the check above once for each operation in the list, so the test follows the list
    // without naming any operation.
    QVO_IO_OPERATIONS(OBJFS_EXPECT_NEW_CALL)
#undef OBJFS_EXPECT_NEW_CALL
}

// The calls are made on the context of the open stream, so a refusal that still did its work would
// read from that stream or close it.
TEST_P(ObjfsFactoryTest, LazyRunsAreRefused) {
  auto ctx = store->createStoreHandleCtx(stream_->real());
  std::vector<std::shared_ptr<QvoOperationCall>> calls = {
      family->openCall(ctx, family->openOptions(ctx)), family->readCall(ctx, family->readOptions(ctx)),
      family->preadCall(ctx, family->preadOptions(ctx)), family->closeCall(ctx, family->closeOptions(ctx)),
      family->copyCall(ctx, family->copyOptions(ctx))};
  for (const auto& call : calls) {
    // All the calls share one context and expect the same text. Without this, a call that reported
    // nothing would pass on the error left by the one before it.
    ctx->clear();
    qvrt::coro::syncAwait(call->lazyExecute(ctx));
    EXPECT_EQ(textOf(ctx), "4001 operation not support lazyExecute");
  }
  // Nothing ran: the stream still reads.
  char c;
  // "f" holds a single byte, so this read gives 1 only if no earlier call consumed that byte or
  // closed the stream.
  EXPECT_EQ(qvo_read(stream_->ctx(), &c, 1, nullptr), 1) << stream_->status().message;
}

// A failed archive still has a result on the store (the C interface hands out none on failure).
TEST_P(ObjfsFactoryTest, AFailedFileArchiveNamesOneErrorPath) {
  put("cold", "data");
  fake().setStorageClass("alpha", "cold", vos() ? "ColdArchive" : "GLACIER");
  // "f" passes the class check and fails at the copy request, while "cold" is refused by the check
  // itself; the two rows cover both ways to fail.
  fake().failOperation("CopyObject", "alpha", "f", 403, "AccessDenied");
  auto meta = std::dynamic_pointer_cast<QvoMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
  ASSERT_NE(meta, nullptr);
  struct Case {
    const char* key;
    int32_t code;
    int32_t errorCode;  // of the one error path
  } cases[] = {{"cold", 4001, 4001}, {"f", 403, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A new context for each row, so the error of "cold" cannot be taken for that of "f".
    auto ctx = store->createStoreHandleCtx(nullptr);
    auto options = meta->archiveOptions(ctx);
    options->setPath(std::make_shared<std::string>(path(c.key)));
    options->setStorageClass(3);
    auto call = meta->archiveCall(ctx, options);
    ASSERT_NE(call, nullptr);
    store->perform(ctx, call);
    // For the injected fault, 403 is only the HTTP status it was given, so the row asks for some
    // error and not for that number. The skip's 4001 is compared exactly.
    if (c.code == 403) {
      EXPECT_NE(ctx->getErrCode(), 0);
    } else {
      EXPECT_EQ(ctx->getErrCode(), c.code) << textOf(ctx);
    }
    auto result = call->getResult();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->getSuccessPaths()->empty());
    ASSERT_EQ(result->getErrorPaths()->size(), 1u);
    EXPECT_EQ(result->getErrorPaths()->front()->getErrorCode(), c.errorCode);
  }
  EXPECT_EQ(fake().storageClassOf("alpha", "f"), "");
}

TEST_P(ObjfsFactoryTest, NamespaceCallsAreMadeOtherOperationsAreRefused) {
  auto meta = std::dynamic_pointer_cast<QvoMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
  ASSERT_NE(meta, nullptr);
  // Making a call checks nothing and leaves the context alone, even a failed one.
  auto ctx = store->createStoreHandleCtx(nullptr);
  // Set before any call is made, so a factory that cleared or replaced the error would show in the
  // text compared after the list.
  ctx->setError(1234, "earlier failure");
  std::vector<std::shared_ptr<QvoOperationCall>> made = {
      meta->mkdirCall(ctx, meta->mkdirOptions(ctx)), meta->mknodCall(ctx, meta->mknodOptions(ctx)),
      meta->removeCall(ctx, meta->removeOptions(ctx)), meta->renameCall(ctx, meta->renameOptions(ctx)),
      meta->listDirCall(ctx, meta->listDirOptions(ctx)), meta->putTaggingCall(ctx, meta->putTaggingOptions(ctx)),
      meta->setMetaCall(ctx, meta->setMetaOptions(ctx)), meta->setOwnerCall(ctx, meta->setOwnerOptions(ctx)),
      meta->setPermissionCall(ctx, meta->setPermissionOptions(ctx)),
      meta->restoreCall(ctx, meta->restoreOptions(ctx)), meta->unarchiveCall(ctx, meta->unarchiveOptions(ctx))};
  for (const auto& call : made) EXPECT_NE(call, nullptr);
  // made[0] is still held, so the second mkdir call cannot land on its address; the inequality
  // means a new object.
  EXPECT_NE(made[0], meta->mkdirCall(ctx, meta->mkdirOptions(ctx)));
  EXPECT_EQ(textOf(ctx), "1234 earlier failure");

  struct Case {
    // The options type differs with the operation, so each row hides it in a lambda that takes
    // only the context.
    std::function<std::shared_ptr<QvoOperationCall>(const std::shared_ptr<QvoStoreHandleCtx>&)> make;
    const char* message;
  } cases[] = {
      {[&](const auto& c) { return meta->getFileStatusBatchCall(c, meta->getFileStatusBatchOptions(c)); },
       "4001 current store not support get file status batch yet."},
      {[&](const auto& c) { return meta->setTimesCall(c, meta->setTimesOptions(c)); },
       "4001 cloud store not support set times yet"},
      // The deletion of a snapshot is refused with the text of its creation.
      {[&](const auto& c) { return meta->deleteSnapshotCall(c, meta->deleteSnapshotOptions(c)); },
       "4001 cloud store not support create snapshot yet"},
      {[&](const auto& c) { return meta->setStoragePolicyCall(c, meta->setStoragePolicyOptions(c)); },
       "4001 cloud store not support set storage policy yet"},
      {[&](const auto& c) { return meta->renameBatchCall(c, meta->renameBatchOptions(c)); },
       "4001 current store not support rename batch yet."},
  };
  for (const Case& c : cases) {
    auto refused = store->createStoreHandleCtx(nullptr);
    // These operations are refused while the call is being made: the caller gets null and finds
    // the reason in the context. The calls in the list above report their failures only when
    // performed.
    EXPECT_EQ(c.make(refused), nullptr);
    EXPECT_EQ(textOf(refused), c.message);
  }
}

// The unified layer never hands the object store two buckets; the store refuses them itself.
TEST_P(ObjfsFactoryTest, RenameAcrossBucketsIsRefusedBeforeAnyRequest) {
  auto meta = std::dynamic_pointer_cast<QvoMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
  ASSERT_NE(meta, nullptr);
  auto ctx = store->createStoreHandleCtx(nullptr);
  auto options = meta->renameOptions(ctx);
  options->setOldPath(std::make_shared<std::string>(path("f")));
  // The scheme is kept and only the bucket differs, so the bucket is the one possible reason for
  // the refusal.
  options->setNewPath(std::make_shared<std::string>(std::string(GetParam().scheme) + "://beta/f"));
  auto call = meta->renameCall(ctx, options);
  ASSERT_NE(call, nullptr);
  // The setup has already stored and opened "f", so its requests must be dropped before counting.
  fake().clearOperations();
  store->perform(ctx, call);
  EXPECT_FALSE(call->getResult());
  EXPECT_EQ(textOf(ctx), "4131 rename srcBucket and dstBucket should be same, , srcBucket: alpha, dstBucket: beta");
  EXPECT_EQ(fake().countOperations("*"), 0u);
  EXPECT_EQ(fake().listKeys("alpha"), std::vector<std::string>{"f"});
}

class ObjfsCopyTest : public ObjfsFactoryTest {
 protected:
  // Runs the store's copy call (whose result has no getter); true when `ctx` is ok afterwards.
  bool copy(const std::string& from, const std::string& to) {
    // Each copy gets a new context, kept in the member so that the test can read the code and text
    // after the call.
    ctx = store->createStoreHandleCtx(nullptr);
    auto options = family->copyOptions(ctx);
    options->setOldPath(std::make_shared<std::string>(from));
    options->setNewPath(std::make_shared<std::string>(to));
    auto call = family->copyCall(ctx, options);
    EXPECT_NE(call, nullptr);
    // EXPECT_NE records a failure but does not stop, so this keeps a null call from being
    // performed.
    if (call == nullptr) return false;
    store->perform(ctx, call);
    return ctx->isOk();
  }
  std::vector<std::string> keys() { return fake().listKeys("alpha"); }
  std::shared_ptr<QvoStoreHandleCtx> ctx;
};

// The meaning of the destination depends on what is there: "g" is free, so "f" is copied to
// exactly that name, while "dir" exists through its marker, so the copy becomes "dir/f".
TEST_P(ObjfsCopyTest, CopyOfAFileLeavesTheSource) {
  put("dir/");
  ASSERT_TRUE(copy(path("f"), path("g"))) << textOf(ctx);
  EXPECT_EQ(fake().objectData("alpha", "g").value_or("<none>"), "x");
  // Into an existing directory: the file goes inside it under its own name.
  ASSERT_TRUE(copy(path("f"), path("dir"))) << textOf(ctx);
  EXPECT_EQ(keys(), (std::vector<std::string>{"dir/", "dir/f", "f", "g"}));
}

// "e" does not exist beforehand, so it takes the place of "d" in each key: "d/sub/b" becomes
// "e/sub/b", and the marker "d/" becomes "e/".
TEST_P(ObjfsCopyTest, CopyOfADirectoryCopiesEveryKeyUnderIt) {
  put("d/");
  put("d/a", "1");
  put("d/sub/b", "2");
  ASSERT_TRUE(copy(path("d"), path("e"))) << textOf(ctx);
  EXPECT_EQ(keys(), (std::vector<std::string>{"d/", "d/a", "d/sub/b", "e/", "e/a", "e/sub/b", "f"}));
  EXPECT_EQ(fake().objectData("alpha", "e/sub/b").value_or("<none>"), "2");
}

TEST_P(ObjfsCopyTest, RefusalsKeepTheirCodesAndCopyNothing) {
  // The content differs from the "x" in "f", so a copy that overwrote "g" would show in the last
  // check.
  put("g", "y");
  struct Case {
    std::string from;
    std::string to;
    int32_t code;
    std::string message;  // empty: not compared
    bool sends;           // whether the failure is found by asking the store
  } cases[] = {
      {"://bad", path("g"), 1001, "url is not valid", false},
      {path("f"), "://bad", 1001, "url is not valid", false},
      {path("f"), std::string(GetParam().scheme) + "://beta/g", 4131,
       "rename srcBucket and dstBucket should be same, , srcBucket: alpha, dstBucket: beta", false},
      {path("none"), path("h"), 3001, "", true},
      {path("f"), path("g"), 4105, "File g exist as file", true},
      {path("f"), path("nodir/h"), 4102, "Dst parent nodir not found", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    // Dropped for each row, so the counts below belong to this one copy.
    fake().clearOperations();
    EXPECT_FALSE(copy(c.from, c.to));
    EXPECT_EQ(ctx->getErrCode(), c.code) << textOf(ctx);
    if (!c.message.empty()) {
      EXPECT_EQ(textOf(ctx), std::to_string(c.code) + " " + c.message);
    }
    if (!c.sends) {
      EXPECT_EQ(fake().countOperations("*"), 0u);
    }
    // Holds also for the rows that do ask the store: looking up the paths may send requests, but
    // no copy may start.
    EXPECT_EQ(fake().countOperations("CopyObject"), 0u);
  }
  EXPECT_EQ(keys(), (std::vector<std::string>{"f", "g"}));
  EXPECT_EQ(fake().objectData("alpha", "g").value_or("<none>"), "y");
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsMetaTest, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsFactoryTest, OBJFS_SCHEMES);
// Instantiation goes by suite name and is not inherited, so a derived fixture needs its own line
// or its tests do not run.
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsCopyTest, OBJFS_SCHEMES);

}  // namespace
