#include "core/meta/call/qvfs_file_checksum_call.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_file_status.h"
#include "core/checksum/qvfs_block_checksum.h"
#include "core/http/qvfs_http_options.h"
#include "core/cloudbackend/qvfs_cloud_backend_service.h"
#include "core/cloudbackend/qvfs_vos_backend.h"
#include "core/io/qvfs_cloud_block.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/meta/call/qvfs_file_write_calls.h"
#include "core/meta/qvfs_file_write_messages.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_file_checksum.h"
#include "core/storage/qvfs_located_block.h"
#include "core/storage/qvfs_located_blocks.h"
#include "core/vev2_glog.h"

namespace {

constexpr int32_t kCrcTypeCrc32c = 1;
constexpr int32_t kCrcTypeCrc32 = 2;
constexpr int64_t kHeader = QvfsConstant::CHECKSUM_HEADER_SIZE;
constexpr int64_t kBytesPerCrc = QvfsConstant::BYTES_PER_CHECKSUM_DEFAULT;

// Bytes of the CRC values of `length` data bytes: one 4-byte value per chunk, none for 0 bytes.
int64_t crcBytesOf(int64_t length) { return length <= 0 ? 0 : 4 * ((length - 1) / kBytesPerCrc + 1); }

void fail(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, QvfsStatusPtr status) { ctx->setQvfsStatus(status); }

// The located block's text in a message: its pool id and location are the service's text.
std::string blockText(const QvfsLocatedBlock& block) { return QvdcObjectHttpResponse::escapeControl(block.toString()); }

const char* const kNonAligned =
    "File with non-alligned blocks does not support MD5 checksum, which may be caused by flush or append operation";

}  // namespace

QvfsGetFileChecksumInnerCall::QvfsGetFileChecksumInnerCall(std::shared_ptr<const QvfsHttpOptions> options)
    : QvfsHttpBaseCall(std::move(options)) {}

QvfsGetFileChecksumInnerCall::~QvfsGetFileChecksumInnerCall() = default;

void QvfsGetFileChecksumInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  _fileChecksum.reset();
  auto context = ctx->getQvfsStoreContext();
  if (context == nullptr) return fail(ctx, QvfsStatus::Corruption("Not Valid Wyke Store Context"));
  auto config = context->getConfig();
  if (config == nullptr) return fail(ctx, QvfsStatus::Corruption("Not Valid Wyke Store Config"));

  QvfsGetFileInfoCall info(_httpOptions);
  info.setPath(_path);
  info.execute(ctx);
  if (!ctx->isOk()) return;
  _fileStatus = info.getResponse()->getFileStatus();
  if (_fileStatus == nullptr) return fail(ctx, QvfsStatus::Corruption("Missing status"));
  if (_fileStatus->getDeltaGeneration() > 0) {
    return fail(ctx, QvfsStatus::NotSupported("File checksum currently not supported for delta file"));
  }

  QvfsGetBlockLocationsCall locations(_httpOptions);
  locations.setPath(_path);
  locations.setOffset(0);
  locations.setLength(_fileStatus->getLen());
  locations.execute(ctx);
  if (!ctx->isOk()) return;
  const auto& blocks = locations.getResponse()->getBlocks();
  if (blocks == nullptr) return fail(ctx, QvfsStatus::Corruption("Missing blocks"));
  if (blocks->isUnderConstruction()) {
    return fail(ctx, QvfsStatus::IOError("Fail to get checksum, since file is under construction"));
  }
  _locatedBlocks = blocks->getLocatedBlocks();
  if (_locatedBlocks == nullptr) _locatedBlocks = std::make_shared<QvfsLocatedBlocksInfo::Blocks>();
  _backendService = context->getBackendService();
  if (_backendService == nullptr || _backendService->getVosBackend() == nullptr) {
    return fail(ctx, QvfsStatus::IOError("Failed to initialize cloud backend service"));
  }

  const auto mode = config->getChecksumMode();
  try {
    if (QvoStrUtil::equals(mode, "COMPOSITE_CRC")) {
      VLOG(99) << "Start to compute COMPOSITE_CRC checksum";
      computeCompositeCrc(ctx);
    } else if (QvoStrUtil::equals(mode, "MD5MD5CRC")) {
      VLOG(99) << "Start to compute MD5 checksum";
      computeMd5Crc(ctx);
    } else {
      LOG(WARNING) << "Unknown checksum mode " << QvoStrUtil::toPrint(mode) << ", will use default COMPOSITE_CRC";
      computeCompositeCrc(ctx);
    }
  } catch (const std::exception& e) {
    // Sizes come from the services' replies: one no buffer can hold fails the call, not its caller.
    _fileChecksum.reset();
    fail(ctx, QvfsStatus::IOError(std::string("Failed to compute checksum: ") + e.what()));
  }
}

