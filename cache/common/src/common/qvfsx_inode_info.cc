#include "common/qvfsx_inode_info.h"

#include <tbb/blocked_range.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string_view>
#include <vector>

#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "fbs/qvfsx_records_generated.h"
#include "fbproto/qvfsx_records_proto.h"
#include "proto/qvfsx_fb_wrapper.h"
#include "runtime/parallel_for.h"

namespace {

std::shared_ptr<std::string> emptyText() { return std::make_shared<std::string>(); }

const char* nameOr(const char* name) { return name != nullptr ? name : ""; }

}  // namespace

QvfsxInodeInfo::QvfsxInodeInfo()
    : id(emptyText()),
      parentId(emptyText()),
      name(emptyText()),
      owner(emptyText()),
      ownerGroup(emptyText()),
      etag(emptyText()),
      hdfsSymlink(emptyText()),
      locations(emptyText()) {}

struct QvfsxInodeInfo::Unfilled {};

QvfsxInodeInfo::QvfsxInodeInfo(const QvfsxInodeInfo& other) { initWith(other); }

QvfsxInodeInfo& QvfsxInodeInfo::operator=(const QvfsxInodeInfo& other) {
  if (this != &other) {
    initWith(other);
  }
  return *this;
}

void QvfsxInodeInfo::initWith(const QvfsxInodeInfo& other) {
  type = other.type;
  id = other.id;
  parentId = other.parentId;
  size = other.size;
  name = other.name;
  permission = other.permission;
  owner = other.owner;
  ownerGroup = other.ownerGroup;
  mtime = other.mtime;
  atime = other.atime;
  state = other.state;
  cacheStatus = other.cacheStatus;
  directChildrenLoaded = other.directChildrenLoaded;
  etag = other.etag;
  hdfsBlockSize = other.hdfsBlockSize;
  hdfsSymlink = other.hdfsSymlink;
  storageState = other.storageState;
  writePolicy = other.writePolicy;
  locations = other.locations;
}

QvfsxInodeInfo::StrPtr QvfsxInodeInfo::toType(QvfsxFileletType t) {
  return std::make_shared<std::string>(nameOr(EnumNameQvfsxFileletType(t)));
}

QvfsxFileletType QvfsxInodeInfo::toType(const StrPtr& text) {
  if (QvoStrUtil::equals(text, "Directory")) {
    return QvfsxFileletType::Directory;
  }
  if (QvoStrUtil::equals(text, "File")) {
    return QvfsxFileletType::File;
  }
  if (QvoStrUtil::equals(text, "Symlink")) {
    return QvfsxFileletType::Symlink;
  }
  return QvfsxFileletType::Unknown;
}

void QvfsxInodeInfo::fillStatus(QvfsxInodeStatusProto& s) const {
  s.setFileType(type);
  s.setFileId(id);
  s.setParentId(parentId);
  s.setFileName(name);
  s.setFileSize(size);
  s.setOwner(owner);
  s.setOwnerGroup(ownerGroup);
  s.setAtime(atime);
  s.setMtime(mtime);
  s.setFileState(state);
  s.setCacheStatus(cacheStatus);
  s.setPermission(permission);
  s.setDirectChildrenLoaded(directChildrenLoaded);
  s.setEtag(etag);
  s.setBlockSize(hdfsBlockSize);
  s.setSymLink(hdfsSymlink);
  s.setStorageState(storageState);
  s.setWritePolicy(writePolicy);
}

void QvfsxInodeInfo::fillFrom(QvfsxInodeStatusProto& s) {
  type = s.getFileType();
  id = s.getFileId();
  parentId = s.getParentId();
  name = s.getFileName();
  size = s.getFileSize();
  owner = s.getOwner();
  ownerGroup = s.getOwnerGroup();
  atime = s.getAtime();
  mtime = s.getMtime();
  state = s.getFileState();
  cacheStatus = s.getCacheStatus();
  permission = s.getPermission();
  directChildrenLoaded = s.getDirectChildrenLoaded();
  etag = s.getEtag();
  hdfsBlockSize = s.getBlockSize();
  hdfsSymlink = s.getSymLink();
  storageState = s.getStorageState();
  writePolicy = s.getWritePolicy();
}

std::shared_ptr<QvfsxInodeStatusProto> QvfsxInodeInfo::toInodeStatusProto() const {
  auto s = std::make_shared<QvfsxInodeStatusProto>();
  fillStatus(*s);
  return s;
}

