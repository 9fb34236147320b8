// Options records of the object operations. Every record derives from QvoObjectOptions (bucket
// and object key) and adds its own fields; a field with only a getter keeps its default.
//
// A block token (get, put, part upload) goes to a vendor store as the "x-vos-hdfs-block-token"
// header; it is a secret and never logged.
//
// String views and byte spans point into memory the caller owns and keeps alive and unchanged
// until the call has finished (for an asynchronous run, until its completion).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/qvo_file_metadata.h"
#include "core/qvo_object_records.h"
#include "core/qvo_object_summary.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"

// The caller's writable buffer of a get-object call.
using QvoWritableByteSpan = std::span<char>;
// Start and length of a byte range.
using QvoByteRange = std::pair<int64_t, int64_t>;

// A field table lists a record's own fields in order:
//   GS(type, member, Name, init)  get<Name> and set<Name>
//   IS(member, Name, init)        boolean with is<Name> and set<Name>
//   G(type, member, Name, init)   get<Name> only
//   I(member, Name, init)         boolean with is<Name> only
//   S(type, member, Name, init)   set<Name> only
//   X(type, member, init)         accessors written by hand
#define QVO_OBJOPT_ACCESS_GS(T, m, N, init) \
  T get##N() const { return m; }            \
  void set##N(T value) { m = std::move(value); }
// Takes no type because the field is always bool; that leaves three arguments, so its member comes
// from QVO_OBJOPT_MEMBER_3.
#define QVO_OBJOPT_ACCESS_IS(m, N, init) \
  bool is##N() const { return m; }       \
  void set##N(bool value) { m = value; }
// Without a setter the member can change only through a hand-written method of the class. The size
// and offset of a local file body are such fields: setBodyWithLocalFile writes them together with
// the path.
#define QVO_OBJOPT_ACCESS_G(T, m, N, init) \
  T get##N() const { return m; }
// With no setter generated, the flag reads as its table default unless the class writes it
// elsewhere.
#define QVO_OBJOPT_ACCESS_I(m, N, init) \
  bool is##N() const { return m; }
// Gives no getter, for a value that the class itself consumes: the append record's body view is
// set here and read back only as the body that getBody returns.
#define QVO_OBJOPT_ACCESS_S(T, m, N, init) \
  void set##N(T value) { m = std::move(value); }
// Expands to nothing in the accessor pass. The member is still declared in the member pass, and
// the class must supply the accessors after QVO_OBJOPT_BODY.
#define QVO_OBJOPT_ACCESS_X(T, m, init)
// Serves GS, G and S entries, which all have four arguments. The accessor name is unused but must
// be accepted, because the same table entry is expanded once for accessors and once for members.
#define QVO_OBJOPT_MEMBER_4(T, m, N, init) T m = init;
#define QVO_OBJOPT_MEMBER_3(m, N, init) bool m = init;
// Takes three arguments like QVO_OBJOPT_MEMBER_3, but the first is a type, so the two cannot be
// exchanged.
#define QVO_OBJOPT_MEMBER_X(T, m, init) T m = init;
// Expands the table twice, first into public accessors and then into private members. The six
// macros must be passed in the order GS, IS, G, I, S, X both times, or entries would expand with
// the wrong form. It ends in public access, so hand-written accessors placed after it can be
// called from outside. Because the copy operations are declared, no move operations are generated:
// moving a record copies it, and the copy shares the objects behind its pointers.
#define QVO_OBJOPT_BODY(Class, TABLE)                                                                   \
 public:                                                                                                \
  Class() = default;                                                                                    \
  Class(const Class& other) = default;                                                                  \
  Class& operator=(const Class& other) = default;                                                       \
  ~Class() override = default;                                                                          \
  TABLE(QVO_OBJOPT_ACCESS_GS, QVO_OBJOPT_ACCESS_IS, QVO_OBJOPT_ACCESS_G, QVO_OBJOPT_ACCESS_I,          \
        QVO_OBJOPT_ACCESS_S, QVO_OBJOPT_ACCESS_X)                                                       \
                                                                                                        \
 private:                                                                                               \
  TABLE(QVO_OBJOPT_MEMBER_4, QVO_OBJOPT_MEMBER_3, QVO_OBJOPT_MEMBER_4, QVO_OBJOPT_MEMBER_3,             \
        QVO_OBJOPT_MEMBER_4, QVO_OBJOPT_MEMBER_X)                                                       \
                                                                                                        \
 public:

// The body from a local file: path, number of bytes and where they start. isBodyWithLocalFile is
// true when the path is neither null nor empty.
#define QVO_OBJOPT_LOCAL_FILE_BODY                                                                  \
  void setBodyWithLocalFile(QvoSharedString path, int64_t size, uint64_t offset) {                  \
    _bodyWithLocalFile = std::move(path);                                                           \
    _bodySizeWithLocalFile = size;                                                                  \
    _offsetWithLocalFile = offset;                                                                  \
  }                                                                                                 \
  QvoSharedString getBodyWithLocalFile() const { return _bodyWithLocalFile; }                       \
  bool isBodyWithLocalFile() const { return _bodyWithLocalFile != nullptr && !_bodyWithLocalFile->empty(); }

// A copy's destination is the record's own bucket and object key.
#define QVO_OBJOPT_COPY_DESTINATION                                                             \
  void setDstBucket(QvoSharedString bucket) { setBucket(std::move(bucket)); }                   \
  QvoSharedString getDstBucket() const { return getBucket(); }                                  \
  void setDstObjectKey(QvoSharedString key) { setObjectKey(std::move(key)); }                   \
  QvoSharedString getDstObjectKey() const { return getObjectKey(); }

// setRange stores start and length and marks the range as set; it is never unset.
#define QVO_OBJOPT_RANGE                   \
  void setRange(int64_t start, int64_t length) { \
    _range = QvoByteRange(start, length);  \
    _hasRange = true;                      \
  }                                        \
  QvoByteRange getRange() const { return _range; } \
  bool hasRange() const { return _hasRange; }

// An empty table is valid: both passes of QVO_OBJOPT_BODY then produce no fields, and the record
// carries only what QvoObjectOptions holds.
#define QVO_GET_BUCKET_INFO_OPTIONS_FIELDS(GS, IS, G, I, S, X)

// Listed as GS with type bool rather than as IS, so the reader is getArchiveDirectRead, not an
// is-accessor.
#define QVO_PUT_ARCHIVE_DIRECT_READ_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(bool, _archiveDirectRead, ArchiveDirectRead, false)

// No fields: the setting is what the call returns, not something the caller passes in.
#define QVO_GET_ARCHIVE_DIRECT_READ_OPTIONS_FIELDS(GS, IS, G, I, S, X)

// The body has two possible sources, a view of memory or a local file, and setting one does not
// clear the other; isBodyWithLocalFile tells whether a file was named. The path is an X entry
// because QVO_OBJOPT_LOCAL_FILE_BODY writes its accessors, and size and offset have getters only,
// so that the three are set in one step. Before that step the size reads -1 and the offset 0.
#define QVO_PUT_OBJECT_OPTIONS_FIELDS(GS, IS, G, I, S, X)                 \
  GS(std::string_view, _bodyView, BodyView, {})                          \
  X(QvoSharedString, _bodyWithLocalFile, nullptr)                        \
  G(int64_t, _bodySizeWithLocalFile, BodySizeWithLocalFile, -1)          \
  G(uint64_t, _offsetWithLocalFile, OffsetWithLocalFile, 0)              \
  GS(QvoSharedString, _checksum, Checksum, nullptr)                      \
  GS(QvoSharedString, _storageClass, StorageClass, nullptr)              \
  G(std::shared_ptr<QvoFileMetaInfo>, _metaInfo, MetaInfo, nullptr)      \
  I(_forbidOverwrite, ForbidOverwrite, false)                            \
  GS(QvoSharedString, _blockToken, BlockToken, nullptr)

// _body is an X entry because getBody fills it on demand from _bodyView. The position is a string
// pointer, not a number, and is null until set. Unlike in a put, the storage class has no setter.
#define QVO_APPEND_OBJECT_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  X(QvoSharedString, _body, nullptr)                        \
  S(std::string_view, _bodyView, BodyView, {})              \
  GS(QvoSharedString, _position, Position, nullptr)         \
  GS(QvoSharedString, _checksum, Checksum, nullptr)         \
  G(QvoSharedString, _storageClass, StorageClass, nullptr)

