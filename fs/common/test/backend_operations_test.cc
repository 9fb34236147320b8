// Every backend method once on the fake object store, with the requests read from its log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend_fixture.h"
#include "ccapi/qvfs_constant.h"
#include "core/lock/qvfs_atomic_rename_guard_lock.h"
#include "core/qvo_object_operation.h"
#include "core/cloudbackend/qvfs_backend_file_input_stream.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "runtime/coro/sync_await.h"
#include "testing/log_capture.h"

namespace {

using namespace nsbackend;

// Calls backend operations through the shared fixture and checks both the values they return and
// what the fake store holds or logged. Several request objects refer to variables of the caller,
// which the call fills in, so those variables must outlive the request. Tests that compare the
// whole operation log rely on the fixture having cleared it; others filter the server's journal by
// method, target or header. The refusal of tagging is tested on a separate store, as it needs
// another dialect.
class BackendOps : public BackendTest {};

// The restore state goes from 0 before the request to 1 once it is accepted and to 2 after
// `finishRestore`. After each of these two steps `getStatus` and `headObject` have to agree.
TEST_F(BackendOps, StatusCarriesRestoreStateAndStorageClassAsTheyMove) {
  fake->putObject("data", "blk/cold", "0123456789");
  fake->setStorageClass("data", "blk/cold", "Archive");
  // The extended status is the one that carries the restore state.
  const auto statusOf = [&](const std::string& key) {
    // The request writes its answer into `out`, so `out` is declared first and outlives it.
    QvfsVosFileStatus out;
    auto request = std::make_shared<QvfsBeGetStatusRequest>(full(key), out);
    request->lsExtended = true;
    auto status = backend().getStatus(request);
    // A non-fatal check, because GoogleTest's fatal ones need a function that returns void and
    // this lambda returns a value.
    EXPECT_TRUE(status->isOk()) << status->toString();
    return out;
  };
  auto before = statusOf("blk/cold");
  EXPECT_EQ(before._restoreState, 0);
  EXPECT_EQ(*before.storageClass, "Archive");
  EXPECT_TRUE(before.isFile());
  EXPECT_EQ(before.getSize(), 10);
  EXPECT_EQ(*before.getName(), "vos://data/blk/cold");

  auto restore = std::make_shared<QvfsBeRestoreRequest>();
  restore->path = full("blk/cold");
  restore->days = 3;
  ASSERT_TRUE(backend().restoreObject(restore)->isOk());
  EXPECT_EQ(fake->restoreRequestOf("data", "blk/cold").rfind("Days=3", 0), 0u);
  EXPECT_EQ(statusOf("blk/cold")._restoreState, 1);
  auto head = std::make_shared<QvfsBeHeadObjectRequest>();
  head->path = full("blk/cold");
  ASSERT_TRUE(backend().headObject(head)->isOk());
  EXPECT_EQ(head->status->_restoreState, 1);
  EXPECT_EQ(*head->status->storageClass, "Archive");

  ASSERT_TRUE(fake->finishRestore("data", "blk/cold"));
  EXPECT_EQ(statusOf("blk/cold")._restoreState, 2);
  // The same request object is sent again; its `status` must show the new state, not the one left
  // by the first call.
  ASSERT_TRUE(backend().headObject(head)->isOk());
  EXPECT_EQ(head->status->_restoreState, 2);
  EXPECT_FALSE(QvoStrUtil::isEmpty(head->status->restoreExpires));
  EXPECT_EQ(head->status->size, 10);
  // Finishing the restore fills `restoreExpires` but leaves `expires` null: the two are kept
  // apart.
  EXPECT_EQ(head->status->expires, nullptr);
}

TEST_F(BackendOps, MetadataOfTheBucketRootSendsNothing) {
  for (const char* root : {"vos://data/", "vos://data"}) {
    QvfsVosFileStatus out;
    // Stale values are planted here, so the zeros checked below prove that the call overwrites
    // them.
    out.size = 7;
    out.type = 1;
    ASSERT_TRUE(backend().getMeta(std::make_shared<QvfsBeGetStatusRequest>(sp(root), out))->isOk());
    EXPECT_EQ(out.type, 0);
    EXPECT_EQ(out.size, 0);
    EXPECT_EQ(out.mtime, 0);
    // The name comes back as it was passed, with or without the trailing slash.
    EXPECT_EQ(*out.name, root);
    auto head = std::make_shared<QvfsBeHeadObjectRequest>();
    head->path = sp(root);
    ASSERT_TRUE(backend().headObject(head)->isOk());
    EXPECT_EQ(head->status->type, 0);
  }
  // Covers both calls for both spellings of the root. It has to stand before the object lookup
  // below, which does need the store.
  EXPECT_EQ(ops(), std::vector<std::string>());

  fake->putObject("data", "blk/m", "abc");
  QvfsVosFileStatus meta;
  ASSERT_TRUE(backend().getMeta(std::make_shared<QvfsBeGetStatusRequest>(full("blk/m"), meta))->isOk());
  EXPECT_EQ(meta.size, 3);
  EXPECT_EQ(meta.type, 1);
  EXPECT_EQ(meta.storageClass, nullptr);  // getMeta fills no class
}

// The same request goes to `list` again and again: each call moves it on and appends to
// `statuses`. Five keys at 2 a page arrive as 2, 2 and 1.
TEST_F(BackendOps, ListContinuesOneRequestAcrossPages) {
  std::vector<std::string> expected;
  for (const char* key : {"blk/a", "blk/b", "blk/c", "blk/d", "blk/e"}) {
    fake->putObject("data", key, "x");
    expected.push_back(std::string("vos://data/") + key);
  }
  fake->setListPageCap(2);
  QvfsVosFileStatusList statuses;
  auto request = std::make_shared<QvfsBeListRequest>(full("blk"), false, statuses);
  EXPECT_EQ(request->maxKeys, 1000);
  EXPECT_EQ(request->marker, nullptr);
  request->maxKeys = 2;
  int calls = 0;
  // The counter ends the loop after ten calls if `truncated` stays set; the check after the loop
  // then fails instead of the test hanging.
  do {
    ASSERT_TRUE(backend().list(request)->isOk());
  } while (request->truncated && ++calls < 10);
  EXPECT_FALSE(request->truncated);
  std::vector<std::string> names;
  for (const auto& s : statuses) names.push_back(*s->name);
  EXPECT_EQ(names, expected);
  // Three is the fewest requests that can deliver 5 keys at 2 a page; further ones are tolerated.
  EXPECT_GE(fake->countOperations("ListObjects"), 3u);
}

TEST_F(BackendOps, ListPrefixReportsObjectsButNotCommonPrefixes) {
  // One key for each outcome: "blk/x" is reported, "blk/sub/y" is folded into the common prefix
  // "blk/sub/" by the delimiter, and "blkz" does not start with "blk/".
  for (const char* key : {"blk/x", "blk/sub/y", "blkz"}) fake->putObject("data", key, "xy");
  auto request = std::make_shared<QvfsBeListPrefixRequest>();
  request->path = full("blk/");
  request->maxKeys = 1000;
  ASSERT_TRUE(backend().listPrefix(request)->isOk());
  ASSERT_EQ(request->statuses.size(), 1u);
  EXPECT_EQ(*request->statuses[0]->name, "vos://data/blk/x");
  EXPECT_EQ(request->statuses[0]->size, 2);
  EXPECT_EQ(ops(), (std::vector<std::string>{"ListObjects prefix=blk/ delimiter=/ max-keys=1000"}));
}

TEST_F(BackendOps, ListPrefixRefusesAKeyOutsideItsPrefix) {
  fake->putObject("data", "blk/x", "1");
  // The fake now answers a listing of "blk/" with a key that does not belong there. The whole call
  // must fail, and not even the valid "blk/x" may be left in the result.
  fake->addStrayListingEntry("data", "blk/", "elsewhere/secret");
  auto request = std::make_shared<QvfsBeListPrefixRequest>();
  request->path = full("blk/");
  request->maxKeys = 10;
  auto status = backend().listPrefix(request);
  EXPECT_EQ(status->code(), QVFS_IO_ERROR) << status->toString();
  EXPECT_TRUE(request->statuses.empty());
}

TEST_F(BackendOps, RemovingAMissingObjectStopsAtTheStatusStep) {
  auto status = backend().removeObject(std::make_shared<QvfsBeRemoveRequest>(full("blk/none"), false));
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  // Zero deletes shows that the failure came before the delete was sent. The check has to precede
  // the successful removal below, which adds one to the log.
  EXPECT_EQ(fake->countOperations("DeleteObject"), 0u);

  fake->putObject("data", "blk/there", "1");
  ASSERT_TRUE(backend().removeObject(std::make_shared<QvfsBeRemoveRequest>(full("blk/there"), false))->isOk());
  EXPECT_EQ(fake->objectData("data", "blk/there"), std::nullopt);

  fake->putObject("data", "blk/dir/a", "1");
  // With the flag set to true, `remove` takes a directory path and deletes the object below it.
  ASSERT_TRUE(backend().remove(std::make_shared<QvfsBeRemoveRequest>(full("blk/dir"), true))->isOk());
  EXPECT_EQ(fake->objectData("data", "blk/dir/a"), std::nullopt);
}

// A lock whose answers the test sets and may change between calls. It ignores the paths and counts
// the calls, so a test can see that `unlock` ran even when `lock` was refused.
struct LockScript : AtomicRenameGuardLockImpl {
  QvfsStatusPtr lockAnswer = QvfsStatus::OK();
  QvfsStatusPtr unlockAnswer = QvfsStatus::OK();
  int locks = 0;
  int unlocks = 0;
  QvfsStatusPtr lock(std::shared_ptr<std::string>, std::shared_ptr<std::string>) override {
    ++locks;
    return lockAnswer;
  }
  QvfsStatusPtr unlock(std::shared_ptr<std::string>, std::shared_ptr<std::string>) override {
    ++unlocks;
    return unlockAnswer;
  }
};

// Takes bare keys and adds the bucket's URI. The flags and the guard lock keep their defaults
// until the caller sets them.
std::shared_ptr<QvfsBeRenameRequest> renameOf(const std::string& from, const std::string& to) {
  auto r = std::make_shared<QvfsBeRenameRequest>();
  r->path = sp("vos://data/" + from);
  r->dstPath = sp("vos://data/" + to);
  return r;
}

TEST_F(BackendOps, RenameDeletesTheSourceParentMarkerWhenAsked) {
  fake->putObject("data", "blk/e/", "");
  fake->putObject("data", "blk/e/f", "data");
  auto request = renameOf("blk/e/f", "blk/g");
  request->deleteParent = true;
  ASSERT_TRUE(backend().rename(request)->isOk());
  // The full key list shows that both the file and the marker "blk/e/" are gone, with nothing but
  // the target left.
  EXPECT_EQ(fake->listKeys("data"), (std::vector<std::string>{"blk/g"}));

  // A key directly under the bucket has no parent directory, so there is no marker to delete; the
  // rename must succeed with the flag set all the same.
  fake->putObject("data", "top", "t");
  auto top = renameOf("top", "top2");
  top->deleteParent = true;
  ASSERT_TRUE(backend().rename(top)->isOk());
  EXPECT_EQ(fake->countOperations("DeleteObject") > 0, true);
  EXPECT_EQ(fake->objectData("data", "top2"), "t");
}

TEST_F(BackendOps, AGuardThatCannotLockStopsTheRenameAndIsStillReleased) {
  fake->putObject("data", "blk/s", "1");
  auto impl = std::make_shared<LockScript>();
  impl->lockAnswer = std::make_shared<QvfsStatus>(30018, "lock held");
  auto request = renameOf("blk/s", "blk/d");
  request->guardLockImpl = impl;
  auto status = backend().rename(request);
  EXPECT_EQ(status->code(), 30018);
  // The backend's text is the complete printed form of the lock's status, not just its message.
  EXPECT_EQ(status->text(), impl->lockAnswer->toString());
  // The lock is taken before any request, so a refused lock leaves the store untouched.
  EXPECT_EQ(ops(), std::vector<std::string>());
  EXPECT_EQ(impl->locks, 1);
  EXPECT_EQ(impl->unlocks, 1);

  impl->lockAnswer = QvfsStatus::OK();
  // The second run reuses the request and the lock, now with a failing release. The rename still
  // counts as done, and the counter goes from 1 to 2.
  impl->unlockAnswer = QvfsStatus::IOError("release failed");
  EXPECT_TRUE(backend().rename(request)->isOk());
  EXPECT_EQ(impl->unlocks, 2);
  EXPECT_EQ(fake->objectData("data", "blk/d"), "1");
}

TEST_F(BackendOps, PutReturnsTheStoresCrc64AndSendsClassAndChecksumOnlyWhenSet) {
  const std::string body = "123456789";
  // Empty strings for the storage class and the checksum count as not set: the store must record
  // neither.
  auto plain = std::make_shared<QvfsBePutRequest>(full("blk/p"), body.data(), body.size(), sp(""), sp(""));
  ASSERT_TRUE(backend().put(plain)->isOk());
  ASSERT_NE(plain->crc64, nullptr);
  EXPECT_EQ(*plain->crc64, "11051210869376104954");  // CRC-64/XZ of "123456789"
  EXPECT_EQ(fake->storageClassOf("data", "blk/p"), "");
  EXPECT_EQ(fake->objectMetadata("data", "blk/p").count("x-vos-meta-hash-crc32ecma"), 0u);

  // The length decides what is sent, not the end of the buffer: 4 of the 9 bytes arrive, "1234".
  // The checksum text is kept as metadata just as it was given.
  auto classed = std::make_shared<QvfsBePutRequest>(full("blk/q"), body.data(), 4, sp("IA"), sp("1234567"));
  ASSERT_TRUE(backend().put(classed)->isOk());
  EXPECT_EQ(fake->storageClassOf("data", "blk/q"), "IA");
  EXPECT_EQ(fake->objectData("data", "blk/q"), "1234");
  auto meta = fake->objectMetadata("data", "blk/q");
  EXPECT_EQ(meta["x-vos-meta-hash-crc32ecma"], "1234567");
}

TEST_F(BackendOps, PartUploadsSendTheirLengthWithEncodingTypeUrl) {
  // `initUpload` fills this id through the request, and the part uploads and the completion must
  // all carry it.
  QvfsStringPtr uploadId;
  ASSERT_TRUE(backend().initUpload(std::make_shared<QvfsBeInitUploadRequest>(full("blk/mp"), uploadId))->isOk());
  ASSERT_FALSE(QvoStrUtil::isEmpty(uploadId));
  QvfsStringPtr etag1, etag2;
  // The buffer holds 14 bytes but the length says 5, so only "hello" may be sent. The final object
  // "helloworld" proves it.
  auto part1 = std::make_shared<QvfsBeUploadPartRequest>(full("blk/mp"), uploadId, sp("hello-and-more"), 5, 1, etag1);
  ASSERT_TRUE(backend().uploadPart(part1)->isOk());
  auto part2 = std::make_shared<QvfsBeUploadPartRequest>(full("blk/mp"), uploadId, sp("world"), 5, 2, etag2);
  // The second part takes the coroutine variant; `syncAwait` blocks until it is done, so `etag2`
  // is filled before it is used below.
  ASSERT_TRUE(qvrt::coro::syncAwait(backend().asyncUploadPart(part2))->isOk());
  ASSERT_NE(etag1, nullptr);
  size_t uploads = 0;
  for (const auto& entry : fake->server().journal()) {
    // The journal also holds the request that started the upload, so only PUT requests with a part
    // number are counted.
    if (entry.method != "PUT" || entry.target.find("partNumber=") == std::string::npos) continue;
    ++uploads;
    EXPECT_EQ(entry.headers.value("encoding-type"), "url") << entry.target;
    EXPECT_EQ(entry.bodySize, 5u);
  }
  EXPECT_EQ(uploads, 2u);
  // The completion lists the parts in ascending order with the ETags the store returned for them;
  // a wrong ETag would not match the uploaded part.
  auto parts = std::make_shared<QvoObjectPartInfoList>();
  parts->push_back(std::make_shared<QvoObjectPartInfo>(1, 5, etag1));
  parts->push_back(std::make_shared<QvoObjectPartInfo>(2, 5, etag2));
  auto complete = std::make_shared<QvfsBeCompleteUploadRequest>(full("blk/mp"), uploadId, parts);
  ASSERT_TRUE(backend().completeUpload(complete)->isOk());
  EXPECT_FALSE(QvoStrUtil::isEmpty(complete->crc64));
  EXPECT_EQ(fake->objectData("data", "blk/mp"), "helloworld");

  QvfsStringPtr other;
  ASSERT_TRUE(backend().initUpload(std::make_shared<QvfsBeInitUploadRequest>(full("blk/gone"), other))->isOk());
  ASSERT_TRUE(backend().abortUpload(std::make_shared<QvfsBeAbortUploadRequest>(full("blk/gone"), other))->isOk());
  // The count covers the whole bucket, so zero also confirms that the completed upload above is
  // closed.
  EXPECT_EQ(fake->uploadsInProgress("data"), 0u);
}

TEST_F(BackendOps, TaggingIsReadOnTheVendorStore) {
  fake->putObject("data", "blk/t", "x");
  // The tag is written through the store layer below the backend, so the backend's own call is
  // used only for reading. The general operation object is cast to the one that offers the tagging
  // calls.
  auto objects = std::dynamic_pointer_cast<QvoObjectOperation>(
      backend().getStore()->getStoreOperation(QvoObjectOperation::kFamily));
  auto ctx = backend().getStore()->createStoreHandleCtx(nullptr);
  auto put = objects->putObjectTaggingOptions(ctx);
  put->setBucket(sp("data"));
  put->setObjectKey(sp("blk/t"));
  (*put->getTagSet())[sp("team")] = sp("blue");
  backend().getStore()->perform(ctx, objects->putObjectTaggingCall(ctx, put));
  // `perform` leaves its result in the context, so a failed write is caught here and not mistaken
  // for a failed read.
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());

