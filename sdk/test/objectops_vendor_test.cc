// The vendor-only object exports through the C interface against the fake object store: bucket
// information and object tagging work on vos:// paths and are refused as failures on s3:// paths
// with the operation named, before anything is sent.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_object_records.h"
#include "objectops_fixture.h"

namespace {

// Runs the vendor-only calls under the schemes of the suite and checks each outcome against the
// branch that vendor() picks. A test puts an object into the shared fake store, makes the call on
// a path from the fixture and reads status() straight afterwards, before another call can replace
// it. On the vendor side the result itself is compared; on the other side the code must be 4001
// and the message must equal refusal(). Results are turned into text or compared before their
// handles are freed.
class ObjectOpsVendorTest : public ObjectOpsTest {
 protected:
  // The tests compare the whole message, so wording and the final period count: "GetObjectMeta"
  // gives "The path scheme should be vos, only vos support GetObjectMeta."
  static std::string refusal(const char* operation) {
    return std::string("The path scheme should be vos, only vos support ") + operation + ".";
  }
  // The caller owns the returned handle and frees it with qvo_freeTagSet once the put has
  // returned.
  qvo_tag_set_t tagSet(std::vector<std::pair<std::string, std::string>> pairs) {
    auto map = std::make_shared<QvoStringPairMap>();
    for (const auto& [k, v] : pairs) map->emplace(QvoStrUtil::toPtr(k), QvoStrUtil::toPtr(v));
    return qvocapi::newHandle<qvo_tag_set_t>(map);
  }
  // Copying into a sorted map makes the text independent of the order in which the tag map is
  // walked: project and "a key/x" give "a key/x=v 1;project=alpha;" although project was listed
  // first.
  static std::string tagsText(qvo_tag_set_t handle) {
    auto map = qvocapi::object<QvoStringPairMap>(handle);
    if (map == nullptr) return "null";
    std::map<std::string, std::string> sorted;
    for (const auto& [k, v] : *map) sorted[QvoStrUtil::toCStr(k)] = QvoStrUtil::toCStr(v);
    std::string text;
    for (const auto& [k, v] : sorted) text += k + "=" + v + ";";
    return text;
  }
};

TEST_P(ObjectOpsVendorTest, BucketInfoAndTaggingOnTheVendorStoreRefusedOnS3) {
  fake_->putObject("alpha", "tagged", "data");
  // Taken after the setup, so that the comparison at the end covers just the requests made by the
  // cases.
  const size_t before = fake_->server().journal().size();
  struct Case {
    const char* name;
    std::function<std::string()> run;  // the result as text
    int32_t vosCode;
    // Empty means that no exact text is expected, just something other than "null"; bucket info
    // uses this because its location is not pinned down.
    std::string vosResult;
    const char* operation;  // the operation named in the S3 refusal
  };
  // The order matters: the get case expects the tags stored by the put case before it. No case
  // creates the object "none", so both cases on it expect 3001.
  const std::vector<Case> cases = {
      {"bucket info", [&] {
         qvo_bucket_info_t h = qvo_getBucketInfo(ctx_, path("").c_str(), nullptr);
         auto info = qvocapi::object<QvoBucketInfo>(h);
         // The location is copied into the string here because the handle is freed before the text
         // is returned.
         std::string text = info == nullptr ? "null" : "info location=" + std::string(QvoStrUtil::toCStr(info->getLocation()));
         qvo_freeBucketInfo(h);
         return text;
       }, 0, "", "GetBucketInfo"},
      {"put tags, with a blank and a slash in a key", [&] {
         qvo_tag_set_t tags = tagSet({{"project", "alpha"}, {"a key/x", "v 1"}});
         bool ok = qvo_putObjectTagging(ctx_, path("tagged").c_str(), tags, nullptr);
         qvo_freeTagSet(tags);
         return std::string(ok ? "true" : "false");
       }, 0, "true", "PutObjectTagging"},
      {"get tags: keys and values come back unchanged", [&] {
         qvo_tag_set_t h = qvo_getObjectTagging(ctx_, path("tagged").c_str(), nullptr);
         std::string text = h == nullptr ? "null" : tagsText(h);
         qvo_freeTagSet(h);
         return text;
       }, 0, "a key/x=v 1;project=alpha;", "GetObjectTagging"},
      {"get tags of a missing object", [&] {
         qvo_tag_set_t h = qvo_getObjectTagging(ctx_, path("none").c_str(), nullptr);
         std::string text = h == nullptr ? "null" : tagsText(h);
         qvo_freeTagSet(h);
         return text;
       }, 3001, "null", "GetObjectTagging"},
      {"put tags on a missing object", [&] {
         qvo_tag_set_t tags = tagSet({{"k", "v"}});
         bool ok = qvo_putObjectTagging(ctx_, path("none").c_str(), tags, nullptr);
         qvo_freeTagSet(tags);
         return std::string(ok ? "true" : "false");
       }, 3001, "false", "PutObjectTagging"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result = c.run();
    if (vendor()) {
      EXPECT_EQ(status().code, c.vosCode) << status().message;
      if (!c.vosResult.empty()) {
        EXPECT_EQ(result, c.vosResult);
      } else {
        EXPECT_NE(result, "null");
      }
    } else {
      EXPECT_EQ(status().code, 4001);
      EXPECT_EQ(status().message, refusal(c.operation));
      // A refused call that returns a handle shows as "null" and a refused put as "false", so both
      // count.
      EXPECT_TRUE(result == "null" || result == "false") << result;
    }
  }
  if (!vendor()) {
    EXPECT_EQ(fake_->server().journal().size(), before) << "a refused call sends nothing";
  }
}

// The asynchronous exports of the vendor-only group (object meta) call back with the refusal too.
TEST_P(ObjectOpsVendorTest, AsynchronousObjectMetaCallsBackWithTheSameOutcome) {
  fake_->putObject("alpha", "meta", "12345");
  auto sync = qvo_getObjectMeta(ctx_, path("meta").c_str(), nullptr);
  // Kept now, as the reference for the status that the callback receives later.
  ObjectOpsStatus syncStatus = status();
  ObjectOpsCallback cb;
  qvo_options_t o = callbackOptions(qvo_setGetObjectMetaCallback,
                                    [](qvo_handle_ctx_t c, qvo_get_object_meta_result_t r, void* x) {
                                      ObjectOpsCallback::onHandle(c, r, x);
                                    },
                                    cb);
  // cb is read right after this line, so finishAsync may return only once the callback has run.
  finishAsync(qvo_getObjectMetaAsync(ctx_, path("meta").c_str(), o), o, cb);
  EXPECT_EQ(cb.status.code, syncStatus.code);
  EXPECT_EQ(cb.handle != nullptr, sync != nullptr);
  if (vendor()) {
    ASSERT_NE(cb.handle, nullptr);
    // The size is the length of "12345", hence 5 from both ways of calling.
    EXPECT_EQ(qvo_getObjectMetaSize(cb.handle), 5);
    EXPECT_EQ(qvo_getObjectMetaSize(sync), 5);
  } else {
    EXPECT_EQ(cb.status.message, refusal("GetObjectMeta"));
  }
  qvo_freeGetObjectMetaResult(sync);
  qvo_freeGetObjectMetaResult(cb.handle);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjectOpsVendorTest, OBJECT_OPS_SCHEMES);

}  // namespace