// Checksum and storage class are chosen here, when the upload starts; the part and complete tables
// have no entry for either.
#define QVO_INITIATE_MULTIPART_UPLOAD_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(QvoSharedString, _checksum, Checksum, nullptr)                     \
  GS(QvoSharedString, _storageClass, StorageClass, nullptr)             \
  G(std::shared_ptr<QvoFileMetaInfo>, _metaInfo, MetaInfo, nullptr)     \
  G(QvoSharedString, _encodingType, EncodingType, nullptr)              \
  I(_forbidOverwrite, ForbidOverwrite, false)

// Uses the same two body sources as a put. Part number 0 and a null upload id are only starting
// values; nothing in the record derives them, so the caller sets both for each part. The encoding
// type can be set here, while the initiate and complete records only read it.
#define QVO_UPLOAD_PART_OPTIONS_FIELDS(GS, IS, G, I, S, X)       \
  GS(std::string_view, _bodyView, BodyView, {})                 \
  X(QvoSharedString, _bodyWithLocalFile, nullptr)               \
  G(int64_t, _bodySizeWithLocalFile, BodySizeWithLocalFile, -1) \
  G(uint64_t, _offsetWithLocalFile, OffsetWithLocalFile, 0)     \
  GS(int32_t, _partNumber, PartNumber, 0)                       \
  GS(QvoSharedString, _uploadId, UploadId, nullptr)             \
  GS(QvoSharedString, _encodingType, EncodingType, nullptr)     \
  GS(QvoSharedString, _blockToken, BlockToken, nullptr)

// The parts list is shared, not copied: after setParts, a change the caller makes to the list is
// seen by the call as well. It is null, not empty, until set.
#define QVO_COMPLETE_MULTIPART_UPLOAD_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(QvoSharedString, _uploadId, UploadId, nullptr)                     \
  GS(QvoObjectPartInfoListPtr, _parts, Parts, nullptr)                  \
  G(QvoSharedString, _encodingType, EncodingType, nullptr)              \
  I(_forbidOverwrite, ForbidOverwrite, false)

// Besides bucket and key, the upload id is the one thing needed to name the upload to drop.
#define QVO_ABORT_MULTIPART_UPLOAD_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(QvoSharedString, _uploadId, UploadId, nullptr)

// Every entry is read-only, so the record describes a listing with a limit of 1000, null markers
// and no delimiter; a caller cannot resume from a marker through it.
#define QVO_LIST_MULTIPART_UPLOADS_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  G(int32_t, _maxUploads, MaxUploads, 1000)                          \
  G(QvoSharedString, _keyMarker, KeyMarker, nullptr)                 \
  G(QvoSharedString, _uploadIdMarker, UploadIdMarker, nullptr)       \
  G(QvoSharedString, _delimiter, Delimiter, nullptr)                 \
  G(QvoSharedString, _encodingType, EncodingType, nullptr)

// Both numbers have setters, so a caller can page by passing the last page's marker. The part
// limit starts at 0, not at 1000 as in the object listings, so code that reads it must expect 0.
#define QVO_LIST_PARTS_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(int32_t, _partNumberMarker, PartNumberMarker, 0)    \
  GS(int32_t, _maxParts, MaxParts, 0)                    \
  GS(QvoSharedString, _uploadId, UploadId, nullptr)      \
  G(QvoSharedString, _encodingType, EncodingType, nullptr)

// Only the source has fields of its own; the destination reuses the base record's bucket and key.
// The range default is written as QvoByteRange(0, 0) because parentheses protect its comma from
// the preprocessor, and the alias likewise avoids a bare comma in the type. The version id and the
// four conditions have no setters and stay null.
#define QVO_UPLOAD_PART_COPY_OPTIONS_FIELDS(GS, IS, G, I, S, X)            \
  GS(QvoSharedString, _srcBucket, SrcBucket, nullptr)                     \
  GS(QvoSharedString, _srcObjectKey, SrcObjectKey, nullptr)               \
  GS(int32_t, _partNumber, PartNumber, 0)                                 \
  GS(QvoSharedString, _uploadId, UploadId, nullptr)                       \
  X(bool, _hasRange, false)                                               \
  X(QvoByteRange, _range, QvoByteRange(0, 0))                             \
  G(QvoSharedString, _versionId, VersionId, nullptr)                      \
  G(QvoSharedString, _etagIfMatch, EtagIfMatch, nullptr)                  \
  G(QvoSharedString, _etagIfNoneMatch, EtagIfNoneMatch, nullptr)          \
  G(QvoSharedString, _gmtIfUnmodifiedSince, GmtIfUnmodifiedSince, nullptr) \
  G(QvoSharedString, _gmtIfModifiedSince, GmtIfModifiedSince, nullptr)

