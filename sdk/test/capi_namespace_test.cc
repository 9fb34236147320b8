// Namespace exports: mkdir, rename, remove, getFileStatus, exists, listDir and their
// asynchronous forms, over a fake local back end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capi_test_support.h"
#include "core/qvo_file_status.h"
#include "core/qvo_meta_options.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"

namespace {

using CapiNamespaceTest = CapiStoreTest;

TEST_F(CapiNamespaceTest, ArgumentsReachTheOperationRecords) {
  // Creating a/b with the parent flag also makes a, which the removals below rely on.
  EXPECT_TRUE(qvo_mkdir(ctx, path("a/b").c_str(), true, 0700, nullptr));
  EXPECT_TRUE(qvo_rename(ctx, path("a/b").c_str(), path("a/c").c_str(), nullptr));
  // After the rename, a still holds a/c, so the removal without the recursive flag is refused with
  // 4109. The recursive one then succeeds and sets the code back to 0.
  EXPECT_FALSE(qvo_remove(ctx, path("a").c_str(), false, nullptr));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 4109);
  EXPECT_TRUE(qvo_remove(ctx, path("a").c_str(), true, nullptr));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0);
  EXPECT_FALSE(meta->exists(path("a")));

  // performed() gives the records of one operation in call order, and at(0) throws if there is
  // none, which fails the test. The cast yields null if the record has another type.
  auto mkdir = std::dynamic_pointer_cast<QvoMkdirOptions>(meta->performed("mkdir").at(0).options);
  ASSERT_NE(mkdir, nullptr);
  EXPECT_TRUE(mkdir->isCreateParent());
  EXPECT_EQ(mkdir->getPermission(), 0700);
  auto rename = std::dynamic_pointer_cast<QvoRenameOptions>(meta->performed("rename").at(0).options);
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(*rename->getNewPath(), path("a/c"));
  auto removes = meta->performed("remove");
  // The refused removal was recorded too, so the first record is the non-recursive attempt.
  ASSERT_EQ(removes.size(), 2u);
  EXPECT_FALSE(std::dynamic_pointer_cast<QvoRemoveOptions>(removes[0].options)->isRecursive());
  EXPECT_TRUE(std::dynamic_pointer_cast<QvoRemoveOptions>(removes[1].options)->isRecursive());
}

TEST_F(CapiNamespaceTest, ExistenceTestTurnsNotFoundIntoFalseWithSuccess) {
  meta->addDir(path("here"));
  EXPECT_TRUE(qvo_exists(ctx, path("here").c_str(), nullptr));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0);

  // The lookup's not-found status is wiped completely, code as well as message, so a missing path
  // looks like a successful answer.
  EXPECT_FALSE(qvo_exists(ctx, path("gone").c_str(), nullptr));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0);
  EXPECT_EQ(qvo_getHandleCtxErrorMsg(ctx), nullptr);

  // Any other failure keeps its code and message.
  meta->answer("getFileStatus", path("broken")) = SAnswer{.code = 2000, .message = "network down"};
  // The scripted getFileStatus failure surfaces here because the existence test rests on that
  // operation. False alone is ambiguous: with code 0 the path is missing, with any other code the
  // question was not answered.
  EXPECT_FALSE(qvo_exists(ctx, path("broken").c_str(), nullptr));
  EXPECT_EQ(capiStatusOf(ctx).code, 2000);
  EXPECT_EQ(capiStatusOf(ctx).message, "network down");
}

TEST_F(CapiNamespaceTest, FileStatusIsANewHandleOrNullWithNotFound) {
  meta->addFile(path("f"));
  qvo_file_status_t status = qvo_getFileStatus(ctx, path("f").c_str(), nullptr);
  ASSERT_NE(status, nullptr) << capiStatusOf(ctx).message;
  // The type is 2 for a file; the asynchronous test below gets 1 for a directory.
  EXPECT_EQ(qvo_getFileStatusType(status), 2);
  EXPECT_STREQ(qvo_getFileStatusPath(status), path("f").c_str());
  qvo_freeFileStatus(status);

  // Unlike qvo_exists, this export keeps 3001 in the context. The null result leaves nothing to
  // release.
  EXPECT_EQ(qvo_getFileStatus(ctx, path("missing").c_str(), nullptr), nullptr);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 3001);
}

