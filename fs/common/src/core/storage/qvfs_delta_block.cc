/*
 * Converts delta block records between plain objects and their FlatBuffers form, and recovers the
 * file id and delta generation from the storage key. The wrappers load fields on demand and
 * rebuild tables in toOffset; the info classes hold the values the rest of the program works with.
 * Encoding runs from QvfsDeltaBlocksInfo::encode through toProto for the blocks to the wrapper's
 * encode. Decoding runs the other way, but needs the key as well as the bytes, because file id and
 * generation are not part of the encoded data. A key has the form "fileId-generation", for example
 * "12-7".
 */
#include "core/storage/qvfs_delta_block.h"

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_util.h"
#include "core/qvo_str_util.h"
#include "core/storage/qvfs_delta_proto.h"
#include "core/vev2_glog.h"

namespace {

// Gives null both for missing bytes and for bytes that do not decode, so the decode functions
// below need one null test to cover both.
template <typename W>
std::shared_ptr<W> deltaWrapperFromData(const std::shared_ptr<std::string>& bytes) {
  if (!bytes) {
    return nullptr;
  }
  auto w = std::make_shared<W>();
  return w->decode(bytes) ? w : nullptr;
}

// A byte-sized enumeration value written in place only when it fits the byte.
template <typename Mutate>
bool mutateByte(int32_t value, Mutate mutate) {
  // The cast comes back unchanged only from -128 to 127. For 128 it gives -128, the comparison
  // fails, and && stops before mutate can write a wrong byte.
  return value == static_cast<int8_t>(value) && mutate(static_cast<int8_t>(value));
}

// Returns a new string each time, so editing one block's location cannot change another's.
std::shared_ptr<std::string> defaultLocation() {
  return std::make_shared<std::string>(QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION);
}

// The key's pieces around "-", trimmed of spaces, empty ones dropped.
std::vector<std::string> keyPieces(const std::shared_ptr<std::string>& key) {
  std::vector<std::string> out;
  if (!key) {
    return out;
  }
  QvoStrings pieces;
  QvoStrUtil::splitString(*key, "-", pieces);
  for (const auto& piece : pieces) {
    // npos means the piece is empty or consists of spaces only; it is dropped and does not count
    // towards the two pieces a key must have.
    const size_t first = piece->find_first_not_of(' ');
    if (first != std::string::npos) {
      // The length is last minus first plus one: in " 12 " the first non-space is at 1 and the
      // last at 2, so two characters are kept. Only spaces are trimmed, not tabs or line breaks.
      out.push_back(piece->substr(first, piece->find_last_not_of(' ') - first + 1));
    }
  }
  return out;
}

}  // namespace

// ---- wrappers ----

std::shared_ptr<QvfsMigrateImportBlockInfoProto> QvfsMigrateImportBlockInfoProto::fromData(const Bytes& bytes) {
  return deltaWrapperFromData<QvfsMigrateImportBlockInfoProto>(bytes);
}
// A string cannot be resized inside the finished buffer, so the new value is kept in the member
// and _modified records that the buffer is out of date.
void QvfsMigrateImportBlockInfoProto::setInodeId(const Bytes& v) {
  _inodeId = v;
  _modified = true;
}
const QvfsMigrateImportBlockInfoProto::Bytes& QvfsMigrateImportBlockInfoProto::getInodeId() {
  lazyString(_inodeId, [](QvfsMigrateImportBlockInfo* t) { return t->inodeId(); });
  return _inodeId;
}
flatbuffers::Offset<QvfsMigrateImportBlockInfo> QvfsMigrateImportBlockInfoProto::toOffset(
    flatbuffers::FlatBufferBuilder& builder) {
  // The string has to be created before the table builder starts, as FlatBuffers forbids creating
  // one while a table is open.
  const auto inodeId = stringOffset(builder, getInodeId());
  QvfsMigrateImportBlockInfoBuilder b(builder);
  if (!inodeId.IsNull()) b.add_inodeId(inodeId);
  return b.Finish();
}

