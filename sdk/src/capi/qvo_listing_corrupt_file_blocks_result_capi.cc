// Corrupt-file listing result accessors.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_namespace_records.h"
#include "qvo_api.h"

extern "C" {

qvo_listing_corrupt_file_blocks_result_t qvo_createListingCorruptFileBlocksResult(void) {
  return qvocapi::newHandle<qvo_listing_corrupt_file_blocks_result_t>(
      std::make_shared<QvoGetListingCorruptFileBlocksResult>());
}

void qvo_freeListingCorruptFileBlocksResult(qvo_listing_corrupt_file_blocks_result_t listing) {
  qvocapi::freeHandle<QvoGetListingCorruptFileBlocksResult>(listing);
}

int64_t qvo_getListingCorruptFileBlocksResultSize(qvo_listing_corrupt_file_blocks_result_t listing) {
  auto record = qvocapi::object<QvoGetListingCorruptFileBlocksResult>(listing);
  auto files = record == nullptr ? nullptr : record->getFilesWithCorruptCheck();
  return files == nullptr ? 0 : static_cast<int64_t>(files->size());
}

bool qvo_isListingCorruptFileBlocksResultTruncated(qvo_listing_corrupt_file_blocks_result_t listing) {
  auto record = qvocapi::object<QvoGetListingCorruptFileBlocksResult>(listing);
  return record != nullptr && record->isTruncated();
}

const char* qvo_getListingCorruptFileBlocksResultNextMarker(qvo_listing_corrupt_file_blocks_result_t listing) {
  auto record = qvocapi::object<QvoGetListingCorruptFileBlocksResult>(listing);
  return record == nullptr ? nullptr : qvocapi::recordText(record->getNextMarker());
}

qvo_file_status_with_corrupt_check_t qvo_getListingFileStatusWithCorruptCheck(
    qvo_listing_corrupt_file_blocks_result_t listing, uint64_t index) {
  auto record = qvocapi::object<QvoGetListingCorruptFileBlocksResult>(listing);
  auto files = record == nullptr ? nullptr : record->getFilesWithCorruptCheck();
  if (files == nullptr || index >= files->size()) return nullptr;
  return qvocapi::borrowed<qvo_file_status_with_corrupt_check_t>((*files)[index]);
}

}  // extern "C"
