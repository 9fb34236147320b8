// Metadata calls (family 1) of the object store's file-system face: the archive of a path to
// another storage class and the creation of a symbolic link.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

class QvdcStoreHandleCtx;

// Moves a file, or every object under a directory, to another storage class. The result lists the
// keys archived and those skipped or failed; a symbolic link is refused (4001) without a result.
class QvdcArchiveCall : public QvoArchiveCall {
 public:
  explicit QvdcArchiveCall(std::shared_ptr<QvoArchiveOptions> options) : QvoArchiveCall(std::move(options)) {}
  ~QvdcArchiveCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Makes a symbolic-link object through the vendor store's PutSymlink request; the S3 dialect is
// refused (4001), and so is a target in another bucket (4135): the request names the target by
// its key alone, within the link's bucket.
class QvdcCreateSymlinkCall : public QvoCreateSymlinkCall {
 public:
  explicit QvdcCreateSymlinkCall(std::shared_ptr<QvoCreateSymlinkOptions> options)
      : QvoCreateSymlinkCall(std::move(options)) {}
  ~QvdcCreateSymlinkCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
