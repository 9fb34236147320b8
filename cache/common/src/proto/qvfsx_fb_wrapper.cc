#include "proto/qvfsx_fb_wrapper.h"

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <limits>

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

uint32_t QvfsxFbWrapper::stringOffset(flatbuffers::FlatBufferBuilder& builder, const Bytes& s) {
  return s ? builder.CreateString(s->data(), s->size()).o : 0;
}