std::shared_ptr<QvfsObjImportBlockInfoProto> QvfsObjImportBlockInfoProto::fromData(const Bytes& bytes) {
  return deltaWrapperFromData<QvfsObjImportBlockInfoProto>(bytes);
}
void QvfsObjImportBlockInfoProto::setMd5(const Bytes& v) {
  _md5 = v;
  _modified = true;
}
const QvfsObjImportBlockInfoProto::Bytes& QvfsObjImportBlockInfoProto::getMd5() {
  lazyString(_md5, [](QvfsObjImportBlockInfo* t) { return t->md5(); });
  return _md5;
}
flatbuffers::Offset<QvfsObjImportBlockInfo> QvfsObjImportBlockInfoProto::toOffset(
    flatbuffers::FlatBufferBuilder& builder) {
  const auto md5 = stringOffset(builder, getMd5());
  QvfsObjImportBlockInfoBuilder b(builder);
  // An absent md5 stays absent in the output, since a null offset is not added.
  if (!md5.IsNull()) b.add_md5(md5);
  return b.Finish();
}

std::shared_ptr<QvfsDeltaBlockProto> QvfsDeltaBlockProto::fromData(const Bytes& bytes) {
  return deltaWrapperFromData<QvfsDeltaBlockProto>(bytes);
}
void QvfsDeltaBlockProto::setNumBytes(uint64_t v) {
  // Supplies the in-place write for setScalar; mutate_ returns false if the new value cannot be
  // put into the existing buffer.
  setScalar(_numBytes, v, [](QvfsDeltaBlock* t, uint64_t x) { return t->mutate_numBytes(x); });
}
void QvfsDeltaBlockProto::setFileOffset(int64_t v) {
  setScalar(_fileOffset, v, [](QvfsDeltaBlock* t, int64_t x) { return t->mutate_fileOffset(x); });
}
void QvfsDeltaBlockProto::setBackendType(int32_t v) {
  setScalar(_backendType, v, [](QvfsDeltaBlock* t, int32_t x) {
    // The field takes one byte, so the int32_t goes through mutateByte, which refuses values
    // outside that range before they reach the buffer.
    return mutateByte(x, [t](int8_t b) { return t->mutate_backendType(b); });
  });
}
void QvfsDeltaBlockProto::setDataType(int32_t v) {
  setScalar(_dataType, v, [](QvfsDeltaBlock* t, int32_t x) {
    return mutateByte(x, [t](int8_t b) { return t->mutate_dataType(b); });
  });
}
void QvfsDeltaBlockProto::setBackendLoc(const Bytes& v) {
  _backendLoc = v;
  _modified = true;
}
void QvfsDeltaBlockProto::setMigrateImportBlockData(const Bytes& v) {
  _migrateImportBlockData = v;
  // Drops the object parsed from the old bytes; otherwise getMigrateImportBlock would go on
  // returning it.
  _migrateImportBlock.reset();
  _modified = true;
}
void QvfsDeltaBlockProto::setObjImportBlockData(const Bytes& v) {
  _objImportBlockData = v;
  _objImportBlock.reset();
  _modified = true;
}
uint64_t QvfsDeltaBlockProto::getNumBytes() {
  return lazyScalar<uint64_t>(_numBytes, 0, [](QvfsDeltaBlock* t) { return t->numBytes(); });
}
int64_t QvfsDeltaBlockProto::getFileOffset() {
  return lazyScalar<int64_t>(_fileOffset, 0, [](QvfsDeltaBlock* t) { return t->fileOffset(); });
}
int32_t QvfsDeltaBlockProto::getBackendType() {
  return lazyScalar(_backendType, 0, [](QvfsDeltaBlock* t) { return t->backendType(); });
}
int32_t QvfsDeltaBlockProto::getDataType() {
  return lazyScalar(_dataType, 0, [](QvfsDeltaBlock* t) { return t->dataType(); });
}
const QvfsDeltaBlockProto::Bytes& QvfsDeltaBlockProto::getBackendLoc() {
  lazyString(_backendLoc, [](QvfsDeltaBlock* t) { return t->backendLoc(); });
  return _backendLoc;
}
const QvfsDeltaBlockProto::Bytes& QvfsDeltaBlockProto::getMigrateImportBlockData() {
  // A true result from lazyString invalidates the earlier parse, so that the bytes and the parsed
  // object do not describe different data.
  if (lazyString(_migrateImportBlockData, [](QvfsDeltaBlock* t) { return t->migrateImportBlock(); })) {
    _migrateImportBlock.reset();
  }
  return _migrateImportBlockData;
}
// Parses once and caches the object; null is not cached, so absent or undecodable bytes are tried
// again on the next call. Setting the inode id on the returned object does not change what
// toOffset writes, because that uses the bytes. Encode the object and pass it to
// setMigrateImportBlockData, as QvfsDeltaBlockInfo::toProto does.
std::shared_ptr<QvfsMigrateImportBlockInfoProto> QvfsDeltaBlockProto::getMigrateImportBlock() {
  if (!_migrateImportBlock) {
    _migrateImportBlock = QvfsMigrateImportBlockInfoProto::fromData(getMigrateImportBlockData());
  }
  return _migrateImportBlock;
}
const QvfsDeltaBlockProto::Bytes& QvfsDeltaBlockProto::getObjImportBlockData() {
  if (lazyString(_objImportBlockData, [](QvfsDeltaBlock* t) { return t->objImportBlock(); })) {
    _objImportBlock.reset();
  }
  return _objImportBlockData;
}
// Works like getMigrateImportBlock: the parsed object is a view for reading, and the bytes remain
// what gets written.
std::shared_ptr<QvfsObjImportBlockInfoProto> QvfsDeltaBlockProto::getObjImportBlock() {
  if (!_objImportBlock) {
    _objImportBlock = QvfsObjImportBlockInfoProto::fromData(getObjImportBlockData());
  }
  return _objImportBlock;
}
flatbuffers::Offset<QvfsDeltaBlock> QvfsDeltaBlockProto::toOffset(flatbuffers::FlatBufferBuilder& builder) {
  // The two import records are written as serialized bytes in string fields, so their contents are
  // copied without being parsed. All three strings must exist before the table is opened.
  const auto objImportBlock = stringOffset(builder, getObjImportBlockData());
  const auto migrateImportBlock = stringOffset(builder, getMigrateImportBlockData());
  const auto backendLoc = stringOffset(builder, getBackendLoc());
  QvfsDeltaBlockBuilder b(builder);
  if (!objImportBlock.IsNull()) b.add_objImportBlock(objImportBlock);
  if (!migrateImportBlock.IsNull()) b.add_migrateImportBlock(migrateImportBlock);
  if (!backendLoc.IsNull()) b.add_backendLoc(backendLoc);
  b.add_dataType(static_cast<int8_t>(getDataType()));
  b.add_backendType(static_cast<int8_t>(getBackendType()));
  b.add_fileOffset(getFileOffset());
  b.add_numBytes(getNumBytes());
  return b.Finish();
}

