#include "core/qvcom_checksum.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace {

constexpr uint32_t kCrc32cPoly = 0x82F63B78u;

constexpr std::array<uint32_t, 256> makeCrc32cTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kCrc32cPoly : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kCrc32cTable = makeCrc32cTable();
static_assert(kCrc32cTable[1] == 0xF26B8303u);

}  // namespace

std::shared_ptr<QvcomChecksum> QvcomChecksum::newCrc32c() {
  if (QvcomHwCrc32c::available()) return std::make_shared<QvcomHwCrc32c>();
  return std::make_shared<QvcomSwCrc32c>();
}

std::shared_ptr<QvcomChecksum> QvcomChecksum::newCrc32() { return std::make_shared<QvcomCrc32>(); }

// CRC-32

uint32_t QvcomCrc32::getValue() { return _crc.checksum(); }

void QvcomCrc32::reset() { _crc.reset(); }

void QvcomCrc32::update(const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0) return;
  _crc.process_bytes(data, static_cast<size_t>(length));
}

// CRC-32C, table-driven

uint32_t QvcomSwCrc32c::extend(uint32_t reg, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) reg = kCrc32cTable[(reg ^ data[i]) & 0xFFu] ^ (reg >> 8);
  return reg;
}

uint32_t QvcomSwCrc32c::getValue() { return ~_crc; }

void QvcomSwCrc32c::reset() { _crc = 0xFFFFFFFFu; }

void QvcomSwCrc32c::update(const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0) return;
  _crc = extend(_crc, data, static_cast<size_t>(length));
}

// CRC-32C, SSE4.2

bool QvcomHwCrc32c::available() {
#if defined(__x86_64__)
  static const bool kAvailable = __builtin_cpu_supports("sse4.2");
  return kAvailable;
#else
  return false;
#endif
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t QvcomHwCrc32c::extend(uint32_t reg, const uint8_t* data,
                                                                 size_t length) {
  while (length > 0 && (reinterpret_cast<uintptr_t>(data) & 7u) != 0) {
    reg = _mm_crc32_u8(reg, *data++);
    --length;
  }
  uint64_t r = reg;
  while (length >= 8) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    r = _mm_crc32_u64(r, word);
    data += 8;
    length -= 8;
  }
  reg = static_cast<uint32_t>(r);
  while (length > 0) {
    reg = _mm_crc32_u8(reg, *data++);
    --length;
  }
  return reg;
}
#else
uint32_t QvcomHwCrc32c::extend(uint32_t reg, const uint8_t* data, size_t length) {
  return QvcomSwCrc32c::extend(reg, data, length);
}
#endif

uint32_t QvcomHwCrc32c::getValue() { return ~_crc; }

void QvcomHwCrc32c::reset() { _crc = 0xFFFFFFFFu; }

void QvcomHwCrc32c::update(const uint8_t* data, int32_t length) { updateInt64(data, length); }

void QvcomHwCrc32c::updateInt64(const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0) return;
  _crc = available() ? extend(_crc, data, static_cast<size_t>(length))
                     : QvcomSwCrc32c::extend(_crc, data, static_cast<size_t>(length));
}
