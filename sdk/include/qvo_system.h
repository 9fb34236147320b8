// A store of the C interface used as an object: construct with options, init once with a root URI
// and a login user, call from any number of threads, destroy when done. Every call returns a new
// status (code 0 with an empty message on success) and delivers its results through reference
// out-parameters; records are shared with the C interface's result, never copied.
#pragma once

#include "qvo_cxx20.h"
#if QVO_CXX20

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/qvo_acl.h"
#include "core/qvo_archive.h"
#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_batch.h"
#include "core/qvo_class_export.h"
#include "core/qvo_file_checksum.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_file_status.h"
#include "core/qvo_lock.h"
#include "core/qvo_login_user.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_object_records.h"
#include "core/qvo_options.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_status.h"
#include "core/qvo_store_config.h"
#include "core/qvo_str_util.h"
#include "core/qvo_xattr.h"

using QvoStatusPtr = std::shared_ptr<QvoStatus>;
using QvoOptionsPtr = std::shared_ptr<QvoOptions>;

class QvoInputStream;
class QvoOutputStream;
namespace qvoconv {
struct IoContext;
}

class QVO_CLASS_EXPORT QvoSystem : public std::enable_shared_from_this<QvoSystem> {
 public:
  // Counts a call inside the system for as long as it lives.
  class QVO_CLASS_EXPORT EntranceCounter {
   public:
    explicit EntranceCounter(QvoSystem* system);
    ~EntranceCounter();
    EntranceCounter(const EntranceCounter&) = delete;
    EntranceCounter& operator=(const EntranceCounter&) = delete;

   private:
    QvoSystem* _system;
  };

  // The options are copied into the store's options record now; later changes do not reach it.
  // A null pointer is taken as empty options.
  explicit QvoSystem(QvoOptionsPtr options);
  ~QvoSystem();
  QvoSystem(const QvoSystem&) = delete;
  QvoSystem& operator=(const QvoSystem&) = delete;

  QvoStatusPtr init(QvoSharedString uri, std::shared_ptr<QvoLoginUser> loginUser);
  QvoStatusPtr init(QvoSharedString uri, std::shared_ptr<QvoLoginUser> loginUser, void* javaVm);
  bool isInited() const;
  // Refuses every later call, waits for the calls inside (at most the drain limit), closes the
  // files its streams still have open (their close then answers how that went), then destroys and
  // releases the store. A call still inside after the wait keeps the store alive until it returns.
  // A second call does nothing.
  void destroy();
  // Rounds of 10 ms that destroy waits for calls inside (10000 unless set).
  void setDrainRounds(int32_t rounds) { _drainRounds = rounds; }

  QvoStatusPtr hasCapOf(const QvoSharedString& path, int32_t capabilityId, bool& result,
                        const QvoOptionsPtr& options);
  QvoStatusPtr getSysType(const QvoSharedString& path, std::shared_ptr<QvoStoreType>& result,
                          const QvoOptionsPtr& options);