// _range alone cannot show whether a range was asked for: its default (0, 0) equals what
// setRange(0, 0) stores, so _hasRange keeps the two cases apart. The buffer is a span, so copying
// the record copies its pointer and length and both copies write to the same memory. An unset
// buffer has size 0.
#define QVO_GET_OBJECT_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  X(bool, _hasRange, false)                              \
  X(QvoByteRange, _range, QvoByteRange(0, 0))            \
  GS(QvoWritableByteSpan, _bufferView, BufferView, {})   \
  GS(QvoSharedString, _blockToken, BlockToken, nullptr)

// The version id can be read but not set, so it stays null.
#define QVO_GET_OBJECT_META_OPTIONS_FIELDS(GS, IS, G, I, S, X) G(QvoSharedString, _versionId, VersionId, nullptr)

// Same single field as the metadata query, kept in a table of its own so that either can change
// alone.
#define QVO_HEAD_OBJECT_OPTIONS_FIELDS(GS, IS, G, I, S, X) G(QvoSharedString, _versionId, VersionId, nullptr)

// The tagging directive is a plain bool with a setter, while forbid-overwrite can only be read. Of
// the string fields the source names and the storage class can be set; checksum and version id
// stay null.
#define QVO_COPY_OBJECT_OPTIONS_FIELDS(GS, IS, G, I, S, X)           \
  I(_forbidOverwrite, ForbidOverwrite, false)                       \
  IS(_taggingDirective, TaggingDirective, false)                    \
  GS(QvoSharedString, _srcBucket, SrcBucket, nullptr)               \
  GS(QvoSharedString, _srcObjectKey, SrcObjectKey, nullptr)         \
  G(QvoSharedString, _checksum, Checksum, nullptr)                  \
  G(QvoSharedString, _versionId, VersionId, nullptr)                \
  GS(QvoSharedString, _storageClass, StorageClass, nullptr)         \
  G(std::shared_ptr<QvoFileMetaInfo>, _metaInfo, MetaInfo, nullptr)

// Here the version id has a setter, unlike in the metadata, head, copy and symlink-read records,
// so a caller can name one version to delete.
#define QVO_DELETE_OBJECT_OPTIONS_FIELDS(GS, IS, G, I, S, X) GS(QvoSharedString, _versionId, VersionId, nullptr)

// The objects are given as a shared list of summaries, null until set; later changes to that list
// show through the record. Both flags start false.
#define QVO_DELETE_MULTIPLE_OBJECTS_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  IS(_deleteVersions, DeleteVersions, false)                          \
  IS(_quiet, Quiet, false)                                            \
  GS(QvoObjectSummaryListPtr, _deleteObjects, DeleteObjects, nullptr) \
  GS(QvoSharedString, _encodingType, EncodingType, nullptr)

// The marker is settable, so a caller can walk a long listing page by page on one record.
#define QVO_LIST_OBJECTS_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(int32_t, _maxKeys, MaxKeys, 1000)                     \
  GS(QvoSharedString, _delimiter, Delimiter, nullptr)      \
  GS(QvoSharedString, _marker, Marker, nullptr)            \
  G(QvoSharedString, _encodingType, EncodingType, nullptr)

// All entries are getters only, in contrast to the older listing: limit 1000 and no delimiter,
// start key or continuation token.
#define QVO_LIST_OBJECTS_V2_OPTIONS_FIELDS(GS, IS, G, I, S, X)    \
  G(int32_t, _maxKeys, MaxKeys, 1000)                            \
  G(QvoSharedString, _delimiter, Delimiter, nullptr)             \
  G(QvoSharedString, _startAfter, StartAfter, nullptr)           \
  G(QvoSharedString, _continuationToken, ContinuationToken, nullptr) \
  G(QvoSharedString, _encodingType, EncodingType, nullptr)