std::shared_ptr<QvfsDeltaBlocksProto> QvfsDeltaBlocksProto::fromData(const Bytes& bytes) {
  return deltaWrapperFromData<QvfsDeltaBlocksProto>(bytes);
}
void QvfsDeltaBlocksProto::setOp(int32_t v) {
  setScalar(_op, v, [](QvfsDeltaBlocks* t, int32_t x) {
    return mutateByte(x, [t](int8_t b) { return t->mutate_op(b); });
  });
}
// Shares the list with the caller instead of copying it, so it should not be altered before
// encoding unless that is intended.
void QvfsDeltaBlocksProto::setBlocks(const std::shared_ptr<Blocks>& v) {
  _blocks = v;
  _modified = true;
}
int32_t QvfsDeltaBlocksProto::getOp() {
  return lazyScalar(_op, 0, [](QvfsDeltaBlocks* t) { return t->op(); });
}
const std::shared_ptr<QvfsDeltaBlocksProto::Blocks>& QvfsDeltaBlocksProto::getBlocks() {
  // Loading needs the backing table. A wrapper built for encoding may have none, and then returns
  // the list given to setBlocks.
  if (_view != nullptr) {
    lazyList<QvfsDeltaBlockProto>(_blocks, _view->mutable_blocks());
  }
  return _blocks;
}
flatbuffers::Offset<QvfsDeltaBlocks> QvfsDeltaBlocksProto::toOffset(flatbuffers::FlatBufferBuilder& builder) {
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<QvfsDeltaBlock>>> blocks;
  // Child tables and their vector are completed before QvfsDeltaBlocksBuilder opens the parent. A
  // null list leaves the blocks field out.
  if (getBlocks()) {
    blocks = listOffset<QvfsDeltaBlockProto, QvfsDeltaBlock>(builder, *getBlocks());
  }
  QvfsDeltaBlocksBuilder b(builder);
  if (!blocks.IsNull()) b.add_blocks(blocks);
  b.add_op(static_cast<int8_t>(getOp()));
  return b.Finish();
}

