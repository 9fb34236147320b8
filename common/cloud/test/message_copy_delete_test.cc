// CopyObject, DeleteObject, DeleteMultipleObjects and RestoreObject messages.
#include <gtest/gtest.h>

#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_utils.h"
#include "core/object/request/qvdc_copy_delete_request.h"
#include "core/object/request/qvdc_multipart_request.h"
#include "core/object/response/qvdc_copy_delete_response.h"
#include "core/qvo_file_metadata.h"

namespace {

// Exercises the copy, delete, batch delete and restore messages in memory, with nothing sent.
// Requests are filled through setters, prepareRequest turns the stored values into headers and
// body, and the tests read those back. Replies take the opposite path: a header map or XML text
// goes into parseXml and comes out through getters. Feeding similar input to the Vos and S3
// classes pins down where the two dialects differ. The helper wraps text in the shared string that
// the setters and parsers take.
QvoSharedString copyDeleteStr(const std::string& text) { return std::make_shared<std::string>(text); }

using Headers = QvoHttpHeaderMap;

TEST(MessageCopyDeleteTest, CopyObjectHeaders) {
  QvdcVosCopyObjectRequest vos;
  vos.setSrcBucket(copyDeleteStr("src"));
  vos.setSrcObject(copyDeleteStr("dir/a b"));
  vos.setDstBucket(copyDeleteStr("dst"));
  vos.setDstObject(copyDeleteStr("x y"));
  vos.setChecksum(copyDeleteStr("123"));
  // An empty version id must leave no trace: the copy source expected below ends with the key, and
  // the query stays empty.
  vos.setVersionId(copyDeleteStr(""));
  vos.prepareRequest();
  // The bucket stands between plain slashes and the key is percent-encoded as a whole, so "dir/a
  // b" becomes "dir%2Fa%20b" with its own slash escaped.
  EXPECT_EQ(*vos.getHeader("x-vos-copy-source"), "/src/dir%2Fa%20b");
  EXPECT_EQ(*vos.getHeader("x-vos-meta-hash-crc32ecma"), "123");
  // Nothing above asks for a directive, yet Replace is expected. The next request shows that an
  // explicit false removes it, even when a checksum is set afterwards.
  EXPECT_EQ(*vos.getHeader("x-vos-metadata-directive"), "Replace");
  EXPECT_FALSE(vos.hasHeader("x-vos-forbid-overwrite"));
  EXPECT_TRUE(vos.getQueryParams().empty());
  EXPECT_EQ(*vos.getDstObject(), "x y");

  // No source or destination is set here, so prepareRequest also has to cope with a copy request
  // that lacks both.
  QvdcVosCopyObjectRequest explicitKeep;
  explicitKeep.setMetadataDirective(false);
  explicitKeep.setChecksum(copyDeleteStr("9"));
  explicitKeep.setForbidOverwrite(true);
  explicitKeep.setTaggingDirective(true);
  explicitKeep.prepareRequest();
  EXPECT_EQ(*explicitKeep.getHeader("x-vos-meta-hash-crc32ecma"), "9");
  EXPECT_FALSE(explicitKeep.hasHeader("x-vos-metadata-directive"));
  EXPECT_EQ(*explicitKeep.getHeader("x-vos-forbid-overwrite"), "true");
  EXPECT_EQ(*explicitKeep.getHeader("x-vos-tagging-directive"), "Replace");

  QvdcS3CopyObjectRequest s3;
  s3.setSrcBucket(copyDeleteStr("src"));
  s3.setSrcObject(copyDeleteStr("dir/a b"));
  s3.setDstObject(copyDeleteStr("x y"));
  s3.setForbidOverwrite(true);
  s3.setTaggingDirective(true);
  s3.setStorageClass(copyDeleteStr("GLACIER"));
  s3.setChecksum(copyDeleteStr("123"));
  s3.setMetaInfo(std::make_shared<QvoFileMetaInfo>());
  s3.prepareRequest();
  EXPECT_EQ(*s3.getHeader("x-amz-copy-source"), "/src/dir/a%20b");
  // The S3 destination key reads back percent-encoded, while the Vos one above stays "x y". Code
  // that uses getDstObject after the preparation must know which dialect it holds.
  EXPECT_EQ(*s3.getDstObject(), "x%20y");
  EXPECT_EQ(*s3.getHeader("x-amz-storage-class"), "GLACIER");
  EXPECT_EQ(*s3.getHeader("x-amz-meta-hash-crc32ecma"), "123");
  // S3 stores user metadata under its own prefix only.
  EXPECT_EQ(*s3.getHeader("x-amz-meta-tarvo"), "e30=");
  EXPECT_FALSE(s3.hasHeader("x-vos-meta-tarvo"));
  // New metadata is kept only with the replace directive.
  EXPECT_EQ(*s3.getHeader("x-amz-metadata-directive"), "REPLACE");
  // Two of these options were switched on through the shared setters, so the loop proves that S3
  // does not send them under the vendor's names.
  for (const char* name : {"x-vos-forbid-overwrite", "x-vos-tagging-directive", "x-vos-metadata-directive"}) {
    EXPECT_FALSE(s3.hasHeader(name)) << name;
  }

  // One map carries the checksum headers of both dialects with different values, 1 and 2, so a
  // reply class that read the wrong prefix would be caught. Last-Modified is left out on purpose
  // of the check for 0 below.
  Headers reply = {{"Content-Length", copyDeleteStr("5")}, {"ETag", copyDeleteStr("\"e\"")}, {"x-vos-meta-hash-crc32ecma", copyDeleteStr("1")},
                   {"x-amz-meta-hash-crc32ecma", copyDeleteStr("2")}, {"x-vos-version-id", copyDeleteStr("v")}};
  QvdcVosCopyObjectResponse vosReply;
  vosReply.parseXml(reply);
  EXPECT_EQ(*vosReply.getChecksumCrc32(), "1");
  EXPECT_EQ(vosReply.getLastModified(), 0);
  EXPECT_EQ(*vosReply.getVersionId(), "v");
  QvdcS3CopyObjectResponse s3Reply;
  s3Reply.parseXml(reply);
  EXPECT_EQ(*s3Reply.getChecksumCrc32(), "2");
  // S3 ignores the x-vos version header and returns a null pointer here, not an empty string, so a
  // caller has to test it before dereferencing. The S3 delete reply in the next test gives an
  // empty string instead.
  EXPECT_EQ(s3Reply.getVersionId(), nullptr);
}

TEST(MessageCopyDeleteTest, DeleteObjectAndRestore) {
  QvdcS3DeleteObjectRequest request;
  request.setVersionId(copyDeleteStr("v1"));
  EXPECT_EQ(request.getMethod(), QvoHttpMethod::DELETE);
  // The version id is in the query as soon as the setter returns; prepareRequest has not been
  // called.
  EXPECT_EQ(*request.getQueryParam("versionId"), "v1");
  Headers reply = {{"x-vos-delete-marker", copyDeleteStr("true")}, {"x-vos-version-id", copyDeleteStr("dv")}};
  QvdcVosDeleteObjectResponse vos;
  vos.parseXml(reply);
  EXPECT_TRUE(vos.getDeleteMarker());
  EXPECT_EQ(*vos.getVersionId(), "dv");
  QvdcS3DeleteObjectResponse s3;
  s3.parseXml(reply);
  // The reply holds x-vos headers only, so the S3 class must fall back to its defaults: no delete
  // marker and an empty version id.
  EXPECT_FALSE(s3.getDeleteMarker());
  EXPECT_EQ(*s3.getVersionId(), "");

  QvdcVosRestoreObjectRequest restore;
  // The single parameter exists from construction, before any setter or preparation.
  EXPECT_EQ(restore.getQueryParams().size(), 1u);
  restore.prepareRequest();
  // With no day count set, the body is still sent, as an empty root element.
  EXPECT_EQ(*restore.getBody(), "<RestoreRequest/>");
  QvdcS3RestoreObjectRequest s3Restore;
  s3Restore.setDays(2);
  s3Restore.setTier(copyDeleteStr("Expedited"));
  s3Restore.prepareRequest();
  // The day count 2 becomes the only child element; the tier set above has no element in the
  // expected body.
  EXPECT_EQ(*s3Restore.getBody(), "<RestoreRequest><Days>2</Days></RestoreRequest>");
  EXPECT_EQ(s3Restore.getMethod(), QvoHttpMethod::POST);
}

TEST(MessageCopyDeleteTest, DeleteMultipleObjectsRequest) {
  auto objects = std::make_shared<QvoObjectSummaryList>();
  // The second entry has an empty key and version, to show how blanks are written. Spelling out
  // the pair type on the first entry lets the compiler deduce the list type for both.
  for (auto [key, version] : {std::pair<std::string, std::string>{"a", "v1"}, {"", ""}}) {
    auto object = std::make_shared<QvoObjectSummary>();
    object->setKey(copyDeleteStr(key));
    object->setVersionId(copyDeleteStr(version));
    objects->push_back(object);
  }
  QvdcVosDeleteMultipleObjectsRequest vos;
  vos.setObjects(objects);
  vos.setEncodingType(copyDeleteStr("url"));
  // Preparing a batch delete can fail, and the result is reported through this context, so callers
  // must look at isOk before they send the request.
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  vos.prepareRequest(ctx);
  EXPECT_TRUE(ctx->isOk());
  // Quiet is on by default. Version v1 is missing because setDeleteVersions was not called; the S3
  // request below calls it and gets a VersionId element. The blank entry shrinks to an empty
  // Object element.
  EXPECT_EQ(*vos.getBody(), "<Delete><Quiet>true</Quiet><Object><Key>a</Key></Object><Object/></Delete>");
  // The digest must cover the finished body, so it has to be computed after the XML is built; any
  // later change to the body would make the two disagree.
  EXPECT_EQ(*vos.getHeader("Content-MD5"), *QvdcObjectUtils::contentMd5(vos.getBody()));
  EXPECT_EQ(*vos.getHeader("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(*vos.getHeader("encoding-type"), "url");
  EXPECT_EQ(*vos.getQueryParam("delete"), "");

  QvdcS3DeleteObjectsRequest s3;
  s3.setDeleteObjects(objects);
  s3.setQuiet(false);
  s3.setDeleteVersions(true);
  s3.setEncodingType(copyDeleteStr("url"));
  s3.prepareRequest(ctx);
  EXPECT_EQ(*s3.getBody(),
            "<Delete><Quiet>false</Quiet><Object><Key>a</Key><VersionId>v1</VersionId></Object><Object/></Delete>");
  // S3 gets neither the form content type nor the encoding header, although setEncodingType was
  // called on it too.
  EXPECT_FALSE(s3.hasHeader("Content-Type"));
  EXPECT_FALSE(s3.hasHeader("encoding-type"));

  // The list is shared with the two requests above, so the null entry is added only after they
  // have been prepared and checked.
  objects->push_back(nullptr);
  QvdcS3DeleteObjectsRequest broken;
  broken.setObjects(objects);
  auto failed = std::make_shared<QvdcStoreHandleCtx>();
  broken.prepareRequest(failed);
  EXPECT_EQ(failed->getErrCode(), 4120);
  // After the refusal neither digest nor body is left behind, so no partial delete list could be
  // sent by mistake.
  EXPECT_FALSE(broken.hasHeader("Content-MD5"));
  EXPECT_TRUE(broken.getBodyView().empty());
}

TEST(MessageCopyDeleteTest, DeleteMultipleObjectsReplies) {
  QvdcS3DeleteObjectsResponse quiet;
  quiet.parseXml(copyDeleteStr("<DeleteResult><Error><Key>k</Key><Code>AccessDenied</Code><Message>m</Message></Error>"
                   "</DeleteResult>"));
  // A key that could not be deleted does not fail the reply as a whole. Callers must read
  // getDeleteErrors as well as isOk, or they would miss AccessDenied for "k".
  EXPECT_TRUE(quiet.isOk());
  EXPECT_TRUE(quiet.getDeleteResults()->empty());
  ASSERT_EQ(quiet.getDeleteErrors().size(), 1u);
  EXPECT_EQ(*quiet.getDeleteErrors()[0].key, "k");

  QvdcVosDeleteMultipleObjectsResponse verbose;
  verbose.parseXml(copyDeleteStr("<?xml version=\"1.0\"?><DeleteResult><Deleted><Key>a</Key></Deleted></DeleteResult>"));
  ASSERT_EQ(verbose.getDeleteResults()->size(), 1u);
  EXPECT_EQ(*verbose.getDeleteResults()->at(0)->getKey(), "a");

  // A reply body that must be refused, with a fragment its error message has to contain.
  struct Bad {
    const char* body;
    const char* reason;
  };
  // The bodies are empty, cut off, and well-formed but with an error document as root. In the
  // last, the carriage return must show up in the message as the four printable characters \x0D,
  // not as the raw control byte.
  const Bad bad[] = {{"", "empty reply body"},
                     {"<DeleteResult><Deleted>", "not XML"},
                     {"<Error><Code>InternalError</Code><Message>oops\r\nx</Message></Error>", "InternalError oops\\x0D"}};
  for (const auto& b : bad) {
    QvdcS3DeleteObjectsResponse response;
    response.parseXml(copyDeleteStr(b.body));
    EXPECT_EQ(response.getStatus()->getErrCode(), 3005) << b.body;
    EXPECT_NE(response.getStatus()->getErrMsg()->find(b.reason), std::string::npos)
        << *response.getStatus()->getErrMsg();
    // The result list is empty but not null after a failure, so it can be walked without a null
    // check.
    EXPECT_TRUE(response.getDeleteResults()->empty());
  }
}

// The S3 copy source as botocore sends it (its handle_copy_source_param: every byte but
// A-Z a-z 0-9 "-._~/" percent-encoded, the key's slashes kept), on a copy and on a part copy;
// the vendor's keeps sending "/" as %2F.
TEST(MendMessageCopySource, S3KeepsTheSlashesOfTheSourceKey) {
  // A raw source key with the copy source header expected from each dialect.
  struct Case {
    std::string key;
    std::string s3;
    std::string vos;
  };
  // For "a/b/c", S3 keeps "/src/a/b/c" while Vos gives "/src/a%2Fb%2Fc". A leading slash in the
  // key stays beside the separator, hence "/src//lead". Non-ASCII text is escaped byte by byte, so
  // a two-byte UTF-8 letter turns into two escapes.
  const Case cases[] = {
      {"dir/a b", "/src/dir/a%20b", "/src/dir%2Fa%20b"},
      {"a/b/c", "/src/a/b/c", "/src/a%2Fb%2Fc"},
      {"/lead//double/", "/src//lead//double/", "/src/%2Flead%2F%2Fdouble%2F"},
      {"x+y#z?v=1&w", "/src/x%2By%23z%3Fv%3D1%26w", "/src/x%2By%23z%3Fv%3D1%26w"},
      {"100%/~_.-", "/src/100%25/~_.-", "/src/100%25%2F~_.-"},
      {"d\xC3\xBCr/\xC3\xA9t\xC3\xA9", "/src/d%C3%BCr/%C3%A9t%C3%A9", "/src/d%C3%BCr%2F%C3%A9t%C3%A9"},
      {"k;:@,$!'()*=", "/src/k%3B%3A%40%2C%24%21%27%28%29%2A%3D", "/src/k%3B%3A%40%2C%24%21%27%28%29%2A%3D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    QvdcS3CopyObjectRequest s3;
    s3.setSrcBucket(copyDeleteStr("src"));
    s3.setSrcObject(copyDeleteStr(c.key));
    s3.prepareRequest();
    EXPECT_EQ(*s3.getHeader("x-amz-copy-source"), c.s3);
    // Part copies are built by a separate class, so the same key is checked there as well; a
    // difference would make a multipart copy name another source object than a plain copy.
    QvdcS3UploadPartCopyRequest s3Part;
    s3Part.setSrcBucket(copyDeleteStr("src"));
    s3Part.setSrcObject(copyDeleteStr(c.key));
    s3Part.prepareRequest();
    EXPECT_EQ(*s3Part.getHeader("x-amz-copy-source"), c.s3);
    QvdcVosCopyObjectRequest vos;
    vos.setSrcBucket(copyDeleteStr("src"));
    vos.setSrcObject(copyDeleteStr(c.key));
    vos.prepareRequest();
    EXPECT_EQ(*vos.getHeader("x-vos-copy-source"), c.vos);
  }
}

}  // namespace
