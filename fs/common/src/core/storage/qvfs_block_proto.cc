/*
 * Gives lazy, cached access to block metadata stored in FlatBuffers tables, and writes it back
 * out. Bytes enter through fromData, which yields null for missing or undecodable input; getters
 * then copy a field from the table into a member when it is asked for. Setters either hand
 * setScalar a way to patch the buffer or replace the member and raise _modified. toOffset reads
 * through the same getters, so fields that were not touched are still carried into the rebuilt
 * table. Records nest in two ways: as lists of tables, or as serialized bytes kept beside a cached
 * parsed object.
 */
#include "core/storage/qvfs_block_proto.h"

namespace {

// Folds absent bytes and a failed decode into one null result, so callers have a single check to
// make and do not receive a wrapper whose decode failed. W needs a default constructor and a
// decode that accepts the shared bytes.
template <typename W>
std::shared_ptr<W> wrapperFromData(const std::shared_ptr<std::string>& bytes) {
  if (!bytes) {
    return nullptr;
  }
  auto w = std::make_shared<W>();
  return w->decode(bytes) ? w : nullptr;
}

}  // namespace

// ---- QvfsBlockLocationProto ----

std::shared_ptr<QvfsBlockLocationProto> QvfsBlockLocationProto::fromData(const Bytes& bytes) {
  return wrapperFromData<QvfsBlockLocationProto>(bytes);
}

// The result is a reference to the cached member, so it changes if the member is refilled and dies
// with the wrapper. Copy the pointer to keep the value longer.
const QvfsBlockLocationProto::Bytes& QvfsBlockLocationProto::getNodeuuid() {
  lazyString(_nodeuuid, [](QvfsBlockLocation* t) { return t->nodeuuid(); });
  return _nodeuuid;
}

const QvfsBlockLocationProto::Bytes& QvfsBlockLocationProto::getStorageId() {
  lazyString(_storageId, [](QvfsBlockLocation* t) { return t->storageId(); });
  return _storageId;
}

flatbuffers::Offset<QvfsBlockLocation> QvfsBlockLocationProto::toOffset(flatbuffers::FlatBufferBuilder& builder) {
  // Strings must be in the builder before the table builder below is constructed, because
  // FlatBuffers does not allow another object to be created while a table is open.
  const auto storageId = stringOffset(builder, getStorageId());
  const auto nodeuuid = stringOffset(builder, getNodeuuid());
  QvfsBlockLocationBuilder b(builder);
  // Skipping a null offset leaves the field out of the table, so a reader sees it as absent
  // instead of as an empty string.
  if (!storageId.IsNull()) b.add_storageId(storageId);
  if (!nodeuuid.IsNull()) b.add_nodeuuid(nodeuuid);
  return b.Finish();
}

// ---- QvfsReplicaUCFeatureProto ----

std::shared_ptr<QvfsReplicaUCFeatureProto> QvfsReplicaUCFeatureProto::fromData(const Bytes& bytes) {
  return wrapperFromData<QvfsReplicaUCFeatureProto>(bytes);
}

const QvfsReplicaUCFeatureProto::Bytes& QvfsReplicaUCFeatureProto::getExpectedLocationData() {
  // When lazyString returns true the parsed object is dropped, so getExpectedLocation parses the
  // bytes returned here and does not answer from an earlier parse.
  if (lazyString(_expectedLocationData, [](QvfsReplicaUCFeature* t) { return t->expectedLocation(); })) {
    _expectedLocation.reset();
  }
  return _expectedLocationData;
}

// Parses on first use and keeps the result. Null is not remembered: with absent or undecodable
// bytes, the next call tries again.
std::shared_ptr<QvfsBlockLocationProto> QvfsReplicaUCFeatureProto::getExpectedLocation() {
  if (!_expectedLocation) {
    // The reset inside getExpectedLocationData runs while the argument is evaluated, before the
    // assignment, so the new object is what stays cached.
    _expectedLocation = QvfsBlockLocationProto::fromData(getExpectedLocationData());
  }
  return _expectedLocation;
}

