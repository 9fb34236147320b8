#include "proto/qvfsx_fb_wrapper.h"

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace {

constexpr std::size_t kBuilderSize = 1024;
// A builder that grew past this is freed after use rather than kept for the next encode().
constexpr std::size_t kKeptBuilderSize = 64 * 1024;

// The builder of encode(): one per thread, reused while it stays small, so that an encode()
// allocates only its result. A wrapper encoded while another one is being built (from its
// buildInto()) gets a builder of its own.
class BuilderLease {
 public:
  BuilderLease() {
    if (!tInUse) {
      tInUse = true;
      _builder = &threadBuilder();
    } else {
      _own.emplace(kBuilderSize);
      _builder = &*_own;
    }
  }
  ~BuilderLease() {
    if (_own) {
      return;
    }
    if (_builder->GetSize() > kKeptBuilderSize) {
      _builder->Reset();
    } else {
      _builder->Clear();
    }
    tInUse = false;
  }
  BuilderLease(const BuilderLease&) = delete;
  BuilderLease& operator=(const BuilderLease&) = delete;

  flatbuffers::FlatBufferBuilder& builder() { return *_builder; }

 private:
  static flatbuffers::FlatBufferBuilder& threadBuilder() {
    thread_local flatbuffers::FlatBufferBuilder builder(kBuilderSize);
    return builder;
  }

  static thread_local bool tInUse;
  flatbuffers::FlatBufferBuilder* _builder = nullptr;
  std::optional<flatbuffers::FlatBufferBuilder> _own;
};

thread_local bool BuilderLease::tInUse = false;

}  // namespace

unsigned QvfsxFbWrapper::maxTablesFor(std::size_t size) {
  // Every table a verifier visits is reached through a 4-byte offset, so a valid buffer of n
  // bytes makes it visit fewer than n / 4 + 1 tables per level of lists.
  const std::size_t bySize = size / 4 + 1;
  return static_cast<unsigned>(
      std::min<std::size_t>(std::max<std::size_t>(kMinMaxTables, bySize), std::numeric_limits<unsigned>::max()));
}

QvfsxFbWrapper::QvfsxFbWrapper(const void* element, Bytes parentBytes, std::shared_ptr<ChangeMark> parent)
    : _bytes(std::move(parentBytes)),
      _root(static_cast<uint8_t*>(const_cast<void*>(element))),
      _inParent(element != nullptr),
      _parent(std::move(parent)) {}

void QvfsxFbWrapper::attach(const void* element, const Bytes& parentBytes, const std::shared_ptr<ChangeMark>& parent) {
  _bytes = parentBytes;
  _root = static_cast<uint8_t*>(const_cast<void*>(element));
  _inParent = element != nullptr;
  _parent = parent;
}

void QvfsxFbWrapper::useStringCells(const std::shared_ptr<QvfsxStringCells>& cells, std::size_t cell) {
  _strings.cells.cells = cells;
  _cell = cell;
}

bool QvfsxFbWrapper::isDirty() const { return _dirty || (_children && _children->changed); }

bool QvfsxFbWrapper::decodeBytes(const Bytes& bytes, VerifyFn verify) {
  if (!bytes || bytes->empty() || !verified(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), verify)) {
    return false;
  }
  adoptBuilt(bytes);
  _verify = verify;
  return true;
}

bool QvfsxFbWrapper::adoptBuilt(const Bytes& bytes) {
  if (!bytes || bytes->empty()) {
    return false;
  }
  _bytes = bytes;
  _nested = nullptr;
  _nestedSize = 0;
  readRoot(flatbuffers::GetMutableRoot<uint8_t>(bytes->data()));
  _verify = nullptr;
  return true;
}

bool QvfsxFbWrapper::decodeNested(const Bytes& owner, const void* data, std::size_t size, VerifyFn verify) {
  const auto* at = static_cast<const uint8_t*>(data);
  if (!owner || at == nullptr || size == 0 || !verified(at, size, verify)) {
    return false;
  }
  _bytes = owner;
  _nested = at;
  _nestedSize = size;
  readRoot(flatbuffers::GetMutableRoot<uint8_t>(const_cast<uint8_t*>(at)));
  _verify = verify;
  return true;
}

