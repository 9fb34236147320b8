/*
 * Combines the CRCs of chunks and blocks into digests without reading the data again. The
 * arithmetic treats a CRC as a polynomial over GF(2), so joining two ranges takes one
 * multiplication and one XOR. The composer keeps a running CRC and its position in a stripe, and
 * emits four big-endian bytes when a stripe fills or when a digest is asked for. The block-level
 * code feeds it chunk CRCs to get one CRC per block, then block CRCs to get one per file. The MD5
 * path hashes the CRC bytes themselves, so its result depends on the chunk size while the
 * composite one does not.
 */
#include "core/checksum/qvfs_block_checksum.h"

#include <openssl/evp.h>

#include <limits>

#include "ccapi/qvfs_constant.h"
#include "core/vev2_glog.h"

namespace {

// CRCs are held bit-reflected: the top bit is the coefficient of x^0 and the lowest bit that of
// x^31. This value is therefore the polynomial 1.
constexpr uint32_t kOne = 0x80000000u;
// Bit 23 lies eight places below the top bit, which makes this x^8, the shift caused by appending
// one byte.
constexpr uint32_t kX8 = 0x00800000u;

bool md5Of(const uint8_t* data, size_t length, std::string& out) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLength = 0;
  if (EVP_Digest(data, length, md, &mdLength, EVP_md5(), nullptr) != 1) {
    return false;
  }
  out.assign(reinterpret_cast<const char*>(md), mdLength);
  return true;
}

}  // namespace

// Multiplies p and q modulo m by shift and add. The loop walks q from x^0 to x^31 while px holds p
// times the current power. With q equal to kOne only the first step adds, so the result is p.
uint32_t QvfsCrcUtil::galoisFieldMultiply(uint32_t p, uint32_t q, uint32_t m) {
  uint32_t sum = 0;
  uint32_t px = p;
  for (uint32_t term = kOne; term != 0; term >>= 1) {
    if ((q & term) != 0) {
      sum ^= px;
    }
    // A right shift multiplies by x. When the x^31 bit falls out it has become x^32, which m
    // replaces with its remainder.
    px = (px & 1u) != 0 ? (px >> 1) ^ m : px >> 1;
  }
  return sum;
}

// Computes x^(8 * lengthBytes) mod m by repeated squaring, one round per bit of the length. For 5
// (binary 101) the multiplier runs through x^8, x^16 and x^32, and product takes the first and
// third, giving x^40. A length of 0 gives kOne; 0 is the signal for a negative length, and callers
// test for it.
uint32_t QvfsCrcUtil::getMonomial(int64_t lengthBytes, uint32_t m, std::string* error) {
  if (lengthBytes < 0) {
    if (error != nullptr) {
      *error = "lengthBytes must be positive, got " + std::to_string(lengthBytes);
    }
    return 0;
  }
  uint32_t product = kOne;
  uint32_t multiplier = kX8;
  for (int64_t degree = lengthBytes; degree > 0; degree >>= 1) {
    if ((degree & 1) != 0) {
      product = product == kOne ? multiplier : galoisFieldMultiply(product, multiplier, m);
    }
    multiplier = galoisFieldMultiply(multiplier, multiplier, m);
  }
  return product;
}

// Appending B multiplies A's polynomial by x^(8 * length of B), so the monomial must have been
// built from B's length, not A's, and with the same m.
uint32_t QvfsCrcUtil::composeWithMonomial(uint32_t crcA, uint32_t crcB, uint32_t monomial, uint32_t m) {
  return galoisFieldMultiply(crcA, monomial, m) ^ crcB;
}

bool QvfsCrcUtil::compose(uint32_t crcA, uint32_t crcB, int64_t lengthB, uint32_t m, uint32_t& out,
                          std::string* error) {
  const uint32_t monomial = getMonomial(lengthB, m, error);
  if (monomial == 0) {
    return false;
  }
  out = composeWithMonomial(crcA, crcB, monomial, m);
  return true;
}

// A negative lengthB leaves the 0 set here, which is also a possible CRC. Callers that must tell
// the two apart check the length first, as the composer does, or use the overload that returns
// bool.
uint32_t QvfsCrcUtil::compose(uint32_t crcA, uint32_t crcB, int64_t lengthB, uint32_t m) {
  uint32_t out = 0;
  compose(crcA, crcB, lengthB, m, out);
  return out;
}

