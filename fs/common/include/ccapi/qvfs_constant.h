// Fixed names and numbers of the file-system service protocol and of the block layout in the
// object store. Every value is part of a wire or storage format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsConstant {
 public:
  QvfsConstant() = delete;

  // Request types: the requestType of each request document and the DFS_REQUEST_TYPE header.
  // File writing and block operations.
  static constexpr const char* REQUEST_TYPE_ADD_BLOCK = "addBlock";
  static constexpr const char* REQUEST_TYPE_APPEND_FILE = "appendFile";
  static constexpr const char* REQUEST_TYPE_COMPLETE_FILE = "completeFile";
  static constexpr const char* REQUEST_TYPE_CONCAT_FILE = "concatFile";
  static constexpr const char* REQUEST_TYPE_CREATE_FILE = "createFile";
  static constexpr const char* REQUEST_TYPE_ADD_DELTA_BLOCK = "deltaAddBlock";
  static constexpr const char* REQUEST_TYPE_COMPLETE_DELTA_FILE = "deltaCompleteFile";
  static constexpr const char* REQUEST_TYPE_FALLOCATE = "fallocate";
  static constexpr const char* REQUEST_TYPE_FSYNC_FILE = "fsyncFile";
  static constexpr const char* REQUEST_TYPE_GET_BLOCK_LOCATIONS = "getBlockLocations";
  static constexpr const char* REQUEST_TYPE_IS_FILE_CLOSED = "isFileClosed";
  static constexpr const char* REQUEST_TYPE_RECOVER_LEASE = "recoveryLease";
  static constexpr const char* REQUEST_TYPE_RENEW_LEASE = "renewLease";
  static constexpr const char* REQUEST_TYPE_TUNCATE_FILE = "truncateFile";
  // Namespace reads and changes.
  static constexpr const char* REQUEST_TYPE_CREATE_SYMLINK = "createSymlink";
  static constexpr const char* REQUEST_TYPE_REMOVE = "remove";
  static constexpr const char* REQUEST_TYPE_GET_CONTENT_SUMMARY = "getContentSummary";
  static constexpr const char* REQUEST_TYPE_GET_FILE_INFO = "getFileInfo";
  static constexpr const char* REQUEST_TYPE_GET_FILE_LINK_INFO = "getFileLinkInfo";
  static constexpr const char* REQUEST_TYPE_GET_LINK_TARGET = "getLinkTarget";
  static constexpr const char* REQUEST_TYPE_GET_LISTING = "getListing";
  static constexpr const char* REQUEST_TYPE_GET_ACCESS_INFO = "getNamespaceAccessInfo";
  static constexpr const char* REQUEST_TYPE_GET_SERVER_DEFAULTS = "getServerDefaults";
  static constexpr const char* REQUEST_TYPE_MKDIRS = "mkdirs";
  static constexpr const char* REQUEST_TYPE_RENAME = "rename";
  static constexpr const char* REQUEST_TYPE_SET_OWNER = "setOwner";
  static constexpr const char* REQUEST_TYPE_SET_PERMISSION = "setPermission";
  static constexpr const char* REQUEST_TYPE_SET_TIMES = "setTimes";
  // Snapshots, ACLs and extended attributes.
  static constexpr const char* REQUEST_TYPE_ALLOW_SNAP = "allowSnapshot";
  static constexpr const char* REQUEST_TYPE_CREATE_SNAP = "createSnapshot";
  static constexpr const char* REQUEST_TYPE_DEL_SNAP = "deleteSnapshot";
  static constexpr const char* REQUEST_TYPE_DISALLOW_SNAP = "disallowSnapshot";
  static constexpr const char* REQUEST_TYPE_GET_ACL_STATUS = "getAclStatus";
  static constexpr const char* REQUEST_TYPE_GET_XATTRS = "getXAttrs";
  static constexpr const char* REQUEST_TYPE_LIST_XATTRS = "listXAttrs";
  static constexpr const char* REQUEST_TYPE_MOD_ACL_ENTRIES = "modifyAclEntries";
  static constexpr const char* REQUEST_TYPE_DEL_ACL_ENTRIES = "removeAclEntries";
  static constexpr const char* REQUEST_TYPE_DEL_ACL = "removeAcl";
  static constexpr const char* REQUEST_TYPE_DEL_DEFAULT_ACL = "removeDefaultAcl";
  static constexpr const char* REQUEST_TYPE_DEL_XATTR = "removeXAttr";
  static constexpr const char* REQUEST_TYPE_RENAME_SNAP = "renameSnapshot";
  static constexpr const char* REQUEST_TYPE_SET_ACL = "setAcl";
  static constexpr const char* REQUEST_TYPE_SET_XATTR = "setXAttr";
  static constexpr const char* REQUEST_TYPE_SNAP_DIFF = "snapshotDiff";
  // Policies, locks, archiving and batch jobs.
  static constexpr const char* REQUEST_TYPE_ARCHIVE = "archive";
  static constexpr const char* REQUEST_TYPE_CHECK_STORAGE_POLICY = "checkStoragePolicy";
  static constexpr const char* REQUEST_TYPE_GET_LOCK = "getLock";
  static constexpr const char* REQUEST_TYPE_GET_STORAGE_POLICY = "getStoragePolicy";
  static constexpr const char* REQUEST_TYPE_LIST_ACCESS_POLICIES = "listAccessPolicies";
  static constexpr const char* REQUEST_TYPE_RESTORE = "restore";
  static constexpr const char* REQUEST_TYPE_SET_LOCK = "setLock";
  static constexpr const char* REQUEST_TYPE_SET_ROOT_POLICY = "setRootPolicy";
  static constexpr const char* REQUEST_TYPE_SET_STORAGE_POLICY = "setStoragePolicy";
  static constexpr const char* REQUEST_TYPE_UNARCHIVE = "unarchive";
  static constexpr const char* REQUEST_TYPE_UNSET_ROOT_POLICY = "unsetRootPolicy";
  static constexpr const char* REQUEST_TYPE_UNSET_STORAGE_POLICY = "unsetStoragePolicy";
  static constexpr const char* REQUEST_TYPE_RENAME_BATCH = "renameBatch";
  static constexpr const char* REQUEST_TYPE_REMOVE_BATCH = "removeBatch";
  static constexpr const char* REQUEST_TYPE_GET_CONTENT_SUMMARY_BATCH = "getContentSummaryBatch";
  static constexpr const char* REQUEST_TYPE_GET_FILE_INFO_BATCH = "getFileInfoBatch";
  static constexpr const char* REQUEST_TYPE_LIST_DIRECTORY_BATCH = "listDirectoryBatch";
  static constexpr const char* REQUEST_TYPE_GET_BATCH_JOB_RESULT = "getBatchJobResult";
  // Declared by the service's protocol; not sent by this client.
  static constexpr const char* REQUEST_TYPE_ADD_PROXY_USER = "addProxyUser";
  static constexpr const char* REQUEST_TYPE_ADD_PROXY_USERS = "addProxyUsers";
  static constexpr const char* REQUEST_TYPE_ADD_USER_GROUPS_MAPPING = "addUserGroupsMapping";
  static constexpr const char* REQUEST_TYPE_ADD_USER_GROUPS_MAPPINGS = "addUserGroupsMappings";
  static constexpr const char* REQUEST_TYPE_CHECK_ACCESS = "checkAccess";
  static constexpr const char* REQUEST_TYPE_CHECK_EMPTY = "checkEmpty";
  static constexpr const char* REQUEST_TYPE_CREATE_IMPORT_FILE = "createImportFile";
  static constexpr const char* REQUEST_TYPE_CREATE_MIG_FILE = "createMigFileInfo";
  static constexpr const char* REQUEST_TYPE_DEL_IMPORT_FILE = "deleteImportFile";
  static constexpr const char* REQUEST_TYPE_DEL_PROXY_USER = "deleteProxyUser";
  static constexpr const char* REQUEST_TYPE_DEL_USER_GROUPS_MAPPING = "deleteUserGroupsMapping";
  static constexpr const char* REQUEST_TYPE_ECHO = "echo";
  static constexpr const char* REQUEST_TYPE_GET_CONFIG = "getConfig";
  static constexpr const char* REQUEST_TYPE_GET_DIRECTORY_STATS = "getDirectoryStats";
  static constexpr const char* REQUEST_TYPE_GET_FILE_INFO_EXT = "getFileInfoExt";
  static constexpr const char* REQUEST_TYPE_GET_JOB_LISTING = "getJobListing";
  static constexpr const char* REQUEST_TYPE_GET_JOB_PROGRESS = "getJobProgress";
  static constexpr const char* REQUEST_TYPE_GET_MIG_FILE_INFO = "getMigFileInfo";
  static constexpr const char* REQUEST_TYPE_GET_QUOTA_USAGE = "getQuotaUsage";
  static constexpr const char* REQUEST_TYPE_GET_STORAGE_SPACE = "getStorageSpace";
  static constexpr const char* REQUEST_TYPE_LIST_PROXY_USERS = "listProxyUsers";
  static constexpr const char* REQUEST_TYPE_LIST_TRASH_POLICY = "listTrashPolicy";
  static constexpr const char* REQUEST_TYPE_LIST_USER_GROUPS_MAPPING = "listUserGroupsMapping";
  static constexpr const char* REQUEST_TYPE_LOCK = "lock";
  static constexpr const char* REQUEST_TYPE_PUT_CONFIG = "putConfig";
  static constexpr const char* REQUEST_TYPE_PUT_TRASH_POLICY = "putTrashPolicy";
  static constexpr const char* REQUEST_TYPE_DEL_TRASH_POLICY = "removeTrashPolicy";
  static constexpr const char* REQUEST_TYPE_SET_QUOTA = "setQuota";
  static constexpr const char* REQUEST_TYPE_UNLOCK = "unlock";
  static constexpr const char* REQUEST_TYPE_DUMP_INVENTORY = "dumpInventory";
  static constexpr const char* REQUEST_TYPE_RENAME2 = "rename2";
  static constexpr const char* REQUEST_TYPE_INIT_BATCH = "initBatchImport";
  static constexpr const char* REQUEST_TYPE_START_BATCH = "startBatchImport";

  // Header names and values.
  static constexpr const char* DFS_NS_HEADER = "x-vos-dfs-ns";
  static constexpr const char* DFS_REQUESTER = "x-vos-dfs-requester";
  static constexpr const char* DFS_SOURCE_ADDR = "x-vos-dfs-source-addr";
  static constexpr const char* DFS_REQUEST_ID = "x-spantracer-traceid";
  static constexpr const char* DFS_REQUEST_TYPE = "x-vos-hdfs-extend-field";
  static const std::string BLOCK_TOKEN_HEADER;
  static const std::string RESTORE_STATUS;
  static const std::string RESTORE_EXPIRE;
  static const std::string SYNC_REQUEST;
  static const std::string TAG_DIRECTIVE;
  static const std::string TAG_COPY_MODE;
  static const std::string HDFS_TYPE;

  // Element names of structured parameters and results.
  static constexpr const char* NAMESPACE_CONFIG_KEY = "NamespaceConfiguration";
  static constexpr const char* PROPERTY_KEY = "property";
  static constexpr const char* NAME_KEY = "name";
  static constexpr const char* VALUE_KEY = "value";
  static constexpr const char* ANALYZER_JOBS = "analyzerJobs";
  static constexpr const char* ANALYZER_JOB = "analyzerJob";
  static constexpr const char* ANALYZER_JOB_ID = "id";
  static constexpr const char* ANALYZER_JOB_TYPE = "type";
  static constexpr const char* ANALYZER_JOB_STATE = "state";
  static constexpr const char* ANALYZER_JOB_CREATE_TIME = "createTime";
  static constexpr const char* ANALYZER_JOB_INVENTORY_DATA_LOC = "inventoryDataLoc";
  static constexpr const char* ANALYZER_JOB_BACKUP_META_OUTPATH = "backupMetaOutpath";
  static constexpr const char* BACKEND_DB_SNAPSHOT_NAME = "snapshotName";
  static constexpr const char* BACKEND_DB_SNAPSHOT_INFO = "snapshotInfo";
  static constexpr const char* BACKEND_DB_SNAPSHOT_STATE = "state";
  static constexpr const char* INVENTORY_FIELDS_KEY = "fields";
  static constexpr const char* INVENTORY_FIELD_ENTRY_KEY = "field";

  // HDFS compatibility values.
  static const std::string FS_DEFAULT_NAME_KEY;
  static const std::string DEFAULT_FS;
  static constexpr int32_t DFS_NAMENODE_RPC_PORT_DEFAULT = 8020;
  static const std::string HDFS_URI_SCHEME;
  static constexpr int32_t NAMENODE_LAYOUT_VERSION = -63;
  static constexpr int32_t DATANODE_LAYOUT_VERSION = -57;
  static constexpr int64_t INVALID_TXID = -12345;
  static constexpr int64_t GRANDFATHER_GENERATION_STAMP = 0;
  static constexpr int32_t BLOCK_STORAGE_POLICY_ID_UNSPECIFIED = 0;
  static constexpr int64_t QUOTA_RESET = -1;
  static constexpr int64_t QUOTA_DONT_SET = INT64_MAX;
  static constexpr char SEPARATOR_CHAR = '/';

  // Data-node commands.
  static constexpr int32_t DNA_UNKNOWN = 0;
  static constexpr int32_t DNA_TRANSFER = 1;
  static constexpr int32_t DNA_INVALIDATE = 2;
  static constexpr int32_t DNA_SHUTDOWN = 3;
  static constexpr int32_t DNA_REGISTER = 4;
  static constexpr int32_t DNA_FINALIZE = 5;
  static constexpr int32_t DNA_RECOVERBLOCK = 6;
  static constexpr int32_t DNA_ACCESSKEYUPDATE = 7;
  static constexpr int32_t DNA_BALANCERBANDWIDTHUPDATE = 8;
  static constexpr int32_t DNA_CACHE = 9;
  static constexpr int32_t DNA_UNCACHE = 10;
  static constexpr int32_t DNA_UPLOAD_FILE = 11;

  // Block layout in the object store.
  static const std::string BLOCK_FILE_PREFIX;
  static const std::string DATA_BLOCK_DUMMYFILE_SUFFIX;
  static const std::string DELTA_SUFFIX;
  static const std::string MIGRATE_SCHEME;
  static constexpr int64_t MIGRATE_IMPORT_BLOCK_SIZE = 8388608;
  static constexpr const char* VOS_DEFAULT_BACKEND_LOCATION = ".wykedata";
  static const std::string METRIC_PREFIX;
  static constexpr const char* VOS_STATS_DB_FILE = "STATS_DB_NAME";
  static constexpr int32_t VOS_STATS_DB_FILE_MAX_SIZE = 1048576;

  // Block-metadata header of the crc files: version 1 (big-endian 16-bit), type 2 (CRC-32C),
  // 512 bytes per checksum (big-endian 32-bit).
  static constexpr int32_t BYTES_PER_CHECKSUM_DEFAULT = 512;
  static constexpr int32_t CHECKSUM_HEADER_SIZE = 7;
  static constexpr unsigned char CHECKSUM_HEADER_DEFAULT[CHECKSUM_HEADER_SIZE] = {0x00, 0x01, 0x02, 0x00, 0x00, 0x02, 0x00};

  // Directory-id and cluster-id bit fields.
  static constexpr int32_t FIRST_LEVEL_DIRECTORY_ID_OFFSET = 10;
  static constexpr int32_t FIRST_LEVEL_DIRECTORY_ID_MASK = 0x3FF;
  static constexpr int32_t SECOND_LEVEL_DIRECTORY_ID_OFFSET = 0;
  static constexpr int32_t SECOND_LEVEL_DIRECTORY_ID_MASK = 0x3FF;
  static constexpr int32_t FILE_DIRECTORY_PATH_MASK = 0xFFFFF;
  static constexpr int32_t CLUSTER_ID_OFFSET = 20;
  static constexpr int32_t CLUSTER_ID_MASK = 0xFFFFF;

  // Symbolic links that path resolution follows before it gives up.
  static constexpr int32_t MAX_PATH_LINKS = 32;

  // Shared values that records take as defaults without allocating; never null, never changed.
  static const std::shared_ptr<std::string> EMPTY_STRING;
  static const std::shared_ptr<std::string> VOS_DEFAULT_BACKEND_LOCATION_PTR;
};