// ---- records ----

QvfsDeltaBlockInfo::QvfsDeltaBlockInfo() : _backendLocation(defaultLocation()) {}
QvfsDeltaBlockInfo::~QvfsDeltaBlockInfo() = default;

QvfsDeltaBlockInfo::StringPtr QvfsDeltaBlockInfo::getBackendTypeStr() const {
  return std::make_shared<std::string>(EnumNameQvfsBackendType(_backendType));
}

QvfsDeltaBlockInfo::StringPtr QvfsDeltaBlockInfo::getDataTypeStr() const {
  return std::make_shared<std::string>(EnumNameQvfsDataType(_dataType));
}

QvfsDeltaBlockInfo::StringPtr QvfsDeltaBlockInfo::toString() const {
  auto s = std::make_shared<std::string>();
  // Only a capacity hint to avoid repeated growth; longer text still fits.
  s->reserve(2000);
  s->append("[ DT: ").append(EnumNameQvfsDataType(_dataType));
  s->append(" range ").append(std::to_string(_fileOffset));
  // The second number is the length, not the end position: offset 4096 with 1024 bytes prints
  // "range 4096 ~ 1024".
  s->append(" ~ ").append(std::to_string(_numBytes));
  s->append(" BT: ").append(EnumNameQvfsBackendType(_backendType));
  // A negative generation is treated as not set and is left out of the text.
  if (_deltaGeneration >= 0) {
    s->append(" DG: ").append(std::to_string(_deltaGeneration));
  }
  s->append(" loc: ").append(QvoStrUtil::toPrint(_backendLocation));
  if (_migrateImportBlock) {
    s->append(" migrateId: ").append(QvoStrUtil::toPrint(_migrateImportBlock->getInodeId()));
  }
  if (_objImportBlock) {
    s->append(" objImportBlock: md5 ").append(QvoStrUtil::toPrint(_objImportBlock->getMd5()));
  }
  s->append(" ]");
  return s;
}

// Copies the record into a wrapper ready for encoding. The delta generation is not copied, as the
// table has no setter for it; it belongs to the storage key.
std::shared_ptr<QvfsDeltaBlockProto> QvfsDeltaBlockInfo::toProto() const {
  auto proto = std::make_shared<QvfsDeltaBlockProto>();
  proto->setBackendType(_backendType);
  proto->setDataType(_dataType);
  proto->setFileOffset(_fileOffset);
  // The table stores the size unsigned; decodeFromBackend casts it back to int64_t.
  proto->setNumBytes(static_cast<uint64_t>(_numBytes));
  proto->setBackendLoc(_backendLocation);
  if (_migrateImportBlock) {
    // The table holds the import record as bytes, so it is encoded here, at the last moment, and
    // picks up changes made to the object until now.
    proto->setMigrateImportBlockData(_migrateImportBlock->encode());
  }
  if (_objImportBlock) {
    proto->setObjImportBlockData(_objImportBlock->encode());
  }
  return proto;
}