int32_t QvfsReplicaUCFeatureProto::getReplicaState() {
  // The fallback handed over here is 4, unlike the 0 used by the other numeric getters of this
  // class; changing it alters what callers see when no state is available.
  return lazyScalar(_replicaState, 4, [](QvfsReplicaUCFeature* t) { return t->replicaState(); });
}

int64_t QvfsReplicaUCFeatureProto::getGenerationStamp() {
  return lazyScalar<int64_t>(_generationStamp, 0, [](QvfsReplicaUCFeature* t) { return t->generationStamp(); });
}

bool QvfsReplicaUCFeatureProto::getChosenAsPrimary() {
  return lazyScalar(_chosenAsPrimary, false, [](QvfsReplicaUCFeature* t) { return t->chosenAsPrimary(); });
}

flatbuffers::Offset<QvfsReplicaUCFeature> QvfsReplicaUCFeatureProto::toOffset(flatbuffers::FlatBufferBuilder& builder) {
  // The location travels as serialized bytes in a string field, not as a nested table, so the raw
  // bytes are copied and the parsed _expectedLocation plays no part.
  const auto expectedLocation = stringOffset(builder, getExpectedLocationData());
  QvfsReplicaUCFeatureBuilder b(builder);
  b.add_chosenAsPrimary(getChosenAsPrimary());
  b.add_generationStamp(getGenerationStamp());
  b.add_replicaState(static_cast<int8_t>(getReplicaState()));
  if (!expectedLocation.IsNull()) b.add_expectedLocation(expectedLocation);
  return b.Finish();
}

// ---- QvfsBlockUCFeatureProto ----

std::shared_ptr<QvfsBlockUCFeatureProto> QvfsBlockUCFeatureProto::fromData(const Bytes& bytes) {
  return wrapperFromData<QvfsBlockUCFeatureProto>(bytes);
}

int32_t QvfsBlockUCFeatureProto::getBlockUCState() {
  return lazyScalar(_blockUCState, 0, [](QvfsBlockUCFeature* t) { return t->blockUCState(); });
}

const std::shared_ptr<QvfsBlockUCFeatureProto::Replicas>& QvfsBlockUCFeatureProto::getReplicas() {
  // Without a backing table there is nothing to load from and the dereference below would fail;
  // the list is then returned as it stands, which may be null.
  if (_view != nullptr) {
    lazyList<QvfsReplicaUCFeatureProto>(_replicas, _view->mutable_replicas());
  }
  return _replicas;
}

const QvfsBlockUCFeatureProto::Bytes& QvfsBlockUCFeatureProto::getTruncateBlockData() {
  lazyString(_truncateBlockData, [](QvfsBlockUCFeature* t) { return t->truncateBlock(); });
  return _truncateBlockData;
}

int32_t QvfsBlockUCFeatureProto::getPrimaryNodeIndex() {
  // The fallback is -1 because 0 is a valid index and could not be told apart from "no primary".
  return lazyScalar(_primaryNodeIndex, -1, [](QvfsBlockUCFeature* t) { return t->primaryNodeIndex(); });
}

int64_t QvfsBlockUCFeatureProto::getBlockRecoveryId() {
  return lazyScalar<int64_t>(_blockRecoveryId, 0, [](QvfsBlockUCFeature* t) { return t->blockRecoveryId(); });
}

flatbuffers::Offset<QvfsBlockUCFeature> QvfsBlockUCFeatureProto::toOffset(flatbuffers::FlatBufferBuilder& builder) {
  const auto truncateBlock = stringOffset(builder, getTruncateBlockData());
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<QvfsReplicaUCFeature>>> replicas;
  // The vector and its child tables also have to be finished before the enclosing table is opened.
  // A null list leaves the offset null, and the field is then omitted further down.
  if (getReplicas()) {
    replicas = listOffset<QvfsReplicaUCFeatureProto, QvfsReplicaUCFeature>(builder, *getReplicas());
  }
  QvfsBlockUCFeatureBuilder b(builder);
  b.add_blockRecoveryId(getBlockRecoveryId());
  b.add_primaryNodeIndex(getPrimaryNodeIndex());
  if (!truncateBlock.IsNull()) b.add_truncateBlock(truncateBlock);
  if (!replicas.IsNull()) b.add_replicas(replicas);
  b.add_blockUCState(static_cast<int8_t>(getBlockUCState()));
  return b.Finish();
}