std::shared_ptr<QvfsxTinyInodeStatusProto> QvfsxInodeInfo::toTinyInodeStatusProto() const {
  auto s = std::make_shared<QvfsxTinyInodeStatusProto>();
  s->setFileType(type);
  s->setIsEmpty(isEmpty());
  s->setFileName(name);
  s->setOwner(owner);
  s->setOwnerGroup(ownerGroup);
  s->setPermission(permission);
  return s;
}

std::shared_ptr<QvfsxFileletStatusProto> QvfsxInodeInfo::toFileletStatusProto() const {
  auto filelet = std::make_shared<QvfsxFileletStatusProto>();
  filelet->setInodeData(toInodeStatusProto()->encode());
  filelet->setLocationsData(std::make_shared<std::string>(locations ? *locations : std::string()));
  filelet->setFilePath(name);
  if (versionId) {
    filelet->setVersionId(versionId);
  }
  return filelet;
}

namespace {

template <typename E>
int8_t byteOf(E value) {
  return static_cast<int8_t>(value);
}

// Writes the inode status table of a record as its own finished buffer, byte for byte as a
// FlatBufferBuilder lays out what the wrapper writes from fillStatus (the strings first, then the
// fields in descending slot order, each left out at its default, no file identifier): back to
// front, each scalar aligned to its size from the buffer's end, the whole buffer to its largest
// scalar. One writer serves a listing; its buffer is reused, zeroed again after each record.
class InodeWriter {
 public:
  // The buffer of `r`; valid until the next call.
  std::string_view write(const QvfsxInodeInfo& r) {
    using T = qvfsx::fb::QvfsxInodeStatus;
    std::size_t need = kFixedBytes;
    for (const auto* s : {&r.hdfsSymlink, &r.id, &r.parentId, &r.name, &r.owner, &r.ownerGroup, &r.etag}) {
      if (*s) need += (*s)->size();
    }
    if (_buf.size() < need) {
      _buf.assign(need, 0);
    } else {
      std::memset(front(), 0, _size);  // what the last record wrote: the buffer is zeros again
    }
    _end = _buf.data() + _buf.size();
    _size = 0;
    _minAlign = 1;
    _fields = 0;
    _maxField = 0;
    const uint32_t symLink = text(r.hdfsSymlink);
    const uint32_t fileId = text(r.id);
    const uint32_t parentId = text(r.parentId);
    const uint32_t fileName = text(r.name);
    const uint32_t owner = text(r.owner);
    const uint32_t ownerGroup = text(r.ownerGroup);
    const uint32_t etag = text(r.etag);
    const uint32_t start = _size;
    field<int8_t>(T::VT_WRITEPOLICY, byteOf(r.writePolicy), byteOf(QvfsxWritePolicy::WRITE_AROUND));
    field<int8_t>(T::VT_STORAGESTATE, byteOf(r.storageState), byteOf(QvfsxFileStorageState::BACKED));
    field<int8_t>(T::VT_CACHESTATUS, byteOf(r.cacheStatus), byteOf(QvfsxCacheStatus::UNKNOWN));
    field<int8_t>(T::VT_FILESTATE, byteOf(r.state), byteOf(QvfsxFileState::UNKNOWN));
    field<int64_t>(T::VT_ATIME, r.atime, 0);
    field<uint8_t>(T::VT_DIRECTCHILDRENLOADED, r.directChildrenLoaded ? 1 : 0, 0);
    offset(T::VT_ETAG, etag);
    field<int64_t>(T::VT_MTIME, r.mtime, 0);
    offset(T::VT_OWNERGROUP, ownerGroup);
    offset(T::VT_OWNER, owner);
    field<int16_t>(T::VT_PERMISSION, r.permission, 775);
    field<int64_t>(T::VT_BLOCKSIZE, r.hdfsBlockSize, 0);
    field<int64_t>(T::VT_FILESIZE, r.size, 0);
    offset(T::VT_FILENAME, fileName);
    offset(T::VT_PARENTID, parentId);
    offset(T::VT_FILEID, fileId);
    offset(T::VT_SYMLINK, symLink);
    field<int8_t>(T::VT_FILETYPE, byteOf(r.type), byteOf(QvfsxFileletType::File));
    const uint32_t table = endTable(start);
    // The root offset, preceded by the padding that aligns the whole buffer.
    zeros(padding(_size + sizeof(uint32_t), _minAlign));
    reference(table);
    return std::string_view(reinterpret_cast<const char*>(front()), _size);
  }

