/*
 * Reads and copies a block that the cloud backend holds either as one object or as a directory of
 * numbered slice objects. init() has to succeed first, since it builds the block path, finds out
 * which of the two forms exists and loads the slice table that later calls depend on. A read
 * checks its range against the block length, then opens a stream for each object it touches and
 * fills the caller's buffer from it. Copying follows the same split between the two forms.
 */
#include "core/io/qvfs_cloud_block.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "ccapi/qvfs_util.h"
#include "core/cloudbackend/qvfs_backend_file_input_stream.h"
#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/cloudbackend/qvfs_vos_backend.h"
#include "core/io/qvfs_cloud_block_text.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/storage/qvfs_block_info.h"
#include "core/storage/qvfs_located_block.h"
#include "core/vev2_glog.h"
#include "runtime/coro/sync_await.h"

namespace {

QvfsStringPtr str(std::string text) { return std::make_shared<std::string>(std::move(text)); }

using qvfs_block::shown;

// The last "/"-separated piece of a name, empty pieces skipped.
std::string lastPiece(const std::string& name) {
  size_t end = name.size();
  while (end > 0 && name[end - 1] == '/') --end;
  // The search starts at the last character kept, and the test for 0 stops end - 1 from wrapping.
  // For "a/b/" end is 3, the slash is found at 1 and the piece is "b"; a name of slashes alone
  // gives an empty piece.
  const size_t slash = end == 0 ? std::string::npos : name.rfind('/', end - 1);
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(begin, end - begin);
}

// A slice number as the writer names slices: decimal digits without a leading zero. Any other
// spelling ("03", "+3", "3x") would let two names claim one slice.
bool parseSliceIndex(const std::string& piece, int64_t& out) {
  // At most nine digits keeps the value at or below 999999999, so neither the sum below nor the
  // later cast to int32_t can overflow.
  if (piece.empty() || piece.size() > 9 || (piece.size() > 1 && piece[0] == '0')) return false;
  int64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

}  // namespace

// Null and empty keys pass. A leading slash, a double slash or a piece that is exactly ".." fails:
// "a/../b" is refused while "a/..b" is accepted.
QvfsStatusPtr qvfsCheckReplyKey(const QvfsStringPtr& key, const char* what) {
  if (key == nullptr || key->empty()) return QvfsStatus::OK();
  const std::string& k = *key;
  bool bad = k.front() == '/' || k.find("//") != std::string::npos;
  // The condition start <= size lets the last piece be tested too, even when it is empty after a
  // trailing slash. The break ends the loop once no further slash is found.
  for (size_t start = 0; !bad && start <= k.size();) {
    const size_t slash = k.find('/', start);
    const size_t end = slash == std::string::npos ? k.size() : slash;
    if (k.compare(start, end - start, "..") == 0 && end - start == 2) bad = true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!bad) return QvfsStatus::OK();
  return QvfsStatus::InvalidArgument(std::string("Invalid ") + what + " " + QvdcObjectHttpResponse::escapeControl(k));
}

// An extended block without block info is treated as a default-constructed QvfsBlockInfo rather
// than dereferencing null.
QvfsCloudBlock::QvfsCloudBlock(std::shared_ptr<QvfsCloudBackendService> backendService, const QvfsExtendedBlock& block,
                               QvfsOperationOptionsPtr options, bool isInitGetCrcFileStatus)
    : QvfsCloudBlock(std::move(backendService), block.getBlockInfo() ? *block.getBlockInfo() : QvfsBlockInfo(),
                     std::move(options), isInitGetCrcFileStatus) {}

// _vosBackend is taken from the member _backendService, because the parameter has already been
// moved from. The class must therefore declare _backendService before _vosBackend. A null service
// is tolerated here and gives a null backend, which init() reports.
QvfsCloudBlock::QvfsCloudBlock(std::shared_ptr<QvfsCloudBackendService> backendService, const QvfsBlockInfo& block,
                               QvfsOperationOptionsPtr options, bool isInitGetCrcFileStatus)
    : _backendService(std::move(backendService)),
      _vosBackend(_backendService ? _backendService->getVosBackend() : nullptr),
      _options(std::move(options)),
      _blockId(str(std::to_string(block.getBlockId()))),
      _backendLocation(block.getBackendLocation()),
      _generationStamp(str(std::to_string(block.getGenerationStamp()))),
      _numBytes(static_cast<int64_t>(block.getNumBytes())),
      _isInitGetCrcFileStatus(isInitGetCrcFileStatus) {}

QvfsCloudBlock::~QvfsCloudBlock() = default;

QvfsStatusPtr QvfsCloudBlock::init() {
  if (_vosBackend == nullptr) return QvfsStatus::IOError("Failed to initialize cloud backend service");
  // Checked before the location is joined with the block id, so no backend request is made for a
  // refused location.
  if (auto bad = qvfsCheckReplyKey(_backendLocation, "backend location"); !bad->isOk()) return bad;
  if (_numBytes < 0) return QvfsStatus::Corruption("Invalid block length " + std::to_string(_numBytes));
  const auto key = QvfsUtil::concatPath(_backendLocation, _blockId);
  _blockPath = _backendService->getVosFullPath(key->c_str(), false);

  QvfsVosFileStatus status;
  auto request = std::make_shared<QvfsBeGetStatusRequest>(_blockPath, status);
  request->options = _options;
  auto result = _vosBackend->getStatus(request);
  // A missing object is recognised by the words "File not found" in the status text, so this
  // branch depends on the backend keeping that wording.
  if (!result->isOk()) {
    // A block that holds no bytes may have no object yet; any other block must have one, so
    // that a missing object fails here, where the reader refreshes and retries.
    if (result->text().find("File not found") != std::string::npos && _numBytes == 0) {
      // Treating the empty block as normal is enough to make it readable: checkRange then admits
      // only offset 0 with length 0, and readObject returns before opening the missing object.
      _type = kNormalBlock;
      return QvfsStatus::OK();
    }
    return QvfsStatus::IOError("Failed to get vos path for block", result->text());
  }
  if (status.isFile()) {
    VLOG(99) << "Normal block " << shown(_blockPath) << ", size " << status.getSize() << ", getCrcFileStatus "
             << _isInitGetCrcFileStatus;
    _type = kNormalBlock;
    // Looks up the crc file now only if the creator asked for it; otherwise the first call that
    // needs it does the lookup.
    if (_isInitGetCrcFileStatus) initCrcFile();
    return QvfsStatus::OK();
  }
  VLOG(99) << "Composed block " << shown(_blockPath) << ", getCrcFileStatus " << _isInitGetCrcFileStatus;
  _type = kComposedBlock;
  return listSlices();
}

// Sorts the directory's entries into crc files and slices, then builds a table where the position
// equals the slice number. The member _blockSlices is assigned last, so a failed listing leaves it
// unchanged.
QvfsStatusPtr QvfsCloudBlock::listSlices() {
  QvfsVosFileStatusList entries;
  auto request = std::make_shared<QvfsBeListRequest>(_blockPath, false, entries);
  request->options = _options;
  // Every page of the directory: a block written with many flushes has many slices.
  for (;;) {
    // A truncated page must have added entries and moved the marker. Without this test a backend
    // that repeats a page would keep the loop running forever.
    const size_t before = entries.size();
    const QvfsStringPtr marker = request->marker;
    auto status = _vosBackend->list(request);
    if (!status->isOk()) return QvfsStatus::IOError("Failed to list block slices for block", status->text());
    if (!request->truncated) break;
    if (entries.size() == before || request->marker == nullptr || request->marker->empty() ||
        (marker != nullptr && *marker == *request->marker)) {
      return QvfsStatus::IOError("Failed to list block slices for block",
                                 "listing of " + shown(_blockPath) + " makes no progress");
    }
  }
  VLOG(99) << "Total file number under the composed block dir " << entries.size();

  // The closing slash matters: with "d/1/" as prefix, an entry of the neighbouring "d/12" does not
  // match.
  const std::string prefix = *_blockPath + "/";
  std::map<std::string, std::shared_ptr<QvfsVosFileStatus>> crcFiles;
  std::vector<std::pair<int64_t, std::shared_ptr<QvfsVosFileStatus>>> slices;
  for (const auto& entry : entries) {
    if (entry == nullptr) continue;
    const std::string name = entry->getName() ? *entry->getName() : std::string();
    VLOG(99) << "Process file " << QvdcObjectHttpResponse::escapeControl(name);
    // Only entries directly below the directory asked for.
    const std::string piece = lastPiece(name);
    // With prefix "d/7/", the name "d/7/0" passes, while "d/7/" itself, "d/7/x/0" and "d/8/0" fail
    // the whole listing.
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
        name.find('/', prefix.size()) != std::string::npos) {
      return QvfsStatus::IOError("Invalid block slice path " + QvdcObjectHttpResponse::escapeControl(name));
    }
    // Checksum files are set aside before the number is parsed, since their names are not plain
    // slice numbers. They are matched by full name later, so those of other generation stamps do
    // no harm.
    if (piece.find(".meta") != std::string::npos) {
      crcFiles[piece] = entry;
      continue;
    }
    int64_t index = 0;
    if (!parseSliceIndex(piece, index)) {
      return QvfsStatus::IOError("Invalid block slice path " + QvdcObjectHttpResponse::escapeControl(name));
    }
    VLOG(99) << "Slice index " << index;
    slices.emplace_back(index, entry);
  }
  // Slices are numbered from 0 without a gap, so no number reaches the count of slice entries:
  // a listed name can neither size the table beyond the listing nor leave a slice missing.
  auto list = std::make_shared<QvfsBlockSliceList>(slices.size());
  for (const auto& [index, entry] : slices) {
    // The index is clamped to the last slot so that taking the reference is valid even for a
    // number that the next test refuses. With entries 0, 1 and 5, the 5 is clamped to slot 2 and
    // then refused because 5 >= 3. With 0, 1 and 1, the second 1 finds its slot taken. When the
    // loop ends, every slot is therefore filled.
    auto& at = (*list)[static_cast<size_t>(std::min<int64_t>(index, static_cast<int64_t>(slices.size()) - 1))];
    if (index >= static_cast<int64_t>(slices.size()) || at != nullptr) {
      return QvfsStatus::IOError("Invalid block slice path " + shown(entry->getName()));
    }
    at = std::make_shared<QvfsBlockSlice>();
    at->index = static_cast<int32_t>(index);
    at->path = entry->getName();
    at->size = entry->getSize();
  }
  VLOG(99) << "Composed block slice number " << list->size() << ", total size " << _numBytes;
  for (size_t i = 0; i < list->size(); ++i) {
    auto& slice = *(*list)[i];
    // Slice 2 at generation stamp 1001 looks for "2_1001.meta". A file with another stamp is not
    // used.
    auto found = crcFiles.find(std::to_string(i) + "_" + *_generationStamp + ".meta");
    if (found != crcFiles.end()) {
      slice.crcFile = found->second;
    } else {
      // Not an error at this point, because plain reads do not need checksums. Checksum reads and
      // truncation fail later if they need the missing file.
      LOG(INFO) << "Failed to find crc file for " << shown(slice.path);
    }
  }
  // The sum of the slice sizes is not compared with _numBytes here; readComposedBlock reports a
  // shortage when a read runs into it.
  _blockSlices = std::move(list);
  return QvfsStatus::OK();
}