TEST_F(CapiNamespaceTest, ListingIsHandedOutWithItsEntries) {
  auto listing = std::make_shared<QvoListDirResult>();
  auto entries = std::make_shared<QvoFileStatusList>();
  for (const char* name : {"x", "y"}) {
    auto s = std::make_shared<QvoFileStatus>();
    s->type = QVO_FILE_TYPE_FILE;
    s->path = std::make_shared<QvoPath>(std::make_shared<std::string>(path(name)));
    s->path->init(nullptr);
    entries->push_back(s);
  }
  listing->setQvoFileStatuss(entries);
  listing->setTruncated(true);
  listing->setNextMarker(std::make_shared<std::string>("y"));
  // This answer is keyed by operation alone, without a path. The assignment further down replaces
  // it with a failure for the next listing.
  meta->answer("listDir") = SAnswer{.result = listing};

  qvo_list_dir_result_t got = qvo_listDir(ctx, path("").c_str(), true, nullptr);
  ASSERT_NE(got, nullptr) << capiStatusOf(ctx).message;
  // A fatal check, since the entry at index 1 is read below.
  ASSERT_EQ(qvo_getListDirResultSize(got), 2);
  EXPECT_TRUE(qvo_isListDirResultTruncated(got));
  EXPECT_STREQ(qvo_getListDirResultNextMarker(got), "y");
  // The entry is read while the listing handle is alive, and only the listing is released at the
  // end.
  EXPECT_STREQ(qvo_getFileStatusPath(qvo_getListDirFileStatus(got, 1)), path("y").c_str());
  auto record = std::dynamic_pointer_cast<QvoListDirOptions>(meta->performed("listDir").at(0).options);
  EXPECT_TRUE(record->isRecursive());
  qvo_freeListDirResult(got);

  meta->answer("listDir") = SAnswer{.code = 3001, .message = "no dir"};
  EXPECT_EQ(qvo_listDir(ctx, path("nodir").c_str(), false, nullptr), nullptr);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 3001);
}

// Compares the two outcomes with each other instead of fixing a code, so the rule under test is
// only that null and "" behave alike.
TEST_F(CapiNamespaceTest, NullPathIsTheEmptyPath) {
  EXPECT_FALSE(qvo_mkdir(ctx, nullptr, false, 0755, nullptr));
  CapiStatus fromNull = capiStatusOf(ctx);
  EXPECT_FALSE(qvo_mkdir(ctx, "", false, 0755, nullptr));
  CapiStatus fromEmpty = capiStatusOf(ctx);
  EXPECT_EQ(fromNull.code, fromEmpty.code);
  EXPECT_EQ(fromNull.message, fromEmpty.message);
}

// ---- asynchronous forms --------------------------------------------------------------------------

class CapiNamespaceAsyncTest : public CapiStoreTest {
 protected:
  // The base class must run first, as it sets up the store and context. The options carry the
  // address of got, so every call made with them has to finish before the fixture goes away.
  void SetUp() override {
    CapiStoreTest::SetUp();
    options = qvo_createOptions();
    qvo_setCallbackContext(options, &got);
  }
  void TearDown() override {
    qvo_freeOptions(options);
    CapiStoreTest::TearDown();
  }
  // Performs the call, waits for it and releases it.
  void run(qvo_operation_call_t call) {
    // The ASSERT leaves only run(); the calling test continues with whatever got held before. The
    // wait must come before the release and before anyone reads got.
    ASSERT_NE(call, nullptr) << capiStatusOf(ctx).message;
    qvo_perform(ctx, call);
    qvo_wait(ctx, call);
    qvo_freeOperationCall(call);
  }