  // Namespace and metadata.
  QvoStatusPtr remove(const QvoSharedString& path, bool recursive, bool& result, const QvoOptionsPtr& options);
  QvoStatusPtr mkdir(const QvoSharedString& path, int16_t permission, bool& result, const QvoOptionsPtr& options);
  QvoStatusPtr mkdirs(const QvoSharedString& path, int16_t permission, bool& result, const QvoOptionsPtr& options);
  QvoStatusPtr getFileStatus(const QvoSharedString& path, std::shared_ptr<QvoFileStatus>& result,
                             const QvoOptionsPtr& options);
  QvoStatusPtr listDirectory(const QvoSharedString& path, bool recursive, std::shared_ptr<QvoListDirResult>& result,
                             const QvoOptionsPtr& options);
  QvoStatusPtr mknod(const QvoSharedString& path, int16_t permission, const QvoOptionsPtr& options);
  QvoStatusPtr getContentSummary(const QvoSharedString& path, std::shared_ptr<QvoContentSummary>& result,
                                 const QvoOptionsPtr& options);
  QvoStatusPtr setOwner(const QvoSharedString& path, const QvoSharedString& userName,
                        const QvoSharedString& groupName, const QvoOptionsPtr& options);
  QvoStatusPtr setTimes(const QvoSharedString& path, int64_t modificationTime, int64_t accessTime,
                        const QvoOptionsPtr& options);
  QvoStatusPtr setPermission(const QvoSharedString& path, int16_t permission, const QvoOptionsPtr& options);
  QvoStatusPtr rename(const QvoSharedString& src, const QvoSharedString& dst, bool& result,
                      const QvoOptionsPtr& options);
  QvoStatusPtr exists(const QvoSharedString& path, bool& result, const QvoOptionsPtr& options);
  QvoStatusPtr truncate(const QvoSharedString& path, int64_t length, bool& result, const QvoOptionsPtr& options);
  QvoStatusPtr concat(const QvoSharedString& target, QvoConcatSourceListPtr sources, bool& result,
                      const QvoOptionsPtr& options);
  // Sends the block size as "QVO_CHECKSUM_OPTS_BLOCK_SIZE"; given options keep that key afterwards.
  QvoStatusPtr getFileChecksum(const QvoSharedString& path, int64_t blockSize,
                               std::shared_ptr<QvoMD5MD5CRC32FileChecksum>& result, const QvoOptionsPtr& options);
  QvoStatusPtr getFileChecksum(const QvoSharedString& path, std::shared_ptr<QvoMD5MD5CRC32FileChecksum>& result,
                               const QvoOptionsPtr& options);
  QvoStatusPtr getFileChecksum2(const QvoSharedString& path, std::shared_ptr<QvoCompositeCrcFileChecksum>& result,
                                const QvoOptionsPtr& options);
  QvoStatusPtr createSymlink(const QvoSharedString& target, const QvoSharedString& link, bool createParents,
                             const QvoOptionsPtr& options);
  QvoStatusPtr getLinkTarget(const QvoSharedString& path, QvoSharedString& result, const QvoOptionsPtr& options);
  QvoStatusPtr getFileLinkStatus(const QvoSharedString& path, std::shared_ptr<QvoFileStatus>& result,
                                 const QvoOptionsPtr& options);
  QvoStatusPtr setMeta(const QvoSharedString& path, std::shared_ptr<QvoFileMetaInfo> meta,
                       const QvoOptionsPtr& options);
  QvoStatusPtr fallocate(const QvoSharedString& path, int64_t offset, int64_t length, int32_t flag,
                         const QvoOptionsPtr& options);
  QvoStatusPtr setLock(const QvoSharedString& path, int64_t offset, int64_t length, int16_t type, int64_t pid,
                       uint64_t owner, const QvoOptionsPtr& options);
  QvoStatusPtr getLock(const QvoSharedString& path, int64_t& offset, int64_t& length, int16_t& type, int64_t& pid,
                       uint64_t& owner, const QvoOptionsPtr& options);
  QvoStatusPtr recoverLease(const QvoSharedString& path, bool& result, const QvoOptionsPtr& options);
  QvoStatusPtr isFileClosed(const QvoSharedString& path, bool& result, const QvoOptionsPtr& options);
  QvoStatusPtr getListingCorruptFileBlocks(const QvoSharedString& path, const QvoSharedString& marker,
                                           int32_t maxKeys,
                                           std::shared_ptr<QvoGetListingCorruptFileBlocksResult>& result,
                                           const QvoOptionsPtr& options);

