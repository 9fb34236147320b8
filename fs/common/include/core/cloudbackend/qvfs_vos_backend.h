// The object-store backend of the file-system client: the SDK store of the namespace's data
// bucket, its three operation factories, and one method per backend request record. Initialised
// once by the cloud backend service; afterwards read-only, so methods run concurrently. No method
// throws or retries; failures are 30004 (options or call not built), 30005 (the SDK call failed)
// or the path parser's 23000, each a status of its own.
#pragma once

#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"
#include "core/cloudbackend/qvfs_backend_requests.h"
#include "runtime/coro/lazy.h"

class QvdcStoreConfig;
class QvoIOOperation;
class QvoMetaOperation;
class QvoObjectOperation;
class QvoStore;
class QvoStoreContext;

class QvfsVosBackend : public std::enable_shared_from_this<QvfsVosBackend> {
 public:
  explicit QvfsVosBackend(std::shared_ptr<QvdcStoreConfig> storeConfig);
  ~QvfsVosBackend();
  QvfsVosBackend(const QvfsVosBackend&) = delete;
  QvfsVosBackend& operator=(const QvfsVosBackend&) = delete;

  // Opens the store of `uri` ("vos://" bucket [ "." endpoint ] "/" data directory) and its factories.
  QvfsStatusPtr init(const std::shared_ptr<std::string>& uri);

  const std::shared_ptr<std::string>& getBucket() const { return _bucket; }
  const std::shared_ptr<std::string>& getEndpoint() const { return _endpoint; }
  const std::shared_ptr<std::string>& getDataDir() const { return _dataDir; }
  const std::shared_ptr<QvoStore>& getStore() const { return _store; }
  const std::shared_ptr<QvdcStoreConfig>& getStoreConfig() const { return _storeConfig; }

  // Status, metadata, listing, removal and rename.
  QvfsStatusPtr getStatus(const std::shared_ptr<QvfsBeGetStatusRequest>& request);
  QvfsStatusPtr getMeta(const std::shared_ptr<QvfsBeGetStatusRequest>& request);
  QvfsStatusPtr remove(const std::shared_ptr<QvfsBeRemoveRequest>& request);
  QvfsStatusPtr removeObject(const std::shared_ptr<QvfsBeRemoveRequest>& request);
  // One page; call again with the same request while `truncated` is set.
  QvfsStatusPtr list(const std::shared_ptr<QvfsBeListRequest>& request);
  QvfsStatusPtr listPrefix(const std::shared_ptr<QvfsBeListPrefixRequest>& request);
  QvfsStatusPtr rename(const std::shared_ptr<QvfsBeRenameRequest>& request);

  // Copies and multipart uploads.
  QvfsStatusPtr multiPartCopyFile(const std::shared_ptr<QvfsBeMultiPartCopyRequest>& request);
  QvfsStatusPtr initUpload(const std::shared_ptr<QvfsBeInitUploadRequest>& request);
  QvfsStatusPtr copyPart(const std::shared_ptr<QvfsBeCopyPartRequest>& request);
  QvfsStatusPtr abortUpload(const std::shared_ptr<QvfsBeAbortUploadRequest>& request);
  QvfsStatusPtr completeUpload(const std::shared_ptr<QvfsBeCompleteUploadRequest>& request);
  QvfsStatusPtr copyFile(const std::shared_ptr<QvfsBeCopyRequest>& request);
  QvfsStatusPtr copyDir(const std::shared_ptr<QvfsBeCopyRequest>& request);

  // Ranged reads, puts, part uploads, directories, restore, head and tagging. The coroutines
  // bind no executor: they continue on the thread that completes the store's call.
  qvrt::coro::Lazy<QvfsStatusPtr> asyncRead(std::shared_ptr<QvfsBeReadRequest> request);
  QvfsStatusPtr read(const std::shared_ptr<QvfsBeReadRequest>& request);
  QvfsStatusPtr put(const std::shared_ptr<QvfsBePutRequest>& request);
  qvrt::coro::Lazy<QvfsStatusPtr> asyncUploadPart(std::shared_ptr<QvfsBeUploadPartRequest> request);
  QvfsStatusPtr uploadPart(const std::shared_ptr<QvfsBeUploadPartRequest>& request);
  QvfsStatusPtr mkdirs(const std::shared_ptr<QvfsBeMkdirRequest>& request);
  QvfsStatusPtr open(const std::shared_ptr<QvfsBeOpenRequest>& request);
  QvfsStatusPtr restoreObject(const std::shared_ptr<QvfsBeRestoreRequest>& request);
  QvfsStatusPtr headObject(const std::shared_ptr<QvfsBeHeadObjectRequest>& request);
  QvfsStatusPtr getFileTag(const std::shared_ptr<QvfsBeGetObjectTaggingRequest>& request);

 private:
  // Aborts a multipart copy's upload; a failure is only logged.
  void abortCopy(const QvfsBeMultiPartCopyRequest& request, const QvfsStringPtr& uploadId);

  std::shared_ptr<QvoStore> _store;
  std::shared_ptr<QvoStoreContext> _storeContext;
  std::shared_ptr<QvdcStoreConfig> _storeConfig;
  std::shared_ptr<QvoObjectOperation> _objectOperation;
  std::shared_ptr<QvoMetaOperation> _metaOperation;
  std::shared_ptr<QvoIOOperation> _ioOperation;
  std::shared_ptr<std::string> _bucket;
  std::shared_ptr<std::string> _endpoint;
  std::shared_ptr<std::string> _dataDir;
};