// ---- QvfsFbBlockInfoProto ----

std::shared_ptr<QvfsFbBlockInfoProto> QvfsFbBlockInfoProto::fromData(const Bytes& bytes) {
  return wrapperFromData<QvfsFbBlockInfoProto>(bytes);
}

void QvfsFbBlockInfoProto::setBlockId(int64_t v) {
  // The lambda offers an in-place write. FlatBuffers can overwrite a scalar only where the buffer
  // already has a slot for it, and mutate_ reports whether that worked, which is why its result is
  // returned to setScalar.
  setScalar(_blockId, v, [](QvfsFbBlockInfo* t, int64_t x) { return t->mutate_blockId(x); });
}
void QvfsFbBlockInfoProto::setGenerationStamp(int64_t v) {
  setScalar(_generationStamp, v, [](QvfsFbBlockInfo* t, int64_t x) { return t->mutate_generationStamp(x); });
}
// Takes shared ownership of the caller's list without copying it, so later changes to that list
// show up here too. A list cannot be patched in place like a scalar, hence the explicit flag.
void QvfsFbBlockInfoProto::setLocations(const std::shared_ptr<Locations>& v) {
  _locations = v;
  _modified = true;
}
void QvfsFbBlockInfoProto::setNumBytes(uint64_t v) {
  setScalar(_numBytes, v, [](QvfsFbBlockInfo* t, uint64_t x) { return t->mutate_numBytes(x); });
}
void QvfsFbBlockInfoProto::setReplication(int16_t v) {
  setScalar(_replication, v, [](QvfsFbBlockInfo* t, int16_t x) { return t->mutate_replication(x); });
}
void QvfsFbBlockInfoProto::setUcFeatureData(const Bytes& v) {
  _ucFeatureData = v;
  // The parsed object belongs to the previous bytes; without this reset getUcFeature would keep
  // returning it after the data was replaced.
  _ucFeature.reset();
  _modified = true;
}
void QvfsFbBlockInfoProto::setBackendType(int32_t v) {
  setScalar(_backendType, v, [](QvfsFbBlockInfo* t, int32_t x) {
    // The table field is one byte wide. A value such as 200 becomes -56 when cast, the comparison
    // fails, and the buffer is left alone; 5 survives the cast and is written.
    return x == static_cast<int8_t>(x) && t->mutate_backendType(static_cast<int8_t>(x));
  });
}
void QvfsFbBlockInfoProto::setBackendLocation(const Bytes& v) {
  _backendLocation = v;
  _modified = true;
}
void QvfsFbBlockInfoProto::setTruncated(bool v) {
  setScalar(_truncated, v, [](QvfsFbBlockInfo* t, bool x) { return t->mutate_truncated(x); });
}
void QvfsFbBlockInfoProto::setBlockCrc64(uint64_t v) {
  setScalar(_blockCrc64, v, [](QvfsFbBlockInfo* t, uint64_t x) { return t->mutate_blockCrc64(x); });
}
void QvfsFbBlockInfoProto::setVersion(int64_t v) {
  setScalar(_version, v, [](QvfsFbBlockInfo* t, int64_t x) { return t->mutate_version(x); });
}
void QvfsFbBlockInfoProto::setOffset(int64_t v) {
  setScalar(_offset, v, [](QvfsFbBlockInfo* t, int64_t x) { return t->mutate_offset(x); });
}