  auto request = std::make_shared<QvfsBeGetObjectTaggingRequest>();
  request->path = full("blk/t");
  ASSERT_TRUE(backend().getFileTag(request)->isOk());
  ASSERT_NE(request->tagSet, nullptr);
  ASSERT_EQ(request->tagSet->size(), 1u);
  EXPECT_EQ(*request->tagSet->begin()->second, "blue");
}

// Stands outside the fixture because that one always creates a "vos" store. The fake is a local
// declared before the service, so it is destroyed after it.
TEST(BackendOpsS3, TaggingAndRestoreAreRefusedOffTheVendorStore) {
  FakeObjectStore::Options o;
  o.dialect = qvo::testing::ObjectDialect::kS3;
  o.credentials = {{"AK", "SK", "", false}};
  FakeObjectStore fake(o);
  fake.createBucket("data");
  fake.putObject("data", "blk/t", "x");
  QvfsStatusPtr status;
  // The scheme is given to the settings only; `storeConfigOf` uses its own scheme argument just
  // when `loaded` is true.
  auto service = serviceOf("s3://data/blk", storeConfigOf(storeSettings(fake, "s3")), &status);
  ASSERT_TRUE(status->isOk()) << status->toString();
  // Clears what starting the service may have logged, so the zero at the end speaks for the tag
  // request alone.
  fake.clearOperations();
  auto request = std::make_shared<QvfsBeGetObjectTaggingRequest>();
  request->path = sp("s3://data/blk/t");
  auto tags = service->getVosBackend()->getFileTag(request);
  EXPECT_EQ(tags->code(), QVFS_IO_ERROR);
  EXPECT_EQ(tags->text(), "The path scheme should be vos, only vos support GetObjectTagging.");
  EXPECT_EQ(fake.operations().size(), 0u);
}

