/*
 * Holds the header names, prefixes, schemes and other fixed texts that the namespace code shares,
 * each built once at program load. The two shared pointers at the end let many records refer to
 * one string instead of allocating their own.
 */
#include "ccapi/qvfs_constant.h"

// All constants built at load live in this one unit, so their order is fixed.
const std::string QvfsConstant::BLOCK_TOKEN_HEADER = "x-vos-hdfs-block-token";
const std::string QvfsConstant::RESTORE_STATUS = "x-vos-restore";
const std::string QvfsConstant::RESTORE_EXPIRE = "expiry-date=";
const std::string QvfsConstant::SYNC_REQUEST = "x-vos-sync-request";
const std::string QvfsConstant::TAG_DIRECTIVE = "x-vos-tagging-directive";
const std::string QvfsConstant::TAG_COPY_MODE = "Replace";
const std::string QvfsConstant::HDFS_TYPE = "vos-hdfs";
const std::string QvfsConstant::FS_DEFAULT_NAME_KEY = "fs.defaultFS";
const std::string QvfsConstant::DEFAULT_FS = "file:///";
const std::string QvfsConstant::HDFS_URI_SCHEME = "hdfs";
const std::string QvfsConstant::BLOCK_FILE_PREFIX = "blk_";
const std::string QvfsConstant::DATA_BLOCK_DUMMYFILE_SUFFIX = ".dummyfile";
const std::string QvfsConstant::DELTA_SUFFIX = ".delta";
const std::string QvfsConstant::MIGRATE_SCHEME = "migrate:";
const std::string QvfsConstant::METRIC_PREFIX = "namespace_";
// QvfsFileStatus stores this pointer for a null owner or group, so many records can share the one
// string. Its type allows writing, but a write through any holder would show in all of them.
const std::shared_ptr<std::string> QvfsConstant::EMPTY_STRING = std::make_shared<std::string>();
const std::shared_ptr<std::string> QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION_PTR =
    std::make_shared<std::string>(QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION);
