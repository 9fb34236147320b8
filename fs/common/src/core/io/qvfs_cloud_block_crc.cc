// The crc files of a cloud block: lookup, raw checksum values, and their rewrite on truncation.
#include <utility>

#include "core/checksum/qvfs_data_checksum.h"
#include "core/cloudbackend/qvfs_backend_file_input_stream.h"
#include "core/cloudbackend/qvfs_vos_backend.h"
#include "core/io/qvfs_cloud_block.h"
#include "core/io/qvfs_cloud_block_text.h"
#include "core/vev2_glog.h"

namespace {

using qvfs_block::kChunk;
using qvfs_block::kHeader;
using qvfs_block::kValue;
using qvfs_block::shown;

// Bytes of the checksum values of `length` data bytes; 0 bytes still take one value.
int64_t checksumSize(int64_t length) { return ((length - 1) / kChunk + 1) * kValue; }

}  // namespace

// Asks the backend once and remembers the outcome. A failed lookup, whatever its cause, also sets
// the flag, so later calls see a null _crcFile without a new request.
void QvfsCloudBlock::initCrcFile() {
  if (_crcFileInited) return;
  // The crc file lies beside the block object: path "d/7" with stamp 1001 gives "d/7_1001.meta".
  auto name = std::make_shared<std::string>(*_blockPath + "_" + *_generationStamp + ".meta");
  auto status = std::make_shared<QvfsVosFileStatus>();
  auto request = std::make_shared<QvfsBeGetStatusRequest>(name, *status);
  request->options = _options;
  auto result = _vosBackend->getStatus(request);
  if (!result->isOk()) {
    LOG(INFO) << "Failed to find crc file for " << shown(_blockPath);
  } else {
    // Kept only on success, so a non-null _crcFile means that the backend has confirmed the file.
    _crcFile = std::move(status);
    VLOG(99) << "Normal block " << shown(_blockPath) << ", crc file " << shown(_crcFile->getName());
  }
  _crcFileInited = true;
}

// Gives null when the lookup failed, so callers have to test the result.
std::shared_ptr<QvfsVosFileStatus> QvfsCloudBlock::getCrcFile() {
  initCrcFile();
  return _crcFile;
}

// Picks the one crc file that covers the block, then leaves bounds and reading to the overload
// below. The buffer must have room for chunkCount values.
QvfsStatusPtr QvfsCloudBlock::readChecksumData(char* buffer, int64_t chunkIndex, int64_t chunkCount) {
  std::shared_ptr<QvfsVosFileStatus> crcFile;
  if (_type == kComposedBlock) {
    const size_t count = _blockSlices ? _blockSlices->size() : 0;
    // Each slice has a crc file of its own, so with several slices a chunk index does not point
    // into one single file.
    if (count > 1) {
      return QvfsStatus::NotSupported("Cannot get raw checksum data for composed block with " +
                                      std::to_string(count) + " slices");
    }
    // A composed block without slices leaves crcFile null and ends in the error below.
    if (count == 1) crcFile = (*_blockSlices)[0]->crcFile;
  } else {
    initCrcFile();
    crcFile = _crcFile;
  }
  if (crcFile == nullptr) {
    LOG(WARNING) << "Failed to find crc file for " << shown(_blockPath);
    return QvfsStatus::IOError("Failed to find crc file");
  }
  return readChecksumData(*crcFile, buffer, chunkIndex, chunkCount);
}

