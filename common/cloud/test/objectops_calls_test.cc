// The object store's own object calls, made by its object operation group and run by the store,
// against the fake object store in both dialects: the calls the unified store does not forward
// (head, listings v2 and versions, delete-multiple, list parts, upload from a file range, symbolic
// links, restore, archive direct read, tag removal, append), the refusal of every vendor-only call
// on the S3 dialect, the coroutine paths and the per-call option keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "ccapi/common/qvdc_store_system.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_object_operation.h"
#include "runtime/coro/sync_await.h"
#include "testing/fake_object_store.h"
#include "testing/log_capture.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

// Drives calls from option record to reply and runs each test once per dialect. The operation
// group makes an options object and a call, the store performs the call, and the test then looks
// at three places: the context for the status, the call for its result, and the fake server's
// journal for what was sent. Objects are often put straight into the fake, which adds no entry to
// the journal. Retries are switched off in the fixture, so request counts can be compared exactly.
std::shared_ptr<std::string> str(const std::string& text) { return std::make_shared<std::string>(text); }
// Null shows up as "<null>", so a comparison with a missing text fails with a readable message and
// no null pointer is followed.
std::string text(const std::shared_ptr<std::string>& s) { return s == nullptr ? "<null>" : *s; }

class ObjectCallsTest : public ::testing::TestWithParam<ObjectDialect> {
 protected:
  // The order matters: the fake server must exist before its port can be put into the address
  // mapping and the endpoint, and the configuration must be complete before the store is created
  // from it.
  void SetUp() override {
    fake_ = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = GetParam(), .credentials = {{"AK", "SK", "", false}}});
    fake_->createBucket("alpha", true);
    const std::string port = std::to_string(fake_->server().port());
    // The bucket is part of the host name, "alpha.localhost". Mapping it to the loopback address
    // spares the test a name lookup.
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:"}));
    const std::string scheme = vos() ? "vos" : "s3";
    auto cfg = std::make_shared<QvdcStoreConfig>();
    cfg->setUri(str(scheme + "://alpha/"));
    // The endpoint key carries the scheme, so it is "fs.vos.endpoint" or "fs.s3.endpoint". The
    // settings below use the common "fs.qvo." prefix.
    cfg->setString("fs." + scheme + ".endpoint", "localhost:" + port);
    cfg->setString("fs.qvo.https.enable", "false");
    cfg->setString("fs.qvo.accessKeyId", "AK");
    cfg->setString("fs.qvo.accessKeySecret", "SK");
    // Without retries one call sends a request once, and a scripted error reaches the caller at
    // once.
    cfg->setString("fs.qvo.retry.count", "0");
    cfg->setString("fs.qvo.tmp.data.cleaner.enable", "false");
    cfg->setString("fs.qvo.metrics.level", "0");
    auto ctx = std::make_shared<QvoHandleCtx>();
    system_ = QvdcStoreSystem::create(ctx, cfg);
    // Creation reports failure through a null store, with the reason in the context.
    ASSERT_NE(system_, nullptr) << text(ctx->getErrMsg());
    // The lookup by family returns a more general type; the cast gives null if the group is not
    // the expected one.
    ops_ = std::dynamic_pointer_cast<QvoObjectOperation>(system_->getStoreOperation(QvoObjectOperation::kFamily));
    ASSERT_NE(ops_, nullptr);
  }

  bool vos() const { return GetParam() == ObjectDialect::kVos; }
  std::shared_ptr<QvoStoreHandleCtx> newCtx() { return system_->createStoreHandleCtx(nullptr); }
  template <typename Options>
  std::shared_ptr<Options> at(std::shared_ptr<Options> options, const std::string& key) {
    // The same record is changed and returned, so the helper can wrap the factory call.
    // Bucket-wide calls pass an empty key, and the listings use the key as their prefix, such as
    // "d/".
    options->setBucket(str("alpha"));
    options->setObjectKey(str(key));
    return options;
  }
  // Runs a call through the store; the outcome is the returned context's status.
  template <typename Call>
  std::shared_ptr<QvoStoreHandleCtx> run(const std::shared_ptr<Call>& call) {
    // Each run gets its own context, so an error of an earlier call cannot be mistaken for the
    // status of this one.
    auto ctx = newCtx();
    system_->perform(ctx, call);
    return ctx;
  }
  // Counts requests of every method, which lets a test show that a refused call sent nothing.
  size_t requests() const { return fake_->server().journal().size(); }
  std::string lastHeader(const std::string& method, const std::string& name) const {
    // The marker separates "no such request" from an empty result, which means that the request
    // was sent without the header.
    std::string out = "<no request>";
    for (const auto& e : fake_->server().journal()) {
      // The loop does not stop at the first match, so the latest request with this method decides.
      if (e.method == method) out = e.headers.value(name);
    }
    return out;
  }

  // The fake server is declared first and therefore destroyed last, after the store and its
  // operation group that send requests to it.
  std::unique_ptr<FakeObjectStore> fake_;
  std::shared_ptr<QvoStore> system_;
  std::shared_ptr<QvoObjectOperation> ops_;
};