int64_t QvfsFbBlockInfoProto::getBlockId() {
  return lazyScalar<int64_t>(_blockId, 0, [](QvfsFbBlockInfo* t) { return t->blockId(); });
}
int64_t QvfsFbBlockInfoProto::getGenerationStamp() {
  return lazyScalar<int64_t>(_generationStamp, 0, [](QvfsFbBlockInfo* t) { return t->generationStamp(); });
}
const std::shared_ptr<QvfsFbBlockInfoProto::Locations>& QvfsFbBlockInfoProto::getLocations() {
  // A wrapper without a backing table skips loading and returns the list given to setLocations, if
  // there was one.
  if (_view != nullptr) {
    lazyList<QvfsBlockLocationProto>(_locations, _view->mutable_locations());
  }
  return _locations;
}
uint64_t QvfsFbBlockInfoProto::getNumBytes() {
  return lazyScalar<uint64_t>(_numBytes, 0, [](QvfsFbBlockInfo* t) { return t->numBytes(); });
}
int16_t QvfsFbBlockInfoProto::getReplication() {
  return lazyScalar<int16_t>(_replication, 0, [](QvfsFbBlockInfo* t) { return t->replication(); });
}
const QvfsFbBlockInfoProto::Bytes& QvfsFbBlockInfoProto::getUcFeatureData() {
  if (lazyString(_ucFeatureData, [](QvfsFbBlockInfo* t) { return t->ucFeature(); })) {
    _ucFeature.reset();
  }
  return _ucFeatureData;
}
// Changes made to the returned object do not reach toOffset, which writes the bytes from
// getUcFeatureData. To store them, encode the object and pass the result to setUcFeatureData.
std::shared_ptr<QvfsBlockUCFeatureProto> QvfsFbBlockInfoProto::getUcFeature() {
  if (!_ucFeature) {
    _ucFeature = QvfsBlockUCFeatureProto::fromData(getUcFeatureData());
  }
  return _ucFeature;
}
int32_t QvfsFbBlockInfoProto::getBackendType() {
  return lazyScalar(_backendType, 0, [](QvfsFbBlockInfo* t) { return t->backendType(); });
}
const QvfsFbBlockInfoProto::Bytes& QvfsFbBlockInfoProto::getBackendLocation() {
  lazyString(_backendLocation, [](QvfsFbBlockInfo* t) { return t->backendLocation(); });
  return _backendLocation;
}
bool QvfsFbBlockInfoProto::getTruncated() {
  return lazyScalar(_truncated, false, [](QvfsFbBlockInfo* t) { return t->truncated(); });
}
uint64_t QvfsFbBlockInfoProto::getBlockCrc64() {
  return lazyScalar<uint64_t>(_blockCrc64, 0, [](QvfsFbBlockInfo* t) { return t->blockCrc64(); });
}
int64_t QvfsFbBlockInfoProto::getVersion() {
  return lazyScalar<int64_t>(_version, 0, [](QvfsFbBlockInfo* t) { return t->version(); });
}
int64_t QvfsFbBlockInfoProto::getOffset() {
  // Falls back to -1 because 0 is a real offset, the start of a file.
  return lazyScalar<int64_t>(_offset, -1, [](QvfsFbBlockInfo* t) { return t->offset(); });
}

flatbuffers::Offset<QvfsFbBlockInfo> QvfsFbBlockInfoProto::toOffset(flatbuffers::FlatBufferBuilder& builder) {
  // Both strings and the location vector are created first; once QvfsFbBlockInfoBuilder exists,
  // only fields of this one table may be added until Finish.
  const auto backendLocation = stringOffset(builder, getBackendLocation());
  const auto ucFeature = stringOffset(builder, getUcFeatureData());
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<QvfsBlockLocation>>> locations;
  if (getLocations()) {
    locations = listOffset<QvfsBlockLocationProto, QvfsBlockLocation>(builder, *getLocations());
  }
  QvfsFbBlockInfoBuilder b(builder);
  // Values come from getters and not from the members, since a member may not have been loaded yet
  // even though the backing table holds a value.
  b.add_offset(getOffset());
  b.add_version(getVersion());
  b.add_blockCrc64(getBlockCrc64());
  b.add_truncated(getTruncated());
  if (!backendLocation.IsNull()) b.add_backendLocation(backendLocation);
  b.add_backendType(static_cast<int8_t>(getBackendType()));
  if (!ucFeature.IsNull()) b.add_ucFeature(ucFeature);
  b.add_replication(getReplication());
  b.add_numBytes(getNumBytes());
  if (!locations.IsNull()) b.add_locations(locations);
  b.add_generationStamp(getGenerationStamp());
  b.add_blockId(getBlockId());
  return b.Finish();
}
