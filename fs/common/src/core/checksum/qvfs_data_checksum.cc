/*
 * Computes, verifies and serializes per-chunk CRCs, and also keeps a running checksum over bytes
 * fed in piece by piece. The factories choose an implementation by type or from a five-byte
 * header, and the constructor resolves it once into a function pointer and a hardware flag. Bulk
 * work then goes chunk by chunk through isa-l when the flag is set, and through the function
 * pointer or the running object otherwise. Sums are stored as four big-endian bytes per chunk, and
 * the last chunk may be short. Bulk verification can reset the running checksum, so a sum in
 * progress may be lost by it.
 */
#include "core/checksum/qvfs_data_checksum.h"

#include <algorithm>

#include <isa-l/crc.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace {

// Indexed by type id, so the order must match the enum. The closing nullptr lets a reader of the
// whole table find its end.
const char* const kChecksumTypeNames[] = {"NULL", "CRC32", "CRC32C", "DEFAULT", "MIXED", nullptr};

uint32_t readBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void writeBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

#if defined(__x86_64__) && !defined(__AVX__)
// vzeroupper is an illegal instruction on a CPU without AVX, hence the run-time test. This runs
// during static initialization, when the CPU data may not be filled in yet, so it is initialized
// explicitly first.
const bool kHasAvx = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}();
#endif

// isa-l's AVX-512 CRC returns with the upper halves of the vector registers dirty; every SSE
// instruction after it would then pay a state transition. Called once after a run of chunks.
inline void zeroUpperVectorHalves() {
#if defined(__AVX__)
  _mm256_zeroupper();
#elif defined(__x86_64__)
  // Code built without AVX keeps nothing in the upper halves, so clearing them loses nothing.
  if (kHasAvx) asm volatile("vzeroupper");
#endif
}

// CRC-32C of one chunk straight through isa-l (a chunk is shorter than 2 GiB).
inline uint32_t isalChunkCrc32c(const uint8_t* data, int32_t length) {
  // isa-l applies neither the initial nor the final inversion of CRC-32C itself, so the all-ones
  // seed and the complement are supplied here.
  return ~crc32_iscsi(const_cast<uint8_t*>(data), length, 0xFFFFFFFFu);
}

// Writes one big-endian CRC per chunk of p[0, length) to out.
template <typename ChunkCrc>
void sumChunks(const uint8_t* p, int32_t length, int32_t bytesPerChecksum, uint8_t* out, ChunkCrc&& chunkCrc) {
  // For 1300 bytes in chunks of 512 the rounds take 512, 512 and 276 bytes and write 12 bytes to
  // out.
  while (length > 0) {
    const int32_t n = length < bytesPerChecksum ? length : bytesPerChecksum;
    writeBigEndian32(out, chunkCrc(p, n));
    length -= n;
    p += n;
    out += 4;
  }
}

// Index of the first chunk of data[0, length) whose CRC differs from its stored sum; -1 when none.
template <typename ChunkCrc>
int64_t firstBadChunk(const uint8_t* data, int64_t length, int32_t bytesPerChecksum, const uint8_t* sums,
                      ChunkCrc&& chunkCrc) {
  // Few live values, so that nothing is kept on the stack across the CRC calls.
  const uint8_t* const firstSum = sums;
  while (length >= bytesPerChecksum) {
    // sums moves on by four bytes per good chunk, so its distance from the start gives the chunk
    // index without a separate counter.
    if (chunkCrc(data, bytesPerChecksum) != readBigEndian32(sums)) return (sums - firstSum) / 4;
    data += bytesPerChecksum;
    sums += 4;
    length -= bytesPerChecksum;
  }
  // What remains is shorter than one chunk, so the narrowing to int32_t cannot lose anything.
  if (length > 0 && chunkCrc(data, static_cast<int32_t>(length)) != readBigEndian32(sums)) {
    return (sums - firstSum) / 4;
  }
  return -1;
}

}  // namespace

const int32_t ChecksumTypeIds[QvfsChecksumType_MAX + 1] = {0, 1, 2, 3, 4};
// Bytes per stored sum, indexed by type. A size of 0 makes the bulk methods return at once without
// touching the sums.
const int32_t ChecksumTypeSizes[QvfsChecksumType_MAX + 1] = {0, 4, 4, 0, 0};

const char* const* EnumNamesQvfsChecksumType() { return kChecksumTypeNames; }

// An id out of range gives an empty string and not null, so the result can be joined into a
// message directly.
const char* EnumNameQvfsChecksumType(int32_t type) {
  if (type < 0 || type > QvfsChecksumType_MAX) {
    return "";
  }
  return kChecksumTypeNames[type];
}