// Every vendor-only call ends with 4001 naming its operation on the S3 dialect, sends nothing and
// leaves its result at its initial value; on the vendor store each sends its request.
TEST_P(ObjectCallsTest, VendorOnlyCallsAreRefusedOnTheS3Dialect) {
  fake_->putObject("alpha", "k", "data");
  // This context serves to make options and calls. The status that is checked comes from the
  // separate context that run creates.
  auto c = newCtx();
  // The flag is worked out inside each lambda because the results differ in type: some are
  // pointers that must stay null, others booleans that must stay false.
  struct Case {
    const char* operation;
    std::function<std::pair<std::shared_ptr<QvoStoreHandleCtx>, bool>()> run;  // status, result untouched
  };
  // The lambdas send nothing while the table is built; each does its work when the loop below
  // calls it. PutSymlink needs a target even here, because a link without one is refused before
  // sending and the vendor store would then see no request.
  const std::vector<Case> cases = {
      {"AppendObject", [&] { auto k = ops_->appendObjectCall(c, at(ops_->appendObjectOptions(c), "k")); auto x = run(k); return std::make_pair(x, k->getResult() == nullptr); }},
      {"GetBucketInfo", [&] { auto k = ops_->getBucketInfoCall(c, at(ops_->getBucketInfoOptions(c), "")); auto x = run(k); return std::make_pair(x, k->getResult() == nullptr); }},
      {"PutArchiveDirectRead", [&] { auto k = ops_->putArchiveDirectReadCall(c, at(ops_->putArchiveDirectReadOptions(c), "")); auto x = run(k); return std::make_pair(x, !k->getResult()); }},
      {"GetArchiveDirectRead", [&] { auto k = ops_->getArchiveDirectReadCall(c, at(ops_->getArchiveDirectReadOptions(c), "")); auto x = run(k); return std::make_pair(x, !k->getResult()); }},
      {"GetObjectMeta", [&] { auto k = ops_->getObjectMetaCall(c, at(ops_->getObjectMetaOptions(c), "k")); auto x = run(k); return std::make_pair(x, k->getResult() == nullptr); }},
      {"PutObjectTagging", [&] { auto k = ops_->putObjectTaggingCall(c, at(ops_->putObjectTaggingOptions(c), "k")); auto x = run(k); return std::make_pair(x, !k->getResult()); }},
      {"GetObjectTagging", [&] { auto k = ops_->getObjectTaggingCall(c, at(ops_->getObjectTaggingOptions(c), "k")); auto x = run(k); return std::make_pair(x, k->getResult() == nullptr); }},
      {"DeleteObjectTagging", [&] { auto k = ops_->deleteObjectTaggingCall(c, at(ops_->deleteObjectTaggingOptions(c), "k")); auto x = run(k); return std::make_pair(x, !k->getResult()); }},
      {"PutSymlink", [&] { auto o = at(ops_->putSymlinkOptions(c), "link"); o->setTarget(str("k")); auto k = ops_->putSymlinkCall(c, o); auto x = run(k); return std::make_pair(x, k->getResult() == nullptr); }},
      {"GetSymlink", [&] { auto k = ops_->getSymlinkCall(c, at(ops_->getSymlinkOptions(c), "link")); auto x = run(k); return std::make_pair(x, k->getResult() == nullptr); }},
      {"RestoreObject", [&] { auto k = ops_->restoreObjectCall(c, at(ops_->restoreObjectOptions(c), "k")); auto x = run(k); return std::make_pair(x, !k->getResult()); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.operation);
    const size_t before = requests();
    auto [ctx, untouched] = k.run();
    if (vos()) {
      // The vendor side does not require success. It is enough that a request went out and that
      // the refusal code is absent, so a call may still fail for its own reason.
      EXPECT_GT(requests(), before) << "the vendor store receives the request";
      EXPECT_NE(ctx->getErrCode(), 4001) << text(ctx->getErrMsg());
    } else {
      EXPECT_EQ(ctx->getErrCode(), 4001);
      EXPECT_EQ(text(ctx->getErrMsg()), std::string("The path scheme should be vos, only vos support ") + k.operation + ".");
      EXPECT_TRUE(untouched);
      EXPECT_EQ(requests(), before) << "nothing is sent";
    }
  }
}

TEST_P(ObjectCallsTest, HeadObjectReadsTheRepliesHeadersPerDialect) {
  fake_->putObject("alpha", "k", "twelve bytes");
  auto c = newCtx();
  auto head = ops_->headObjectCall(c, at(ops_->headObjectOptions(c), "k"));
  auto ctx = run(head);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  auto r = head->getResult();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->getSize(), 12);
  EXPECT_GT(r->getLastModified(), 0);
  EXPECT_EQ(text(r->getEtag()).find('"'), std::string::npos) << "quotes removed";
  // The storage class is passed on in the dialect's own spelling and is not brought to a common
  // one.
  EXPECT_EQ(text(r->getStorageClass()), vos() ? "Standard" : "STANDARD");
  EXPECT_EQ(r->getObjectType(), 0);
  // The checksum and the append position are vendor fields. On the S3 side they have to be null,
  // so callers must check them before use.
  if (vos()) {
    EXPECT_NE(r->getChecksumCrc64(), nullptr);
    EXPECT_EQ(text(r->getNextPosition()), "0");
  } else {
    EXPECT_EQ(r->getChecksumCrc64(), nullptr);
    EXPECT_EQ(r->getNextPosition(), nullptr);
    EXPECT_EQ(r->getVersionId(), nullptr);
    EXPECT_EQ(r->getMetaInfo(), nullptr);
  }

  // A missing key: not found, and the result of the earlier run is dropped.
  auto missing = ops_->headObjectCall(c, at(ops_->headObjectOptions(c), "none"));
  ctx = run(missing);
  EXPECT_EQ(ctx->getErrCode(), 3001);
  // This compares the beginning of the message; whatever follows the standard sentence is left
  // open.
  EXPECT_EQ(text(ctx->getErrMsg()).rfind("NoSuchKey. The specified key does not exist.", 0), 0u) << text(ctx->getErrMsg());
  EXPECT_EQ(missing->getResult(), nullptr);

  // No coroutine path: 4001 and nothing sent.
  const size_t before = requests();
  auto lazyCtx = newCtx();
  // The lazy path reports through the context too, so the refusal is read there after the wait
  // returns.
  qvrt::coro::syncAwait(system_->lazyPerform(lazyCtx, head));
  EXPECT_EQ(lazyCtx->getErrCode(), 4001);
  EXPECT_EQ(text(lazyCtx->getErrMsg()), "operation not support lazyExecute");
  EXPECT_EQ(requests(), before);
}