TEST_F(BackendOps, CopiesCarryTheStorageClassAndTheTaggingDirective) {
  fake->putObject("data", "blk/src", "payload");
  auto plain = std::make_shared<QvfsBeCopyRequest>(full("blk/src"), full("blk/c1"));
  ASSERT_TRUE(backend().copyFile(plain)->isOk());
  auto tagged = std::make_shared<QvfsBeCopyRequest>(full("blk/src"), full("blk/c2"));
  tagged->directiveTags = true;
  tagged->storageClass = sp("IA");
  ASSERT_TRUE(backend().copyFile(tagged)->isOk());
  EXPECT_EQ(fake->objectData("data", "blk/c2"), "payload");
  EXPECT_EQ(fake->storageClassOf("data", "blk/c2"), "IA");
  std::vector<std::string> directives;
  // The journal is read before the directory copy below, whose own copy requests would add
  // entries. The plain copy gives an empty value, as it sends no directive.
  for (const auto& entry : fake->server().journal()) {
    if (entry.method == "PUT" && entry.headers.has("x-vos-copy-source"))
      directives.push_back(entry.headers.value("x-vos-tagging-directive"));
  }
  EXPECT_EQ(directives, (std::vector<std::string>{"", "Replace"}));

  fake->putObject("data", "blk/tree/a", "1");
  fake->putObject("data", "blk/tree/b/c", "2");
  // The part of the key below the source directory is kept: "blk/tree/b/c" becomes
  // "blk/tree2/b/c".
  ASSERT_TRUE(backend().copyDir(std::make_shared<QvfsBeCopyRequest>(full("blk/tree"), full("blk/tree2")))->isOk());
  EXPECT_EQ(fake->objectData("data", "blk/tree2/b/c"), "2");

  auto mkdir = std::make_shared<QvfsBeMkdirRequest>();
  mkdir->path = full("blk/m1/m2");
  ASSERT_TRUE(backend().mkdirs(mkdir)->isOk());
  // A directory exists in the store as an object whose key ends in a slash, so the marker is
  // looked up with the slash that the request's path lacks.
  EXPECT_NE(fake->objectData("data", "blk/m1/m2/"), std::nullopt);
}

