/*
 * Describes one positioned read and fills it from data already in memory. Ranges sort by offset
 * and then by length, so ranges with equal offsets still have a fixed order.
 */
#include "core/qvo_io_options.h"

#include <algorithm>
#include <cstring>

bool QvoPreadRange::operator<(const QvoPreadRange& other) const {
  if (_offset != other._offset) return _offset < other._offset;
  return _length < other._length;
}

std::string QvoPreadRange::toString() const {
  return "[ off = " + std::to_string(_offset) + ", len = " + std::to_string(_length) + " ]";
}

int64_t QvoPreadRange::copyFrom(const char* src, int64_t srcLength, int64_t srcOffset) {
  if (src == nullptr || _buf == nullptr || srcLength <= 0 || _length <= 0) return 0;
  // Overlap of [srcOffset, srcOffset + srcLength) and [_offset, _offset + _length).
  const int64_t begin = std::max(_offset, srcOffset);
  const int64_t end = std::min(_offset + _length, srcOffset + srcLength);
  const int64_t count = end - begin;
  if (count <= 0) return 0;
  // A range at 10 of length 5 and a source at 8 of length 4 overlap in [10, 12), so 2 bytes go
  // from src + 2 to the start of _buf.
  std::memcpy(_buf + (begin - _offset), src + (begin - srcOffset), static_cast<size_t>(count));
  return count;
}