  // Each callback overwrites the values, while the call count keeps adding up across runs within a
  // test.
  CapiCapture got;
  qvo_options_t options = nullptr;
};

TEST_F(CapiNamespaceAsyncTest, BoolOperationsHandTheirResultToTheBoolSlot) {
  qvo_setBoolCallback(options, &CapiCapture::onBool);
  run(qvo_mkdirAsync(ctx, path("d").c_str(), false, 0755, options));
  EXPECT_TRUE(got.boolValue);
  run(qvo_renameAsync(ctx, path("d").c_str(), path("e").c_str(), options));
  EXPECT_TRUE(got.boolValue);
  EXPECT_TRUE(meta->exists(path("e")));
  run(qvo_removeAsync(ctx, path("nothing").c_str(), false, options));
  // The previous run left true here, so false proves that the failed removal did call back, with
  // its own code.
  EXPECT_FALSE(got.boolValue);
  EXPECT_EQ(got.code, 3001);
  // Three runs and three callbacks: a failed operation reports once, like a successful one.
  EXPECT_EQ(got.callCount(), 3);
}

TEST_F(CapiNamespaceAsyncTest, ExistenceTestClearsNotFoundInTheCallbackContext) {
  qvo_setBoolCallback(options, &CapiCapture::onBool);
  run(qvo_existsAsync(ctx, path("gone").c_str(), options));
  ASSERT_EQ(got.callCount(), 1);
  EXPECT_FALSE(got.boolValue);
  // The status comes from the context passed to the callback, so the not-found clearing must
  // happen before the host's function runs.
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.message, "<null>");

  meta->addFile(path("there"));
  run(qvo_existsAsync(ctx, path("there").c_str(), options));
  EXPECT_TRUE(got.boolValue);
}

TEST_F(CapiNamespaceAsyncTest, FileStatusSlotReceivesAHandleTheHostReleases) {
  qvo_setFileStatusCallback(options, &CapiCapture::onFileStatus);
  meta->addDir(path("dir"));
  run(qvo_getFileStatusAsync(ctx, path("dir").c_str(), options));
  ASSERT_NE(got.handle, nullptr);
  auto status = static_cast<qvo_file_status_t>(got.handle);
  EXPECT_EQ(qvo_getFileStatusType(status), 1);
  // The callback only stored the pointer, so the test releases the handle. It does so before the
  // next run overwrites got.handle.
  qvo_freeFileStatus(status);

  run(qvo_getFileStatusAsync(ctx, path("missing").c_str(), options));
  // On failure the slot is still called, with a null handle in place of the earlier pointer.
  EXPECT_EQ(got.handle, nullptr);
  EXPECT_EQ(got.code, 3001);
}

TEST_F(CapiNamespaceAsyncTest, ListingWithoutItsSlotRunsAndCallsNothing) {
  // Only the bool slot is filled. A listing never falls back to a slot of another type, so the
  // first run reaches the back end but leaves the count at 0.
  qvo_setBoolCallback(options, &CapiCapture::onBool);
  run(qvo_listDirAsync(ctx, path("").c_str(), false, options));
  EXPECT_EQ(meta->performed("listDir").size(), 1u);
  EXPECT_EQ(got.callCount(), 0);

  qvo_setListDirResultCallback(options, &CapiCapture::onListDir);
  meta->answer("listDir") = SAnswer{.result = std::make_shared<QvoListDirResult>()};
  run(qvo_listDirAsync(ctx, path("").c_str(), false, options));
  ASSERT_EQ(got.callCount(), 1);
  ASSERT_NE(got.handle, nullptr);
  // An empty listing is still a real handle with size 0, which has to be released; null is kept
  // for failures.
  EXPECT_EQ(qvo_getListDirResultSize(static_cast<qvo_list_dir_result_t>(got.handle)), 0);
  qvo_freeListDirResult(static_cast<qvo_list_dir_result_t>(got.handle));
}

}  // namespace