std::shared_ptr<QvfsCloudBlock> QvfsGetFileChecksumInnerCall::openBlock(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                                                       const QvfsLocatedBlock& block) {
  if (block.getBlock() == nullptr) {
    fail(ctx, QvfsStatus::Corruption("Missing extendedBlock"));
    return nullptr;
  }
  // The block's token opens its data and crc objects in a store that checks tokens.
  auto cloudBlock = std::make_shared<QvfsCloudBlock>(_backendService, *block.getBlock(),
                                                     _httpOptions->getBlockOperationOptions(&block), true);
  auto status = cloudBlock->init();
  if (!status->isOk()) {
    fail(ctx, status);
    return nullptr;
  }
  return cloudBlock;
}

bool QvfsGetFileChecksumInnerCall::readCrcFile(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                               QvfsCloudBlock& cloudBlock, const QvfsVosFileStatus& crcFile,
                                               int64_t length, int64_t covered, std::string& out) {
  const std::string name = crcFile.getName() ? *crcFile.getName() : std::string();
  VLOG(99) << "Start to read crc file " << name;
  // The object holds the header and the values of the data it covers; only the values of the
  // bytes that count are read, so the allocation follows the block, not the store's size.
  const int64_t need = kHeader + crcBytesOf(length);
  const int64_t most = kHeader + crcBytesOf(std::max(length, covered));
  if (crcFile.getSize() < need || crcFile.getSize() > most) {
    fail(ctx, QvfsStatus::IOError("Invalid crc file " + name + ": " + std::to_string(crcFile.getSize()) +
                                  " bytes, expected " + std::to_string(need) + " for " + std::to_string(length) +
                                  " data bytes"));
    return false;
  }
  if (crcFile.getSize() > need && length % kBytesPerCrc != 0) {
    // The last value needed covers a whole chunk, not the bytes up to `length`.
    fail(ctx, QvfsStatus::IOError("Crc file " + name + " has no value ending at data byte " + std::to_string(length)));
    return false;
  }
  out.assign(static_cast<size_t>(need - kHeader), '\0');
  auto status = cloudBlock.readChecksumData(crcFile, out.data(), 0, (need - kHeader) / 4);
  if (!status->isOk()) {
    out.clear();
    fail(ctx, status);
    return false;
  }
  return true;
}

void QvfsGetFileChecksumInnerCall::computeCompositeCrc(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  std::vector<int64_t> lengths;
  std::string crcs;
  for (const auto& block : *_locatedBlocks) {
    if (block == nullptr) return fail(ctx, QvfsStatus::Corruption("Missing located block"));
    auto cloudBlock = openBlock(ctx, *block);
    if (cloudBlock == nullptr) return;
    const bool ok = cloudBlock->getType() == QvfsCloudBlock::kNormalBlock
                        ? normalBlockCompositeCrc(ctx, *block, *cloudBlock, crcs, lengths)
                        : composedBlockCompositeCrc(ctx, *block, *cloudBlock, crcs, lengths);
    if (!ok) return;
  }
  QvfsBlockChecksum checksum(kBytesPerCrc, kCrcTypeCrc32c);
  int32_t crc = 0;
  auto lengthList = std::make_shared<std::vector<int64_t>>(std::move(lengths));
  if (checksum.makeCompositeCrcResult(std::numeric_limits<int64_t>::max(), crcs, lengthList, crc) != 0) {
    return fail(ctx, QvfsStatus::IOError("Failed to compute checksum"));
  }
  _fileChecksum =
      std::make_shared<QvoCompositeCrcFileChecksum>(_fileStatus->getLen(), crc, kCrcTypeCrc32c, kBytesPerCrc);
}

