/*
 * Pins down the option records that object calls take: which accessors exist, what a new record
 * holds and what the setters do to it. The accessor checks run at compile time, so a setter added
 * or removed against these rules stops the build. The run-time tests cover defaults, shared or
 * separate storage, flags that change as a side effect and a body built once on first use. Generic
 * lambdas repeat the same checks on records that offer the same accessors.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/qvo_object_options.h"

namespace {

QvoSharedString objectStr(const char* s) { return std::make_shared<std::string>(s); }

// True when `o.call` compiles for an object o of Type.
#define HAS_ACCESSOR(Type, call) ([]<class T = Type>() { return requires(T& o) { o.call; }; }())

// Getter-only fields have no setter.
static_assert(!HAS_ACCESSOR(QvoPutObjectOptions, setMetaInfo(nullptr)));
// A negative check passes for any call that does not compile, so the name and the argument type
// must be exactly those of the setter being ruled out: true for a flag, a number for a size,
// nullptr for a pointer.
static_assert(!HAS_ACCESSOR(QvoPutObjectOptions, setForbidOverwrite(true)));
// The size of a local-file body is given only together with its path and offset, through
// setBodyWithLocalFile().
static_assert(!HAS_ACCESSOR(QvoPutObjectOptions, setBodySizeWithLocalFile(1)));
static_assert(!HAS_ACCESSOR(QvoAppendObjectOptions, setStorageClass(nullptr)));
static_assert(!HAS_ACCESSOR(QvoAppendObjectOptions, setBody(nullptr)));
// The append record takes a view through setBodyView() but hands the body out as a string, through
// getBody().
static_assert(!HAS_ACCESSOR(QvoAppendObjectOptions, getBodyView()));
static_assert(!HAS_ACCESSOR(QvoInitiateMultipartUploadOptions, setEncodingType(nullptr)));
static_assert(!HAS_ACCESSOR(QvoInitiateMultipartUploadOptions, setForbidOverwrite(true)));
static_assert(!HAS_ACCESSOR(QvoCompleteMultipartUploadOptions, setEncodingType(nullptr)));
static_assert(!HAS_ACCESSOR(QvoListMultipartUploadsOptions, setMaxUploads(1)));
static_assert(!HAS_ACCESSOR(QvoListMultipartUploadsOptions, setKeyMarker(nullptr)));
static_assert(!HAS_ACCESSOR(QvoListPartsOptions, setEncodingType(nullptr)));
static_assert(!HAS_ACCESSOR(QvoUploadPartCopyOptions, setVersionId(nullptr)));
static_assert(!HAS_ACCESSOR(QvoUploadPartCopyOptions, setEtagIfMatch(nullptr)));
static_assert(!HAS_ACCESSOR(QvoGetObjectMetaOptions, setVersionId(nullptr)));
static_assert(!HAS_ACCESSOR(QvoHeadObjectOptions, setVersionId(nullptr)));
static_assert(!HAS_ACCESSOR(QvoCopyObjectOptions, setChecksum(nullptr)));
static_assert(!HAS_ACCESSOR(QvoCopyObjectOptions, setVersionId(nullptr)));
static_assert(!HAS_ACCESSOR(QvoCopyObjectOptions, setForbidOverwrite(true)));
static_assert(!HAS_ACCESSOR(QvoListObjectsOptions, setEncodingType(nullptr)));
static_assert(!HAS_ACCESSOR(QvoListObjectsV2Options, setMaxKeys(1)));
static_assert(!HAS_ACCESSOR(QvoListObjectsV2Options, setContinuationToken(nullptr)));
static_assert(!HAS_ACCESSOR(QvoListObjectVersionsOptions, setMaxKeys(1)));
static_assert(!HAS_ACCESSOR(QvoPutSymlinkOptions, setStorageClass(nullptr)));
static_assert(!HAS_ACCESSOR(QvoGetSymlinkOptions, setVersionId(nullptr)));
// Fields with a setter keep it. Callers of the object group fill the delete list, its flags, the
// restore tier and the archive-direct-read setting: without setters those calls could not be made.
static_assert(HAS_ACCESSOR(QvoPutArchiveDirectReadOptions, setArchiveDirectRead(true)));
static_assert(HAS_ACCESSOR(QvoDeleteMultipleObjectsOptions, setDeleteObjects(nullptr)));
static_assert(HAS_ACCESSOR(QvoDeleteMultipleObjectsOptions, setQuiet(true)));
static_assert(HAS_ACCESSOR(QvoDeleteMultipleObjectsOptions, setDeleteVersions(true)));
static_assert(HAS_ACCESSOR(QvoRestoreObjectOptions, setTier(nullptr)));
static_assert(HAS_ACCESSOR(QvoUploadPartOptions, setEncodingType(nullptr)));
static_assert(HAS_ACCESSOR(QvoListObjectsOptions, setMaxKeys(1)));
static_assert(HAS_ACCESSOR(QvoCopyObjectOptions, setTaggingDirective(true)));
static_assert(HAS_ACCESSOR(QvoDeleteObjectOptions, setVersionId(nullptr)));

TEST(FamilyObjectOptions, NewRecordsHoldTheirDefaults) {
  EXPECT_FALSE(QvoPutArchiveDirectReadOptions().getArchiveDirectRead());

  QvoPutObjectOptions put;
  EXPECT_TRUE(put.getBodyView().empty());
  EXPECT_EQ(put.getBodyWithLocalFile(), nullptr);
  // The size starts at -1, outside the range of real sizes, so an unset size differs from an empty
  // file. The offset has no such marker and starts at 0.
  EXPECT_EQ(put.getBodySizeWithLocalFile(), -1);
  EXPECT_EQ(put.getOffsetWithLocalFile(), 0u);
  EXPECT_EQ(put.getChecksum(), nullptr);
  EXPECT_EQ(put.getStorageClass(), nullptr);
  EXPECT_EQ(put.getMetaInfo(), nullptr);
  EXPECT_FALSE(put.isForbidOverwrite());
  EXPECT_EQ(put.getBucket(), nullptr);
  EXPECT_EQ(put.getObjectKey(), nullptr);

  QvoAppendObjectOptions append;
  EXPECT_EQ(append.getPosition(), nullptr);
  EXPECT_EQ(append.getChecksum(), nullptr);
  EXPECT_EQ(append.getStorageClass(), nullptr);

  QvoInitiateMultipartUploadOptions initiate;
  EXPECT_EQ(initiate.getEncodingType(), nullptr);
  EXPECT_FALSE(initiate.isForbidOverwrite());

  QvoUploadPartOptions part;
  EXPECT_EQ(part.getBodySizeWithLocalFile(), -1);
  EXPECT_EQ(part.getPartNumber(), 0);
  EXPECT_EQ(part.getUploadId(), nullptr);

  QvoCompleteMultipartUploadOptions complete;
  EXPECT_EQ(complete.getParts(), nullptr);
  EXPECT_FALSE(complete.isForbidOverwrite());

  QvoListMultipartUploadsOptions uploads;
  // The listing limits start differently: 1000 for uploads here, but 0 for parts below, so code
  // that reads them cannot assume one shared default.
  EXPECT_EQ(uploads.getMaxUploads(), 1000);
  EXPECT_EQ(uploads.getKeyMarker(), nullptr);
  EXPECT_EQ(uploads.getUploadIdMarker(), nullptr);
  EXPECT_EQ(uploads.getDelimiter(), nullptr);

  QvoListPartsOptions parts;
  EXPECT_EQ(parts.getPartNumberMarker(), 0);
  EXPECT_EQ(parts.getMaxParts(), 0);

  QvoUploadPartCopyOptions partCopy;
  // An unset range still reads as (0, 0), so hasRange() is what tells it from a range set to those
  // numbers.
  EXPECT_FALSE(partCopy.hasRange());
  EXPECT_EQ(partCopy.getRange(), QvoByteRange(0, 0));
  EXPECT_EQ(partCopy.getGmtIfModifiedSince(), nullptr);
  EXPECT_EQ(partCopy.getGmtIfUnmodifiedSince(), nullptr);
  EXPECT_EQ(partCopy.getEtagIfNoneMatch(), nullptr);

  QvoGetObjectOptions get;
  EXPECT_FALSE(get.hasRange());
  EXPECT_TRUE(get.getBufferView().empty());

  QvoCopyObjectOptions copy;
  EXPECT_FALSE(copy.isTaggingDirective());
  EXPECT_FALSE(copy.isForbidOverwrite());
  EXPECT_EQ(copy.getSrcBucket(), nullptr);

  QvoDeleteMultipleObjectsOptions deleteMany;
  EXPECT_FALSE(deleteMany.isDeleteVersions());
  EXPECT_FALSE(deleteMany.isQuiet());
  EXPECT_EQ(deleteMany.getDeleteObjects(), nullptr);

  QvoListObjectsOptions list;
  EXPECT_EQ(list.getMaxKeys(), 1000);
  EXPECT_EQ(list.getDelimiter(), nullptr);
  EXPECT_EQ(list.getMarker(), nullptr);
  EXPECT_EQ(QvoListObjectsV2Options().getMaxKeys(), 1000);
  EXPECT_EQ(QvoListObjectsV2Options().getStartAfter(), nullptr);
  EXPECT_EQ(QvoListObjectVersionsOptions().getMaxKeys(), 1000);
  EXPECT_EQ(QvoListObjectVersionsOptions().getVersionIdMarker(), nullptr);

  QvoPutSymlinkOptions symlink;
  EXPECT_EQ(symlink.getTarget(), nullptr);
  EXPECT_FALSE(symlink.isForbidOverwrite());

  QvoRestoreObjectOptions restore;
  EXPECT_EQ(restore.getDays(), 0);
  // The tier starts as a string object, unlike the other string fields checked in this test, which
  // start null. The assertion stops the test before the next line could dereference a null
  // pointer.
  ASSERT_NE(restore.getTier(), nullptr);
  EXPECT_EQ(*restore.getTier(), "");
}

TEST(FamilyObjectOptions, TagSetIsAnEmptyMapOfItsOwn) {
  QvoPutObjectTaggingOptions a, b;
  // The map exists from the start, so callers can add tags without setting one first, and each
  // record has a separate map.
  ASSERT_NE(a.getTagSet(), nullptr);
  EXPECT_TRUE(a.getTagSet()->empty());
  EXPECT_NE(a.getTagSet(), b.getTagSet());
  // Keys are compared by text, not by pointer.
  a.getTagSet()->emplace(objectStr("k"), objectStr("v1"));
  // objectStr() makes a second "k" at another address, so a count of 1 is possible only when the
  // text is compared.
  EXPECT_EQ(a.getTagSet()->count(objectStr("k")), 1u);
  auto tags = std::make_shared<QvoStringPairMap>();
  a.setTagSet(tags);
  // The setter keeps the given map itself instead of copying its entries, so later changes through
  // tags show in the record.
  EXPECT_EQ(a.getTagSet(), tags);
}

TEST(FamilyObjectOptions, CopyDestinationIsTheRecordsOwnBucketAndKey) {
  // The destination accessors and the plain ones reach the same field. "dst-bucket" written
  // through setDstBucket() comes back from getBucket(), then "other" written through setBucket()
  // replaces it and comes back from getDstBucket(). The key behaves the same way, so setting it
  // under either name overwrites the other.
  auto check = [](auto& record) {
    record.setDstBucket(objectStr("dst-bucket"));
    EXPECT_EQ(*record.getBucket(), "dst-bucket");
    record.setBucket(objectStr("other"));
    EXPECT_EQ(*record.getDstBucket(), "other");
    record.setDstObjectKey(objectStr("a/b"));
    EXPECT_EQ(*record.getObjectKey(), "a/b");
    record.setObjectKey(objectStr("c"));
    EXPECT_EQ(*record.getDstObjectKey(), "c");
    // The source has fields of its own.
    record.setSrcBucket(objectStr("src"));
    record.setSrcObjectKey(objectStr("k"));
    EXPECT_EQ(*record.getBucket(), "other");
    EXPECT_EQ(*record.getSrcBucket(), "src");
    EXPECT_EQ(*record.getSrcObjectKey(), "k");
  };
  QvoCopyObjectOptions copy;
  check(copy);
  QvoUploadPartCopyOptions partCopy;
  check(partCopy);
}

TEST(FamilyObjectOptions, SetRangeMarksTheRange) {
  QvoGetObjectOptions get;
  // The second number is smaller than the first, and the pair is still kept as given, with no
  // reordering.
  get.setRange(100, 50);
  EXPECT_TRUE(get.hasRange());
  EXPECT_EQ(get.getRange(), QvoByteRange(100, 50));
  get.setRange(0, 0);  // there is no way back to "no range"
  EXPECT_TRUE(get.hasRange());

  QvoUploadPartCopyOptions partCopy;
  partCopy.setRange(1, 2);
  EXPECT_TRUE(partCopy.hasRange());
  EXPECT_EQ(partCopy.getRange(), QvoByteRange(1, 2));

  char buf[16];
  // The record holds a view and not a copy: the caller owns buf and must keep it alive while the
  // view is in use.
  get.setBufferView(QvoWritableByteSpan(buf, sizeof(buf)));
  EXPECT_EQ(get.getBufferView().data(), buf);
  EXPECT_EQ(get.getBufferView().size(), sizeof(buf));
}

TEST(FamilyObjectOptions, BodyWithLocalFile) {
  auto check = [](auto& record) {
    EXPECT_FALSE(record.isBodyWithLocalFile());
    // An empty or null path does not count as a file, even with a size of 10 and an offset of 5,
    // so the path decides the flag.
    record.setBodyWithLocalFile(objectStr(""), 10, 5);
    EXPECT_FALSE(record.isBodyWithLocalFile());
    record.setBodyWithLocalFile(nullptr, 10, 5);
    EXPECT_FALSE(record.isBodyWithLocalFile());
    // 1LL << 33 is 8589934592, more than 32 bits can hold, so a size narrowed on the way would
    // fail the comparison below.
    record.setBodyWithLocalFile(objectStr("/tmp/part"), 1LL << 33, 7);
    EXPECT_TRUE(record.isBodyWithLocalFile());
    EXPECT_EQ(*record.getBodyWithLocalFile(), "/tmp/part");
    EXPECT_EQ(record.getBodySizeWithLocalFile(), 1LL << 33);
    EXPECT_EQ(record.getOffsetWithLocalFile(), 7u);
  };
  QvoPutObjectOptions put;
  check(put);
  QvoUploadPartOptions part;
  check(part);
}

TEST(FamilyObjectOptions, AppendBodyIsMadeOnceFromTheView) {
  const char bytes[] = "abcdef";
  QvoAppendObjectOptions append;
  append.setBodyView(std::string_view(bytes, 3));
  auto body = append.getBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, "abc");
  // The body was already built from "abc", so this view of "def" changes nothing. Callers must set
  // the view before the first getBody().
  append.setBodyView(std::string_view(bytes + 3, 3));
  EXPECT_EQ(append.getBody(), body);  // the same string object
  EXPECT_EQ(*append.getBody(), "abc");

  QvoAppendObjectOptions empty;
  ASSERT_NE(empty.getBody(), nullptr);
  EXPECT_EQ(*empty.getBody(), "");

  // Bytes after a NUL are part of the body.
  const char withNul[] = {'x', '\0', 'y'};
  QvoAppendObjectOptions binary;
  // The explicit length matters: built from the pointer alone, a view would stop at the NUL and
  // hold just the 'x'.
  binary.setBodyView(std::string_view(withNul, 3));
  EXPECT_EQ(binary.getBody()->size(), 3u);
}

TEST(FamilyObjectOptions, SettersStoreTheirValues) {
  QvoListPartsOptions parts;
  parts.setPartNumberMarker(3);
  parts.setMaxParts(50);
  parts.setUploadId(objectStr("u"));
  EXPECT_EQ(parts.getPartNumberMarker(), 3);
  EXPECT_EQ(parts.getMaxParts(), 50);
  EXPECT_EQ(*parts.getUploadId(), "u");

  QvoCompleteMultipartUploadOptions complete;
  auto list = std::make_shared<QvoObjectPartInfoList>();
  complete.setParts(list);
  EXPECT_EQ(complete.getParts(), list);

  QvoListObjectsOptions listObjects;
  listObjects.setMaxKeys(2);
  listObjects.setDelimiter(objectStr("/"));
  listObjects.setMarker(objectStr(""));
  EXPECT_EQ(listObjects.getMaxKeys(), 2);
  EXPECT_EQ(*listObjects.getDelimiter(), "/");
  ASSERT_NE(listObjects.getMarker(), nullptr);  // empty and null stay apart
  EXPECT_EQ(*listObjects.getMarker(), "");

  QvoCopyObjectOptions copy;
  copy.setTaggingDirective(true);
  copy.setStorageClass(objectStr("COLD"));
  EXPECT_TRUE(copy.isTaggingDirective());
  EXPECT_EQ(*copy.getStorageClass(), "COLD");

  QvoRestoreObjectOptions restore;
  restore.setDays(7);
  EXPECT_EQ(restore.getDays(), 7);

  // Records copy memberwise, options map included.
  restore.setString("QVO_KEY", "v");
  // The copy is made after both writes, so it must carry the days field of the class and the
  // string kept in the options map.
  QvoRestoreObjectOptions restoreCopy(restore);
  EXPECT_EQ(restoreCopy.getDays(), 7);
  EXPECT_EQ(restoreCopy.getString("QVO_KEY", ""), "v");
}

}  // namespace