// Returns null for a valid range, unlike methods that return an OK status. Subtracting the offset
// avoids an overflow in offset + length. In a block of 100 bytes, offset 90 allows length 10 but
// not 11, and offset 100 allows only length 0.
QvfsStatusPtr QvfsCloudBlock::checkRange(int64_t offset, int64_t length) const {
  if (offset < 0 || length < 0 || offset > _numBytes || length > _numBytes - offset) {
    const std::string message = std::string("Invalid range to read ") +
                                (_type == kComposedBlock ? "composed" : "normal") + " cloud block " + *_blockId +
                                ", total size " + std::to_string(_numBytes) + ", offset " + std::to_string(offset) +
                                ", length " + std::to_string(length);
    LOG(WARNING) << message;
    return QvfsStatus::InvalidArgument(message);
  }
  return nullptr;
}

// The path is taken by value so that the coroutine frame owns its own pointer across suspensions.
qvrt::coro::Lazy<QvfsStatusPtr> QvfsCloudBlock::readObject(QvfsStringPtr path, char* buffer, int64_t offset,
                                                           int64_t length) {
  // Nothing is opened for an empty read, which is what lets an empty block without an object
  // succeed.
  if (length == 0) co_return QvfsStatus::OK();
  auto request = std::make_shared<QvfsBeOpenRequest>(std::move(path));
  request->options = _options;
  auto status = _vosBackend->open(request);
  if (!status->isOk()) co_return status;
  // The request stays alive in the coroutine frame, and with it the stream, until the read has
  // finished.
  co_return co_await request->stream->asyncReadFully(offset, buffer, length);
}

