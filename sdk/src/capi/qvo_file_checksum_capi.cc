// File-checksum record accessors; checksum records are made only by the checksum operations.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_file_checksum.h"
#include "qvo_api.h"

extern "C" {

void qvo_freeFileChecksum(qvo_file_checksum_t checksum) { qvocapi::freeHandle<QvoFileChecksum>(checksum); }

int32_t qvo_getFileChecksumMode(qvo_file_checksum_t checksum) {
  auto record = qvocapi::object<QvoFileChecksum>(checksum);
  return record == nullptr ? 0 : record->getMode();
}

char* qvo_getFileChecksumToString(qvo_file_checksum_t checksum) {
  auto record = qvocapi::object<QvoFileChecksum>(checksum);
  return record == nullptr ? nullptr : qvocapi::heapCopy(record->toString());
}

}  // extern "C"