// Resuming would take a key marker and a version id marker together; both are read-only here and
// stay null.
#define QVO_LIST_OBJECT_VERSIONS_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  G(int32_t, _maxKeys, MaxKeys, 1000)                              \
  G(QvoSharedString, _delimiter, Delimiter, nullptr)               \
  G(QvoSharedString, _keyMarker, KeyMarker, nullptr)               \
  G(QvoSharedString, _versionIdMarker, VersionIdMarker, nullptr)   \
  G(QvoSharedString, _encodingType, EncodingType, nullptr)

// The default is evaluated for each newly constructed record, so two new records never share a
// map, and tags can be added through getTagSet without calling setTagSet first. A copied record
// does share the map of its source. Passing null to setTagSet removes this guarantee.
#define QVO_PUT_OBJECT_TAGGING_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(QvoStringPairMapPtr, _tagSet, TagSet, std::make_shared<QvoStringPairMap>())

// Bucket and key are enough; the tags come back in the result.
#define QVO_GET_OBJECT_TAGGING_OPTIONS_FIELDS(GS, IS, G, I, S, X)

// Has no tag filter: the record names an object, not single tags.
#define QVO_DELETE_OBJECT_TAGGING_OPTIONS_FIELDS(GS, IS, G, I, S, X)

// The link itself is the base record's bucket and key; _target is what it points to and stays null
// until set.
#define QVO_PUT_SYMLINK_OPTIONS_FIELDS(GS, IS, G, I, S, X)         \
  I(_forbidOverwrite, ForbidOverwrite, false)                     \
  GS(QvoSharedString, _target, Target, nullptr)                   \
  G(QvoSharedString, _storageClass, StorageClass, nullptr)        \
  G(std::shared_ptr<QvoFileMetaInfo>, _metaInfo, MetaInfo, nullptr)

// Names the link through the base record; the version id cannot be set.
#define QVO_GET_SYMLINK_OPTIONS_FIELDS(GS, IS, G, I, S, X) G(QvoSharedString, _versionId, VersionId, nullptr)

// The tier starts as a string object of its own rather than null, unlike the other string fields
// in these tables, so it can be dereferenced unless null was set. Days start at 0 and are not
// range-checked here.
#define QVO_RESTORE_OBJECT_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(int32_t, _days, Days, 0)                                \
  GS(QvoSharedString, _tier, Tier, std::make_shared<std::string>())

// Exists although it adds no field, because the operation list builds each record's name as
// Qvo<UpperName>Options and needs a type for every operation.
class QvoGetBucketInfoOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoGetBucketInfoOptions, QVO_GET_BUCKET_INFO_OPTIONS_FIELDS)
};

// The flag starts false, so a record passed on without calling the setter carries false, not
// "unchanged".
class QvoPutArchiveDirectReadOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoPutArchiveDirectReadOptions, QVO_PUT_ARCHIVE_DIRECT_READ_OPTIONS_FIELDS)
};

// The matching call returns a bool that also starts false, so false alone does not tell a setting
// that is off from a call that has not run.
class QvoGetArchiveDirectReadOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoGetArchiveDirectReadOptions, QVO_GET_ARCHIVE_DIRECT_READ_OPTIONS_FIELDS)
};

// A store picks the source by asking isBodyWithLocalFile. After setBodyWithLocalFile(path, 100,
// 4096) it is true for a non-empty path, and the body is bytes 4096 to 4195 of that file.
class QvoPutObjectOptions : public QvoObjectOptions {
  // Must come before the local file macro, which has no access specifier of its own: a class body
  // starts private, and this macro leaves it public.
  QVO_OBJOPT_BODY(QvoPutObjectOptions, QVO_PUT_OBJECT_OPTIONS_FIELDS)
  QVO_OBJOPT_LOCAL_FILE_BODY
};

// getBody is not const because its first call stores the body, so a const record cannot be asked
// for it. With view "abc", getBody gives "abc"; after setBodyView("de") it still does. Use a new
// record for each append, or set the view before the first getBody.
class QvoAppendObjectOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoAppendObjectOptions, QVO_APPEND_OBJECT_OPTIONS_FIELDS)
  // The bytes to append. When no body was made yet, it is made from the body view (an empty view
  // gives an empty body) and kept; later changes of the view do not change it.
  QvoSharedString getBody();
};

// First step of a multipart upload: the upload id that results from it goes into the part, list,
// complete and abort records.
class QvoInitiateMultipartUploadOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoInitiateMultipartUploadOptions, QVO_INITIATE_MULTIPART_UPLOAD_OPTIONS_FIELDS)
};

