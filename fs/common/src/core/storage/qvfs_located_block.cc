/*
 * Describes stored blocks and the places where they can be read. An extended block pairs a pool ID
 * with a block info object; a located block adds a file offset, a corrupt flag and a list of
 * datanodes, each wrapped with its storage ID and type. Callers hand in plain datanodes plus
 * parallel storage lists, which are turned into wrapped entries, and getLocations returns those
 * entries as base pointers. After the locations change, updateCachedStorageInfo has to run to
 * bring the parallel lists back in step.
 */
#include "core/storage/qvfs_located_block.h"

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_storage_type.h"
#include "core/qvo_str_util.h"

// ---- QvfsExtendedBlock ----

QvfsExtendedBlock::QvfsExtendedBlock() : _block(std::make_shared<QvfsBlockInfo>()) {}

QvfsExtendedBlock::QvfsExtendedBlock(const StringPtr& poolId, int64_t blockId, int64_t numBytes,
                                     int64_t generationStamp)
    : _block(std::make_shared<QvfsBlockInfo>()), _poolId(poolId) {
  _block->setBlockId(blockId);
  // The count comes in signed and is stored unsigned, so it must be zero or more to keep its
  // value.
  _block->setNumBytes(static_cast<uint64_t>(numBytes));
  _block->setGenerationStamp(generationStamp);
}

QvfsExtendedBlock::QvfsExtendedBlock(const StringPtr& poolId, int64_t blockId)
    : QvfsExtendedBlock(poolId, blockId, 0, 0) {}

// Adopts the given block info without copying it, so a change made through either holder is seen
// by both. A null block is replaced by a fresh one.
QvfsExtendedBlock::QvfsExtendedBlock(const StringPtr& poolId, const std::shared_ptr<QvfsBlockInfo>& block)
    : _block(block ? block : std::make_shared<QvfsBlockInfo>()), _poolId(poolId) {}

// Copies field by field into a new block info, so copy and source can then change independently;
// the pool ID string itself stays shared. A field added to QvfsBlockInfo must be added here too,
// or copies lose it.
QvfsExtendedBlock::QvfsExtendedBlock(const QvfsExtendedBlock& other)
    : _block(std::make_shared<QvfsBlockInfo>()), _poolId(other._poolId) {
  _block->setBlockId(other.getBlockId());
  _block->setNumBytes(other._block->getNumBytes());
  _block->setGenerationStamp(other.getGenerationStamp());
  _block->setBackendType(other.getBackendType());
  _block->setBackendLocation(other.getBackendLocation());
  _block->setBlockCrc64(other.getBlockCrc64());
}

QvfsExtendedBlock::~QvfsExtendedBlock() = default;

// Builds a detached block info from ID, length, generation stamp and checksum. Backend type and
// location are not carried over. A null block gives null.
std::shared_ptr<QvfsBlockInfo> QvfsExtendedBlock::getLocalBlock(const std::shared_ptr<QvfsExtendedBlock>& block) {
  if (!block) {
    return nullptr;
  }
  auto local = std::make_shared<QvfsBlockInfo>();
  local->setBlockId(block->getBlockId());
  local->setNumBytes(block->_block->getNumBytes());
  local->setGenerationStamp(block->getGenerationStamp());
  local->setBlockCrc64(block->getBlockCrc64());
  return local;
}

// The name is the prefix followed by the decimal ID, so block 42 ends in "42". The generation
// stamp is not part of it.
QvfsExtendedBlock::StringPtr QvfsExtendedBlock::getBlockName() const {
  return std::make_shared<std::string>(QvfsConstant::BLOCK_FILE_PREFIX + std::to_string(getBlockId()));
}

std::string QvfsExtendedBlock::toString() const {
  std::string s = QvoStrUtil::toPrint(_poolId);
  s.append(":");
  if (!_block) {
    s.append("null");
  } else {
    s.append(QvoStrUtil::toPrint(_block->toString()));
  }
  return s;
}

// Identity is block ID plus pool ID. Length, generation stamp and checksum are ignored, so two
// states of the same block compare equal.
bool QvfsExtendedBlock::equals(const std::shared_ptr<QvfsExtendedBlock>& other) const {
  if (!other) {
    return false;
  }
  if (other.get() == this) {
    return true;
  }
  return getBlockId() == other->getBlockId() && QvoStrUtil::equals(_poolId, other->_poolId);
}

// ---- QvfsDatanodeInfoWithStorage ----

QvfsDatanodeInfoWithStorage::QvfsDatanodeInfoWithStorage(const std::shared_ptr<QvfsDatanodeInfo>& from,
                                                         const QvfsStringPtr& storageID, int32_t storageType)
    : QvfsDatanodeInfo(from), _storageID(storageID), _storageType(storageType) {
  // The source is dereferenced here, so it must not be null.
  setSoftwareVersion(from->getSoftwareVersion());
  setDependentHostNames(from->getDependentHostNames());
  setLevel(from->getLevel());
  setParent(from->getParent());
}

QvfsDatanodeInfoWithStorage::~QvfsDatanodeInfoWithStorage() = default;

// ---- QvfsLocatedBlock ----

QvfsLocatedBlock::QvfsLocatedBlock()
    : _block(std::make_shared<QvfsExtendedBlock>()),
      _locations(std::make_shared<Locations>()),
      _cachedLocations(std::make_shared<DatanodeInfos>()) {}