// Copies stored checksum values as raw bytes, without decoding them. The file is a header followed
// by one value of kValue bytes per chunk.
QvfsStatusPtr QvfsCloudBlock::readChecksumData(const QvfsVosFileStatus& crcFile, char* buffer, int64_t chunkIndex,
                                               int64_t chunkCount) {
  // The size comes from the status found earlier, so the bounds test needs no request. In a file
  // with room for 8 values, index 6 allows a count of up to 2.
  const int64_t size = crcFile.getSize();
  // Bounds before any arithmetic that could overflow: the values must lie inside the file.
  if (chunkIndex < 0 || chunkCount < 0 || chunkIndex > (size - kHeader) / kValue ||
      chunkCount > (size - kHeader) / kValue - chunkIndex) {
    return QvfsStatus::InvalidArgument("Request chunkIndex " + std::to_string(chunkIndex) + " chunkCount " +
                                       std::to_string(chunkCount) + " exceeds total crc file size " +
                                       std::to_string(size));
  }
  // Chunk 0 starts directly behind the header. The products cannot overflow, since the test above
  // bounded both numbers by the file size.
  const int64_t start = kHeader + kValue * chunkIndex;
  const int64_t length = kValue * chunkCount;
  if (length == 0) return QvfsStatus::OK();
  auto request = std::make_shared<QvfsBeOpenRequest>(crcFile.getName());
  request->options = _options;
  auto status = _vosBackend->open(request);
  if (!status->isOk()) {
    LOG(WARNING) << "Failed to open backend file " << shown(crcFile.getName()) << ", error: " << status->toString();
    return status;
  }
  // The stream delivers the full length or fails, so an OK status means that the buffer is
  // completely filled.
  status = request->stream->readFully(start, buffer, length);
  if (!status->isOk()) {
    LOG(WARNING) << "Failed to read backend file " << shown(crcFile.getName()) << ", error "
                 << status->toString();
  }
  return status;
}

// Works on the crc files only. The data objects keep their bytes, and this object keeps its old
// length, generation stamp and cached crc file.
QvfsStatusPtr QvfsCloudBlock::truncate(int64_t newLength, int64_t newGenerationStamp) {
  // Truncation only shortens a block.
  if (newLength < 0 || newLength > _numBytes) {
    return QvfsStatus::InvalidArgument("Invalid truncate length " + std::to_string(newLength) + " of block " +
                                       *_blockId + ", total size " + std::to_string(_numBytes));
  }
  if (_type == kNormalBlock) return updateCrcFile4Normal(newLength, newGenerationStamp);
  if (_type == kComposedBlock) return updateCrcFile4Composed(newLength, newGenerationStamp);
  return QvfsStatus::IOError("Bug: Invalid cloud block type");
}

// Swaps the stamp in the name: "d/7_1001.meta" with new stamp 1002 becomes "d/7_1002.meta".
// Returns null if the name does not end in the old stamp.
QvfsStringPtr QvfsCloudBlock::getNewCrcFilename(const QvfsStringPtr& oldName, const QvfsStringPtr& oldStamp,
                                                int64_t newStamp) const {
  // Only the name's own ending: a directory of the path may hold the same text.
  const std::string from = "_" + *oldStamp + ".meta";
  // The size test has to come before compare, because the subtraction would wrap for a shorter
  // name.
  if (oldName == nullptr || oldName->size() < from.size() ||
      oldName->compare(oldName->size() - from.size(), from.size(), from) != 0) {
    LOG(WARNING) << "Bug: Invalid crc filename " << shown(oldName) << " with generation stamp " << *oldStamp;
    return nullptr;
  }
  auto out = std::make_shared<std::string>(*oldName);
  out->replace(out->size() - from.size(), from.size(), "_" + std::to_string(newStamp) + ".meta");
  return out;
}

// Returns all the requested bytes or null, never a part. The length must not be negative, since it
// sizes the string.
QvfsStringPtr QvfsCloudBlock::readBackendFile(const QvfsStringPtr& path, int64_t offset, int64_t length) {
  VLOG(99) << "Start to read backend file " << shown(path) << " offset " << offset << " len " << length;
  auto request = std::make_shared<QvfsBeOpenRequest>(path);
  request->options = _options;
  auto status = _vosBackend->open(request);
  if (!status->isOk()) {
    LOG(WARNING) << "Failed to open backend file " << shown(path) << ", error: " << status->toString();
    return nullptr;
  }
  auto out = std::make_shared<std::string>(static_cast<size_t>(length), '\0');
  status = request->stream->readFully(offset, out->data(), length);
  if (!status->isOk()) {
    LOG(WARNING) << "Failed to read backend file " << shown(path) << ", error " << status->toString();
    return nullptr;
  }
  return out;
}