TEST_P(ObjectCallsTest, GetAndPutRunAsCoroutinesToo) {
  auto c = newCtx();
  auto putOptions = at(ops_->putObjectOptions(c), "coro");
  // The record takes a view of the bytes. A string literal lives as long as the program, so the
  // view is still valid while the coroutine runs.
  putOptions->setBodyView("coroutine bytes");
  auto put = ops_->putObjectCall(c, putOptions);
  auto putCtx = newCtx();
  qvrt::coro::syncAwait(system_->lazyPerform(putCtx, put));
  ASSERT_TRUE(putCtx->isOk()) << text(putCtx->getErrMsg());
  ASSERT_NE(put->getResult(), nullptr);
  EXPECT_NE(put->getResult()->getEtag(), nullptr);
  if (!vos()) {
    EXPECT_EQ(put->getResult()->getVersionId(), nullptr);
  }

  // The buffer is larger than the span handed over below, and its size is not what limits the
  // read.
  char buffer[9] = {};
  auto getOptions = at(ops_->getObjectOptions(c), "coro");
  // The arguments are offset and length. In "coroutine bytes" the second word starts at 10 and has
  // 5 bytes, so the range covers bytes 10 to 14.
  getOptions->setRange(10, 5);
  getOptions->setBufferView(QvoWritableByteSpan(buffer, 5));
  auto get = ops_->getObjectCall(c, getOptions);
  auto getCtx = newCtx();
  qvrt::coro::syncAwait(system_->lazyPerform(getCtx, get));
  ASSERT_TRUE(getCtx->isOk()) << text(getCtx->getErrMsg());
  ASSERT_NE(get->getResult(), nullptr);
  EXPECT_EQ(get->getResult()->getSize(), 5);
  EXPECT_EQ(std::string(buffer, 5), "bytes");
  // Comparing addresses, not contents, is what shows that no second copy was made for the result.
  EXPECT_EQ(get->getResult()->getBodyView().data(), buffer) << "the body stays in the caller's buffer";

  // A raw range header from the per-call options, without a range in the record.
  auto rawOptions = at(ops_->getObjectOptions(c), "coro");
  // The header form counts both ends, so "bytes=0-8" asks for nine bytes, the word "coroutine".
  rawOptions->setString("QVO_GET_OBJECT_OPTS_RANGE_HEADER", "bytes=0-8");
  auto raw = ops_->getObjectCall(c, rawOptions);
  auto rawCtx = run(raw);
  ASSERT_TRUE(rawCtx->isOk()) << text(rawCtx->getErrMsg());
  // No buffer was supplied for this call, so the bytes are read from the body held by the result.
  EXPECT_EQ(text(raw->getResult()->getBody()), "coroutine");
  EXPECT_EQ(lastHeader("GET", "Range"), "bytes=0-8");
  // The extra range header goes with the vendor dialect alone; on S3 it has to be missing from the
  // request.
  EXPECT_EQ(lastHeader("GET", "x-vos-range-behavior"), vos() ? "standard" : "");
}

