// Finds and reads the crc objects that the write path keeps beside each block in the block store:
//   normal block:   <dataDir>/<backendLocation>/<blockId>           and <...>/<blockId>_<gs>.meta
//   composed block: <dataDir>/<backendLocation>/<blockId>/<i>       and <...>/<blockId>/<i>_<gs>.meta
// It works on the object operations of the block store's object-store client.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ccapi/qvfs_status.h"

class QvfsCloudBackendService;
class QvfsExtendedBlock;
class QvoObjectOperation;
class QvoOperationOptions;
class QvoStore;

// One object of the block store: its key in the bucket and its size in bytes.
struct QvfsStoreObject {
  std::string name;
  int64_t size = 0;
};

struct QvfsCrcBlockSlice {
  int64_t size = 0;                        // bytes of the slice object
  std::optional<QvfsStoreObject> crcFile;  // none when not found
};

struct QvfsBlockCrcLayout {
  int32_t type = 0;                        // 0 normal block, 1 composed block
  std::optional<QvfsStoreObject> crcFile;  // of a normal block; none when not found
  std::vector<QvfsCrcBlockSlice> slices;   // of a composed block, by slice index
};

class QvfsBlockCrcReader {
 public:
  // Null, with the failure in `status`, when the backend has no store or no readable data URI.
  static std::shared_ptr<QvfsBlockCrcReader> create(const std::shared_ptr<QvfsCloudBackendService>& backend,
                                                    std::shared_ptr<QvoOperationOptions> options,
                                                    QvfsStatusPtr& status);
  QvfsBlockCrcReader(std::shared_ptr<QvoStore> store, std::string bucket, std::string dataDir,
                     std::shared_ptr<QvoOperationOptions> options);
  ~QvfsBlockCrcReader();

  // The block's layout and its crc objects. A block object that does not exist and has no slices
  // is a normal block without a crc object.
  QvfsStatusPtr locate(const QvfsExtendedBlock& block, QvfsBlockCrcLayout& out) const;
  // `length` bytes of the object from offset 0, in one read.
  QvfsStatusPtr read(const std::string& name, int64_t length, std::string& out) const;
  // The key of the block object, or of the slice directory.
  std::string blockKey(const QvfsExtendedBlock& block) const;

 private:
  // The object's size; nullopt with OK when it does not exist.
  QvfsStatusPtr head(const std::string& key, std::optional<int64_t>& size) const;

  std::shared_ptr<QvoStore> _store;
  std::shared_ptr<QvoObjectOperation> _objects;
  std::string _bucket;
  std::string _dataDir;
  std::shared_ptr<QvoOperationOptions> _options;
};