namespace {

// Appends the CRC of `length` bytes from their chunk CRCs; a unit of 0 bytes adds nothing.
bool appendUnitCrc(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const std::string& values, int64_t length,
                   std::string& crcs, std::vector<int64_t>& lengths) {
  if (length == 0) return true;
  QvfsBlockChecksum checksum(kBytesPerCrc, kCrcTypeCrc32c);
  std::shared_ptr<std::string> crc;
  if (checksum.computeCompositeCrc(reinterpret_cast<const uint8_t*>(values.data()),
                                   static_cast<int64_t>(values.size()), length, crc) != 0 ||
      crc == nullptr || crc->size() != 4) {
    fail(ctx, QvfsStatus::IOError("Failed to compute checksum"));
    return false;
  }
  crcs += *crc;
  lengths.push_back(length);
  return true;
}

}  // namespace

bool QvfsGetFileChecksumInnerCall::normalBlockCompositeCrc(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                                           const QvfsLocatedBlock& block,
                                                           QvfsCloudBlock& cloudBlock, std::string& crcs,
                                                           std::vector<int64_t>& lengths) {
  VLOG(99) << "Compute composite crc for normal block " << blockText(block);
  const auto crcFile = cloudBlock.getCrcFile();
  if (crcFile == nullptr) {
    fail(ctx, QvfsStatus::IOError("Fail to find crc file"));
    return false;
  }
  const int64_t length = block.getNumBytes();
  std::string values;
  if (!readCrcFile(ctx, cloudBlock, *crcFile, length, length, values)) return false;
  return appendUnitCrc(ctx, values, length, crcs, lengths);
}

bool QvfsGetFileChecksumInnerCall::composedBlockCompositeCrc(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                                             const QvfsLocatedBlock& block,
                                                             QvfsCloudBlock& cloudBlock, std::string& crcs,
                                                             std::vector<int64_t>& lengths) {
  const auto& slices = cloudBlock.getBlockSlices();
  const size_t count = slices ? slices->size() : 0;
  VLOG(99) << "Compute composite crc for composed block " << blockText(block) << ", total slices " << count;
  int64_t remaining = block.getNumBytes();
  for (size_t i = 0; i < count && remaining > 0; ++i) {
    const auto& slice = *(*slices)[i];
    if (slice.crcFile == nullptr) {
      fail(ctx, QvfsStatus::IOError("Fail to find crc file"));
      return false;
    }
    const int64_t length = std::min(remaining, slice.size);
    VLOG(99) << "Compute crc for slice " << QvoStrUtil::toPrint(slice.crcFile->getName()) << ", real block slice size "
             << length;
    std::string values;
    if (!readCrcFile(ctx, cloudBlock, *slice.crcFile, length, slice.size, values)) return false;
    if (!appendUnitCrc(ctx, values, length, crcs, lengths)) return false;
    remaining -= slice.size;
  }
  if (remaining > 0) {
    // Slices that end before the block would leave its last bytes out of the checksum.
    fail(ctx, QvfsStatus::IOError("Slices of composed block " + blockText(block) + " end " +
                                  std::to_string(remaining) + " bytes before the block"));
    return false;
  }
  return true;
}

