// Handle context of every file-system store call. Its status is always a QvfsStatus; setStatus
// converts a service status (30000 band) to the SDK code and message the caller reads, keeping
// the service code and text readable. Statuses are never changed in place: the success status
// is shared by a whole thread, so every write holds a new status object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"
#include "core/qvo_store_handle_ctx.h"

class QvfsIOContext;
class QvfsStoreContext;

class QvfsStoreHandleCtx : public QvoStoreHandleCtx {
 public:
  QvfsStoreHandleCtx();
  QvfsStoreHandleCtx(std::weak_ptr<QvoStore> store, std::shared_ptr<QvoStoreContext> storeContext,
                     std::shared_ptr<QvoIOContext> ioContext = nullptr);
  ~QvfsStoreHandleCtx() override = default;

  // A QvfsStatus is converted; any other status (or none) is first taken as a service status of
  // its own code's low 16 bits.
  void setStatus(std::shared_ptr<QvoStatus> status) override;
  // Holds the code as SDK code and (low 16 bits) as service code, with the text; not converted.
  using QvoStoreHandleCtx::setError;
  void setError(int32_t code, const char* text) override;
  void setError(int32_t code, std::shared_ptr<std::string> message) override;
  void setErrCode(int32_t code) override;
  void setErrMsg(std::shared_ptr<std::string> message) override;
  bool isOk() override;
  void clear() override;

  void setQvfsStatus(const QvfsStatusPtr& status);
  QvfsStatusPtr getQvfsStatus();
  // The status with SDK code and message from the service code: "Caused by error <code>: " and
  // the status text without line feeds; no message for code 0.
  static QvfsStatusPtr covertToQvoError(const QvfsStatus& status);

  std::shared_ptr<QvfsStoreContext> getQvfsStoreContext() const;
  // The stream this context was made for; null when it was made without one.
  std::shared_ptr<QvfsIOContext> getQvfsIOContext() const;
};
