// Status of one path of the object store: the file status (a symbolic link followed once, to its
// target), the status of the path itself (a link shown as a link, with its target) and the
// target of a link. The two link calls are offered by the vendor store only.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

// A directory (type 1) or a file (type 2) with its size, times, checksum, storage class and, when
// the object carries a file-metadata record, the owner, group, permission and attributes stored
// there (shown as stored: nothing here decides a permission). The bucket's root is a directory
// without any request; a missing path fails with 3001.
class QvdcGetFileStatusCall : public QvoGetFileStatusCall {
 public:
  explicit QvdcGetFileStatusCall(std::shared_ptr<QvoGetFileStatusOptions> options)
      : QvoGetFileStatusCall(std::move(options)) {}
  ~QvdcGetFileStatusCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// The status of the path itself: a symbolic link is type 3 with the URI of its target; the
// target is not looked up.
class QvdcGetFileLinkStatusCall : public QvoGetFileLinkStatusCall {
 public:
  explicit QvdcGetFileLinkStatusCall(std::shared_ptr<QvoGetFileLinkStatusOptions> options)
      : QvoGetFileLinkStatusCall(std::move(options)) {}
  ~QvdcGetFileLinkStatusCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// The target of a symbolic link as a URI of the link's scheme and bucket.
class QvdcGetLinkTargetCall : public QvoGetLinkTargetCall {
 public:
  explicit QvdcGetLinkTargetCall(std::shared_ptr<QvoGetLinkTargetOptions> options)
      : QvoGetLinkTargetCall(std::move(options)) {}
  ~QvdcGetLinkTargetCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