  // Snapshots, extended attributes, ACLs, object checksums, archive tiers and storage policies.
  QvoStatusPtr createSnapshot(const QvoSharedString& path, const QvoSharedString& snapshotName,
                              const QvoOptionsPtr& options);
  QvoStatusPtr renameSnapshot(const QvoSharedString& path, const QvoSharedString& snapshotOldName,
                              const QvoSharedString& snapshotNewName, const QvoOptionsPtr& options);
  QvoStatusPtr removeSnapshot(const QvoSharedString& path, const QvoSharedString& snapshotName,
                              const QvoOptionsPtr& options);
  QvoStatusPtr snapshotDiff(const QvoSharedString& path, const QvoSharedString& fromSnapshot,
                            const QvoSharedString& toSnapshot, std::shared_ptr<QvoSnapshotDiffReport>& report,
                            const QvoOptionsPtr& options);
  QvoStatusPtr allowSnapshot(const QvoSharedString& path, const QvoOptionsPtr& options);
  QvoStatusPtr disallowSnapshot(const QvoSharedString& path, const QvoOptionsPtr& options);
  QvoStatusPtr setXAttr(const QvoSharedString& path, const std::shared_ptr<QvoXAttr>& xAttr, int32_t flag,
                        const QvoOptionsPtr& options);
  QvoStatusPtr getXAttrs(const QvoSharedString& path, QvoXAttrListPtr& result, const QvoOptionsPtr& options);
  QvoStatusPtr getXAttrs2(const QvoSharedString& path, QvoXAttrListPtr names, QvoXAttrListPtr& result,
                          const QvoOptionsPtr& options);
  QvoStatusPtr listXAttrs(const QvoSharedString& path, QvoXAttrListPtr& result, const QvoOptionsPtr& options);
  QvoStatusPtr removeXAttr(const QvoSharedString& path, const std::shared_ptr<QvoXAttr>& xAttr,
                           const QvoOptionsPtr& options);
  QvoStatusPtr setAcl(const QvoSharedString& path, const QvoAclEntryListPtr& aclSpec, const QvoOptionsPtr& options);
  QvoStatusPtr modifyAclEntries(const QvoSharedString& path, const QvoAclEntryListPtr& aclSpec,
                                const QvoOptionsPtr& options);
  QvoStatusPtr removeAclEntries(const QvoSharedString& path, const QvoAclEntryListPtr& aclSpec,
                                const QvoOptionsPtr& options);
  QvoStatusPtr removeDefaultAcl(const QvoSharedString& path, const QvoOptionsPtr& options);
  QvoStatusPtr removeAcl(const QvoSharedString& path, const QvoOptionsPtr& options);
  QvoStatusPtr getAclStatus(const QvoSharedString& path, std::shared_ptr<QvoAclStatus>& result,
                            const QvoOptionsPtr& options);
  QvoStatusPtr getObjectChecksum(const QvoSharedString& path, std::shared_ptr<QvoObjectChecksum>& result,
                                 const QvoOptionsPtr& options);
  QvoStatusPtr getObjectChecksum2(const QvoSharedString& path, std::shared_ptr<QvoObjectChecksum>& result,
                                  const QvoOptionsPtr& options);
  QvoStatusPtr archive(const QvoSharedString& path, int8_t storageClass, std::shared_ptr<QvoArchiveResult>& result,
                       const QvoOptionsPtr& options);
  QvoStatusPtr unarchive(const QvoSharedString& path, int8_t storageClass,
                         std::shared_ptr<QvoUnarchiveResult>& result, const QvoOptionsPtr& options);
  QvoStatusPtr restore(const QvoSharedString& path, int32_t days, std::shared_ptr<QvoRestoreResult>& result,
                       const QvoOptionsPtr& options);
  QvoStatusPtr setStoragePolicy(const QvoSharedString& path, int8_t policyId, const QvoOptionsPtr& options);
  QvoStatusPtr unsetStoragePolicy(const QvoSharedString& path, const QvoOptionsPtr& options);
  QvoStatusPtr getStoragePolicy(const QvoSharedString& path, int8_t& policyId, const QvoOptionsPtr& options);
  QvoStatusPtr checkStoragePolicy(const QvoSharedString& path, QvoSharedString& result,
                                  const QvoOptionsPtr& options);
  QvoStatusPtr getLocalStoragePolicy(const QvoSharedString& path, int8_t& policyId, const QvoOptionsPtr& options);

  // Objects, multipart uploads and services.
  QvoStatusPtr initMultipartUpload(const QvoSharedString& path, QvoSharedString& uploadId,
                                   const QvoOptionsPtr& options);
  QvoStatusPtr uploadPart(const QvoSharedString& path, const QvoSharedString& uploadId, int64_t partNumber,
                          const char* data, int64_t length, std::shared_ptr<QvoObjectPartInfo>& result,
                          const QvoOptionsPtr& options);
  QvoStatusPtr copyPart(const QvoSharedString& srcPath, const QvoSharedString& dstPath,
                        const QvoSharedString& uploadId, int64_t partNumber, int64_t firstByte, int64_t lastByte,
                        std::shared_ptr<QvoObjectPartInfo>& result, const QvoOptionsPtr& options);
  QvoStatusPtr completeMultipartUpload(const QvoSharedString& path, const QvoSharedString& uploadId,
                                       QvoObjectPartInfoListPtr partInfoList,
                                       std::shared_ptr<QvoCompleteMultipartUploadResult>& result,
                                       const QvoOptionsPtr& options);
  QvoStatusPtr listMultipartUpload(const QvoSharedString& path, std::shared_ptr<QvoListMultipartUploadsResult>& result,
                                   const QvoOptionsPtr& options);
  QvoStatusPtr abortMultipartUpload(const QvoSharedString& path, const QvoSharedString& uploadId,
                                    const QvoOptionsPtr& options);
  QvoStatusPtr readObject(const QvoSharedString& path, char* buffer, int64_t length, int64_t offset,
                          int64_t& bytesRead, const QvoOptionsPtr& options);
  QvoStatusPtr putObject(const QvoSharedString& path, const char* data, int64_t length, int64_t& bytesWritten,
                         const QvoOptionsPtr& options);
  QvoStatusPtr putTagging(const QvoSharedString& path, QvoStringPairMapPtr tags, const QvoOptionsPtr& options);
  QvoStatusPtr putObjectTagging(const QvoSharedString& path, QvoStringPairMapPtr tags, const QvoOptionsPtr& options);
  QvoStatusPtr getObjectTagging(const QvoSharedString& path, QvoStringPairMapPtr& tags, const QvoOptionsPtr& options);
  QvoStatusPtr getBucketInfo(const QvoSharedString& path, std::shared_ptr<QvoBucketInfo>& result,
                             const QvoOptionsPtr& options);
  QvoStatusPtr checkPermission(const QvoSharedString& path, int8_t actionType,
                               std::shared_ptr<QvoAuthCredentialsProviderOptions>& result,
                               const QvoOptionsPtr& options);
  QvoStatusPtr getServerDefaults(const QvoSharedString& path, std::shared_ptr<QvoServerDefaults>& result,
                                 const QvoOptionsPtr& options);
  QvoStatusPtr getRealPath(const QvoSharedString& path, QvoSharedString& result, const QvoOptionsPtr& options);
  QvoStatusPtr dumpMetrics(int8_t level, int8_t prometheus, const QvoOptionsPtr& options, QvoSharedString& result);