// Only the NULL and CRC types can be built; DEFAULT and MIXED give null like an unknown id. The
// chunk size must be positive because later code divides by it and steps through data with it.
std::shared_ptr<QvfsDataChecksum> QvfsDataChecksum::newDataChecksum(int32_t type, int32_t bytesPerChecksum) {
  if (bytesPerChecksum <= 0) {
    return nullptr;
  }
  switch (type) {
    case QvfsChecksumType_NULL:
      return std::make_shared<QvfsDataChecksum>(QvfsChecksumType_NULL, std::make_shared<QvfsChecksumNull>(),
                                                bytesPerChecksum);
    case QvfsChecksumType_CRC32:
      return std::make_shared<QvfsDataChecksum>(QvfsChecksumType_CRC32, QvcomChecksum::newCrc32(), bytesPerChecksum);
    case QvfsChecksumType_CRC32C:
      return std::make_shared<QvfsDataChecksum>(QvfsChecksumType_CRC32C, QvcomChecksum::newCrc32c(),
                                                bytesPerChecksum);
    default:
      return nullptr;
  }
}

// Reads the form written by getHeader: one type byte, then the chunk size as a big-endian int32.
// The bytes 02 00 00 02 00 mean CRC32C with 512 bytes per checksum. A type byte of 0x80 or more,
// or a size with its top bit set, turns negative and is refused with null.
std::shared_ptr<QvfsDataChecksum> QvfsDataChecksum::newDataChecksum(const uint8_t* bytes, uint64_t length,
                                                                    int32_t offset) {
  if (bytes == nullptr || offset < 0 || length < static_cast<uint64_t>(offset) + 5) {
    return nullptr;
  }
  const int32_t type = static_cast<int8_t>(bytes[offset]);
  const auto bytesPerChecksum = static_cast<int32_t>(readBigEndian32(bytes + offset + 1));
  return newDataChecksum(type, bytesPerChecksum);
}

QvfsDataChecksum::QvfsDataChecksum(QvfsChecksumTypeEnum type, std::shared_ptr<QvcomChecksum> running,
                                   int32_t bytesPerChecksum)
    : _type(type), _running(std::move(running)), _bytesPerChecksum(bytesPerChecksum) {
  // The class is looked up once here so that the per-chunk code needs no casts. Only the hardware
  // CRC32C also sets _hwCrc32c, which sends bulk work straight to isa-l.
  QvcomChecksum* r = _running.get();
  if (dynamic_cast<QvcomHwCrc32c*>(r) != nullptr) {
    _extend = &QvcomHwCrc32c::extend;
    _hwCrc32c = true;
  } else if (dynamic_cast<QvcomSwCrc32c*>(r) != nullptr) {
    _extend = &QvcomSwCrc32c::extend;
  } else if (dynamic_cast<QvcomCrc32*>(r) != nullptr) {
    _extend = &QvcomCrc32::extend;
  }
}

// With _extend the CRC is computed from the seed alone and _running stays untouched. Without it
// _running is reset and left holding this chunk's state.
uint32_t QvfsDataChecksum::chunkValue(const uint8_t* data, int32_t length) {
  if (_extend != nullptr) {
    return ~_extend(0xFFFFFFFFu, data, static_cast<size_t>(length));
  }
  _running->reset();
  _running->update(data, length);
  return _running->getValue();
}

// Replays a chunk into _running when chunks were summed without it, so that getValue afterwards
// reports that chunk's CRC. Without _extend nothing is needed, as chunkValue has already left that
// state behind.
void QvfsDataChecksum::keepChunkState(const uint8_t* data, int32_t length) {
  if (_extend != nullptr) {
    _running->reset();
    _running->update(data, length);
  }
}

QvfsDataChecksum::~QvfsDataChecksum() = default;

uint32_t QvfsDataChecksum::getValue() { return _running->getValue(); }

void QvfsDataChecksum::reset() {
  _running->reset();
  _summedBytes = 0;
}

void QvfsDataChecksum::update(const uint8_t* data, int32_t length) {
  if (length <= 0) {
    return;
  }
  _running->update(data, length);
  _summedBytes += length;
}

std::string QvfsDataChecksum::getHeader() const {
  std::string header(5, '\0');
  auto* p = reinterpret_cast<uint8_t*>(header.data());
  p[0] = static_cast<uint8_t>(ChecksumTypeIds[_type]);
  writeBigEndian32(p + 1, static_cast<uint32_t>(_bytesPerChecksum));
  return header;
}

int32_t QvfsDataChecksum::getChecksumSize() const { return ChecksumTypeSizes[_type]; }

// Rounds up to whole chunks: 1300 bytes at 512 per checksum give (1299 / 512 + 1) * 4 = 12.
int32_t QvfsDataChecksum::getChecksumSize(int32_t dataSize) const {
  return ((dataSize - 1) / _bytesPerChecksum + 1) * getChecksumSize();
}

// sums must have room for getChecksumSize(dataLength) bytes from sumsOffset on; nothing here
// checks it.
void QvfsDataChecksum::calculateChunkedSums(const uint8_t* data, int32_t dataOffset, int32_t dataLength, uint8_t* sums,
                                            int32_t sumsOffset) {
  if (getChecksumSize() == 0) {
    return;
  }
  const uint8_t* p = data + dataOffset;
  uint8_t* out = sums + sumsOffset;
  if (_hwCrc32c) {
    sumChunks(p, dataLength, _bytesPerChecksum, out, isalChunkCrc32c);
    zeroUpperVectorHalves();
  } else {
    sumChunks(p, dataLength, _bytesPerChecksum, out,
              [this](const uint8_t* chunk, int32_t n) { return chunkValue(chunk, n); });
  }
}

