// The blocks behind delta slices whose data lies in the object store:
//   QvfsDeltaNormalBlock         <data dir>/[location/]<file id>.delta/<generation>/<slice index>
//   QvfsDeltaMigrateImportBlock  <bucket root>/[location/]<migrate file id>-<chunk number>
//   QvfsDeltaObjImportBlock      <data dir>/<location>: an imported object, read in place
// `init` probes the object once; every read opens a stream of its own and sends one ranged get,
// so reads of one block run concurrently. Locations and inode ids come from namespace replies and
// are refused when they hold a ".." component, a leading "/" or "//".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/cloudbackend/qvfs_backend_requests.h"
#include "core/io/qvfs_cloud_block_inter.h"

class QvfsCloudBackendService;
class QvfsHttpOptions;
class QvfsReadSlice;
class QvfsVosBackend;

// The object a delta block probed at init.
struct QvfsDeltaBlockSlice {
  int32_t sliceIndex = 0;
  QvfsStringPtr path;
  int64_t size = 0;
};

// What the three kinds share: the probe, the ranged reads, the copy and the refused truncate.
class QvfsDeltaDataBlock : public QvfsCloudBlockInter {
 public:
  ~QvfsDeltaDataBlock() override;

  QvfsStatusPtr init() override;
  QvfsStatusPtr read(char* buffer, int64_t offset, int64_t length) override;
  qvrt::coro::Lazy<QvfsStatusPtr> asyncRead(char* buffer, int64_t offset, int64_t length) override;
  QvfsStatusPtr pread(char* buffer, int64_t offset, int64_t length) override;
  QvfsStatusPtr copyTo(std::shared_ptr<std::string> destination) override;
  QvfsStatusPtr truncate(int64_t newLength, int64_t newGenerationStamp) override;

  // Null before a successful init.
  const QvfsStringPtr& getPath() const { return _path; }
  const std::shared_ptr<QvfsDeltaBlockSlice>& getDeltaBlockSlice() const { return _deltaBlockSlice; }
  // The full object path of a key under the block's backend location, by the kind's rule.
  virtual QvfsStringPtr makeVosPath(const QvfsStringPtr& key) const = 0;

 protected:
  QvfsDeltaDataBlock(std::shared_ptr<QvfsCloudBackendService> backendService, const QvfsReadSlice& slice,
                     std::shared_ptr<QvfsHttpOptions> options, int32_t sliceIndex);
  // The object path `init` probes.
  virtual QvfsStringPtr objectPath() const = 0;
  virtual QvfsStatusPtr probe(const std::shared_ptr<QvfsBeGetStatusRequest>& request) const;
  // Checks of the kind's own reply fields before any request.
  virtual QvfsStatusPtr checkFields() const;
  // The location, then "/" unless it ends with one, then the key; the key alone without a location.
  QvfsStringPtr joinLocation(const std::string& key) const;
  qvrt::coro::Lazy<QvfsStatusPtr> readDeltaBlock(char* buffer, int64_t offset, int64_t length);

  std::shared_ptr<QvfsCloudBackendService> _backendService;
  std::shared_ptr<QvfsVosBackend> _vosBackend;
  std::shared_ptr<QvfsHttpOptions> _options;
  QvfsStringPtr _backendLocation;
  QvfsStringPtr _path;
  int32_t _sliceIndex;
  std::shared_ptr<QvfsDeltaBlockSlice> _deltaBlockSlice;
};

class QvfsDeltaNormalBlock : public QvfsDeltaDataBlock {
 public:
  QvfsDeltaNormalBlock(std::shared_ptr<QvfsCloudBackendService> backendService, int64_t fileId,
                       const std::shared_ptr<QvfsReadSlice>& slice, std::shared_ptr<QvfsHttpOptions> options);
  QvfsStringPtr makeVosPath(const QvfsStringPtr& key) const override;
  static QvfsStringPtr makeDeltaKey(int64_t fileId, const QvfsStringPtr& generation, int32_t sliceIndex);

 protected:
  QvfsStringPtr objectPath() const override;

 private:
  QvfsStringPtr _generation;
  int64_t _fileId;
};

class QvfsDeltaMigrateImportBlock : public QvfsDeltaDataBlock {
 public:
  QvfsDeltaMigrateImportBlock(std::shared_ptr<QvfsCloudBackendService> backendService, QvfsStringPtr migrateFileId,
                              const std::shared_ptr<QvfsReadSlice>& slice, std::shared_ptr<QvfsHttpOptions> options);
  // Without the data directory: migrate chunks lie under the bucket root.
  QvfsStringPtr makeVosPath(const QvfsStringPtr& key) const override;
  static QvfsStringPtr makeMigrateImportBlockKey(const QvfsStringPtr& migrateFileId, int32_t sliceIndex);

 protected:
  QvfsStringPtr objectPath() const override;
  QvfsStatusPtr checkFields() const override;

 private:
  QvfsStringPtr _migrateFileId;
};

class QvfsDeltaObjImportBlock : public QvfsDeltaDataBlock {
 public:
  QvfsDeltaObjImportBlock(std::shared_ptr<QvfsCloudBackendService> backendService,
                          const std::shared_ptr<QvfsReadSlice>& slice, std::shared_ptr<QvfsHttpOptions> options);
  QvfsStringPtr makeVosPath(const QvfsStringPtr& key) const override;

 protected:
  QvfsStringPtr objectPath() const override;
  QvfsStatusPtr probe(const std::shared_ptr<QvfsBeGetStatusRequest>& request) const override;
};
