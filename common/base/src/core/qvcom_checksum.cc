/*
 * Computes CRC-32 and CRC-32C over data that may arrive in pieces. Each checksum object keeps the
 * uncomplemented shift register in _crc: reset() fills it with ones, update() folds bytes in, and
 * getValue() returns the complement without changing it, so more updates can follow. The extend()
 * methods work on a register passed by the caller and leave _crc alone. Both CRC-32C classes
 * update through the same isa-l helper.
 */
#include "core/qvcom_checksum.h"

#include <array>

#include <isa-l/crc.h>

namespace {

using Crc32Table = std::array<uint32_t, 256>;

constexpr Crc32Table makeReflectedTable(uint32_t poly) {
  Crc32Table t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // The lowest bit leaves the register first, hence the right shifts. For i = 128, seven shifts
    // bring the bit down to 1 and the eighth step turns it into poly, so t[128] equals poly.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ poly : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr Crc32Table kCrc32Table = makeReflectedTable(0xEDB88320u);
constexpr Crc32Table kCrc32cTable = makeReflectedTable(0x82F63B78u);
static_assert(kCrc32Table[1] == 0x77073096u);
static_assert(kCrc32cTable[1] == 0xF26B8303u);

uint32_t extendByTable(const Crc32Table& table, uint32_t reg, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) reg = table[(reg ^ data[i]) & 0xFFu] ^ (reg >> 8);
  return reg;
}

// isa-l's CRC-32C works on the bare register and takes an int length and a non-const pointer
// (it only reads).
uint32_t extendCrc32c(uint32_t reg, const uint8_t* data, size_t length) {
  // The step must fit isa-l's int length. A 3 GiB buffer goes through in three calls, with reg
  // carried from one to the next.
  constexpr size_t kStep = size_t{1} << 30;
  auto* p = const_cast<unsigned char*>(data);
  while (length > 0) {
    const size_t n = length < kStep ? length : kStep;
    reg = crc32_iscsi(p, static_cast<int>(n), reg);
    p += n;
    length -= n;
  }
  return reg;
}

}  // namespace

std::shared_ptr<QvcomChecksum> QvcomChecksum::newCrc32c() {
  if (QvcomHwCrc32c::available()) return std::make_shared<QvcomHwCrc32c>();
  return std::make_shared<QvcomSwCrc32c>();
}

std::shared_ptr<QvcomChecksum> QvcomChecksum::newCrc32() { return std::make_shared<QvcomCrc32>(); }

// CRC-32

uint32_t QvcomCrc32::extend(uint32_t reg, const uint8_t* data, size_t length) {
  return extendByTable(kCrc32Table, reg, data, length);
}

uint32_t QvcomCrc32::getValue() { return ~_crc; }

void QvcomCrc32::reset() { _crc = 0xFFFFFFFFu; }

void QvcomCrc32::update(const uint8_t* data, int32_t length) {
  // The check comes before the cast below, which would turn a negative length into a huge unsigned
  // one.
  if (data == nullptr || length <= 0) return;
  // isa-l takes and returns the complemented value, as zlib does.
  _crc = ~crc32_gzip_refl(~_crc, data, static_cast<uint64_t>(length));
}

// CRC-32C; isa-l picks the processor's instructions itself and falls back to tables.

uint32_t QvcomSwCrc32c::extend(uint32_t reg, const uint8_t* data, size_t length) {
  return extendByTable(kCrc32cTable, reg, data, length);
}

uint32_t QvcomSwCrc32c::getValue() { return ~_crc; }

void QvcomSwCrc32c::reset() { _crc = 0xFFFFFFFFu; }

void QvcomSwCrc32c::update(const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0) return;
  _crc = extendCrc32c(_crc, data, static_cast<size_t>(length));
}

bool QvcomHwCrc32c::available() {
#if defined(__x86_64__)
  // The processor is asked once; later calls reuse the stored answer.
  static const bool kAvailable = __builtin_cpu_supports("sse4.2");
  return kAvailable;
#else
  return false;
#endif
}

uint32_t QvcomHwCrc32c::extend(uint32_t reg, const uint8_t* data, size_t length) {
  return extendCrc32c(reg, data, length);
}

uint32_t QvcomHwCrc32c::getValue() { return ~_crc; }

void QvcomHwCrc32c::reset() { _crc = 0xFFFFFFFFu; }

void QvcomHwCrc32c::update(const uint8_t* data, int32_t length) { updateInt64(data, length); }

void QvcomHwCrc32c::updateInt64(const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0) return;
  _crc = extendCrc32c(_crc, data, static_cast<size_t>(length));
}
