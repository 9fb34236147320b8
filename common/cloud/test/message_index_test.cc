// The operation index: every request class of both dialects with its method, object type and the
// query it carries from construction, sent through the preparation to a virtual-host URL.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/object/request/qvdc_copy_delete_request.h"
#include "core/object/request/qvdc_get_object_request.h"
#include "core/object/request/qvdc_list_multipart_request.h"
#include "core/object/request/qvdc_list_objects_request.h"
#include "core/object/request/qvdc_multipart_request.h"
#include "core/object/request/qvdc_put_object_request.h"
#include "core/object/request/qvdc_vos_bucket_request.h"
#include "core/object/response/qvdc_copy_delete_response.h"
#include "core/object/response/qvdc_vos_bucket_response.h"
#include "core/qvo_auth_credentials.h"

namespace {

// Walks a table of request classes and then checks how replies handle hostile-looking XML. For
// each row a factory builds the request, its type and method are read straight after construction,
// and then endpoint, bucket, object and credentials are set before internalPrepareRequest forms
// the URL. That order matters because the expected URL is made of those values. The reply tests
// feed XML text to parseXml or readBodyEtag and look at the status and the values read.
QvoSharedString indexStr(const std::string& text) { return std::make_shared<std::string>(text); }

// One table row. It stores a factory, not an instance, so a request is built only when its row
// runs and no state passes between rows.
struct IndexCase {
  const char* name;
  std::function<std::shared_ptr<QvdcObjectHttpRequest>()> make;
  QvdcObjectType type;
  QvoHttpMethod method;
  // Appended to the expected URL as it stands, so it includes the leading question mark, or is
  // empty when there is no query.
  std::string query;  // URL query after preparation, key "k"
};

// Returns a callable that creates a fresh T on each call and hands it out as a base class pointer.
// T must therefore derive from QvdcObjectHttpRequest and be constructible without arguments.
template <typename T>
std::function<std::shared_ptr<QvdcObjectHttpRequest>()> make() {
  return [] { return std::make_shared<T>(); };
}

TEST(MessageIndexTest, EveryRequestClass) {
  using T = QvdcObjectType;
  using M = QvoHttpMethod;
  // A parameter with an empty value is written without an equals sign, as in "?delete", and one
  // with a value as in "?list-type=2". Rows with an empty query include classes whose parameters
  // come only from setters, such as the upload id of a parts listing. Nothing enumerates the
  // classes, so a new one is covered only once a row is added by hand.
  const IndexCase cases[] = {
      {"vos abort", make<QvdcVosAbortMultipartUploadRequest>(), T::Vos, M::DELETE, ""},
      {"s3 abort", make<QvdcS3AbortMultipartUploadRequest>(), T::S3, M::DELETE, ""},
      {"vos complete", make<QvdcVosCompleteMultipartUploadRequest>(), T::Vos, M::POST, ""},
      {"s3 complete", make<QvdcS3CompleteMultipartUploadRequest>(), T::S3, M::POST, ""},
      {"vos copy", make<QvdcVosCopyObjectRequest>(), T::Vos, M::PUT, ""},
      {"s3 copy", make<QvdcS3CopyObjectRequest>(), T::S3, M::PUT, ""},
      {"vos delete multiple", make<QvdcVosDeleteMultipleObjectsRequest>(), T::Vos, M::POST, "?delete"},
      {"s3 delete objects", make<QvdcS3DeleteObjectsRequest>(), T::S3, M::POST, "?delete"},
      {"vos delete", make<QvdcVosDeleteObjectRequest>(), T::Vos, M::DELETE, ""},
      {"s3 delete", make<QvdcS3DeleteObjectRequest>(), T::S3, M::DELETE, ""},
      {"vos get", make<QvdcVosGetObjectRequest>(), T::Vos, M::GET, ""},
      {"s3 get", make<QvdcS3GetObjectRequest>(), T::S3, M::GET, ""},
      {"vos get tagging", make<QvdcVosGetObjectTaggingRequest>(), T::Vos, M::GET, "?tagging"},
      {"vos head", make<QvdcVosHeadObjectRequest>(), T::Vos, M::HEAD, ""},
      {"s3 head", make<QvdcS3HeadObjectRequest>(), T::S3, M::HEAD, ""},
      {"vos initiate", make<QvdcVosInitiateMultipartUploadRequest>(), T::Vos, M::POST, "?uploads"},
      {"s3 create", make<QvdcS3CreateMultipartUploadRequest>(), T::S3, M::POST, "?uploads"},
      {"vos list uploads", make<QvdcVosListMultipartUploadsRequest>(), T::Vos, M::GET, "?uploads"},
      {"s3 list uploads", make<QvdcS3ListMultipartUploadsRequest>(), T::S3, M::GET, "?uploads"},
      {"vos list", make<QvdcVosListObjectsRequest>(), T::Vos, M::GET, ""},
      {"s3 list", make<QvdcS3ListObjectsRequest>(), T::S3, M::GET, ""},
      {"vos list v2", make<QvdcVosListObjectsV2Request>(), T::Vos, M::GET, "?list-type=2"},
      {"s3 list v2", make<QvdcS3ListObjectsV2Request>(), T::S3, M::GET, "?list-type=2"},
      {"vos list versions", make<QvdcVosListObjectVersionsRequest>(), T::Vos, M::GET, ""},
      {"s3 list versions", make<QvdcS3ListObjectVersionsRequest>(), T::S3, M::GET, ""},
      {"vos append", make<QvdcVosAppendObjectRequest>(), T::Vos, M::POST, "?append&position=0"},
      {"vos batch copy", make<QvdcVosBatchCopyRequest>(), T::Vos, M::POST, "?copy"},
      {"vos delete tagging", make<QvdcVosDeleteObjectTaggingRequest>(), T::Vos, M::DELETE, "?tagging"},
      {"vos bucket info", make<QvdcVosGetBucketInfoRequest>(), T::Vos, M::GET, "?bucketInfo"},
      {"vos object meta", make<QvdcVosGetObjectMetaRequest>(), T::Vos, M::HEAD, "?objectMeta"},
      {"vos prefix link", make<QvdcVosPrefixLinkRequest>(), T::Vos, M::PUT, "?symlink"},
      {"vos put", make<QvdcVosPutObjectRequest>(), T::Vos, M::PUT, ""},
      {"s3 put", make<QvdcS3PutObjectRequest>(), T::S3, M::PUT, ""},
      {"vos put tagging", make<QvdcVosPutObjectTaggingRequest>(), T::Vos, M::PUT, "?tagging"},
      {"vos restore", make<QvdcVosRestoreObjectRequest>(), T::Vos, M::POST, "?restore"},
      {"s3 restore", make<QvdcS3RestoreObjectRequest>(), T::S3, M::POST, "?restore"},
      {"vos upload part", make<QvdcVosUploadPartRequest>(), T::Vos, M::PUT, ""},
      {"s3 upload part", make<QvdcS3UploadPartRequest>(), T::S3, M::PUT, ""},
      {"vos part copy", make<QvdcVosUploadPartCopyRequest>(), T::Vos, M::PUT, ""},
      {"s3 part copy", make<QvdcS3UploadPartCopyRequest>(), T::S3, M::PUT, ""},
      {"vos put symlink", make<QvdcVosPutSymlinkRequest>(), T::Vos, M::PUT, "?symlink"},
      {"vos get symlink", make<QvdcVosGetSymlinkRequest>(), T::Vos, M::GET, "?symlink"},
      {"vos put archive direct read", make<QvdcVosPutArchiveDirectReadRequest>(), T::Vos, M::PUT,
       "?bucketArchiveDirectRead"},
      {"vos get archive direct read", make<QvdcVosGetArchiveDirectReadRequest>(), T::Vos, M::GET,
       "?bucketArchiveDirectRead"},
      {"vos list parts", make<QvdcVosListPartsRequest>(), T::Vos, M::GET, ""},
      {"s3 list parts", make<QvdcS3ListPartsRequest>(), T::S3, M::GET, ""},
  };
  for (const auto& c : cases) {
    // All rows share the same assertions, so the row name in the trace is what tells which class
    // failed.
    SCOPED_TRACE(c.name);
    auto request = c.make();
    // Type and method are checked before any setter runs, which proves that they come from
    // construction alone.
    EXPECT_EQ(request->getObjectType(), c.type);
    EXPECT_EQ(request->getMethod(), c.method);
    // Append gets its own prepareRequest call ahead of the common preparation. Its row expects
    // "position=0" although no position was set.
    if (auto append = std::dynamic_pointer_cast<QvdcVosAppendObjectRequest>(request)) append->prepareRequest();
    request->setEndpoint(indexStr("store.example.test"));
    request->setBucket(indexStr("alpha"));
    request->setObject(indexStr("k"));
    request->setAuthCredentials(std::make_shared<QvoAuthCredentials>(indexStr("ak"), indexStr("sk")));
    request->internalPrepareRequest();
    // The bucket goes in front of the endpoint as a host label and the object key becomes the
    // path, followed by the query. The endpoint was given without a scheme, and http is expected.
    EXPECT_EQ(*request->getUrl(), "http://alpha.store.example.test/k" + c.query);
  }
}

// The reply declares an external entity and uses it as a tag value. Parsing must succeed and leave
// the reference as the literal text "&x;", because resolving it would pull a local file into the
// tag.
TEST(MessageIndexTest, RepliesDoNotExpandDocumentTypeEntities) {
  QvdcVosGetObjectTaggingResponse reply;
  reply.parseXml(indexStr("<?xml version=\"1.0\"?><!DOCTYPE t [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                   "<Tagging><TagSet><Tag><Key>k</Key><Value>&x;</Value></Tag></TagSet></Tagging>"));
  ASSERT_TRUE(reply.isOk());
  // The size is asserted, not just expected, since the next line dereferences begin() and must not
  // run on an empty collection.
  ASSERT_EQ(reply.getTagPair()->size(), 1u);
  EXPECT_EQ(*reply.getTagPair()->begin()->second, "&x;");
}

// Replies nesting elements deeper than any reply does, plainly or behind markup the parser passes
// over ("<!DOCTYPE" without a blank is no document type to it): refused before the parser would
// descend into them and run the stack out.
TEST(MendReplyNesting, DeepRepliesAreRefusedBeforeTheParserDescends) {
  // The lead is put before the root element, and levels is the number of elements opened inside
  // TagSet or after the ETag. The row with 300 shows that the limit is well below the sizes that
  // would exhaust a stack. In the last row, a depth count that took the stray quote as the start
  // of a quoted value would run past the levels behind it.
  const struct {
    const char* name;
    std::string lead;
    int levels;
  } cases[] = {
      {"a million levels", "", 1000000},
      {"a million levels behind <!DOCTYPE[>", "<!DOCTYPE[>", 1000000},
      {"300 levels behind <!DOCTYPE[>", "<!DOCTYPE[>", 300},
      {"a million levels behind a quote in a name", "<x\">", 1000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string levels;
    // Each level is the three characters "<a>", so a million levels need 3,000,000 bytes, reserved
    // once instead of growing step by step. The cast makes the multiplication run in size_t.
    levels.reserve(static_cast<size_t>(c.levels) * 3);
    // The elements are opened and never closed, so the body would be malformed even at a small
    // depth.
    for (int i = 0; i < c.levels; ++i) levels += "<a>";

    QvdcVosGetObjectTaggingResponse tagging;
    tagging.parseXml(indexStr(c.lead + "<Tagging><TagSet>" + levels));
    EXPECT_FALSE(tagging.isOk());
    const std::string message = QvoStrUtil::toPrint(tagging.getStatus()->getErrMsg());
    // Checking isOk alone would prove little, as the unclosed body is an error anyway. The message
    // text shows that the depth check refused it.
    EXPECT_NE(message.find("GetObjectTagging: reply body is not XML: elements nest too deep"), std::string::npos)
        << message;

    // The copy reply reads its body through a different entry point, so the limit has to hold
    // there too.
    QvdcCopyObjectInnerResponse copy;
    copy.readBodyEtag(indexStr(c.lead + "<CopyObjectResult><ETag>e</ETag>" + levels));
    // The ETag stands before the deep part, so an empty result shows that nothing is taken from a
    // refused body, not even what precedes the excess levels.
    EXPECT_TRUE(QvoStrUtil::isEmpty(copy.getEtag()));
  }
  // A reply of ordinary depth behind the same markup is read.
  QvdcVosGetObjectTaggingResponse tagging;
  // The elements here nest four deep at most: Tagging, TagSet, Tag, then Key or Value. This guards
  // against refusing a reply just for its odd lead.
  tagging.parseXml(indexStr("<!DOCTYPE[><Tagging><TagSet><Tag><Key>k</Key><Value>v</Value></Tag></TagSet></Tagging>"));
  ASSERT_TRUE(tagging.isOk());
  EXPECT_EQ(*tagging.getTagPair()->begin()->second, "v");
}

}  // namespace