// Returns 0 on success and -1 on failure. The request gets a raw pointer into content, so the
// string must stay unchanged until put() returns.
int32_t QvfsCloudBlock::writeNewCrcFile(const QvfsStringPtr& path, const QvfsStringPtr& content) {
  VLOG(99) << "Write new crc file " << shown(path) << ", length " << content->size();
  auto request = std::make_shared<QvfsBePutRequest>(path, content->data(), content->size());
  request->options = _options;
  auto status = _vosBackend->put(request);
  if (!status->isOk()) {
    LOG(WARNING) << "Failed to write new crc file " << shown(path) << ", error " << status->text();
    return -1;
  }
  return 0;
}

QvfsStatusPtr QvfsCloudBlock::removeOldCrcFile(const QvfsStringPtr& path) {
  VLOG(99) << "remove old crc file " << shown(path);
  auto request = std::make_shared<QvfsBeRemoveRequest>(path, false);
  request->options = _options;
  auto status = _vosBackend->remove(request);
  if (!status->isOk()) {
    const std::string message = "Failed to remove crc file " + shown(path) +
                                ", errCode: " + std::to_string(status->code()) + ", errMsg: " + status->text();
    LOG(WARNING) << message;
    return QvfsStatus::IOError(message);
  }
  return QvfsStatus::OK();
}

// Builds the crc file for the first `length` bytes of the data object. Values of full chunks are
// reused and only a partial last chunk is computed anew. For two chunks and 100 bytes, three
// values are needed: the header and two values are read from the old file and the third is
// appended.
QvfsStatusPtr QvfsCloudBlock::rewriteCrcFile(const QvfsVosFileStatus& crcFile, const QvfsStringPtr& dataPath,
                                             int64_t length, int64_t newGenerationStamp) {
  auto newName = getNewCrcFilename(crcFile.getName(), _generationStamp, newGenerationStamp);
  if (newName == nullptr) return QvfsStatus::IOError("Failed to get new crc file name");
  const int64_t values = checksumSize(length);
  // Length 0 counts as aligned, so the new file keeps the header and the one value that
  // checksumSize reserves for it.
  const bool aligned = length % kChunk == 0;
  auto content = readBackendFile(crcFile.getName(), 0, kHeader + values - (aligned ? 0 : kValue));
  if (content == nullptr) return QvfsStatus::IOError("Failed to read old crc file from backend");
  // The old value of this chunk may cover bytes beyond the new end, so it cannot be reused. The
  // remaining bytes are read back from the data object, starting at the chunk boundary length -
  // tail.
  if (!aligned) {
    const int64_t tail = length % kChunk;
    auto data = readBackendFile(dataPath, length - tail, tail);
    if (data == nullptr) return QvfsStatus::IOError("Failed to read block data from backend for re-calculating crc");
    auto checksum = QvfsDataChecksum::newDataChecksum(QvfsChecksumType_CRC32C, kChunk);
    checksum->update(reinterpret_cast<const uint8_t*>(data->data()), static_cast<int32_t>(tail));
    const uint32_t value = checksum->getValue();
    VLOG(99) << "Calculate the last chunk " << tail << ", new crc result " << value;
    // The value is stored with its highest byte first, whatever the byte order of the host:
    // 0x01020304 is written as 01 02 03 04.
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    content->append(bytes, 4);
  }
  // The new file is written before the old one is removed, so under a new stamp a failed write
  // leaves the old checksums in place.
  if (writeNewCrcFile(newName, content) != 0) return QvfsStatus::IOError("Failed to write new crc file to backend");
  // The same stamp names the same file: it now holds the new values and stays.
  if (*newName == *crcFile.getName()) return QvfsStatus::OK();
  // A failed removal is returned as an error even though the new file has been written.
  return removeOldCrcFile(crcFile.getName());
}

