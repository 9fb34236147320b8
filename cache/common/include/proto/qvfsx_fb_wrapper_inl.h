// Inline definitions of the wrapper base's field accessors, for the units that define wrappers
// (the generated ones): their getters and setters compile to direct reads and writes.
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <cstring>

#include "proto/qvfsx_fb_wrapper.h"

namespace qvfsx_fb_detail {

inline flatbuffers::Table* tableAt(uint8_t* root) { return reinterpret_cast<flatbuffers::Table*>(root); }
inline uint64_t bitOf(unsigned slot) { return slot < 64 ? uint64_t{1} << slot : 0; }

}  // namespace qvfsx_fb_detail

template <typename T>
inline T QvfsxFbWrapper::lazyScalar(T& member, T def, uint16_t vt, unsigned slot) {
  if (member == def && _root != nullptr && (_overridden & qvfsx_fb_detail::bitOf(slot)) == 0) {
    member = qvfsx_fb_detail::tableAt(_root)->GetField<T>(vt, def);
  }
  return member;
}

template <typename T>
inline void QvfsxFbWrapper::setScalar(T& member, T value, T def, uint16_t vt, unsigned slot) {
  member = value;
  if (_root != nullptr && !_inParent) {
    if (qvfsx_fb_detail::tableAt(_root)->GetOptionalFieldOffset(vt) == 0) {
      // Absent: the buffer already reads the default.
      if (value == def) {
        _overridden &= ~qvfsx_fb_detail::bitOf(slot);
        return;
      }
    } else {
      makeExclusive();
      const auto* table = qvfsx_fb_detail::tableAt(_root);
      uint8_t* at = _root + table->GetOptionalFieldOffset(vt);
      if (clearOfTableHead(at, sizeof(T))) {
        uint8_t saved[sizeof(T)];
        std::memcpy(saved, at, sizeof(T));
        flatbuffers::WriteScalar<T>(at, value);
        const T back = table->GetField<T>(vt, def);
        if (std::memcmp(&back, &value, sizeof(T)) == 0 && stillVerified()) {
          _overridden &= ~qvfsx_fb_detail::bitOf(slot);
          return;
        }
        // The field shares bytes with other data of the buffer: put them back where they were
        // and keep the value as a change.
        std::memcpy(at, saved, sizeof(T));
      }
    }
  }
  _overridden |= qvfsx_fb_detail::bitOf(slot);
  markDirty();
}

inline bool QvfsxFbWrapper::lazyBool(bool& member, uint16_t vt, unsigned slot) {
  if (!member && _root != nullptr && (_overridden & qvfsx_fb_detail::bitOf(slot)) == 0) {
    member = qvfsx_fb_detail::tableAt(_root)->GetField<uint8_t>(vt, 0) != 0;
  }
  return member;
}

inline void QvfsxFbWrapper::setBool(bool& member, bool value, uint16_t vt, unsigned slot) {
  uint8_t raw = member ? 1 : 0;
  setScalar<uint8_t>(raw, value ? 1 : 0, 0, vt, slot);
  member = value;
}

inline bool QvfsxFbWrapper::lazyString(Bytes& member, uint16_t vt, unsigned slot, unsigned slots) {
  if (member || _root == nullptr) {
    return false;
  }
  const auto* s = qvfsx_fb_detail::tableAt(_root)->GetPointer<const flatbuffers::String*>(vt);
  if (s == nullptr) {
    return true;
  }
  const uint64_t bit = qvfsx_fb_detail::bitOf(slot);
  if ((_strings.filled & bit) != 0 || bit == 0) {
    // Read again after the field was set to null: the slot's copy may still be in use.
    member = std::make_shared<std::string>(s->data(), s->size());
    return true;
  }
  if (!_strings.block) {
    std::string* cell = _strings.cells.cells ? _strings.cells.cells->make(_cell) : nullptr;
    _strings.block = cell != nullptr ? std::shared_ptr<std::string[]>(_strings.cells.cells, cell)
                                     : std::make_shared<std::string[]>(slots);
  }
  std::string& copy = _strings.block[slot];
  copy.assign(s->data(), s->size());
  _strings.filled |= bit;
  member = Bytes(_strings.block, &copy);
  return true;
}
