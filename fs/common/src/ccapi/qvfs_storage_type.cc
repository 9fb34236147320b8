/*
 * Maps storage type numbers to names and a transient flag, and converts storage policy options to
 * and from their FlatBuffers bytes. The type lookups by number, the lookup by name and the list of
 * non-transient types all read one constant table, so a new type needs one new row there. The
 * policy info is a plain value: encode copies it into a proto object that produces the bytes, and
 * decode goes through fromData and copies the number back out.
 */
#include "ccapi/qvfs_storage_type.h"

#include "core/storage/qvfs_storage_policy_proto.h"

namespace {

struct StorageTypeRow {
  int32_t value;
  const char* name;
  bool transient;
};

constexpr StorageTypeRow kStorageTypes[] = {
    {QvfsStorageType_RAM_DISK, "RAM_DISK", true},
    {QvfsStorageType_SSD, "SSD", false},
    {QvfsStorageType_DISK, "DISK", false},
    {QvfsStorageType_ARCHIVE, "ARCHIVE", false},
};

// Returns a pointer into the constant table, valid for the life of the program, or null for a
// number that has no row.
const StorageTypeRow* rowOf(int32_t value) {
  for (const StorageTypeRow& row : kStorageTypes) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

}  // namespace

QvfsStorageType::QvfsStorageType() = default;

QvfsStorageType::QvfsStorageType(int32_t value) {
  // An unknown number is not an error here: the members keep their default initial values.
  if (const StorageTypeRow* row = rowOf(value)) {
    _value = row->value;
    _name = std::make_shared<std::string>(row->name);
    _transient = row->transient;
  }
}

QvfsStorageType::~QvfsStorageType() = default;

std::shared_ptr<QvfsStorageType> QvfsStorageType::getStorageType(QvfsStorageTypeEnum value) {
  return std::make_shared<QvfsStorageType>(value);
}

const std::shared_ptr<QvfsStorageType>& QvfsStorageType::DEFAULT() {
  // A function-local static is built once, on first use, even with several threads calling.
  // Callers share this one object, whereas getStorageType makes a new one per call.
  static const std::shared_ptr<QvfsStorageType> kDefault = std::make_shared<QvfsStorageType>(QvfsStorageType_DISK);
  return kDefault;
}

// The result follows table order: SSD, DISK, ARCHIVE.
std::shared_ptr<std::vector<int32_t>> QvfsStorageType::getNonTransientTypes() {
  auto out = std::make_shared<std::vector<int32_t>>();
  for (const StorageTypeRow& row : kStorageTypes) {
    if (!row.transient) out->push_back(row.value);
  }
  return out;
}

// An unknown number gives 0, unlike the overload for names, which falls back to DISK.
int32_t QvfsStorageType::parseStorageType(int32_t value) {
  const StorageTypeRow* row = rowOf(value);
  return row != nullptr ? row->value : 0;
}

// The match is exact and case-sensitive, so "SSD" is found but "ssd" yields DISK, as do null and
// unknown names.
int32_t QvfsStorageType::parseStorageType(const std::shared_ptr<std::string>& name) {
  if (name) {
    for (const StorageTypeRow& row : kStorageTypes) {
      if (*name == row.name) return row.value;
    }
  }
  return QvfsStorageType_DISK;
}

std::shared_ptr<std::string> QvfsStoragePolicyInfo::toString() const {
  return std::make_shared<std::string>("restoreDays=" + std::to_string(restoreDays));
}

std::shared_ptr<std::string> QvfsStoragePolicyInfo::encode(const std::shared_ptr<QvfsStoragePolicyInfo>& info) {
  if (!info) {
    return nullptr;
  }
  QvfsStoragePolicyOptionsProto proto;
  proto.setRestoreDays(info->restoreDays);
  return proto.encode();
}

std::shared_ptr<QvfsStoragePolicyInfo> QvfsStoragePolicyInfo::decode(const std::shared_ptr<std::string>& bytes) {
  // Null or empty bytes mean no policy info, and so do bytes that fromData rejects; callers see
  // null in each case.
  if (!bytes || bytes->empty()) {
    return nullptr;
  }
  auto proto = QvfsStoragePolicyOptionsProto::fromData(bytes);
  if (!proto) {
    return nullptr;
  }
  auto info = std::make_shared<QvfsStoragePolicyInfo>();
  info->restoreDays = proto->getRestoreDays();
  return info;
}

std::shared_ptr<QvfsStoragePolicyOptionsProto> QvfsStoragePolicyOptionsProto::fromData(const Bytes& bytes) {
  if (!bytes) {
    return nullptr;
  }
  auto w = std::make_shared<QvfsStoragePolicyOptionsProto>();
  // The object is handed out only after decode succeeds, so a caller never holds a half-read one.
  return w->decode(bytes) ? w : nullptr;
}

int32_t QvfsStoragePolicyOptionsProto::getRestoreDays() {
  return lazyScalar(_restoreDays, 1, [](QvfsStoragePolicyOptions* t) { return t->restoreDays(); });
}

void QvfsStoragePolicyOptionsProto::setRestoreDays(int32_t days) {
  setScalar(_restoreDays, days, [](QvfsStoragePolicyOptions* t, int32_t x) { return t->mutate_restoreDays(x); });
}

flatbuffers::Offset<QvfsStoragePolicyOptions> QvfsStoragePolicyOptionsProto::toOffset(
    flatbuffers::FlatBufferBuilder& builder) {
  QvfsStoragePolicyOptionsBuilder b(builder);
  // The value is taken through the getter, not from the _restoreDays field directly.
  b.add_restoreDays(getRestoreDays());
  return b.Finish();
}
