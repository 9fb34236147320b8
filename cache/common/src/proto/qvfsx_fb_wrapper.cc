#include "proto/qvfsx_fb_wrapper.h"

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <limits>

namespace {

flatbuffers::Table* tableAt(uint8_t* root) { return reinterpret_cast<flatbuffers::Table*>(root); }

uint64_t bitOf(unsigned slot) { return slot < 64 ? uint64_t{1} << slot : 0; }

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

bool QvfsxFbWrapper::isDirty() const { return _dirty || (_children && _children->changed); }

bool QvfsxFbWrapper::decodeBytes(const Bytes& bytes, VerifyFn verify) {
  if (!bytes || bytes->empty()) {
    return false;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
  flatbuffers::Verifier verifier(data, bytes->size(), kMaxDepth, maxTablesFor(bytes->size()), true);
  if (!verify(verifier)) {
    return false;
  }
  _bytes = bytes;
  _root = flatbuffers::GetMutableRoot<uint8_t>(bytes->data());
  _dirty = false;
  _exclusive = false;
  _inParent = false;
  _overridden = 0;
  if (_children) {
    _children->changed = false;
  }
  return true;
}

QvfsxFbWrapper::Bytes QvfsxFbWrapper::encodeBytes() {
  if (isDirty()) {
    flatbuffers::FlatBufferBuilder builder(1024);
    const uint32_t table = buildInto(builder);
    builder.Finish(flatbuffers::Offset<void>(table));
    _bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
    _root = flatbuffers::GetMutableRoot<uint8_t>(_bytes->data());
    _dirty = false;
    _inParent = false;
    _overridden = 0;
    if (_children) {
      _children->changed = false;
    }
  }
  // Whoever holds the returned bytes reads them: the next in-place change copies first.
  _exclusive = false;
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

void QvfsxFbWrapper::makeExclusive() {
  if (_exclusive) {
    return;
  }
  const std::ptrdiff_t at = _root - reinterpret_cast<uint8_t*>(_bytes->data());
  _bytes = std::make_shared<std::string>(*_bytes);
  _root = reinterpret_cast<uint8_t*>(_bytes->data()) + at;
  _exclusive = true;
}

template <typename T>
T QvfsxFbWrapper::lazyScalar(T& member, T def, uint16_t vt, unsigned slot) {
  if (member == def && _root != nullptr && (_overridden & bitOf(slot)) == 0) {
    member = tableAt(_root)->GetField<T>(vt, def);
  }
  return member;
}

template <typename T>
void QvfsxFbWrapper::setScalar(T& member, T value, T def, uint16_t vt, unsigned slot) {
  member = value;
  if (_root != nullptr && !_inParent) {
    if (tableAt(_root)->GetOptionalFieldOffset(vt) == 0) {
      // Absent: the buffer already reads the default.
      if (value == def) {
        _overridden &= ~bitOf(slot);
        return;
      }
    } else {
      makeExclusive();
      tableAt(_root)->SetField<T>(vt, value, def);
      _overridden &= ~bitOf(slot);
      return;
    }
  }
  _overridden |= bitOf(slot);
  markDirty();
}

bool QvfsxFbWrapper::lazyBool(bool& member, uint16_t vt, unsigned slot) {
  if (!member && _root != nullptr && (_overridden & bitOf(slot)) == 0) {
    member = tableAt(_root)->GetField<uint8_t>(vt, 0) != 0;
  }
  return member;
}

void QvfsxFbWrapper::setBool(bool& member, bool value, uint16_t vt, unsigned slot) {
  uint8_t raw = member ? 1 : 0;
  setScalar<uint8_t>(raw, value ? 1 : 0, 0, vt, slot);
  member = value;
}

bool QvfsxFbWrapper::lazyString(Bytes& member, uint16_t vt) {
  if (member || _root == nullptr) {
    return false;
  }
  const auto* s = tableAt(_root)->GetPointer<const flatbuffers::String*>(vt);
  if (s != nullptr) {
    member = std::make_shared<std::string>(s->data(), s->size());
  }
  return true;
}

uint32_t QvfsxFbWrapper::stringOffset(flatbuffers::FlatBufferBuilder& builder, const Bytes& s) {
  return s ? builder.CreateString(s->data(), s->size()).o : 0;
}

#define QVFSX_FB_SCALAR(T)                                                            \
  template T QvfsxFbWrapper::lazyScalar<T>(T&, T, uint16_t, unsigned);                \
  template void QvfsxFbWrapper::setScalar<T>(T&, T, T, uint16_t, unsigned);
QVFSX_FB_SCALAR(int8_t)
QVFSX_FB_SCALAR(uint8_t)
QVFSX_FB_SCALAR(int16_t)
QVFSX_FB_SCALAR(uint16_t)
QVFSX_FB_SCALAR(int32_t)
QVFSX_FB_SCALAR(uint32_t)
QVFSX_FB_SCALAR(int64_t)
QVFSX_FB_SCALAR(uint64_t)
QVFSX_FB_SCALAR(float)
QVFSX_FB_SCALAR(double)
#undef QVFSX_FB_SCALAR
