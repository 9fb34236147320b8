// Multipart uploads through the C interface against the fake object store in both dialects:
// initiate, parts from memory and copied from another object, the uploads in progress, complete
// (the object's bytes and CRC-64 are the source's) and abort (the upload leaves the listing); the
// asynchronous twins call back with the same results; failures and replies without their key
// elements are failures.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capi/qvo_capi_frame.h"
#include "core/qvcom_crc.h"
#include "core/qvo_object_records.h"
#include "objectops_fixture.h"

namespace {

// Adds to the fixture the two calls that the tests below share. Both go through the fixture's
// ctx_, whose code and message describe the latest call, so a status has to be read before the
// next export runs on that context. SetUp builds a new fake, bucket and store for each test, so
// uploads left open by one test don't show up in another's listing.
class ObjectOpsMultipartTest : public ObjectOpsTest {
 protected:
  // The upload ids of the uploads in progress under `prefix`, as the listing export gives them.
  std::vector<std::string> uploadsListed(const std::string& prefix) {
    qvo_list_multipart_uploads_result_t h = qvo_listMultipartUpload(ctx_, path(prefix).c_str(), nullptr);
    // A non-fatal check, because gtest's ASSERT macros return without a value and so can't be used
    // in a function that returns one.
    EXPECT_EQ(status().code, 0) << status().message;
    std::vector<std::string> ids;
    auto listing = qvocapi::object<QvoListMultipartUploadsResult>(h);
    if (listing != nullptr && listing->getUploadList() != nullptr) {
      for (const auto& upload : *listing->getUploadList()) {
        // Key and id are joined so that one comparison checks both: an upload "7" of out/big
        // becomes "out/big#7". The strings are copies, so they outlive the release of the listing
        // below.
        ids.push_back(QvoStrUtil::toCStr(upload->getKey()) + std::string("#") + QvoStrUtil::toCStr(upload->getUploadId()));
      }
    }
    qvo_freeListMultipartUploadsResult(h);
    return ids;
  }