void QvfsGetFileChecksumInnerCall::computeMd5Crc(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  if (_blockSize <= 0) return fail(ctx, QvfsStatus::IOError("Block size is not a positive value"));
  if (_blockSize % kBytesPerCrc != 0) return fail(ctx, QvfsStatus::IOError("Block size is not multiple of 512 bytes"));
  QvfsBlockChecksum checksum(kBytesPerCrc, kCrcTypeCrc32c);
  std::string digests;
  const int64_t fileLength = _fileStatus->getLen();
  std::shared_ptr<std::string> md5;
  if (fileLength <= 0) {
    checksum.makeMd5CrcResult(digests, md5);
    _fileChecksum = std::make_shared<QvoMD5MD5CRC32FileChecksum>(0, md5, kCrcTypeCrc32, 0, 0);
    return;
  }

  const auto& blocks = *_locatedBlocks;
  const int64_t count = (fileLength - 1) / _blockSize + 1;
  size_t index = 0;
  bool haveData = false;
  std::string data;  // the CRC values of the current physical block, header removed
  size_t offset = 0;
  for (int64_t n = 0; n < count; ++n) {
    VLOG(99) << "Compute logic crc block " << n << " of totally " << count << " logic blocks";
    const int64_t logical = std::min(_blockSize, fileLength - n * _blockSize);
    const size_t wanted = static_cast<size_t>(crcBytesOf(logical));
    std::string values;
    values.reserve(wanted);
    while (values.size() < wanted) {
      if (!haveData) {
        if (index >= blocks.size()) return fail(ctx, QvfsStatus::IOError("Bug: block index exceeds total block number"));
        const auto& block = blocks[index];
        if (block == nullptr) return fail(ctx, QvfsStatus::Corruption("Missing located block"));
        if (index + 1 != blocks.size() && block->getNumBytes() % kBytesPerCrc != 0) {
          return fail(ctx, QvfsStatus::IOError(kNonAligned));
        }
        auto cloudBlock = openBlock(ctx, *block);
        if (cloudBlock == nullptr) return;
        std::shared_ptr<QvfsVosFileStatus> crcFile;
        int64_t covered = block->getNumBytes();
        if (cloudBlock->getType() != QvfsCloudBlock::kNormalBlock) {
          const auto& slices = cloudBlock->getBlockSlices();
          if (slices && slices->size() >= 2) return fail(ctx, QvfsStatus::IOError(kNonAligned));
          if (slices && !slices->empty()) {
            crcFile = (*slices)[0]->crcFile;
            covered = (*slices)[0]->size;
          }
        } else {
          crcFile = cloudBlock->getCrcFile();
        }
        if (crcFile == nullptr) {
          return fail(ctx, QvfsStatus::FileNotFound("Cannot find crc file " + blockText(*block)));
        }
        // Only the block's own values: a crc object is bounded by the block's length.
        if (!readCrcFile(ctx, *cloudBlock, *crcFile, block->getNumBytes(), covered, data)) return;
        haveData = true;
        offset = 0;
      }
      const size_t available = data.size() - offset;
      const size_t need = wanted - values.size();
      if (available > need) {
        values.append(data, offset, need);
        offset += need;
      } else {
        values.append(data, offset, available);
        data.clear();
        haveData = false;
        ++index;
        offset = 0;
      }
    }
    VLOG(1) << "Crc block " << n << " filled completely";
    std::shared_ptr<std::string> digest;
    if (checksum.computeMd5Crc(reinterpret_cast<const uint8_t*>(values.data()), static_cast<int64_t>(values.size()),
                               digest) != 0 ||
        digest == nullptr) {
      return fail(ctx, QvfsStatus::IOError("Failed to compute checksum"));
    }
    VLOG(1) << "Compute md5 crc for block " << n << ", crc size " << digest->size();
    digests += *digest;
  }
  if (checksum.makeMd5CrcResult(digests, md5) != 0 || md5 == nullptr) {
    return fail(ctx, QvfsStatus::IOError("Failed to compute checksum"));
  }
  VLOG(1) << "Finished compute md5 crc for " << QvoStrUtil::toPrint(_path) << ", checksum size " << md5->size();
  _fileChecksum = std::make_shared<QvoMD5MD5CRC32FileChecksum>(fileLength, md5, kCrcTypeCrc32c, kBytesPerCrc,
                                                               count > 1 ? _blockSize / kBytesPerCrc : 0);
}