TEST_P(ObjectCallsTest, PerCallKeysOverrideTheRecordAndUnknownKeysAreLoggedByNameOnly) {
  // The capture has to exist before the call runs, or the warning about the unknown key would be
  // missed.
  qvo::testing::LogCapture log;
  auto c = newCtx();
  auto options = at(ops_->putObjectOptions(c), "guarded");
  options->setBodyView("x");
  // The option is accepted on both dialects, but a header results on the vendor one alone. On S3
  // the put still succeeds without it.
  options->setString("QVO_PUT_OBJECT_OPTS_FORBID_OVERWRITE", "true");
  // The value is a distinctive text so that a search of the log can show whether it was written
  // there.
  options->setString("QVO_SOMETHING_ELSE", "secret-value-7");
  auto ctx = run(ops_->putObjectCall(c, options));
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  EXPECT_EQ(lastHeader("PUT", "x-vos-forbid-overwrite"), vos() ? "true" : "");
  EXPECT_TRUE(log.contains("unknown options QVO_SOMETHING_ELSE"));
  EXPECT_FALSE(log.contains("secret-value-7")) << "option values never reach the log";

  // A value that is no boolean clears a flag the record had set.
  auto copyOptions = at(ops_->copyObjectOptions(c), "copied");
  copyOptions->setSrcBucket(str("alpha"));
  copyOptions->setSrcObjectKey(str("guarded"));
  // The record asks for the directive and the option key then says "yes". The option wins although
  // it is no boolean, and it counts as false, so no header is sent.
  copyOptions->setTaggingDirective(true);
  copyOptions->setString("QVO_COPY_OBJECT_OPTS_TAGGING_DIRECTIVE", "yes");
  ctx = run(ops_->copyObjectCall(c, copyOptions));
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  // A copy is sent as a PUT too, so the latest PUT in the journal is the copy and not the earlier
  // upload.
  EXPECT_EQ(lastHeader("PUT", "x-vos-tagging-directive"), "");
  EXPECT_EQ(fake_->objectData("alpha", "copied").value_or("<absent>"), "x");
}