QvfsStatusPtr QvfsCloudBlock::updateCrcFile4Normal(int64_t newLength, int64_t newGenerationStamp) {
  initCrcFile();
  // Unlike copyTo, truncation cannot go on without the crc file, because the new values are
  // derived from the old ones.
  if (_crcFile == nullptr) {
    LOG(WARNING) << "Failed to find old crc file for " << shown(_blockPath);
    return QvfsStatus::IOError("Failed to find old crc file");
  }
  auto status = rewriteCrcFile(*_crcFile, _blockPath, newLength, newGenerationStamp);
  if (!status->isOk()) return status;
  LOG(INFO) << "Successfully truncate normal block " << *_blockId << " to " << newLength << ", generation stamp "
            << newGenerationStamp;
  return QvfsStatus::OK();
}

// Slices that lie wholly inside the new length keep their checksums under a new name, the slice
// that is cut gets a rewritten file, and those behind it are not touched. With slices of 10, 10
// and 10 bytes and a new length of 15, the first is copied, the second is rewritten for 5 bytes
// and the third is skipped.
QvfsStatusPtr QvfsCloudBlock::updateCrcFile4Composed(int64_t newLength, int64_t newGenerationStamp) {
  int64_t covered = 0;
  size_t i = 0;
  const size_t count = _blockSlices ? _blockSlices->size() : 0;
  // A slice that ends exactly at the new length still counts as whole. For slices of 10 and 10 and
  // length 20, covered reaches 20 and no rewrite follows.
  for (; i < count && covered + (*_blockSlices)[i]->size <= newLength; ++i) {
    const auto& slice = *(*_blockSlices)[i];
    if (slice.crcFile == nullptr) {
      LOG(WARNING) << "Failed to find crc file for " << shown(slice.path);
      return QvfsStatus::IOError("Failed to find crc file");
    }
    auto newName = getNewCrcFilename(slice.crcFile->getName(), _generationStamp, newGenerationStamp);
    if (newName == nullptr) return QvfsStatus::IOError("Failed to get new crc file name");
    // With an unchanged stamp the file already has the right name and content, and copying it onto
    // itself is avoided.
    if (*newName != *slice.crcFile->getName()) {
      auto copy = std::make_shared<QvfsBeCopyRequest>(slice.crcFile->getName(), newName);
      copy->options = _options;
      if (!_vosBackend->copyFile(copy)->isOk()) {
        LOG(WARNING) << "Failed to copy crc file " << shown(slice.crcFile->getName()) << " to "
                     << shown(newName);
        return QvfsStatus::IOError("Failed to copy to new crc file");
      }
    }
    VLOG(99) << "Successfully update block slice from " << shown(slice.crcFile->getName()) << " to "
             << shown(newName);
    covered += slice.size;
  }
  if (covered != newLength) {
    // truncate() has compared the length only with _numBytes, and the slices may add up to less.
    // Then no slice is left to cut.
    if (i == count) {
      return QvfsStatus::InvalidArgument("Truncate length " + std::to_string(newLength) +
                                         " exceeds the slices of composed block " + *_blockId + ", total " +
                                         std::to_string(covered));
    }
    const auto& slice = *(*_blockSlices)[i];
    if (slice.crcFile == nullptr) {
      LOG(WARNING) << "Failed to find crc file for " << shown(slice.path);
      return QvfsStatus::IOError("Failed to find crc file");
    }
    // The length passed is counted within this slice. It is above 0 and below the slice size,
    // because the loop stopped at a slice that did not fit.
    auto status = rewriteCrcFile(*slice.crcFile, slice.path, newLength - covered, newGenerationStamp);
    if (!status->isOk()) return status;
  }
  LOG(INFO) << "Successfully truncate composed block " << *_blockId << " to " << newLength << ", generation stamp "
            << newGenerationStamp;
  return QvfsStatus::OK();
}