// The coroutine works on this block and on the caller's buffer, so both must last until it
// completes.
qvrt::coro::Lazy<QvfsStatusPtr> QvfsCloudBlock::asyncRead(char* buffer, int64_t offset, int64_t length) {
  if (_type == kNormalBlock) co_return co_await readNormalBlock(buffer, offset, length);
  if (_type == kComposedBlock) co_return co_await readComposedBlock(buffer, offset, length);
  co_return QvfsStatus::InvalidArgument("Unknown block type", "");
}

QvfsStatusPtr QvfsCloudBlock::read(char* buffer, int64_t offset, int64_t length) {
  return qvrt::coro::syncAwait(asyncRead(buffer, offset, length));
}

// Reads take an explicit offset and the block keeps no read position, so this needs nothing beyond
// read().
QvfsStatusPtr QvfsCloudBlock::pread(char* buffer, int64_t offset, int64_t length) {
  return read(buffer, offset, length);
}

qvrt::coro::Lazy<QvfsStatusPtr> QvfsCloudBlock::readNormalBlock(char* buffer, int64_t offset, int64_t length) {
  if (auto bad = checkRange(offset, length)) co_return bad;
  co_return co_await readObject(_blockPath, buffer, offset, length);
}

// Walks the slices in order and reads the overlap of each with the range. For slices of 10, 10 and
// 5 bytes, offset 8 and length 9, it takes 2 bytes from position 8 of the first slice and 7 bytes
// from position 0 of the second, then stops.
qvrt::coro::Lazy<QvfsStatusPtr> QvfsCloudBlock::readComposedBlock(char* buffer, int64_t offset, int64_t length) {
  if (auto bad = checkRange(offset, length)) co_return bad;
  int64_t sliceStart = 0;
  int64_t remaining = length;
  char* out = buffer;
  const size_t count = _blockSlices ? _blockSlices->size() : 0;
  for (size_t i = 0; i < count && remaining > 0; ++i) {
    const auto& slice = *(*_blockSlices)[i];
    if (sliceStart + slice.size > offset) {
      // Only the first slice touched can start in its middle; later ones begin after the offset
      // and are read from 0.
      const int64_t position = sliceStart > offset ? 0 : offset - sliceStart;
      const int64_t n = std::min(remaining, slice.size - position);
      // Slices are read one after another. If one fails, the buffer may already hold the bytes of
      // those before it.
      auto status = co_await readObject(slice.path, out, position, n);
      if (!status->isOk()) co_return status;
      out += n;
      remaining -= n;
    }
    // Runs for skipped slices as well, so that sliceStart is the block offset of the next slice.
    sliceStart += slice.size;
  }
  // With slices totalling 20 bytes in a block of 25, offset 18 and length 5 pass checkRange, but
  // only 2 bytes are found and 3 remain.
  if (remaining > 0) {
    // The slices hold fewer bytes than the block: the rest of the range has no data.
    co_return QvfsStatus::IOError("Read past the end of the slices of composed block " + *_blockId + ", slices end at " +
                                  std::to_string(sliceStart) + ", offset " + std::to_string(offset) + ", length " +
                                  std::to_string(length));
  }
  co_return QvfsStatus::OK();
}