TEST_P(ObjectCallsTest, ListingsV2AndVersionsPage) {
  for (const char* key : {"d/a", "d/b", "d/c", "d/sub/x"}) fake_->putObject("alpha", key, "v");
  fake_->putObject("alpha", "d/a", "v2");  // a second version
  auto c = newCtx();
  auto v2 = ops_->listObjectsV2Call(c, at(ops_->listObjectsV2Options(c), "d/"));
  auto ctx = run(v2);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  ASSERT_NE(v2->getResult(), nullptr);
  // No delimiter is set, so "d/sub/x" is listed as an object of its own and is not folded into a
  // prefix.
  EXPECT_EQ(v2->getResult()->getObjectList()->size(), 4u);
  EXPECT_EQ(v2->getResult()->getKeyCount(), 4);
  EXPECT_FALSE(v2->getResult()->isTruncated());

  auto versions = ops_->listObjectVersionsCall(c, at(ops_->listObjectVersionsOptions(c), "d/a"));
  ctx = run(versions);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  ASSERT_NE(versions->getResult(), nullptr);
  // The second put of "d/a" did not replace the first, so its version listing has two entries
  // while the plain listing above counts the key once.
  EXPECT_EQ(versions->getResult()->getObjectList()->size(), 2u) << "both versions of d/a";
  EXPECT_EQ(versions->getResult()->getKeyCount(), 2);

  // A failed listing leaves a null result.
  fake_->server().addFaults("GET", "/", {fake_->errorFault(403, "AccessDenied", "scripted")});
  // The call object that succeeded before is run again, which shows that a failure clears the
  // result left from the earlier run.
  ctx = run(v2);
  // The code is 6000 plus the HTTP status, here 403; the refusals with 6400 in this file follow
  // the same pattern.
  EXPECT_EQ(ctx->getErrCode(), 6403);
  EXPECT_EQ(v2->getResult(), nullptr);
}

TEST_P(ObjectCallsTest, DeleteMultipleObjectsReportsFailuresAndItsParallelPathRetriesThem) {
  auto c = newCtx();
  // Stores each object in the fake and returns the matching delete list, so a call built from it
  // has real keys to remove. Using the helper again puts deleted keys back.
  auto keys = [&](const std::vector<std::string>& names) {
    auto list = std::make_shared<QvoObjectSummaryList>();
    for (const auto& n : names) {
      auto s = std::make_shared<QvoObjectSummary>();
      s->setKey(str(n));
      list->push_back(s);
      fake_->putObject("alpha", n, "x");
    }
    return list;
  };
  // A null parallel argument leaves the option key unset, which is different from setting it to a
  // text that is no boolean. Both end on the single-request path.
  auto call = [&](QvoObjectSummaryListPtr list, bool quiet, const char* parallel) {
    auto o = at(ops_->deleteMultipleObjectsOptions(c), "");
    o->setDeleteObjects(std::move(list));
    o->setQuiet(quiet);
    if (parallel != nullptr) o->setString("QVO_DELETE_OBJECTS_OPTS_PARALLEL", parallel);
    return ops_->deleteMultipleObjectsCall(c, o);
  };

  // One request, per-key results in reply order unless quiet.
  auto loud = call(keys({"m/a", "m/b"}), false, nullptr);
  auto ctx = run(loud);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  ASSERT_NE(loud->getResult(), nullptr);
  ASSERT_EQ(loud->getResult()->size(), 2u);
  EXPECT_EQ(text((*loud->getResult())[0]->getKey()), "m/a");
  auto quiet = call(keys({"m/c"}), true, nullptr);
  ctx = run(quiet);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  ASSERT_NE(quiet->getResult(), nullptr);
  // A quiet success is an empty list, not null. Null is kept for failure, so callers can tell the
  // two apart.
  EXPECT_TRUE(quiet->getResult()->empty());
  EXPECT_TRUE(fake_->listKeys("alpha").empty());

  // A key the store fails to delete fails the single request in quiet mode too; the key stays.
  for (bool quietMode : {true, false}) {
    SCOPED_TRACE(quietMode ? "quiet" : "not quiet");
    fake_->failDeletesOf("alpha", "m/stuck");
    // The helper puts both objects back first, so each round starts with the stuck key present.
    auto single = call(keys({"m/d", "m/stuck"}), quietMode, "yes");  // not a boolean: single request
    ctx = run(single);
    EXPECT_NE(ctx->getErrCode(), 0);
    // The message names the key that failed, which is the one place to find it, since the result
    // is null.
    EXPECT_NE(text(ctx->getErrMsg()).find("m/stuck"), std::string::npos) << text(ctx->getErrMsg());
    EXPECT_EQ(single->getResult(), nullptr);
    EXPECT_TRUE(fake_->objectData("alpha", "m/stuck").has_value());

    // The parallel path deletes it again on its own, and succeeds.
    const size_t deletesBefore = fake_->server().countRequests("DELETE");
    auto parallel = call(keys({"m/e", "m/stuck"}), quietMode, "true");
    ctx = run(parallel);
    EXPECT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
    ASSERT_NE(parallel->getResult(), nullptr);
    // The parallel path gives an empty list even when quiet is off, so it does not report the
    // deleted keys one by one.
    EXPECT_TRUE(parallel->getResult()->empty());
    EXPECT_EQ(fake_->server().countRequests("DELETE"), deletesBefore + 1) << "one retry, for the failed key";
    EXPECT_FALSE(fake_->objectData("alpha", "m/stuck").has_value());
    // An empty code lifts the scripted failure, so the big deletes below do not meet it.
    fake_->failDeletesOf("alpha", "m/stuck", "");
  }

  // 2500 keys: one request on the single path, batches of 1000, 1000 and 500 on the parallel one.
  std::vector<std::string> many;
  for (int i = 0; i < 2500; ++i) many.push_back("many/" + std::to_string(i));
  // The count is taken before the objects are stored again. That is harmless, because the helper
  // writes to the fake directly and sends no POST.
  size_t posts = fake_->server().countRequests("POST");
  ctx = run(call(keys(many), true, nullptr));
  // The store takes at most 1000 keys a request: its refusal comes back, nothing is deleted.
  EXPECT_EQ(ctx->getErrCode(), 6400) << text(ctx->getErrMsg());
  EXPECT_EQ(fake_->server().countRequests("POST"), posts + 1);
  // The refusal covers the whole request: even the first 1000 keys are still there.
  EXPECT_EQ(fake_->listKeys("alpha").size(), 2500u);
  posts = fake_->server().countRequests("POST");
  ctx = run(call(keys(many), true, "true"));
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  // 2500 keys at 1000 a batch make three requests, the last with 500 keys.
  EXPECT_EQ(fake_->server().countRequests("POST"), posts + 3);
  EXPECT_TRUE(fake_->listKeys("alpha").empty());

  // An empty list sends nothing and succeeds with an empty list.
  posts = fake_->server().countRequests("POST");
  auto none = call(std::make_shared<QvoObjectSummaryList>(), false, nullptr);
  ctx = run(none);
  EXPECT_TRUE(ctx->isOk());
  // The list is present although nothing was sent, so callers need no special case for an empty
  // delete.
  ASSERT_NE(none->getResult(), nullptr);
  EXPECT_TRUE(none->getResult()->empty());
  EXPECT_EQ(fake_->server().countRequests("POST"), posts);
}

