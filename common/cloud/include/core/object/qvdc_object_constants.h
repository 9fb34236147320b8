// Names shared by the object-store code of both dialects: headers, sub-resources, object types,
// storage classes, restore tiers, time formats and the keys of the file-metadata JSON. Each is one
// immutable shared string, defined once and created at library load; compare them exactly.
#pragma once

#include <memory>
#include <string>

// Both dialects draw on these names in parallel: the VOS_ group comes first, then the plain
// storage classes and restore tiers, the META_ keys and the S3_ group. The const covers the
// pointer, not the string behind it, so writing through one changes the name for the whole
// process. Comparing two pointers with == compares addresses; dereference both to compare text.
// Static initialisers in other source files must not read these, because initialisation order
// across files is not fixed and the pointer may still be null.
extern const std::shared_ptr<std::string> VOS_CONTENT_MD5;
extern const std::shared_ptr<std::string> VOS_CONTENT_TYPE;
extern const std::shared_ptr<std::string> VOS_CONTENT_LENGTH;
extern const std::shared_ptr<std::string> VOS_DATE;
// QvdcSignerType counts signer version 0 as V4, so a request left at its default takes the V4
// path; V1 and V2 need an explicit 1 or 2.
extern const std::shared_ptr<std::string> VOS_DATE_V4;
extern const std::shared_ptr<std::string> VOS_AUTHORIZATION;
extern const std::shared_ptr<std::string> VOS_STS_SECURITY_TOKEN;
extern const std::shared_ptr<std::string> VOS_CONTENT_SHA256;
extern const std::shared_ptr<std::string> VOS_UNSIGNED_PAYLOAD;
extern const std::shared_ptr<std::string> VOS_EMPTY_PAYLOAD;
extern const std::shared_ptr<std::string> VOS_SERVICE_TYPE;
extern const std::shared_ptr<std::string> VOS_RANGE_BEHAVIOR;
extern const std::shared_ptr<std::string> VOS_STORAGE_CLASS_KEY;
extern const std::shared_ptr<std::string> VOS_STORAGE_CLASS_DEFAULT;
extern const std::shared_ptr<std::string> VOS_CHECKSUM_DEFAULT;
extern const std::shared_ptr<std::string> VOS_CHECKSUM_CRC32_KEY;
extern const std::shared_ptr<std::string> VOS_SYMLINK;
extern const std::shared_ptr<std::string> VOS_SYMLINK_TARGET;
// A retry after a lost reply can find the object its own first attempt stored and fail with
// FileAlreadyExists. A put that sends this therefore needs an objectHolds reconcile step set
// before send.
extern const std::shared_ptr<std::string> VOS_FORBIDDEN_OVERWRITE;
extern const std::shared_ptr<std::string> VOS_PREFIX_COPY_SOURCE_PREFIX_KEY;
extern const std::shared_ptr<std::string> VOS_PREFIX_COMMON_PREFIX_KEY;
extern const std::shared_ptr<std::string> VOS_VERSION_ID_KEY;
extern const std::shared_ptr<std::string> VOS_ARCHIVE_DIRECT_READ;
extern const std::shared_ptr<std::string> VOS_ENCODING_TYPE;
extern const std::shared_ptr<std::string> VOS_OBJECT_TAGGING;
extern const std::shared_ptr<std::string> VOS_META_PREFIX;
extern const std::shared_ptr<std::string> VOS_META_TARVO_KEY;
extern const std::shared_ptr<std::string> VOS_COPY_OBJECT_METADATA_DIRECTIVE;
extern const std::shared_ptr<std::string> VOS_HDFS_BLOCK_TOKEN_KEY;
extern const std::shared_ptr<std::string> VOS_TYPE_NORMAL;
// appendReached accepts only this kind of object: after appending 100 bytes at position 400, its
// next append position must read 500.
extern const std::shared_ptr<std::string> VOS_TYPE_APPENDABLE;
// The ETag of such an object is no MD5 of its content: three parts give a hex MD5 followed by
// "-3", so compare it with multipartEtag, not with a body digest.
extern const std::shared_ptr<std::string> VOS_TYPE_MULTIPART;
extern const std::shared_ptr<std::string> VOS_TYPE_SYMLINK;
extern const std::shared_ptr<std::string> STORAGE_CLASS_STANDARD;
extern const std::shared_ptr<std::string> STORAGE_CLASS_IA;
extern const std::shared_ptr<std::string> STORAGE_CLASS_ARCHIVE;
extern const std::shared_ptr<std::string> STORAGE_CLASS_COLD_ARCHIVE;
extern const std::shared_ptr<std::string> STORAGE_CLASS_DEEP_COLD_ARCHIVE;
extern const std::shared_ptr<std::string> RESTORE_TIER_EXPEDITED;
extern const std::shared_ptr<std::string> RESTORE_TIER_STANDARD;
extern const std::shared_ptr<std::string> RESTORE_TIER_BULK;
extern const std::shared_ptr<std::string> VOS_HEAD_MTIME_FORMAT;
// cctz understands specifiers such as %E*S that strptime does not, so keep each format with its
// own parser.
extern const std::shared_ptr<std::string> VOS_CCTZ_HEAD_MTIME_FORMAT;
extern const std::shared_ptr<std::string> S3_HEAD_MTIME_FORMAT;
extern const std::shared_ptr<std::string> S3_CCTZ_HEAD_MTIME_FORMAT;
extern const std::shared_ptr<std::string> VOS_USER_AGENT_MODULE_KEY;
extern const std::shared_ptr<std::string> VOS_USER_AGENT_FEATURES_KEY;
extern const std::shared_ptr<std::string> VOS_USER_AGENT_EXTENDED_KEY;
// Records already stored carry these key texts, so a changed key would no longer find its value in
// them.
extern const std::shared_ptr<std::string> META_OWNER_KEY;
extern const std::shared_ptr<std::string> META_GROUP_KEY;
extern const std::shared_ptr<std::string> META_PERMISSION_KEY;
extern const std::shared_ptr<std::string> META_ATIME_KEY;
extern const std::shared_ptr<std::string> META_MTIME_KEY;
extern const std::shared_ptr<std::string> META_REPLICATION_KEY;
extern const std::shared_ptr<std::string> META_BLOCKSIZE_KEY;
extern const std::shared_ptr<std::string> META_XATTRS_KEY_KEY;
extern const std::shared_ptr<std::string> META_XATTR_NAME_KEY;
extern const std::shared_ptr<std::string> META_XATTR_NS_KEY;
extern const std::shared_ptr<std::string> META_XATTR_VALUE_KEY;
// S3 limits an object's user metadata to 2 KB, so long ACL or attribute lists can outgrow the
// record there.
extern const std::shared_ptr<std::string> META_ACL_ENTRIES_KEY;
// HTTP defines Content-MD5 as the base64 of the 16 binary digest bytes, whereas the ETag checks
// work on hex text.
extern const std::shared_ptr<std::string> S3_CONTENT_MD5;
extern const std::shared_ptr<std::string> S3_CONTENT_TYPE;
extern const std::shared_ptr<std::string> S3_CONTENT_LENGTH;
extern const std::shared_ptr<std::string> S3_DATE_V2;
// Signature V4 writes the time as 20130524T000000Z, and its first eight digits must equal the date
// in the credential scope.
extern const std::shared_ptr<std::string> S3_DATE_V4;
extern const std::shared_ptr<std::string> S3_AUTHORIZATION;
extern const std::shared_ptr<std::string> S3_STS_SECURITY_TOKEN;
// In V4 the value sent here must equal the payload hash in the canonical request, or the signature
// is rejected.
extern const std::shared_ptr<std::string> S3_CONTENT_SHA256;
extern const std::shared_ptr<std::string> S3_UNSIGNED_PAYLOAD;
extern const std::shared_ptr<std::string> S3_EMPTY_PAYLOAD;
extern const std::shared_ptr<std::string> S3_SERVICE_TYPE;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_KEY;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_DEFAULT;
extern const std::shared_ptr<std::string> S3_CHECKSUM_DEFAULT;
extern const std::shared_ptr<std::string> S3_CHECKSUM_CRC32_KEY;
// The file-metadata record under the S3 user-metadata prefix: S3 stores no other "x-" header.
extern const std::shared_ptr<std::string> S3_META_TARVO_KEY;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_STANDARD;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_INTELLIGENT_TIERING;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_IA;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_ONEZONE_IA;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_GLACIER_INSTANT_RETRIEVAL;
// Objects in this class and in Deep Archive must be restored before a GET can read them; Instant
// Retrieval objects are readable at once.
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_GLACIER_FLEXIBLE_RETRIEVAL;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_GLACIER_DEEP_ARCHIVE;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_REDUCED_REDUNDANCY;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_STANDARD_VOS;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_IA_VOS;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_ARCHIVE_VOS;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_COLD_ARCHIVE_VOS;
extern const std::shared_ptr<std::string> S3_STORAGE_CLASS_ARCHIVE_COS;
extern const std::shared_ptr<std::string> DATA_BLOCK_DUMMYFILE_SUFFIX;

// Number of names above.
constexpr int kQvdcObjectConstantCount = 89;