 private:
  static_assert(FLATBUFFERS_LITTLEENDIAN, "scalars are written in host order");
  // Beside the strings' characters: each string's length, terminator and padding, the table's
  // fields and their padding, the vtable and the root offset.
  static constexpr std::size_t kFixedBytes = 512;
  static constexpr std::size_t kMaxFields = 24;

  struct Field {
    uint32_t at;
    uint16_t id;
  };

  static std::size_t padding(std::size_t size, std::size_t alignment) { return (~size + 1) & (alignment - 1); }
  uint8_t* front() { return _end - _size; }
  // The buffer holds zeros where nothing was written yet.
  void zeros(std::size_t n) { _size += static_cast<uint32_t>(n); }
  void align(std::size_t alignment) {
    if (alignment > _minAlign) _minAlign = alignment;
    zeros(padding(_size, alignment));
  }
  template <typename S>
  uint32_t scalar(S value) {
    align(sizeof(S));
    _size += sizeof(S);
    std::memcpy(front(), &value, sizeof(S));
    return _size;
  }
  template <typename S>
  void put(uint8_t* at, S value) {
    std::memcpy(at, &value, sizeof(S));
  }
  void track(uint16_t id, uint32_t at) {
    _field[_fields++] = Field{at, id};
    if (id > _maxField) _maxField = id;
  }
  template <typename S>
  void field(uint16_t id, S value, S def) {
    if (value != def) track(id, scalar<S>(value));
  }
  // An offset to what was written at `at`, from where it lands.
  uint32_t reference(uint32_t at) {
    align(sizeof(uint32_t));
    return scalar<uint32_t>(_size - at + static_cast<uint32_t>(sizeof(uint32_t)));
  }
  void offset(uint16_t id, uint32_t at) {
    if (at != 0) track(id, reference(at));
  }
  // A string, zero-terminated, its length aligned to 4 bytes.
  uint32_t text(const QvfsxInodeInfo::StrPtr& s) {
    if (!s) return 0;
    const std::size_t n = s->size();
    if (_minAlign < sizeof(uint32_t)) _minAlign = sizeof(uint32_t);
    zeros(padding(_size + n + 1, sizeof(uint32_t)) + 1);
    _size += static_cast<uint32_t>(n);
    std::memcpy(front(), s->data(), n);
    return scalar<uint32_t>(static_cast<uint32_t>(n));
  }
  // The table's offset to its vtable, then the vtable (its size, the table's size, each field's
  // place in the table).
  uint32_t endTable(uint32_t start) {
    const uint32_t table = scalar<int32_t>(0);
    const uint16_t vtableSize = std::max<uint16_t>(static_cast<uint16_t>(_maxField + sizeof(uint16_t)), 4);
    zeros(vtableSize);
    uint8_t* vtable = front();
    put<uint16_t>(vtable, vtableSize);
    put<uint16_t>(vtable + sizeof(uint16_t), static_cast<uint16_t>(table - start));
    for (std::size_t i = 0; i < _fields; ++i) {
      put<uint16_t>(vtable + _field[i].id, static_cast<uint16_t>(table - _field[i].at));
    }
    put<int32_t>(_end - table, static_cast<int32_t>(_size) - static_cast<int32_t>(table));
    return table;
  }

  std::vector<uint8_t> _buf;
  uint8_t* _end = nullptr;
  uint32_t _size = 0;
  std::size_t _minAlign = 1;
  Field _field[kMaxFields];
  std::size_t _fields = 0;
  uint16_t _maxField = 0;
};

}  // namespace

struct QvfsxInodeInfo::FileletStatusListWriter::Impl {
  // About what an entry of a listing takes; the builder grows past it when needed.
  explicit Impl(std::size_t expected) : list(64 + 384 * expected) { offsets.reserve(expected); }
  flatbuffers::FlatBufferBuilder list;
  InodeWriter inode;
  std::vector<flatbuffers::Offset<qvfsx::fb::QvfsxFileletStatus>> offsets;
};

QvfsxInodeInfo::FileletStatusListWriter::FileletStatusListWriter(std::size_t expected)
    : _impl(std::make_unique<Impl>(expected)) {}

QvfsxInodeInfo::FileletStatusListWriter::~FileletStatusListWriter() = default;