// The block token travels in a typed field as the store's header of block reads, puts and part
// uploads, and neither it nor any other option value reaches a log line.
class MendBackendOps : public BackendTest {};

TEST_F(MendBackendOps, TheBlockTokenReachesTheStoreAsAHeaderAndNoLogLine) {
  const std::string token = "blk-tok-SECRET-91";
  // One options object is shared by the put, the read, the part upload and the open, so each of
  // them has to pick the token out of the same settings.
  auto options = std::make_shared<QvoOperationOptions>();
  options->setString(QvfsConstant::BLOCK_TOKEN_HEADER, token);
  options->setString("x-custom-key", "custom-value-SECRET-17");
  // The capture has to start before the first request, or log lines written earlier would go
  // unchecked.
  qvo::testing::LogCapture capture;

  const std::string body = "0123456789";
  auto put = std::make_shared<QvfsBePutRequest>(full("blk/tok"), body.data(), body.size());
  put->options = options;
  ASSERT_TRUE(backend().put(put)->isOk());
  QvfsStringPtr buffer;
  auto read = std::make_shared<QvfsBeReadRequest>(full("blk/tok"), 2, 3, buffer);
  read->options = options;
  ASSERT_TRUE(backend().read(read)->isOk());
  EXPECT_EQ(*buffer, "234");
  QvfsStringPtr uploadId, etag;
  // This request gets no options; the filter below leaves its operation out, so it needs no token.
  ASSERT_TRUE(backend().initUpload(std::make_shared<QvfsBeInitUploadRequest>(full("blk/tokmp"), uploadId))->isOk());
  auto part = std::make_shared<QvfsBeUploadPartRequest>(full("blk/tokmp"), uploadId, sp("abc"), 3, 1, etag);
  part->options = options;
  ASSERT_TRUE(backend().uploadPart(part)->isOk());
  auto open = std::make_shared<QvfsBeOpenRequest>(full("blk/tok"));
  open->options = options;
  ASSERT_TRUE(backend().open(open)->isOk());
  char out[4] = {};
  // The stream gets no options of its own here: the token given to `open` must travel with the
  // read it sends later.
  ASSERT_TRUE(open->stream->readFully(0, out, 4)->isOk());

  std::vector<std::string> carried;
  for (const auto& op : fake->operations()) {
    if (op.name == "PutObject" || op.name == "GetObject" || op.name == "UploadPart") {
      carried.push_back(op.name + " " + op.blockToken);
    }
  }
  // Two reads appear, one from `read` and one from the stream. The order is that of the calls
  // above.
  EXPECT_EQ(carried, (std::vector<std::string>{"PutObject " + token, "GetObject " + token, "UploadPart " + token,
                                               "GetObject " + token}));
  // The second value stands for options the backend does not know: these must stay out of the log
  // as well.
  EXPECT_EQ(capture.linesWithAny({token, "custom-value-SECRET-17"}), std::vector<std::string>());
}