// Rebuilds a single block from its bytes, or returns null if they are missing or do not decode.
// The generation is not set, because the bytes do not contain it.
std::shared_ptr<QvfsDeltaBlockInfo> QvfsDeltaBlockInfo::decodeFromBackend(const StringPtr& bytes) {
  auto proto = QvfsDeltaBlockProto::fromData(bytes);
  if (!proto) {
    return nullptr;
  }
  auto block = std::make_shared<QvfsDeltaBlockInfo>();
  block->setNumBytes(static_cast<int64_t>(proto->getNumBytes()));
  block->setFileOffset(proto->getFileOffset());
  block->setBackendType(proto->getBackendType());
  block->setDataType(proto->getDataType());
  block->setMigrateImportBlock(proto->getMigrateImportBlock());
  block->setObjImportBlock(proto->getObjImportBlock());
  const StringPtr& location = proto->getBackendLoc();
  // A block stored without a location gets the same default that the constructor assigns, so
  // callers do not have to handle an empty one.
  block->setBackendLocation(QvoStrUtil::isEmpty(location) ? defaultLocation() : location);
  return block;
}

QvfsDeltaBlocksInfo::QvfsDeltaBlocksInfo() = default;
QvfsDeltaBlocksInfo::QvfsDeltaBlocksInfo(const std::shared_ptr<Blocks>& blocks) : _deltaBlocks(blocks) {}
QvfsDeltaBlocksInfo::QvfsDeltaBlocksInfo(const std::shared_ptr<Blocks>& blocks, int64_t deltaGeneration)
    : _deltaBlocks(blocks), _deltaGeneration(deltaGeneration) {}
QvfsDeltaBlocksInfo::QvfsDeltaBlocksInfo(int64_t fileId, int64_t deltaGeneration)
    : _deltaGeneration(deltaGeneration), _fileId(fileId) {}
QvfsDeltaBlocksInfo::~QvfsDeltaBlocksInfo() = default;

// Appends the given blocks in order; a null or empty list changes nothing.
void QvfsDeltaBlocksInfo::addDeltaBlockInfos(const std::shared_ptr<Blocks>& blocks) {
  if (!blocks || blocks->empty()) {
    return;
  }
  if (!_deltaBlocks) {
    // With no list yet, the caller's vector is adopted, not copied. Blocks added here later then
    // also appear in the caller's list, and the other way round.
    _deltaBlocks = blocks;
    return;
  }
  // The same vector may be passed back in, for instance after being adopted above. Inserting a
  // vector's own range into itself is undefined, as growth invalidates the source iterators, so a
  // copy is made first: [a, b] becomes [a, b, a, b].
  if (blocks.get() == _deltaBlocks.get()) {
    const Blocks copy = *blocks;
    _deltaBlocks->insert(_deltaBlocks->end(), copy.begin(), copy.end());
    return;
  }
  _deltaBlocks->insert(_deltaBlocks->end(), blocks->begin(), blocks->end());
}

// Ignores null and creates the list on first use, so an object built without blocks can be filled
// one at a time.
void QvfsDeltaBlocksInfo::addDeltaBlockInfo(const std::shared_ptr<QvfsDeltaBlockInfo>& block) {
  if (!block) {
    return;
  }
  if (!_deltaBlocks) {
    _deltaBlocks = std::make_shared<Blocks>();
  }
  _deltaBlocks->push_back(block);
}

std::shared_ptr<QvfsDeltaBlockInfo> QvfsDeltaBlocksInfo::get(int32_t index) const {
  // The unsigned cast covers both bounds with one comparison: -1 turns into 4294967295, which is
  // beyond the size, and null is returned.
  if (!_deltaBlocks || static_cast<uint32_t>(index) >= _deltaBlocks->size()) {
    return nullptr;
  }
  return (*_deltaBlocks)[static_cast<size_t>(index)];
}

QvfsDeltaBlocksInfo::StringPtr QvfsDeltaBlocksInfo::getDeltaOpStr() const {
  return std::make_shared<std::string>(EnumNameQvfsDeltaOp(_deltaOp));
}