void QvfsxInodeInfo::FileletStatusListWriter::add(const InfoList& records) {
  auto& list = _impl->list;
  const auto text = [&list](const StrPtr& s) {
    return s ? list.CreateString(s->data(), s->size()) : flatbuffers::Offset<flatbuffers::String>();
  };
  for (const auto& r : records) {
    if (!r) continue;
    // The fields in the order a filelet status wrapper writes them.
    const std::string_view inodeBytes = _impl->inode.write(*r);
    const auto inodeData = list.CreateString(inodeBytes.data(), inodeBytes.size());
    const auto filePath = text(r->name);
    const auto locations = r->locations ? list.CreateString(r->locations->data(), r->locations->size())
                                        : list.CreateString("", 0);
    const auto versionId = text(r->versionId);
    _impl->offsets.push_back(qvfsx::fb::CreateQvfsxFileletStatus(list, inodeData, filePath, locations, versionId));
  }
}

QvfsxInodeInfo::StrPtr QvfsxInodeInfo::FileletStatusListWriter::finish() {
  auto& list = _impl->list;
  list.Finish(qvfsx::fb::CreateQvfsxFileletStatusList(list, list.CreateVector(_impl->offsets)));
  return std::make_shared<std::string>(reinterpret_cast<const char*>(list.GetBufferPointer()), list.GetSize());
}

QvfsxInodeInfo::StrPtr QvfsxInodeInfo::encodeFileletStatusList(const InfoList& records) {
  FileletStatusListWriter writer(records.size());
  writer.add(records);
  return writer.finish();
}

QvfsxInodeInfo::StrPtr QvfsxInodeInfo::encodeForBackend() { return toInodeStatusProto()->encode(); }

QvfsxInodeInfo::StrPtr QvfsxInodeInfo::encodeForRpc() { return toFileletStatusProto()->encode(); }

bool QvfsxInodeInfo::decodeForBackend(const StrPtr& bytes) {
  if (!bytes) {
    LOG(ERROR) << "Decode input is NULL";
    return false;
  }
  auto status = QvfsxInodeStatusProto::fromData(bytes);
  if (!status) {
    LOG(ERROR) << "Corruption flatbuffer " << bytes->size();
    return false;
  }
  fillFrom(*status);
  return true;
}

bool QvfsxInodeInfo::decodeForRpc(const StrPtr& bytes) {
  if (!bytes) {
    LOG(ERROR) << "Decode input is NULL";
    return false;
  }
  auto status = QvfsxFileletStatusProto::fromData(bytes);
  if (!status || !convert(status)) {
    LOG(ERROR) << "Corruption flatbuffer " << bytes->size();
    return false;
  }
  return true;
}

bool QvfsxInodeInfo::convert(const std::shared_ptr<QvfsxFileletStatusProto>& status) {
  auto inode = status ? status->getInode() : nullptr;
  if (!inode) {
    return false;
  }
  fillFrom(*inode);
  locations = status->getLocationsData();
  versionId = status->getVersionId();
  return true;
}

std::shared_ptr<QvfsxInodeInfo> QvfsxInodeInfo::convertFrom(const std::shared_ptr<QvfsxFileletStatusProto>& status) {
  // convert() sets every string member a new record starts with: none is made only to be dropped.
  auto info = std::make_shared<QvfsxInodeInfo>(Unfilled{});
  return info->convert(status) ? info : nullptr;
}

namespace {

// The records of one batch conversion, in one allocation: each is made and filled by the worker
// that converts it, and the caller frees one block instead of one allocation per record.
class RecordBlock {
 public:
  static constexpr std::size_t kUnmakeGrain = 256;

  explicit RecordBlock(std::size_t n) : _records(n) {}
  // Unmade in parallel as they were made: each record releases the strings it shares with the
  // listing's wrappers, which is most of the cost of dropping a listing. Isolated, so that this
  // thread runs no unrelated task while it waits (it may hold a lock such a task needs).
  ~RecordBlock() {
    try {
      tbb::this_task_arena::isolate([this] {
        qvrt::parallelFor(
            tbb::blocked_range<std::size_t>(0, _records.size(), kUnmakeGrain),
            [this](const tbb::blocked_range<std::size_t>& range) { _records.unmake(range.begin(), range.end()); },
            tbb::auto_partitioner());
      });
    } catch (...) {
      // The tasks could not all be made: the storage unmakes the rest.
    }
  }
  RecordBlock(const RecordBlock&) = delete;
  RecordBlock& operator=(const RecordBlock&) = delete;

  // A record still to be filled (only convert() fills one: it sets every string member).
  QvfsxInodeInfo& make(std::size_t i) { return *_records.make(i, QvfsxInodeInfo::Unfilled{}); }
  QvfsxInodeInfo* at(std::size_t i) { return _records.at(i); }

 private:
  QvfsxCells<QvfsxInodeInfo> _records;
};

}  // namespace