namespace {

// The failures of verifyChunkedSums, built out of line so that the checking path stays small.
[[gnu::cold, gnu::noinline]] QvfsStatusPtr shortSumsStatus(int64_t checksumsLength, int64_t dataLength,
                                                             int32_t bytesPerChecksum, const std::string& fileName) {
  const int64_t chunks = (dataLength + bytesPerChecksum - 1) / bytesPerChecksum;
  return QvfsStatus::InvalidChecksumSizeException("Checksums of " + std::to_string(checksumsLength) +
                                                      " bytes cannot cover " + std::to_string(chunks) +
                                                      " chunks of file " + fileName,
                                                  "");
}

[[gnu::cold, gnu::noinline]] QvfsStatusPtr mismatchStatus(int32_t type, const std::string& fileName, int64_t offset) {
  return QvfsStatus::ChecksumException(std::string("Checksum ") + EnumNameQvfsChecksumType(type) +
                                       " not matched for file " + fileName + " at position " +
                                       std::to_string(offset));
}

}  // namespace

// Checks each chunk against its stored sum and stops at the first mismatch. The reported position
// counts from the start of data, and the running checksum is left at the failing chunk. No data,
// or a type without sums, passes without looking at checksums.
QvfsStatusPtr QvfsDataChecksum::verifyChunkedSums(const uint8_t* data, int64_t dataLength, const uint8_t* checksums,
                                                  int64_t checksumsLength, const std::string& fileName,
                                                  int64_t /*basePos*/) {
  if (dataLength <= 0 || getChecksumSize() == 0) {
    return QvfsStatus::OK();
  }
  // The sums cover the data when their whole count of chunks reaches its end; no division on
  // this path (a 64-bit divide costs as much as checking a small buffer).
  int64_t covered = 0;
  // Only whole sums count: 10 bytes hold 2 sums, which cover 1024 bytes at 512 per chunk. If the
  // product overflows, the sums reach further than an int64_t length can, so that counts as
  // covered.
  if (checksums == nullptr || checksumsLength < 0 ||
      (!__builtin_mul_overflow(checksumsLength / 4, static_cast<int64_t>(_bytesPerChecksum), &covered) &&
       covered < dataLength)) {
    return shortSumsStatus(checksumsLength, dataLength, _bytesPerChecksum, fileName);
  }
  int64_t bad = -1;
  if (_hwCrc32c) {
    bad = firstBadChunk(data, dataLength, _bytesPerChecksum, checksums, isalChunkCrc32c);
    zeroUpperVectorHalves();
  } else {
    bad = firstBadChunk(data, dataLength, _bytesPerChecksum, checksums,
                        [this](const uint8_t* chunk, int32_t n) { return chunkValue(chunk, n); });
  }
  if (bad < 0) {
    return QvfsStatus::OK();
  }
  const int64_t offset = bad * _bytesPerChecksum;
  // The failing chunk may be the short last one: with 1300 bytes and bad equal to 2, offset is
  // 1024 and only 276 bytes are replayed.
  keepChunkState(data + offset, static_cast<int32_t>(std::min<int64_t>(dataLength - offset, _bytesPerChecksum)));
  return mismatchStatus(_type, fileName, offset);
}

// Only the CRC types read the buffer; for types without a stored sum there is nothing to compare
// and the answer is true.
bool QvfsDataChecksum::compare(const uint8_t* buffer, int32_t offset) {
  switch (_type) {
    case QvfsChecksumType_CRC32:
    case QvfsChecksumType_CRC32C:
      return readBigEndian32(buffer + offset) == getValue();
    case QvfsChecksumType_NULL:
    case QvfsChecksumType_DEFAULT:
    case QvfsChecksumType_MIXED:
      return true;
    default:
      return false;
  }
}

QvfsStatusPtr QvfsDataChecksum::writeValue(uint8_t* buffer, int32_t offset, bool reset, int32_t& written) {
  const int32_t size = getChecksumSize();
  if (size <= 0) {
    written = 0;
    return QvfsStatus::OK();
  }
  if (size == 4) {
    // The value has to be taken before the optional reset, which would discard it.
    writeBigEndian32(buffer + offset, getValue());
    if (reset) {
      this->reset();
    }
    written = 4;
    return QvfsStatus::OK();
  }
  return QvfsStatus::IOError("Unknown QvcomChecksum " + std::to_string(_type));
}

// Compares only type and chunk size, the two things the header carries; the running state plays no
// part.
bool QvfsDataChecksum::equals(const std::shared_ptr<QvfsDataChecksum>& other) const {
  return other && other->_bytesPerChecksum == _bytesPerChecksum && other->_type == _type;
}