QvfsDeltaBlocksInfo::StringPtr QvfsDeltaBlocksInfo::toString() const {
  auto s = std::make_shared<std::string>();
  s->reserve(256);
  s->append("QvfsDeltaBlocks [");
  s->append(" id ").append(std::to_string(_fileId));
  s->append(" dg ").append(std::to_string(_deltaGeneration));
  s->append(", in snapshot ").append(_inSnapshot ? "1" : "0");
  s->append(" dt ").append(EnumNameQvfsDeltaOp(_deltaOp));
  if (!_deltaBlocks || _deltaBlocks->empty()) {
    s->append(" empty blocks");
  } else {
    for (const auto& block : *_deltaBlocks) {
      // The list may contain null entries, since addDeltaBlockInfos does not filter them, so each
      // one is checked before it is dereferenced.
      s->append(block ? *block->toString() : std::string("<null>")).append(",");
    }
  }
  s->append(" ]");
  return s;
}

// Returns a list even when there are no blocks. Null entries are skipped, so positions in the
// result can differ from those in _deltaBlocks.
std::shared_ptr<std::vector<std::shared_ptr<QvfsDeltaBlockProto>>> QvfsDeltaBlocksInfo::toProto() const {
  auto out = std::make_shared<std::vector<std::shared_ptr<QvfsDeltaBlockProto>>>();
  if (_deltaBlocks) {
    for (const auto& block : *_deltaBlocks) {
      if (block) out->push_back(block->toProto());
    }
  }
  return out;
}

// Writes the blocks with the fixed op QvfsDeltaOp_NormalBlock. File id and generation are not in
// the bytes, so the caller has to keep them in the key for decodeFromBackend to find.
QvfsDeltaBlocksInfo::StringPtr QvfsDeltaBlocksInfo::encode() const {
  QvfsDeltaBlocksProto proto;
  proto.setBlocks(toProto());
  proto.setOp(QvfsDeltaOp_NormalBlock);
  return proto.encode();
}

// Returns null if the bytes do not decode or the key yields no generation. A record without a
// block list is still valid and gives an empty one.
std::shared_ptr<QvfsDeltaBlocksInfo> QvfsDeltaBlocksInfo::decodeFromBackend(const StringPtr& key,
                                                                            const StringPtr& bytes) {
  auto proto = QvfsDeltaBlocksProto::fromData(bytes);
  if (!proto) {
    return nullptr;
  }
  auto blocks = std::make_shared<Blocks>();
  if (proto->getBlocks()) {
    for (const auto& p : *proto->getBlocks()) {
      auto block = std::make_shared<QvfsDeltaBlockInfo>();
      block->setBackendType(p->getBackendType());
      block->setDataType(p->getDataType());
      block->setFileOffset(p->getFileOffset());
      block->setNumBytes(static_cast<int64_t>(p->getNumBytes()));
      block->setBackendLocation(p->getBackendLoc());
      block->setMigrateImportBlock(p->getMigrateImportBlock());
      block->setObjImportBlock(p->getObjImportBlock());
      blocks->push_back(block);
    }
  }
  const int64_t deltaGeneration = getDeltaGenerationFromKey(key);
  // -1 is the parser's answer for a malformed key. Without a generation the blocks could not be
  // placed in order, so the whole record is refused and the key is logged.
  if (deltaGeneration == -1) {
    LOG(WARNING) << "Failed to get delta generation from " << QvoStrUtil::toPrint(key);
    return nullptr;
  }
  auto result = std::make_shared<QvfsDeltaBlocksInfo>(blocks, deltaGeneration);
  result->setDeltaOp(proto->getOp());
  // The generation check has already shown that the key splits into two pieces, so this lookup
  // finds the id piece: "12-7" gives file id 12 and generation 7.
  result->setFileId(getFileIdFromKey(key));
  return result;
}

// Returns the part before the dash, or -1 unless the key has exactly two non-blank pieces. A null
// key, "12-" and "12-7-3" all give -1.
int64_t getFileIdFromKey(const std::shared_ptr<std::string>& key) {
  const auto pieces = keyPieces(key);
  return pieces.size() == 2 ? QvfsUtil::fastStoll(pieces[0].c_str()) : -1;
}

int64_t getDeltaGenerationFromKey(const std::shared_ptr<std::string>& key) {
  const auto pieces = keyPieces(key);
  // Applies the same two-piece rule as getFileIdFromKey, so both functions accept and reject the
  // same key shapes; only the piece that is converted differs.
  return pieces.size() == 2 ? QvfsUtil::fastStoll(pieces[1].c_str()) : -1;
}