QvfsStatusPtr QvfsCloudBlock::copyTo(std::shared_ptr<std::string> destination) {
  if (auto bad = qvfsCheckReplyKey(destination, "destination key"); !bad->isOk()) return bad;
  // The destination is a key relative to this block's own backend location, not a full path.
  const auto key = QvfsUtil::concatPath(_backendLocation, destination);
  const auto dstPath = _backendService->getVosFullPath(key->c_str(), false);
  if (_type == kNormalBlock) {
    auto copy = std::make_shared<QvfsBeCopyRequest>(_blockPath, dstPath);
    copy->options = _options;
    auto status = _vosBackend->copyFile(copy);
    if (!status->isOk()) {
      LOG(WARNING) << "Failed to copy block data, " << status->text();
      return QvfsStatus::IOError("Failed to copy block data for normal block");
    }
    // The constructor may have been told not to look up the crc file, so the lookup is made sure
    // of here, after the data copy has succeeded.
    initCrcFile();
    // A missing crc file does not fail the copy; the data alone is then at the destination.
    if (_crcFile == nullptr) {
      LOG(WARNING) << "Successfully copy normal block " << shown(_blockPath) << " to " << shown(dstPath)
                   << " with missing crc file";
      return QvfsStatus::OK();
    }
    // The name follows the rule of initCrcFile, destination path plus "_<stamp>.meta", so a block
    // opened there with the same generation stamp finds its checksums.
    auto crcCopy = std::make_shared<QvfsBeCopyRequest>(_crcFile->getName(),
                                                       str(*dstPath + "_" + *_generationStamp + ".meta"));
    crcCopy->options = _options;
    status = _vosBackend->copyFile(crcCopy);
    if (!status->isOk()) {
      LOG(WARNING) << "Failed to copy crc file, " << status->text();
      return QvfsStatus::IOError("Failed to copy crc file");
    }
    LOG(INFO) << "Successfully copy normal block " << shown(_blockPath) << " to " << shown(dstPath);
    return QvfsStatus::OK();
  }
  if (_type == kComposedBlock) {
    auto copy = std::make_shared<QvfsBeCopyRequest>(_blockPath, dstPath);
    copy->options = _options;
    // The crc files of the slices lie inside the directory, so they need no separate step as they
    // do for a normal block.
    auto status = _vosBackend->copyDir(copy);
    if (!status->isOk()) {
      LOG(WARNING) << "Failed to copy composed block " << shown(_blockPath) << ", error " << status->text();
      return QvfsStatus::IOError("Failed to copy block data for composed block");
    }
    LOG(INFO) << "Successfully copy composed block " << shown(_blockPath) << " to " << shown(dstPath);
    return QvfsStatus::OK();
  }
  return QvfsStatus::IOError("Bug: Invalid cloud block type");
}