// For parts cut from one file, each record gets its own offset. With parts of 5242880 bytes, part
// 2 is setBodyWithLocalFile(path, 5242880, 5242880), which covers bytes 5242880 to 10485759.
class QvoUploadPartOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoUploadPartOptions, QVO_UPLOAD_PART_OPTIONS_FIELDS)
  QVO_OBJOPT_LOCAL_FILE_BODY
};

// Needs the upload id and the parts list, both null in a new record.
class QvoCompleteMultipartUploadOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoCompleteMultipartUploadOptions, QVO_COMPLETE_MULTIPART_UPLOAD_OPTIONS_FIELDS)
};

// The operation's result is a bool rather than a record, as there is nothing to report but the
// outcome.
class QvoAbortMultipartUploadOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoAbortMultipartUploadOptions, QVO_ABORT_MULTIPART_UPLOAD_OPTIONS_FIELDS)
};

// The caller can choose only what the base record offers; paging and limit are fixed by the table.
class QvoListMultipartUploadsOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoListMultipartUploadsOptions, QVO_LIST_MULTIPART_UPLOADS_OPTIONS_FIELDS)
};

// Lists the parts of one upload, so the upload id must be set as well as bucket and key.
class QvoListPartsOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoListPartsOptions, QVO_LIST_PARTS_OPTIONS_FIELDS)
};

// setDstBucket and setBucket write the same value, so the last call wins; the same holds for the
// object key. Source fields are separate and are not filled from the destination.
class QvoUploadPartCopyOptions : public QvoObjectOptions {
  // Declares _hasRange and _range, which the range macro below uses, and leaves the access public
  // for both macros that follow.
  QVO_OBJOPT_BODY(QvoUploadPartCopyOptions, QVO_UPLOAD_PART_COPY_OPTIONS_FIELDS)
  QVO_OBJOPT_COPY_DESTINATION
  QVO_OBJOPT_RANGE
};

// Readers must test hasRange before getRange. The second number is a length, not an end:
// setRange(1048576, 524288) means bytes 1048576 to 1572863.
class QvoGetObjectOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoGetObjectOptions, QVO_GET_OBJECT_OPTIONS_FIELDS)
  QVO_OBJOPT_RANGE
};

// A type apart from the head record, since the two operations have different calls and result
// types.
class QvoGetObjectMetaOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoGetObjectMetaOptions, QVO_GET_OBJECT_META_OPTIONS_FIELDS)
};

// Has the same accessors as the metadata record but is not convertible to it; each call class
// accepts only its own record.
class QvoHeadObjectOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoHeadObjectOptions, QVO_HEAD_OBJECT_OPTIONS_FIELDS)
};

// The source must be set explicitly, while the destination may be set through either the Dst names
// or the base setters.
class QvoCopyObjectOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoCopyObjectOptions, QVO_COPY_OBJECT_OPTIONS_FIELDS)
  QVO_OBJOPT_COPY_DESTINATION
};

// With the version id left null, the record names the object by bucket and key alone.
class QvoDeleteObjectOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoDeleteObjectOptions, QVO_DELETE_OBJECT_OPTIONS_FIELDS)
};

// The keys to delete come from the list, not from the base record's single object key.
class QvoDeleteMultipleObjectsOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoDeleteMultipleObjectsOptions, QVO_DELETE_MULTIPLE_OBJECTS_OPTIONS_FIELDS)
};

// For the next page, set the marker to where the last page ended and keep the other fields.
class QvoListObjectsOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoListObjectsOptions, QVO_LIST_OBJECTS_OPTIONS_FIELDS)
};

// Code that needs a delimiter or a resumable position cannot take it from this record;
// QvoListObjectsOptions has setters for both a delimiter and a marker.
class QvoListObjectsV2Options : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoListObjectsV2Options, QVO_LIST_OBJECTS_V2_OPTIONS_FIELDS)
};

// Separate from the plain listing because its position consists of two markers instead of one.
class QvoListObjectVersionsOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoListObjectVersionsOptions, QVO_LIST_OBJECT_VERSIONS_OPTIONS_FIELDS)
};

// Starts with an empty tag map, not a null one, so a new record can be filled in place.
class QvoPutObjectTaggingOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoPutObjectTaggingOptions, QVO_PUT_OBJECT_TAGGING_OPTIONS_FIELDS)
};