// The caller guarantees four readable bytes at offset. The casts come before the shifts because a
// byte of 0x80 or more, promoted to int, would overflow when shifted by 24.
uint32_t QvfsCrcUtil::readInt(const uint8_t* buffer, int64_t offset) {
  const uint8_t* p = buffer + offset;
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

std::string QvfsCrcUtil::intToBytes(uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  return std::string(bytes, 4);
}

std::shared_ptr<std::string> QvfsCrcUtil::getChecksumFileName(const std::shared_ptr<std::string>& name,
                                                              int32_t index) {
  return std::make_shared<std::string>((name ? *name : std::string()) + ".meta." + std::to_string(index));
}

std::shared_ptr<QvfsCrcComposer> QvfsCrcComposer::newCrcComposer(int64_t bytesPerCrcHint) {
  return newCrcComposer(QvfsCrcUtil::CRC32C_POLYNOMIAL, bytesPerCrcHint);
}

// Works out the monomial for the expected length once, so that only CRCs of another length cost a
// new exponentiation. The stripe length is the int64 maximum, so in practice everything folds into
// one CRC until digest is called. A negative hint gives null.
std::shared_ptr<QvfsCrcComposer> QvfsCrcComposer::newCrcComposer(uint32_t polynomial, int64_t bytesPerCrcHint) {
  std::string error;
  const uint32_t monomial = QvfsCrcUtil::getMonomial(bytesPerCrcHint, polynomial, &error);
  if (monomial == 0) {
    LOG(WARNING) << "Crc util runtime error: " << error;
    return nullptr;
  }
  return std::make_shared<QvfsCrcComposer>(polynomial, monomial, bytesPerCrcHint,
                                           std::numeric_limits<int64_t>::max());
}

QvfsCrcComposer::QvfsCrcComposer(uint32_t polynomial, uint32_t defaultMonomial, int64_t defaultBytesPerCrc,
                                 int64_t stripeLength)
    : _polynomial(polynomial),
      _defaultMonomial(defaultMonomial),
      _defaultBytesPerCrc(defaultBytesPerCrc),
      _stripeLength(stripeLength) {}

int32_t QvfsCrcComposer::update(const uint8_t* buffer, int32_t offset, int32_t length, int64_t bytesPerCrc) {
  if (length % 4 != 0) {
    LOG(WARNING) << "Trying to update CRC from byte array with length " << length << " at offset " << offset
                 << " which is not a multiple of " << 4;
    return -1;
  }
  for (int32_t i = offset; i < offset + length; i += 4) {
    if (update(QvfsCrcUtil::readInt(buffer, i), bytesPerCrc) != 0) {
      return -1;
    }
  }
  return 0;
}

int32_t QvfsCrcComposer::update(uint32_t crc, int64_t bytesPerCrc) {
  if (bytesPerCrc < 0) {
    LOG(WARNING) << "Crc util runtime error: lengthBytes must be positive, got " << bytesPerCrc;
    return -1;
  }
  // Zero doubles as "nothing folded in yet". This also holds when a real CRC is 0, because 0 times
  // the monomial is 0 and composing would give crc as well.
  if (_currentCrc == 0) {
    _currentCrc = crc;
  } else if (bytesPerCrc == _defaultBytesPerCrc) {
    _currentCrc = QvfsCrcUtil::composeWithMonomial(_currentCrc, crc, _defaultMonomial, _polynomial);
  } else {
    _currentCrc = QvfsCrcUtil::compose(_currentCrc, crc, bytesPerCrc, _polynomial);
  }
  _positionInStripe += bytesPerCrc;
  if (_positionInStripe > _stripeLength) {
    LOG(WARNING) << "Current position in stripe " << _positionInStripe << " after advancing by bytesPerCrc "
                 << bytesPerCrc << " exceeds stripeLength " << _stripeLength << " without stripe alignment";
    return -1;
  }
  // With a stripe of 1024 and CRCs of 512 bytes each, the second update lands exactly here,
  // appends four bytes and starts afresh.
  if (_positionInStripe == _stripeLength) {
    _digestBytes.append(QvfsCrcUtil::intToBytes(_currentCrc));
    _currentCrc = 0;
    _positionInStripe = 0;
  }
  return 0;
}

// Closes an unfinished stripe, then returns a copy of the collected bytes. These are not cleared,
// so calling again returns them once more and later updates append after them. If the updates
// added no length, the result is empty.
std::shared_ptr<std::string> QvfsCrcComposer::digest() {
  if (_positionInStripe > 0) {
    _digestBytes.append(QvfsCrcUtil::intToBytes(_currentCrc));
    _currentCrc = 0;
    _positionInStripe = 0;
  }
  return std::make_shared<std::string>(_digestBytes);
}

QvfsBlockChecksum::QvfsBlockChecksum(int32_t bytesPerCrc, int32_t secondValue)
    : _bytesPerCrc(bytesPerCrc), _secondValue(secondValue) {}

// Rounds up to whole chunks: with N bytes per checksum, a block of N bytes needs 4 bytes of sums
// and one of N + 1 bytes needs 8.
int64_t QvfsBlockChecksum::getChecksumSize(int64_t blockLength) {
  return ((blockLength - 1) / QvfsConstant::BYTES_PER_CHECKSUM_DEFAULT + 1) * 4;
}

int32_t QvfsBlockChecksum::computeMd5Crc(const uint8_t* crcBytes, int64_t length,
                                         std::shared_ptr<std::string>& digest) const {
  std::string md5;
  static const uint8_t kNothing = 0;
  if (!md5Of(length > 0 ? crcBytes : &kNothing, length > 0 ? static_cast<size_t>(length) : 0, md5)) {
    return -1;
  }
  digest = std::make_shared<std::string>(std::move(md5));
  return 0;
}

// Pads the stream with zeros in place to the next power of two, at least 32, before hashing: three
// MD5s (48 bytes) become 64, while 32 bytes stay 32. The zeros are part of the hashed input, so
// another padding rule would change the digest.
int32_t QvfsBlockChecksum::makeMd5CrcResult(std::string& digestStream, std::shared_ptr<std::string>& digest) const {
  const size_t size = digestStream.size();
  size_t target = 32;
  while (target < size) {
    target <<= 1;
  }
  if (target > size) {
    digestStream.append(target - size, '\0');
  }
  const int32_t rc = computeMd5Crc(reinterpret_cast<const uint8_t*>(digestStream.data()),
                                   static_cast<int64_t>(digestStream.size()), digest);
  if (rc == 0) {
    VLOG(1) << "Successfully compute md5 crc result, size " << digest->size();
  }
  return rc;
}

int32_t QvfsBlockChecksum::computeCompositeCrc(const uint8_t* crcBytes, int64_t crcLength, int64_t blockLength,
                                               std::shared_ptr<std::string>& crc) const {
  if (blockLength < 0 || _bytesPerCrc <= 0) {
    return -1;
  }
  // A block of 1300 bytes with 512 per CRC has 2 full chunks and 276 bytes left over, so it needs
  // 12 bytes of CRCs. The second limit below exists because the byte count is handed on as an
  // int32_t.
  const int64_t full = blockLength / _bytesPerCrc;
  const int64_t partial = blockLength % _bytesPerCrc;
  if (crcLength < 4 * (full + (partial > 0 ? 1 : 0)) || 4 * full > std::numeric_limits<int32_t>::max()) {
    LOG(WARNING) << "Chunk CRCs of " << crcLength << " bytes cannot cover a block of " << blockLength << " bytes";
    return -1;
  }
  auto composer = QvfsCrcComposer::newCrcComposer(_bytesPerCrc);
  if (!composer || composer->update(crcBytes, 0, static_cast<int32_t>(4 * full), _bytesPerCrc) != 0) {
    return -1;
  }
  // The short tail chunk must be composed with its real length; using _bytesPerCrc would shift the
  // earlier CRC too far.
  if (partial > 0 && composer->update(QvfsCrcUtil::readInt(crcBytes, 4 * full), partial) != 0) {
    return -1;
  }
  crc = composer->digest();
  return 0;
}

int32_t QvfsBlockChecksum::makeCompositeCrcResult(int64_t fileLength, const std::string& blockCrcs,
                                                  const std::shared_ptr<std::vector<int64_t>>& blockLengths,
                                                  int32_t& crc) const {
  if (!blockLengths || blockLengths->empty()) {
    crc = 0;
    return 0;
  }
  const std::vector<int64_t>& lengths = *blockLengths;
  const size_t n = lengths.size();
  if (blockCrcs.size() < 4 * n) {
    LOG(WARNING) << "Block CRCs of " << blockCrcs.size() << " bytes cannot cover " << n << " blocks";
    return -1;
  }
  const auto* crcs = reinterpret_cast<const uint8_t*>(blockCrcs.data());
  // The first block's length is the hint, so blocks of that same size reuse the precomputed
  // monomial.
  auto composer = QvfsCrcComposer::newCrcComposer(lengths[0]);
  if (!composer) {
    return -1;
  }
  int64_t sum = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    sum += lengths[i];
    if (composer->update(QvfsCrcUtil::readInt(crcs, static_cast<int64_t>(4 * i)), lengths[i]) != 0) {
      return -1;
    }
  }
  // The last block counts only up to the end of the file: with a file of 250 bytes and three
  // blocks of 100, sum is 200 and consumed becomes 50. If the earlier blocks already exceed the
  // file, consumed turns negative and the update below fails.
  int64_t consumed = lengths[n - 1];
  if (fileLength - sum < consumed) {
    LOG(WARNING) << "Last block length " << (fileLength - sum) << " is less than reportedLastBlockSize "
                 << lengths[n - 1];
    consumed = fileLength - sum;
  }
  if (composer->update(QvfsCrcUtil::readInt(crcs, static_cast<int64_t>(4 * (n - 1))), consumed) != 0) {
    return -1;
  }
  const auto digest = composer->digest();
  // The digest is empty when the blocks cover no bytes at all, and then there is no CRC to read.
  if (digest->size() < 4) {
    return -1;
  }
  crc = static_cast<int32_t>(QvfsCrcUtil::readInt(reinterpret_cast<const uint8_t*>(digest->data()), 0));
  return 0;
}