bool QvfsxFbWrapper::verified(const uint8_t* data, std::size_t size, VerifyFn verify) {
  flatbuffers::Verifier verifier(data, size, kMaxDepth, maxTablesFor(size), true);
  return verify(verifier);
}

bool QvfsxFbWrapper::clearOfTableHead(const uint8_t* at, std::size_t size) const {
  if (_verify == nullptr) return true;
  const auto* table = reinterpret_cast<const flatbuffers::Table*>(_root);
  const uint8_t* vtable = table->GetVTable();
  const std::size_t vtableSize = flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable);
  auto apart = [at, size](const uint8_t* begin, std::size_t n) { return at + size <= begin || begin + n <= at; };
  return apart(vtable, vtableSize) && apart(_root, sizeof(flatbuffers::soffset_t));
}

bool QvfsxFbWrapper::stillVerified() const {
  // Bytes built here have no shared bytes; a change in place is written to the wrapper's own
  // copy, which is a whole buffer of the table.
  return _verify == nullptr ||
         verified(reinterpret_cast<const uint8_t*>(_bytes->data()), _bytes->size(), _verify);
}

void QvfsxFbWrapper::readRoot(uint8_t* root) {
  _root = root;
  _dirty = false;
  _exclusive.own = false;
  _inParent = false;
  _overridden = 0;
  if (_children) {
    _children->changed = false;
  }
}

QvfsxFbWrapper::Bytes QvfsxFbWrapper::encodeBytes() {
  if (isDirty()) {
    Bytes fresh;
    {
      BuilderLease lease;
      flatbuffers::FlatBufferBuilder& builder = lease.builder();
      const uint32_t table = buildInto(builder);
      builder.Finish(flatbuffers::Offset<void>(table));
      const std::size_t size = builder.GetSize();
      fresh = std::make_shared<std::string>(reinterpret_cast<const char*>(builder.GetBufferPointer()), size);
      // The root table lies `table` bytes before the end (builder offsets count from the end);
      // taken from there rather than read back from the bytes just written.
      _nested = nullptr;
      _nestedSize = 0;
      readRoot(reinterpret_cast<uint8_t*>(fresh->data()) + size - table);
      _verify = nullptr;
    }
    _bytes = fresh;
    // Whoever holds the returned bytes reads them: the next in-place change copies first.
    _exclusive.own = false;
    return fresh;
  }
  if (_nested != nullptr) {
    copyNested();
  }
  _exclusive.own = false;
  return _bytes;
}

const std::shared_ptr<QvfsxFbWrapper::ChangeMark>& QvfsxFbWrapper::childMark() {
  if (!_children) {
    _children = std::make_shared<ChangeMark>();
    _children->up = _parent;
  }
  return _children;
}

void QvfsxFbWrapper::markDirty() {
  _dirty = true;
  for (ChangeMark* m = _parent.get(); m != nullptr; m = m->up.get()) {
    m->changed = true;
  }
}

void QvfsxFbWrapper::copyNested() {
  const std::ptrdiff_t at = _root - _nested;
  _bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(_nested), _nestedSize);
  _root = reinterpret_cast<uint8_t*>(_bytes->data()) + at;
  _nested = nullptr;
  _nestedSize = 0;
}

void QvfsxFbWrapper::makeExclusive() {
  if (_exclusive.own) {
    return;
  }
  if (_nested != nullptr) {
    copyNested();
    _exclusive.own = true;
    return;
  }
  const std::ptrdiff_t at = _root - reinterpret_cast<uint8_t*>(_bytes->data());
  _bytes = std::make_shared<std::string>(*_bytes);
  _root = reinterpret_cast<uint8_t*>(_bytes->data()) + at;
  _exclusive.own = true;
}

uint32_t QvfsxFbWrapper::stringOffset(flatbuffers::FlatBufferBuilder& builder, const Bytes& s) {
  return s ? builder.CreateString(s->data(), s->size()).o : 0;
}