QvfsLocatedBlock::QvfsLocatedBlock(const std::shared_ptr<QvfsExtendedBlock>& block,
                                   const std::shared_ptr<DatanodeInfos>& locations)
    : QvfsLocatedBlock(block, locations, nullptr, nullptr, -1, false, nullptr) {}

QvfsLocatedBlock::QvfsLocatedBlock(const std::shared_ptr<QvfsExtendedBlock>& block,
                                   const std::shared_ptr<DatanodeInfos>& locations,
                                   const std::shared_ptr<StorageIds>& storageIDs,
                                   const std::shared_ptr<StorageTypes>& storageTypes, int64_t startOffset,
                                   bool corrupt, const std::shared_ptr<DatanodeInfos>& cachedLocations)
    : _block(block ? block : std::make_shared<QvfsExtendedBlock>()),
      _startOffset(startOffset),
      _locations(std::make_shared<Locations>()),
      _storageIDs(storageIDs ? storageIDs : std::make_shared<StorageIds>()),
      _storageTypes(storageTypes ? storageTypes : std::make_shared<StorageTypes>()),
      _corrupt(corrupt),
      _cachedLocations(cachedLocations ? cachedLocations : std::make_shared<DatanodeInfos>()) {
  if (!locations) {
    return;
  }
  // The storage lists may be shorter than the locations. With three locations, one ID and two
  // types, the third entry gets a null ID and the default type, and the second gets a null ID with
  // its own type.
  for (size_t i = 0; i < locations->size(); ++i) {
    const QvfsStringPtr storageId =
        !_storageIDs->empty() && i < _storageIDs->size() ? (*_storageIDs)[i] : QvfsStringPtr();
    const int32_t storageType = !_storageTypes->empty() && i < _storageTypes->size()
                                    ? (*_storageTypes)[i]
                                    : QvfsStorageType::getDefaultType();
    _locations->push_back(std::make_shared<QvfsDatanodeInfoWithStorage>((*locations)[i], storageId, storageType));
  }
}

// The block is cloned, but the location and storage lists are shared with the source, so an
// in-place change to those lists shows in both objects. Cached locations are not copied and start
// empty.
QvfsLocatedBlock::QvfsLocatedBlock(QvfsLocatedBlock& other)
    : _block(std::make_shared<QvfsExtendedBlock>(*other._block)),
      _startOffset(other._startOffset),
      _locations(other._locations),
      _storageIDs(other._storageIDs),
      _storageTypes(other._storageTypes),
      _corrupt(other._corrupt),
      _blockToken(other._blockToken),
      _cachedLocations(std::make_shared<DatanodeInfos>()) {}

QvfsLocatedBlock::~QvfsLocatedBlock() = default;

// Returns a new vector over the same datanode objects: adding or removing entries leaves this
// block alone, while editing a datanode does not.
std::shared_ptr<QvfsLocatedBlock::DatanodeInfos> QvfsLocatedBlock::getLocations() const {
  auto out = std::make_shared<DatanodeInfos>();
  out->reserve(_locations->size());
  for (const auto& location : *_locations) {
    out->push_back(location);
  }
  return out;
}

// Takes over the caller's vector itself. The storage ID and type lists keep their old content
// until updateCachedStorageInfo runs.
void QvfsLocatedBlock::setLocations(const std::shared_ptr<Locations>& locations) {
  _locations = locations ? locations : std::make_shared<Locations>();
}

void QvfsLocatedBlock::setLocations(const std::shared_ptr<DatanodeInfos>& locations) {
  _locations = std::make_shared<Locations>();
  if (!locations) {
    return;
  }
  // Entries that already carry storage data are kept as they are, plain ones are wrapped with a
  // null ID and the default type, and null ones are dropped, so positions can shift against the
  // input.
  for (const auto& location : *locations) {
    if (auto withStorage = std::dynamic_pointer_cast<QvfsDatanodeInfoWithStorage>(location)) {
      _locations->push_back(withStorage);
    } else if (location) {
      _locations->push_back(
          std::make_shared<QvfsDatanodeInfoWithStorage>(location, nullptr, QvfsStorageType::getDefaultType()));
    }
  }
}

void QvfsLocatedBlock::updateCachedStorageInfo() {
  if (!_storageIDs) _storageIDs = std::make_shared<StorageIds>();
  if (!_storageTypes) _storageTypes = std::make_shared<StorageTypes>();
  // Resizing in place also changes the vectors for whoever shares them, such as the caller that
  // passed them to the constructor or a copy of this block. Going from three locations to two cuts
  // both lists to two.
  _storageIDs->resize(_locations->size());
  _storageTypes->resize(_locations->size());
  for (size_t i = 0; i < _locations->size(); ++i) {
    (*_storageIDs)[i] = (*_locations)[i]->getStorageID();
    (*_storageTypes)[i] = (*_locations)[i]->getStorageType();
  }
}

std::string QvfsLocatedBlock::toString() const {
  std::string s = "QvfsLocatedBlock {";
  s.append(_block->toString());
  s.append("; getBlockSize()=").append(std::to_string(getBlockSize()));
  s.append("; corrupt=").append(_corrupt ? "1" : "0");
  s.append("; offset=").append(std::to_string(_startOffset));
  s.append("; locs=[");
  for (size_t i = 0; i < _locations->size(); ++i) {
    if (i > 0) s.append(",");
    s.append(QvoStrUtil::toPrint((*_locations)[i]->getXferAddr()));
  }
  s.append("]}");
  return s;
}