// Adds nothing to the base record but gives the tagging query its own argument type.
class QvoGetObjectTaggingOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoGetObjectTaggingOptions, QVO_GET_OBJECT_TAGGING_OPTIONS_FIELDS)
};

// Kept distinct from the tagging query's record, so passing one to the other operation's call does
// not compile.
class QvoDeleteObjectTaggingOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoDeleteObjectTaggingOptions, QVO_DELETE_OBJECT_TAGGING_OPTIONS_FIELDS)
};

// Forbid-overwrite, storage class and metadata can only be read and keep their defaults; the
// caller supplies the link's key and the target.
class QvoPutSymlinkOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoPutSymlinkOptions, QVO_PUT_SYMLINK_OPTIONS_FIELDS)
};

// The target is not a field here; it belongs to the call's result.
class QvoGetSymlinkOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoGetSymlinkOptions, QVO_GET_SYMLINK_OPTIONS_FIELDS)
};

// Days and tier are independent: neither setter checks or adjusts the other.
class QvoRestoreObjectOptions : public QvoObjectOptions {
  QVO_OBJOPT_BODY(QvoRestoreObjectOptions, QVO_RESTORE_OBJECT_OPTIONS_FIELDS)
};

#undef QVO_RESTORE_OBJECT_OPTIONS_FIELDS
#undef QVO_GET_SYMLINK_OPTIONS_FIELDS
#undef QVO_PUT_SYMLINK_OPTIONS_FIELDS
#undef QVO_DELETE_OBJECT_TAGGING_OPTIONS_FIELDS
#undef QVO_GET_OBJECT_TAGGING_OPTIONS_FIELDS
#undef QVO_PUT_OBJECT_TAGGING_OPTIONS_FIELDS
#undef QVO_LIST_OBJECT_VERSIONS_OPTIONS_FIELDS
#undef QVO_LIST_OBJECTS_V2_OPTIONS_FIELDS
#undef QVO_LIST_OBJECTS_OPTIONS_FIELDS
#undef QVO_DELETE_MULTIPLE_OBJECTS_OPTIONS_FIELDS
#undef QVO_DELETE_OBJECT_OPTIONS_FIELDS
#undef QVO_COPY_OBJECT_OPTIONS_FIELDS
#undef QVO_HEAD_OBJECT_OPTIONS_FIELDS
#undef QVO_GET_OBJECT_META_OPTIONS_FIELDS
#undef QVO_GET_OBJECT_OPTIONS_FIELDS
#undef QVO_UPLOAD_PART_COPY_OPTIONS_FIELDS
#undef QVO_LIST_PARTS_OPTIONS_FIELDS
#undef QVO_LIST_MULTIPART_UPLOADS_OPTIONS_FIELDS
#undef QVO_ABORT_MULTIPART_UPLOAD_OPTIONS_FIELDS
#undef QVO_COMPLETE_MULTIPART_UPLOAD_OPTIONS_FIELDS
#undef QVO_UPLOAD_PART_OPTIONS_FIELDS
#undef QVO_INITIATE_MULTIPART_UPLOAD_OPTIONS_FIELDS
#undef QVO_APPEND_OBJECT_OPTIONS_FIELDS
#undef QVO_PUT_OBJECT_OPTIONS_FIELDS
#undef QVO_GET_ARCHIVE_DIRECT_READ_OPTIONS_FIELDS
#undef QVO_PUT_ARCHIVE_DIRECT_READ_OPTIONS_FIELDS
#undef QVO_GET_BUCKET_INFO_OPTIONS_FIELDS
#undef QVO_OBJOPT_RANGE
#undef QVO_OBJOPT_COPY_DESTINATION
#undef QVO_OBJOPT_LOCAL_FILE_BODY
#undef QVO_OBJOPT_BODY
#undef QVO_OBJOPT_MEMBER_X
#undef QVO_OBJOPT_MEMBER_3
#undef QVO_OBJOPT_MEMBER_4
#undef QVO_OBJOPT_ACCESS_X
#undef QVO_OBJOPT_ACCESS_S
#undef QVO_OBJOPT_ACCESS_I
#undef QVO_OBJOPT_ACCESS_G
#undef QVO_OBJOPT_ACCESS_IS
#undef QVO_OBJOPT_ACCESS_GS