std::shared_ptr<QvfsxInodeInfo::InfoList> QvfsxInodeInfo::batchConvertFrom(const std::shared_ptr<FileletList>& list) {
  auto out = std::make_shared<InfoList>(list ? list->size() : 0);
  if (!list || list->empty()) {
    return out;
  }
  // The records share one block (a record held keeps the block, and so every record, alive).
  auto block = std::make_shared<RecordBlock>(list->size());
  std::atomic<bool> failed{false};
  qvrt::parallelFor(
      tbb::blocked_range<std::size_t>(0, list->size(), 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          QvfsxInodeInfo& record = block->make(i);
          if (!record.convert((*list)[i])) {
            failed.store(true, std::memory_order_relaxed);
          }
        }
      },
      tbb::auto_partitioner());
  if (failed.load()) {
    LOG(ERROR) << "Corruption flatbuffer: a filelet status of the listing has no inode";
    return nullptr;
  }
  for (std::size_t i = 0; i < out->size(); ++i) {
    (*out)[i] = std::shared_ptr<QvfsxInodeInfo>(block, block->at(i));
  }
  return out;
}

void QvfsxInodeInfo::print(std::ostream& os) const {
  os << "QvfsxInodeInfo [ " << QvoStrUtil::toPrint(name) << " " << nameOr(EnumNameQvfsxFileletType(type));
  os << " id/pid " << QvoStrUtil::toPrint(id) << "/" << QvoStrUtil::toPrint(parentId);
  if (type == QvfsxFileletType::Symlink) {
    os << " hdfs symlink " << QvoStrUtil::toPrint(hdfsSymlink);
  }
  os << " hdfs block size " << hdfsBlockSize << " size " << size << " atime/mtime " << atime << "/" << mtime;
  os << " (o:og) " << QvoStrUtil::toPrint(owner) << ":" << QvoStrUtil::toPrint(ownerGroup);
  os << " state " << nameOr(EnumNameQvfsxFileState(state)) << " cache status ["
     << nameOr(EnumNameQvfsxCacheStatus(cacheStatus)) << "]";
  if (directChildrenLoaded) {
    os << " dcLoaded 1";
  }
  if (!QvoStrUtil::isEmpty(etag)) {
    os << " etag " << *etag;
  }
  os << " perm " << std::oct << permission << std::dec;
  os << " storage state " << nameOr(EnumNameQvfsxFileStorageState(storageState)) << " write policy "
     << nameOr(EnumNameQvfsxWritePolicy(writePolicy));
  os << " P" << QvoStrUtil::toPrint(extraInfo) << " ]";
}

std::ostream& operator<<(std::ostream& os, const QvfsxInodeInfo& info) {
  info.print(os);
  return os;
}

std::shared_ptr<QvfsxFileletSummaryProto> QvfsxInodeInfoSummary::toFileletSummaryProto() const {
  auto s = std::make_shared<QvfsxFileletSummaryProto>();
  s->setDirectoryCount(getDirectoryCount());
  s->setFileCount(getFileCount());
  s->setFileLength(getFileSize());
  s->setPath(std::make_shared<std::string>(_pathName));
  return s;
}

QvfsxInodeInfoSummary::StrPtr QvfsxInodeInfoSummary::encode() const { return toFileletSummaryProto()->encode(); }

bool QvfsxInodeInfoSummary::decode(const StrPtr& bytes) {
  auto s = QvfsxFileletSummaryProto::fromData(bytes ? std::make_shared<std::string>(*bytes) : nullptr);
  if (!s) {
    LOG(ERROR) << "Corruption flatbuffer " << (bytes ? bytes->size() : 0);
    return false;
  }
  const auto& path = s->getPath();
  _pathName = path ? *path : std::string();
  _fileCount.store(s->getFileCount());
  _fileSize.store(s->getFileLength());
  _directoryCount.store(s->getDirectoryCount());
  return true;
}

std::shared_ptr<QvfsxInodeInfoSummary> QvfsxInodeInfoSummary::decodeFrom(const StrPtr& bytes) {
  auto s = std::make_shared<QvfsxInodeInfoSummary>();
  s->decode(bytes);
  return s;
}

std::ostream& operator<<(std::ostream& os, const QvfsxInodeInfoSummary& s) {
  return os << "QvfsxInodeInfoSummary [ fileSize: " << s.getFileSize() << ", fileCount : " << s.getFileCount()
            << ", DirCount " << s.getDirectoryCount() << ", Path " << s.getPathName() << " ]";
}