TEST_P(ObjectCallsTest, PartsFromAFileRangeAndTheirListing) {
  char tmpl[] = "/tmp/objectops_part_XXXXXX";
  int fd = ::mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  // The six bytes before and the seven after the wanted range would show up in the finished object
  // if an offset or a length were wrong.
  const std::string content = "HEADER" + std::string(3000, 'p') + "TRAILER";
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);

  auto c = newCtx();
  auto init = ops_->initiateMultipartUploadCall(c, at(ops_->initiateMultipartUploadOptions(c), "f"));
  auto ctx = run(init);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  // The id links all later steps: each part, the listing and the completion have to carry it.
  const auto uploadId = init->getResult()->getUploadId();

  auto parts = std::make_shared<QvoObjectPartInfoList>();
  for (int n = 1; n <= 3; ++n) {
    auto o = at(ops_->uploadPartOptions(c), "f");
    o->setUploadId(uploadId);
    o->setPartNumber(n);
    // The file's bytes 6 to 3005 in three parts of 1000; the memory view is not used.
    o->setBodyView("ignored");
    // The arguments are path, length and offset. Part 1 starts at 6, part 2 at 1006 and part 3 at
    // 2006, so the last one ends at byte 3005.
    o->setBodyWithLocalFile(str(tmpl), 1000, static_cast<uint64_t>(6 + (n - 1) * 1000));
    auto part = ops_->uploadPartCall(c, o);
    ctx = run(part);
    ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
    // The ETag from each reply is kept with its number, because the completion request has to name
    // both.
    parts->push_back(std::make_shared<QvoObjectPartInfo>(n, 1000, part->getResult()->getEtag()));
  }

  // Two pages of parts.
  auto listOptions = at(ops_->listPartsOptions(c), "f");
  listOptions->setUploadId(uploadId);
  // Two of three parts fit on a page, which forces a second page and a marker between them.
  listOptions->setMaxParts(2);
  auto list = ops_->listPartsCall(c, listOptions);
  ctx = run(list);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  ASSERT_NE(list->getResult(), nullptr);
  EXPECT_TRUE(list->getResult()->isTruncated());
  ASSERT_EQ(list->getResult()->getPartList()->size(), 2u);
  EXPECT_EQ(list->getResult()->getNextPartNumberMarker(), 2);
  // The call is not built again: changing its options record is enough, because the call shares
  // that record. Marker 2 means that the next page begins after part 2.
  listOptions->setPartNumberMarker(list->getResult()->getNextPartNumberMarker());
  ctx = run(list);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  ASSERT_EQ(list->getResult()->getPartList()->size(), 1u);
  EXPECT_EQ((*list->getResult()->getPartList())[0]->getPartNum(), 3);
  EXPECT_EQ((*list->getResult()->getPartList())[0]->getPartSize(), 1000);
  EXPECT_FALSE(list->getResult()->isTruncated());

  auto completeOptions = at(ops_->completeMultipartUploadOptions(c), "f");
  completeOptions->setUploadId(uploadId);
  completeOptions->setParts(parts);
  ctx = run(ops_->completeMultipartUploadCall(c, completeOptions));
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  // The assembled object holds the 3000 middle bytes alone, so neither the text around them nor
  // the memory view "ignored" got in.
  EXPECT_EQ(fake_->objectData("alpha", "f").value_or("<absent>"), std::string(3000, 'p'));
  std::remove(tmpl);
}

