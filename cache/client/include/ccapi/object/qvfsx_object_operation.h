// The cache store's object table (family 3). Put object and complete multipart upload have the
// cache complete the file entry of their path once the back end holds the object; every other
// object operation is refused with 4001 when its call is asked for. Options are the base's.
#pragma once

#include <memory>

#include "core/qvo_object_operation.h"

// Completes the cache's file entry of the path (length -1, no upload id). The result stays null.
class QvfsxPutObjectOpCall : public QvoPutObjectCall {
 public:
  explicit QvfsxPutObjectOpCall(std::shared_ptr<QvoPutObjectOptions> options) : QvoPutObjectCall(std::move(options)) {}
  ~QvfsxPutObjectOpCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Completes the cache's file entry of the path with the options' upload id; the part list is not
// read. The result stays null.
class QvfsxCompleteMultipartUploadOpCall : public QvoCompleteMultipartUploadCall {
 public:
  explicit QvfsxCompleteMultipartUploadOpCall(std::shared_ptr<QvoCompleteMultipartUploadOptions> options)
      : QvoCompleteMultipartUploadCall(std::move(options)) {}
  ~QvfsxCompleteMultipartUploadOpCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvfsxObjectOperation : public QvoObjectOperation {
 public:
  QvfsxObjectOperation() = default;
  ~QvfsxObjectOperation() override = default;

  // Offered: a new call on the options; ctx is left as it is. Refused: 4001 and null.
#define QVFSX_OBJECT_CALL_MAKER(lower, Upper, ResultT, init)                                    \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,         \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  QVO_OBJECT_OPERATIONS(QVFSX_OBJECT_CALL_MAKER)
#undef QVFSX_OBJECT_CALL_MAKER
};
