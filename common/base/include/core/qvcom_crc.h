// CRC-64/XZ (ECMA-182 polynomial, reflected, complemented on entry and exit), and the CRC-32
// family through the checksum interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/qvcom_checksum.h"

class QvcomCrc64 {
 public:
  // CRC of the earlier data (whose CRC is `crc`; start with 0) followed by these bytes, through
  // isa-l (folding with carry-less multiplication where the processor has it).
  static uint64_t CalcCrc(uint64_t crc, const void* data, size_t length);
  // The same with the portable slicing-by-8 tables; `littleEndian` picks the word-at-a-time path
  // for little-endian hosts, false the host-independent byte-at-a-time path.
  static uint64_t CalcCrc(uint64_t crc, const void* data, size_t length, bool littleEndian);
  // CRC of A followed by B from crc1 = CRC(A), crc2 = CRC(B) and length2 = length of B.
  static uint64_t CombineCrc(uint64_t crc1, uint64_t crc2, uint64_t length2);
};
