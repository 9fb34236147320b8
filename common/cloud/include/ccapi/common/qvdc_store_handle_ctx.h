// Handle context of every object-store call; its status is a QvdcObjectStatus from construction
// on. setError puts a new status in place (dropping request id, endpoint, length, marker and the
// truncated flag); clear resets code and message of the current status only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ccapi/common/qvdc_object_status.h"
#include "core/qvo_store_handle_ctx.h"

class QvdcStoreSystem;
class QvdcStoreContext;
class QvdcIOContext;

class QvdcStoreHandleCtx : public QvoStoreHandleCtx {
 public:
  QvdcStoreHandleCtx();
  QvdcStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> storeContext);
  QvdcStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> storeContext,
                     std::shared_ptr<QvoIOContext> ioContext);
  QvdcStoreHandleCtx(const QvdcStoreHandleCtx& other) = default;  // shares the status object
  QvdcStoreHandleCtx& operator=(const QvdcStoreHandleCtx& other) = default;
  ~QvdcStoreHandleCtx() override = default;

  using QvoStoreHandleCtx::setError;
  void setError(int32_t code, const char* text) override;
  void setError(int32_t code, std::shared_ptr<std::string> message) override;
  bool isOk() override;
  void clear() override;

  bool isFileNotFound();
  void setObjectStatus(std::shared_ptr<QvdcObjectStatus> status);
  // Null when the status is not an object status.
  std::shared_ptr<QvdcObjectStatus> getObjectStatus();

  // The object status's fields; for a status of another type: false, a new empty string, 0 and new
  // empty strings.
  bool isTruncated();
  void setTruncated(bool truncated);
  std::shared_ptr<std::string> getMarker();
  int64_t getLength();
  std::shared_ptr<std::string> getRequestId();
  std::shared_ptr<std::string> getEndPoint();

  // The store (while it lives), its context and the open stream as the object-store types; null
  // when absent or of another kind.
  std::shared_ptr<QvdcStoreSystem> getQvdcStoreSystem() const;
  std::shared_ptr<QvdcStoreContext> getQvdcStoreContext() const;
  std::shared_ptr<QvdcIOContext> getQvdcIOContext() const;
};
