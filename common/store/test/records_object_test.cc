#include <gtest/gtest.h>

#include <string>

#include "core/qvo_object_records.h"
#include "core/qvo_object_summary.h"

namespace {

QvoSharedString objectStr(const char* s) { return QvoStrUtil::toPtr(s); }

TEST(RecordsObjectSummary, NewSummaryIsTheLatestPlainObject) {
  QvoObjectSummary s;
  EXPECT_TRUE(s.isLatest());
  EXPECT_FALSE(s.isDeleteMarker());
  EXPECT_EQ(s.getRestoreStatus(), 0);
  EXPECT_FALSE(s.isRestoreStarted());
  EXPECT_FALSE(s.isRestoring());
  EXPECT_FALSE(s.isRestoreCompleted());
  EXPECT_EQ(s.getSize(), 0);
  EXPECT_EQ(s.getLastModified(), 0);
  EXPECT_EQ(s.getKey(), nullptr);
  EXPECT_EQ(s.getOwnerId(), nullptr);
  EXPECT_TRUE(s.RestoreInfo.empty());
  EXPECT_TRUE(s.LastModified.empty());
  EXPECT_FALSE(s.getOwner().has_value());
  EXPECT_FALSE(s.isDir());
  EXPECT_FALSE(s.isSymlink());
}

TEST(RecordsObjectSummary, RestorePredicates) {
  struct Case {
    int32_t status;
    bool started, restoring, completed;
  } cases[] = {{0, false, false, false}, {1, true, true, false}, {2, true, false, true}, {7, true, false, false}};
  for (const auto& c : cases) {
    QvoObjectSummary s;
    s.setRestoreStatus(c.status);
    EXPECT_EQ(s.isRestoreStarted(), c.started) << c.status;
    EXPECT_EQ(s.isRestoring(), c.restoring) << c.status;
    EXPECT_EQ(s.isRestoreCompleted(), c.completed) << c.status;
  }
}

TEST(RecordsObjectSummary, DirAndSymlinkPredicates) {
  struct DirCase {
    const char* key;  // nullptr: null key
    int64_t size;
    bool dir;
  } dirs[] = {{"dir/", 0, true}, {"dir/", 5, false}, {"dir", 0, false}, {"", 0, false},
              {"/", 0, true},    {"a/b/", 0, true},  {nullptr, 0, false}};
  for (const auto& c : dirs) {
    QvoObjectSummary s;
    s.setKey(c.key ? objectStr(c.key) : nullptr);
    s.setSize(c.size);
    EXPECT_EQ(s.isDir(), c.dir) << QvoStrUtil::toPrint(c.key) << " " << c.size;
  }

  struct TypeCase {
    const char* type;
    bool symlink;
  } types[] = {{"Symlink", true}, {"symlink", false}, {"SYMLINK", false}, {"Symlinks", false}, {"", false},
               {nullptr, false}};
  for (const auto& c : types) {
    QvoObjectSummary s;
    s.setType(c.type ? objectStr(c.type) : nullptr);
    EXPECT_EQ(s.isSymlink(), c.symlink) << QvoStrUtil::toPrint(c.type);
  }
}

TEST(RecordsObjectSummary, OwnerViewsAndTypedMembersAreSeparate) {
  const std::string body = "<ID>42</ID><DisplayName>ann</DisplayName>";
  QvoObjectSummary s;
  s.Owner = Owner_t{std::string_view(body).substr(4, 2), std::string_view(body).substr(24, 3)};
  s.setOwnerId(objectStr("42"));
  ASSERT_TRUE(s.getOwner().has_value());
  EXPECT_EQ(s.getOwner()->ID, "42");
  EXPECT_EQ(s.getOwner()->DisplayName, "ann");
  EXPECT_EQ(*s.getOwnerId(), "42");
  EXPECT_EQ(s.getOwnerDisplayName(), nullptr);
}

TEST(RecordsObjectRecords, ListingDefaults) {
  QvoListObjectsResult objects;
  EXPECT_FALSE(objects.isTruncated());
  EXPECT_EQ(objects.getMaxKeys(), 1000);
  EXPECT_EQ(objects.getKeyCount(), 0);
  EXPECT_EQ(objects.getNextMarker(), nullptr);
  EXPECT_EQ(objects.getBucket(), nullptr);
  ASSERT_NE(objects.getObjectList(), nullptr);
  ASSERT_NE(objects.getCommonPrefixes(), nullptr);
  EXPECT_TRUE(objects.getObjectList()->empty());
  EXPECT_TRUE(objects.getCommonPrefixes()->empty());

  QvoListObjectsV2Result v2;
  EXPECT_EQ(v2.getMaxKeys(), 1000);
  EXPECT_EQ(v2.getKeyCount(), 0);
  EXPECT_EQ(v2.getContinuationToken(), nullptr);
  EXPECT_EQ(v2.getNextContinuationToken(), nullptr);
  ASSERT_NE(v2.getObjectList(), nullptr);
  ASSERT_NE(v2.getCommonPrefixes(), nullptr);

  QvoListObjectVersionsResult versions;
  EXPECT_EQ(versions.getKeyCount(), 0);
  EXPECT_FALSE(versions.isTruncated());
  ASSERT_NE(versions.getObjectList(), nullptr);
  ASSERT_NE(versions.getCommonPrefixes(), nullptr);

  QvoListPartsResult parts;
  EXPECT_EQ(parts.getMaxParts(), -1);
  EXPECT_EQ(parts.getNextPartNumberMarker(), -1);
  EXPECT_EQ(parts.getPartList(), nullptr);
  EXPECT_FALSE(parts.isTruncated());

  QvoListMultipartUploadsResult uploads;
  EXPECT_EQ(uploads.getMaxUploads(), 1000);
  ASSERT_NE(uploads.getCommonPrefixes(), nullptr);
  EXPECT_TRUE(uploads.getCommonPrefixes()->empty());
  EXPECT_EQ(uploads.getUploadList(), nullptr);
  EXPECT_FALSE(uploads.isTruncated());

  // Every record gets lists of its own.
  QvoListObjectsResult other;
  EXPECT_NE(objects.getObjectList(), other.getObjectList());
  EXPECT_NE(objects.getCommonPrefixes(), other.getCommonPrefixes());
}

TEST(RecordsObjectRecords, ResultDefaults) {
  QvoHeadObjectResult head;
  EXPECT_EQ(head.getRestore(), 0);
  EXPECT_EQ(head.getSize(), 0);
  EXPECT_EQ(head.getLastModified(), 0);
  EXPECT_EQ(head.getEtag(), nullptr);
  EXPECT_EQ(head.getNextPosition(), nullptr);
  EXPECT_EQ(head.getMetaInfo(), nullptr);

  QvoDeleteObjectResult del;
  EXPECT_FALSE(del.isDeleteMarker());
  EXPECT_EQ(del.getDeleteMarkerVersionId(), nullptr);

  QvoGetObjectTaggingResult tagging;
  EXPECT_EQ(tagging.getTagSet(), nullptr);

  QvoGetObjectResult get;
  EXPECT_EQ(get.getSize(), 0);
  EXPECT_TRUE(get.getBodyView().empty());
  EXPECT_EQ(get.getContentRange(), nullptr);

  QvoBucketInfo bucket;
  EXPECT_EQ(bucket.getCreateTime(), 0);
  EXPECT_EQ(bucket.getSSEAlgorithm(), nullptr);

  QvoObjectPartInfo part;
  EXPECT_EQ(part.getPartNum(), 0);
  EXPECT_EQ(part.getPartSize(), 0);
  EXPECT_EQ(part.getPartEtag(), nullptr);
  QvoObjectPartInfo filled(3, 1024, objectStr("\"e\""));
  EXPECT_EQ(filled.getPartNum(), 3);
  EXPECT_EQ(filled.getPartSize(), 1024);
  EXPECT_EQ(*filled.getPartEtag(), "\"e\"");

  QvoObjectListPartResult upload;
  EXPECT_EQ(upload.getUploadId(), nullptr);
  EXPECT_EQ(upload.getInitiated(), nullptr);
}

TEST(RecordsObjectRecords, SettersKeepNullApartFromEmpty) {
  QvoPutObjectResult put;
  put.setEtag(objectStr(""));
  put.setVersionId(objectStr("v1"));
  ASSERT_NE(put.getEtag(), nullptr);
  EXPECT_EQ(*put.getEtag(), "");
  EXPECT_EQ(*put.getVersionId(), "v1");
  EXPECT_EQ(put.getChecksumCrc64(), nullptr);

  QvoListPartsResult parts;
  parts.setObject(objectStr("k"));
  parts.setTruncated(true);
  EXPECT_EQ(*parts.getObject(), "k");
  EXPECT_TRUE(parts.isTruncated());
}

TEST(RecordsObjectRecords, V2CountsAreWideButSetFromInt32) {
  QvoListObjectsV2Result v2;
  v2.setMaxKeys(INT32_MAX);
  v2.setKeyCount(-1);
  EXPECT_EQ(v2.getMaxKeys(), int64_t{INT32_MAX});
  EXPECT_EQ(v2.getKeyCount(), -1);
  static_assert(std::is_same_v<decltype(v2.getMaxKeys()), int64_t>);
}

TEST(RecordsObjectRecords, TagSetIsLookedUpByText) {
  QvoGetObjectTaggingResult tagging;
  auto tags = std::make_shared<QvoStringPairMap>();
  (*tags)[objectStr("team")] = objectStr("storage");
  tagging.setTagSet(tags);
  auto found = tagging.getTagSet()->find(objectStr("team"));  // a different pointer with the same text
  ASSERT_NE(found, tagging.getTagSet()->end());
  EXPECT_EQ(*found->second, "storage");
}

TEST(RecordsGetObjectResult, BodyFromViewIsMadeOnceAndKept) {
  char buffer[] = {'a', '\0', 'c', 'd', 'e'};
  QvoGetObjectResult result;
  result.setBodyView(QvoByteSpan(buffer, 4));
  auto body = result.getBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, std::string("a\0cd", 4));
  EXPECT_EQ(result.getBody(), body);  // the same string object afterwards
  buffer[0] = 'z';
  EXPECT_EQ((*result.getBody())[0], 'a');  // a copy, not the caller's buffer
}

TEST(RecordsGetObjectResult, SetBodyPointsTheViewAtIt) {
  QvoGetObjectResult result;
  auto text = objectStr("hello");
  result.setBody(text);
  EXPECT_EQ(result.getBody(), text);
  EXPECT_EQ(result.getBodyView().data(), text->data());
  EXPECT_EQ(result.getBodyView().size(), 5u);

  char other[] = "xyz";
  result.setBodyView(QvoByteSpan(other, 3));
  result.setBody(nullptr);  // a null body leaves the view
  EXPECT_EQ(result.getBodyView().data(), other);
  EXPECT_EQ(*result.getBody(), "xyz");
}

TEST(RecordsGetObjectResult, EmptyViewGivesAnEmptyBody) {
  QvoGetObjectResult result;
  auto body = result.getBody();
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->empty());
}

}  // namespace
