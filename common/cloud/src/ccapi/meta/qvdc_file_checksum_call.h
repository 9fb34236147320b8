// Checksum of one file of the object store: a value the store keeps for the object (CRC-32 from
// its user metadata, CRC-64 or MD5 from its head), never one computed here; on the S3 dialect the
// CRC-64 asked for is the object's ETag.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

// Checksum types 1 (CRC-32), 2 (CRC-64) and 3 (MD5); the vendor store refuses any other type
// before sending anything. A symbolic link is followed once; a directory is refused (4001). A
// status without the chosen value gives a record with a null value.
class QvdcGetFileChecksumCall : public QvoGetFileChecksumCall {
 public:
  explicit QvdcGetFileChecksumCall(std::shared_ptr<QvoGetFileChecksumOptions> options)
      : QvoGetFileChecksumCall(std::move(options)) {}
  ~QvdcGetFileChecksumCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
