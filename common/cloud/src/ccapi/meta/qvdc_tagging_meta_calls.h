// What the object store keeps beside the data of a path: the tag set (on a file, or on every
// object under a directory) and the file-metadata record (owner, group, permission, times,
// replication, block size, ACL entries, extended attributes) in the user metadata.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

// Tags a file, or every object under a directory, of the vendor store; a symbolic link and the S3
// dialect are refused (4001) with nothing sent.
class QvdcPutTaggingCall : public QvoPutTaggingCall {
 public:
  explicit QvdcPutTaggingCall(std::shared_ptr<QvoPutTaggingOptions> options) : QvoPutTaggingCall(std::move(options)) {}
  ~QvdcPutTaggingCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Replaces the file-metadata record of a path: a directory's marker is written again with it, a
// file (or a symbolic link object) is copied onto itself with it, keeping its data and CRC-32.
class QvdcSetMetaCall : public QvoSetMetaCall {
 public:
  explicit QvdcSetMetaCall(std::shared_ptr<QvoSetMetaOptions> options) : QvoSetMetaCall(std::move(options)) {}
  ~QvdcSetMetaCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