  // Batch jobs.
  QvoStatusPtr renameBatch(QvoRenameBatchTaskListPtr taskList, std::shared_ptr<QvoRenameBatchResult>& result,
                           const QvoOptionsPtr& options);
  QvoStatusPtr removeBatch(QvoRemoveBatchTaskListPtr taskList, std::shared_ptr<QvoRemoveBatchResult>& result,
                           const QvoOptionsPtr& options);
  QvoStatusPtr getContentSummaryBatch(QvoGetContentSummaryBatchTaskListPtr taskList,
                                      std::shared_ptr<QvoGetContentSummaryBatchResult>& result,
                                      const QvoOptionsPtr& options);
  QvoStatusPtr getFileStatusBatch(QvoGetFileStatusBatchTaskListPtr taskList,
                                  std::shared_ptr<QvoGetFileStatusBatchResult>& result, const QvoOptionsPtr& options);
  QvoStatusPtr listDirectoryBatch(QvoListDirBatchTaskListPtr taskList, std::shared_ptr<QvoListDirBatchResult>& result,
                                  const QvoOptionsPtr& options);
  // The result is the record of the job type (one of the five names, matched exactly).
  QvoStatusPtr getBatchJobResult(const QvoSharedString& path, const QvoSharedString& jobType,
                                 const QvoSharedString& jobId, const QvoSharedString& continuationToken,
                                 QvoBatchJobTaskListPtr taskList, std::shared_ptr<QvoBatchJobResult>& result,
                                 const QvoOptionsPtr& options);

 private:
  friend class QvoInputStream;
  friend class QvoOutputStream;
  struct Store;
  struct Call;

  QvoStatusPtr initWith(QvoSharedString uri, std::shared_ptr<QvoLoginUser> loginUser, bool host, void* javaVm);
  // The store for a call that has entered, or null when the system is closed or not inited.
  std::shared_ptr<Store> store() const;
  // A file a stream opened on this system: destroy closes it when it is still open then.
  void addOpenFile(const std::shared_ptr<qvoconv::IoContext>& file);
  // The close of a stream's file (null: the stream never opened one) on `system`: the status of a
  // close that already ran, else a close through the store, also while the system is being
  // destroyed (the file is closed once, by whichever comes first); otherwise the refusal of a
  // missing, closed or uninited system. `closed` runs once the file is closed; `enter` counts the
  // close as a call inside the system.
  static QvoStatusPtr closeStreamFile(const std::shared_ptr<QvoSystem>& system,
                                      const std::shared_ptr<qvoconv::IoContext>& file, bool enter,
                                      const std::function<void()>& closed);

  QvoOptionsPtr _options;
  void* _cOptions = nullptr;
  QvoSharedString _uri;
  // Guarded by a mutex rather than held in std::atomic<std::shared_ptr>: libstdc++ 12's lock inside
  // that type is invisible to ThreadSanitizer, which then reports every load beside an exchange.
  std::shared_ptr<Store> loadStore() const {
    std::lock_guard<std::mutex> lock(_storeMutex);
    return _store;
  }
  std::shared_ptr<Store> exchangeStore(std::shared_ptr<Store> store) {
    std::lock_guard<std::mutex> lock(_storeMutex);
    _store.swap(store);
    return store;
  }

  mutable std::mutex _storeMutex;
  std::shared_ptr<Store> _store;
  // Files of the streams, under _storeMutex; entries of files already released are dropped as
  // more are added.
  std::vector<std::weak_ptr<qvoconv::IoContext>> _openFiles;
  size_t _openFilesPruneAt = 16;
  std::atomic<int32_t> _entrance{0};
  std::atomic<bool> _closed{false};
  int32_t _drainRounds = 10000;
};

#endif  // QVO_CXX20