  // Starts an upload of `key` and returns its id, copied before the result is released. When no
  // result comes back the test is marked failed and the id is empty, so a caller that can't go on
  // without one has to check for that.
  std::string initiate(const std::string& key) {
    auto h = qvo_initMultipartUpload(ctx_, path(key).c_str(), nullptr);
    EXPECT_NE(h, nullptr) << status().message;
    std::string id = h == nullptr ? "" : objectOpsText(qvo_getInitiateMultipartUploadResultUploadId(h));
    if (h != nullptr) {
      EXPECT_STREQ(qvo_getInitiateMultipartUploadResultKey(h), key.c_str()) << "the key of the request";
      EXPECT_STREQ(qvo_getInitiateMultipartUploadResultBucket(h), "alpha");
    }
    qvo_freeInitiateMultipartUploadResult(h);
    return id;
  }
};

// CRC-64 of the whole string, started from 0 and written in decimal, the form in which the
// complete result's checksum is compared.
std::string crc64Text(const std::string& bytes) { return std::to_string(QvcomCrc64::CalcCrc(0, bytes.data(), bytes.size())); }

TEST_P(ObjectOpsMultipartTest, InitiateUploadCopyListCompleteAndAbort) {
  const std::string part1(64 * 1024, 'a');
  const std::string seed = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Put straight into the fake rather than through the store, so the copy below is the only store
  // call that depends on it.
  fake_->putObject("alpha", "seed", seed);
  const std::string part3 = "the last part";

  const std::string uploadId = initiate("out/big");
  ASSERT_FALSE(uploadId.empty());

  // Collects the parts for the complete call. Each record is released right after it is appended,
  // so the test relies on the list staying usable without the records.
  qvo_object_part_info_list_t parts = qvo_createObjectPartInfos();
  // Part 1 from memory.
  qvo_object_part_info_t p1 = qvo_uploadPart(ctx_, path("out/big").c_str(), uploadId.c_str(), 1, part1.data(),
                                             static_cast<int64_t>(part1.size()), nullptr);
  ASSERT_NE(p1, nullptr) << status().message;
  EXPECT_EQ(qvo_getObjectPartInfoPartNum(p1), 1);
  EXPECT_EQ(qvo_getObjectPartInfoPartSize(p1), static_cast<int64_t>(part1.size()));
  EXPECT_FALSE(objectOpsText(qvo_getObjectPartInfoETag(p1)).empty());
  qvo_appendObjectPartInfo(parts, p1);
  qvo_freeObjectPartInfo(p1);
  // Part 2 copied from bytes 10 to 19 of another object.
  qvo_object_part_info_t p2 =
      qvo_uploadPartCopy(ctx_, path("seed").c_str(), path("out/big").c_str(), uploadId.c_str(), 2, 10, 19, nullptr);
  ASSERT_NE(p2, nullptr) << status().message;
  // Both ends of the range are included: 10 to 19 is 19 - 10 + 1 = 10 bytes, here "abcdefghij".
  EXPECT_EQ(qvo_getObjectPartInfoPartSize(p2), 10);
  qvo_appendObjectPartInfo(parts, p2);
  qvo_freeObjectPartInfo(p2);
  // Part 3 from memory through the asynchronous twin.
  ObjectOpsCallback partCb;
  // The lambda captures nothing; partCb reaches it as the callback context `x`, which
  // callbackOptions set. partCb and the bytes of part3 must therefore live until finishAsync
  // returns, which also releases partOptions.
  qvo_options_t partOptions = callbackOptions(qvo_setUploadPartCallback,
                                              [](qvo_handle_ctx_t c, qvo_object_part_info_t r, void* x) {
                                                ObjectOpsCallback::onHandle(c, r, x);
                                              },
                                              partCb);
  finishAsync(qvo_uploadPartAsync(ctx_, path("out/big").c_str(), uploadId.c_str(), 3, part3.data(),
                                  static_cast<int64_t>(part3.size()), partOptions),
              partOptions, partCb);
  // A failed ASSERT inside finishAsync leaves only that helper, not the test. The capture's code
  // starts at -1, so this check also stops the test when no callback arrived.
  ASSERT_EQ(partCb.status.code, 0) << partCb.status.message;
  ASSERT_NE(partCb.handle, nullptr);
  EXPECT_EQ(qvo_getObjectPartInfoPartNum(partCb.handle), 3);
  qvo_appendObjectPartInfo(parts, partCb.handle);
  // The callback passed the result on without releasing it, so the test has to do so once it is
  // appended.
  qvo_freeObjectPartInfo(partCb.handle);

  // The upload is listed while it is in progress, an unrelated prefix lists nothing.
  EXPECT_EQ(uploadsListed("out/"), std::vector<std::string>{"out/big#" + uploadId});
  // Run while out/big is still open, so an empty list here shows that the prefix filters and not
  // that nothing is in progress.
  EXPECT_TRUE(uploadsListed("elsewhere/").empty());

  auto done = qvo_completeMultipartUpload(ctx_, path("out/big").c_str(), uploadId.c_str(), parts, nullptr);
  ASSERT_NE(done, nullptr) << status().message;
  // The parts in number order: 65536 bytes of 'a', the 10 copied bytes and the 13 of "the last
  // part", 65559 in all.
  const std::string expected = part1 + seed.substr(10, 10) + part3;
  EXPECT_EQ(fake_->objectData("alpha", "out/big").value_or("<absent>"), expected);
  EXPECT_FALSE(objectOpsText(qvo_getCompleteMultipartUploadResultETag(done)).empty());
  // The checksum in the reply is compared for the vos dialect only; the read-back below compares
  // the CRC-64 of the bytes in both.
  if (vendor()) {
    EXPECT_EQ(objectOpsText(qvo_getCompleteMultipartUploadResultChecksumCrc64(done)), crc64Text(expected));
  }
  qvo_freeCompleteMultipartUploadResult(done);
  // Read back: the same bytes, the same CRC-64.
  std::string back(expected.size(), '\0');
  // The buffer has exactly the expected size, so this read alone would not reveal extra bytes at
  // the end; the comparison with the fake's object above does.
  EXPECT_EQ(qvo_getObject(ctx_, path("out/big").c_str(), back.data(), static_cast<int64_t>(back.size()), 0, nullptr),
            static_cast<int64_t>(expected.size()));
  EXPECT_EQ(crc64Text(back), crc64Text(expected));
  // Completing must take the upload off the listing; the next check under this prefix expects the
  // second upload alone.
  EXPECT_TRUE(uploadsListed("out/").empty());

  // A second upload, started and given up through the asynchronous twins.
  ObjectOpsCallback initCb;
  qvo_options_t initOptions = callbackOptions(qvo_setInitiateMultipartUploadResultCallback,
                                              [](qvo_handle_ctx_t c, qvo_initiate_multipart_upload_result_t r, void* x) {
                                                ObjectOpsCallback::onHandle(c, r, x);
                                              },
                                              initCb);
  finishAsync(qvo_initMultipartUploadAsync(ctx_, path("out/dropped").c_str(), initOptions), initOptions, initCb);
  ASSERT_EQ(initCb.status.code, 0) << initCb.status.message;
  // Copied before the result is released, since the id is needed for the listing and for both
  // aborts.
  const std::string dropped = objectOpsText(qvo_getInitiateMultipartUploadResultUploadId(initCb.handle));
  qvo_freeInitiateMultipartUploadResult(initCb.handle);
  EXPECT_EQ(uploadsListed("out/"), std::vector<std::string>{"out/dropped#" + dropped});

  ObjectOpsCallback abortCb;
  // An abort yields a flag and no handle, so onFlag fits the slot directly and there is no result
  // to release.
  qvo_options_t abortOptions = callbackOptions(qvo_setAbortMultipartUploadCallback, &ObjectOpsCallback::onFlag, abortCb);
  finishAsync(qvo_abortMultipartUploadAsync(ctx_, path("out/dropped").c_str(), dropped.c_str(), abortOptions),
              abortOptions, abortCb);
  EXPECT_EQ(abortCb.status.code, 0) << abortCb.status.message;
  EXPECT_TRUE(abortCb.flag);
  EXPECT_TRUE(uploadsListed("out/").empty());
  // Asks the fake itself, for the whole bucket, so the check depends neither on the listing export
  // nor on a prefix.
  EXPECT_EQ(fake_->uploadsInProgress("alpha"), 0u);
  EXPECT_FALSE(fake_->objectData("alpha", "out/dropped").has_value());

  // Aborting it again: the store no longer knows the upload; the synchronous form says the same.
  EXPECT_FALSE(qvo_abortMultipartUpload(ctx_, path("out/dropped").c_str(), dropped.c_str(), nullptr));
  EXPECT_EQ(status().code, 6404) << status().message;
  qvo_freeObjectPartInfos(parts);
}

// The same sequence with a single part, completed asynchronously. The part list is released only
// after finishAsync has returned, because the call is still using it until then.
TEST_P(ObjectOpsMultipartTest, CompleteThroughTheAsynchronousTwinGivesTheSameObject) {
  const std::string uploadId = initiate("twin");
  const std::string bytes = "bytes of the only part";
  qvo_object_part_info_list_t parts = qvo_createObjectPartInfos();
  qvo_object_part_info_t only = qvo_uploadPart(ctx_, path("twin").c_str(), uploadId.c_str(), 1, bytes.data(),
                                               static_cast<int64_t>(bytes.size()), nullptr);
  qvo_appendObjectPartInfo(parts, only);
  qvo_freeObjectPartInfo(only);
  ObjectOpsCallback cb;
  qvo_options_t o = callbackOptions(qvo_setCompleteMultipartUploadCallback,
                                    [](qvo_handle_ctx_t c, qvo_complete_multipart_upload_result_t r, void* x) {
                                      ObjectOpsCallback::onHandle(c, r, x);
                                    },
                                    cb);
  finishAsync(qvo_completeMultipartUploadAsync(ctx_, path("twin").c_str(), uploadId.c_str(), parts, o), o, cb);
  ASSERT_EQ(cb.status.code, 0) << cb.status.message;
  ASSERT_NE(cb.handle, nullptr);
  if (vendor()) {
    EXPECT_EQ(objectOpsText(qvo_getCompleteMultipartUploadResultChecksumCrc64(cb.handle)), crc64Text(bytes));
  }
  qvo_freeCompleteMultipartUploadResult(cb.handle);
  EXPECT_EQ(fake_->objectData("alpha", "twin").value_or("<absent>"), bytes);
  qvo_freeObjectPartInfos(parts);
}

// Failures of every multipart export: the store's status, no result.
TEST_P(ObjectOpsMultipartTest, FailuresLeaveTheStoresStatusAndNoResult) {
  // The source exists, so the empty-range case below can't fail for want of an object.
  fake_->putObject("alpha", "seed", "0123456789");
  // A real open upload, so the two copy cases that use its id fail because of their source or
  // range and not because of the upload.
  const std::string live = initiate("live");
  struct Case {
    const char* name;
    std::function<bool()> run;  // true when the export handed back a result
    // A refusal by the store is expected as 6000 plus its HTTP status: the scripted 403 gives
    // 6403. The missing upload id and the empty range are expected as 4120 instead.
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"initiate refused", [&] {
         fake_->server().addFaults("POST", "/", {fake_->errorFault(403, "AccessDenied", "scripted")});
         return qvo_initMultipartUpload(ctx_, path("denied").c_str(), nullptr) != nullptr;
       }, 6403},
      {"part of an unknown upload", [&] {
         return qvo_uploadPart(ctx_, path("live").c_str(), "no-such-upload", 1, "x", 1, nullptr) != nullptr;
       }, 6404},
      {"part without an upload id", [&] {
         return qvo_uploadPart(ctx_, path("live").c_str(), "", 1, "x", 1, nullptr) != nullptr;
       }, 4120},
      {"part copied from a missing object", [&] {
         return qvo_uploadPartCopy(ctx_, path("none").c_str(), path("live").c_str(), live.c_str(), 1, 0, 3, nullptr) !=
                nullptr;
       }, 6404},
      {"part copied from an empty range", [&] {
         // With both ends included, 5 to 2 would be 2 - 5 + 1 = -2 bytes, so there is nothing to
         // copy.
         return qvo_uploadPartCopy(ctx_, path("seed").c_str(), path("live").c_str(), live.c_str(), 1, 5, 2, nullptr) !=
                nullptr;
       }, 4120},
      {"complete of an unknown upload", [&] {
         qvo_object_part_info_list_t parts = qvo_createObjectPartInfos();
         // A blank record gives the list one entry, so the case is about the unknown id and not
         // about an empty list.
         qvo_object_part_info_t empty = qvo_createObjectPartInfo();
         qvo_appendObjectPartInfo(parts, empty);
         qvo_freeObjectPartInfo(empty);
         bool made = qvo_completeMultipartUpload(ctx_, path("live").c_str(), "no-such-upload", parts, nullptr) != nullptr;
         qvo_freeObjectPartInfos(parts);
         return made;
       }, 6404},
      {"listing refused", [&] {
         fake_->server().addFaults("GET", "/", {fake_->errorFault(403, "AccessDenied", "scripted")});
         return qvo_listMultipartUpload(ctx_, path("").c_str(), nullptr) != nullptr;
       }, 6403},
      {"abort of an unknown upload", [&] {
         return qvo_abortMultipartUpload(ctx_, path("live").c_str(), "no-such-upload", nullptr);
       }, 6404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what an earlier case scripted, so that a fault left over can't decide the result of
    // the next one.
    fake_->server().clearFaults();
    EXPECT_FALSE(c.run());
    EXPECT_EQ(status().code, c.code) << status().message;
  }
  // The upload must have survived the failed calls that named its key or id, and the context must
  // work again after a failure.
  EXPECT_TRUE(qvo_abortMultipartUpload(ctx_, path("live").c_str(), live.c_str(), nullptr)) << status().message;
}

// A reply that lacks its key element, or an error document in a successful reply, is a failure.
TEST_P(ObjectOpsMultipartTest, RepliesWithoutTheirKeyElementsAreFailures) {
  fake_->server().clearFaults();
  // The reply is well-formed XML with bucket and key but no UploadId element.
  fake_->rewriteResponses("POST", "/",
                          qvo::testing::FakeObjectStore::replaceBody(
                              "<?xml version=\"1.0\"?><InitiateMultipartUploadResult><Bucket>alpha</Bucket>"
                              "<Key>k</Key></InitiateMultipartUploadResult>"));
  EXPECT_EQ(qvo_initMultipartUpload(ctx_, path("k").c_str(), nullptr), nullptr);
  EXPECT_NE(status().code, 0) << "an upload without an id must not look started";

  // Expects a normal reply for the same key, so the test counts on the rewrite above being used up
  // by the first call.
  const std::string uploadId = initiate("k");
  qvo_object_part_info_list_t parts = qvo_createObjectPartInfos();
  qvo_object_part_info_t part = qvo_uploadPart(ctx_, path("k").c_str(), uploadId.c_str(), 1, "abc", 3, nullptr);
  qvo_appendObjectPartInfo(parts, part);
  qvo_freeObjectPartInfo(part);
  // Set only after the upload was started: starting is a POST as well and would otherwise receive
  // this error document in place of the complete call.
  fake_->rewriteResponses("POST", "/",
                          qvo::testing::FakeObjectStore::replaceBody(
                              "<?xml version=\"1.0\"?><Error><Code>InternalError</Code>"
                              "<Message>We encountered an internal error.</Message></Error>"));
  EXPECT_EQ(qvo_completeMultipartUpload(ctx_, path("k").c_str(), uploadId.c_str(), parts, nullptr), nullptr);
  EXPECT_NE(status().code, 0) << "an error document is not a completed upload";
  qvo_freeObjectPartInfos(parts);
}

// Runs each test above once for vos and once for s3. The macro supplies two arguments, the values
// and the function that names each run after its scheme.
INSTANTIATE_TEST_SUITE_P(Schemes, ObjectOpsMultipartTest, OBJECT_OPS_SCHEMES);

}  // namespace