// The vendor store's own calls: links, restore, the archive-direct-read switch, tags and appends.
TEST_P(ObjectCallsTest, VendorCallsMainRoads) {
  if (!vos()) GTEST_SKIP() << "vendor store only (the S3 refusals are tested above)";
  auto c = newCtx();
  // The key has a slash and a space, so the link target has to be escaped for its header and
  // decoded again when it is read.
  fake_->putObject("alpha", "dir/target file", "target bytes");

  auto putLink = at(ops_->putSymlinkOptions(c), "link");
  putLink->setTarget(str("dir/target file"));
  auto put = ops_->putSymlinkCall(c, putLink);
  auto ctx = run(put);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  ASSERT_NE(put->getResult(), nullptr);
  EXPECT_EQ(lastHeader("PUT", "x-vos-symlink-target"), "dir%2Ftarget%20file");
  auto get = ops_->getSymlinkCall(c, at(ops_->getSymlinkOptions(c), "link"));
  ctx = run(get);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  EXPECT_EQ(text(get->getResult()->getTarget()), "dir/target file");
  // Asking an ordinary object for its link target is an error from the store, not an empty target.
  auto notLink = ops_->getSymlinkCall(c, at(ops_->getSymlinkOptions(c), "dir/target file"));
  ctx = run(notLink);
  EXPECT_EQ(ctx->getErrCode(), 6400);
  EXPECT_EQ(notLink->getResult(), nullptr);
  auto noTarget = ops_->putSymlinkCall(c, at(ops_->putSymlinkOptions(c), "link2"));
  // Building the call sends nothing, so the count can be taken after it and still covers the whole
  // run.
  const size_t before = requests();
  ctx = run(noTarget);
  EXPECT_EQ(ctx->getErrCode(), 4120) << "a link without a target is refused before sending";
  EXPECT_EQ(requests(), before);

  fake_->putObject("alpha", "cold", "archived");
  // The class is set first so that the restore has an archived object to work on.
  fake_->setStorageClass("alpha", "cold", "Archive");
  auto restoreOptions = at(ops_->restoreObjectOptions(c), "cold");
  restoreOptions->setDays(3);
  restoreOptions->setTier(str("Expedited"));
  auto restore = ops_->restoreObjectCall(c, restoreOptions);
  ctx = run(restore);
  EXPECT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  EXPECT_TRUE(restore->getResult());
  auto head = ops_->headObjectCall(c, at(ops_->headObjectOptions(c), "cold"));
  run(head);
  ASSERT_NE(head->getResult(), nullptr);
  // The restore call returns once the request is accepted. The head that follows still finds it in
  // progress, so a caller has to ask again later before reading.
  EXPECT_EQ(head->getResult()->getRestore(), 1) << "restoring";

  auto putSwitch = at(ops_->putArchiveDirectReadOptions(c), "");
  putSwitch->setArchiveDirectRead(true);
  auto putSwitchCall = ops_->putArchiveDirectReadCall(c, putSwitch);
  ctx = run(putSwitchCall);
  EXPECT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  EXPECT_TRUE(putSwitchCall->getResult());
  auto getSwitch = ops_->getArchiveDirectReadCall(c, at(ops_->getArchiveDirectReadOptions(c), ""));
  ctx = run(getSwitch);
  EXPECT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  EXPECT_TRUE(getSwitch->getResult());

  auto tagOptions = at(ops_->putObjectTaggingOptions(c), "cold");
  // A fresh record already has a tag set, so it can be filled in place.
  tagOptions->getTagSet()->emplace(str("k"), str("v"));
  ctx = run(ops_->putObjectTaggingCall(c, tagOptions));
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  auto untag = ops_->deleteObjectTaggingCall(c, at(ops_->deleteObjectTaggingOptions(c), "cold"));
  ctx = run(untag);
  EXPECT_TRUE(untag->getResult()) << text(ctx->getErrMsg());
  auto tags = ops_->getObjectTaggingCall(c, at(ops_->getObjectTaggingOptions(c), "cold"));
  ctx = run(tags);
  ASSERT_NE(tags->getResult(), nullptr) << text(ctx->getErrMsg());
  // A missing tag set and an empty one both count as untagged; callers have to allow for either.
  EXPECT_TRUE(tags->getResult()->getTagSet() == nullptr || tags->getResult()->getTagSet()->empty());
  auto untagMissing = ops_->deleteObjectTaggingCall(c, at(ops_->deleteObjectTaggingOptions(c), "none"));
  ctx = run(untagMissing);
  EXPECT_EQ(ctx->getErrCode(), 3001);
  EXPECT_FALSE(untagMissing->getResult());

  // The body view points at the parameter, which stays alive until run has returned. Context and
  // result are handed back together because the call object ends with the lambda.
  auto append = [&](const std::string& position, const std::string& body) {
    auto o = at(ops_->appendObjectOptions(c), "log");
    o->setPosition(str(position));
    o->setBodyView(body);
    auto call = ops_->appendObjectCall(c, o);
    auto ctx = run(call);
    return std::make_pair(ctx, call->getResult());
  };
  auto [first, firstResult] = append("0", "hello ");
  ASSERT_TRUE(first->isOk()) << text(first->getErrMsg());
  ASSERT_NE(firstResult, nullptr);
  EXPECT_EQ(firstResult->getNextPosition(), 6);
  // The position has to equal the object's present length. "hello " has 6 bytes, so the second
  // append starts at 6, and five more bytes make the next position 11.
  auto [second, secondResult] = append("6", "world");
  ASSERT_TRUE(second->isOk()) << text(second->getErrMsg());
  ASSERT_NE(secondResult, nullptr);
  EXPECT_EQ(secondResult->getNextPosition(), 11);
  EXPECT_EQ(fake_->objectData("alpha", "log").value_or("<absent>"), "hello world");
  // The object is 11 bytes long by now, so 3 is refused, and the size read below shows that
  // nothing was added.
  auto [wrong, wrongResult] = append("3", "x");
  EXPECT_NE(wrong->getErrCode(), 0) << "a position the object does not end at";
  EXPECT_EQ(wrongResult, nullptr);

  auto meta = ops_->getObjectMetaCall(c, at(ops_->getObjectMetaOptions(c), "log"));
  ctx = run(meta);
  ASSERT_TRUE(ctx->isOk()) << text(ctx->getErrMsg());
  EXPECT_EQ(meta->getResult()->getSize(), 11);
  EXPECT_EQ(text(meta->getResult()->getStorageClass()), "Standard");
}

// Each test in the fixture runs once per dialect, and the generator ends its name in "vos" or "s3"
// in place of an index, so a failure shows which dialect it belongs to.
INSTANTIATE_TEST_SUITE_P(Dialects, ObjectCallsTest, ::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3),
                         [](const ::testing::TestParamInfo<ObjectDialect>& info) {
                           return std::string(info.param == ObjectDialect::kVos ? "vos" : "s3");
                         });

}  // namespace