TEST_F(MendBackendOps, AReadDeliveringAnotherLengthThanAskedFails) {
  fake->putObject("data", "blk/short", "0123456789");
  // The object layer delivers the four bytes a range running past the end finds; the backend's
  // own check fails the read.
  QvfsStringPtr buffer;
  // The object has 10 bytes, so a range of 8 starting at 6 finds only 4.
  auto status = backend().read(std::make_shared<QvfsBeReadRequest>(full("blk/short"), 6, 8, buffer));
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_EQ(status->text(), "Prefetch task failed as request length 8 does not equal to result length 4");
  ASSERT_NE(buffer, nullptr);
  // The buffer was sized for the requested 8 bytes and stays that way after the failure, so its
  // size does not tell how much arrived; the status does.
  EXPECT_EQ(buffer->size(), 8u);
  // A zero-length read at 0 is answered with the whole object: the backend's own check fails it.
  QvfsStringPtr none;
  status = backend().read(std::make_shared<QvfsBeReadRequest>(full("blk/short"), 0, 0, none));
  EXPECT_EQ(status->code(), QVFS_IO_ERROR);
  EXPECT_EQ(status->text(), "Prefetch task failed as request length 0 does not equal to result length 10");
}

TEST_F(MendBackendOps, ANegativeRangeIsRefusedWithNothingSent) {
  fake->putObject("data", "blk/n", "0123456789");
  // The first pair has only a bad offset and the second only a bad length, so each check is
  // exercised by itself.
  for (auto [offset, length] : {std::pair<int64_t, int64_t>{-1, 3}, {0, -2}}) {
    QvfsStringPtr buffer;
    auto status = backend().read(std::make_shared<QvfsBeReadRequest>(full("blk/n"), offset, length, buffer));
    EXPECT_EQ(status->code(), QVFS_INVALID_ARGUMENT) << status->toString();
    // The output stays null, so the refusal comes before a buffer is handed out, unlike the short
    // read above.
    EXPECT_EQ(buffer, nullptr);
  }
  EXPECT_EQ(fake->countOperations("GetObject"), 0u);
}

}  // namespace
