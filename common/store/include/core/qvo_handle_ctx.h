// Per-call context that carries the status of one public call.
//
// setStatus and setError put a new status object in place, so a status fetched earlier with
// getStatus keeps its old value; setErrCode, setErrMsg and clear change the current status object,
// which every holder of it sees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_status.h"

class QvoHandleCtx {
 public:
  QvoHandleCtx();
  QvoHandleCtx(int32_t code, const char* text);
  QvoHandleCtx(int32_t code, std::shared_ptr<std::string> message);
  QvoHandleCtx(const QvoHandleCtx& other) = default;  // shares the status object
  QvoHandleCtx& operator=(const QvoHandleCtx& other) = default;
  virtual ~QvoHandleCtx() = default;

  virtual std::shared_ptr<QvoStatus> getStatus();
  virtual void setStatus(std::shared_ptr<QvoStatus> status);
  virtual void setError(int32_t code, const char* text);
  virtual void setError(int32_t code, std::shared_ptr<std::string> message);
  // True when there is no status or its code is 0.
  virtual bool isOk();
  virtual void clear();

  // Puts a new status holding a copy of text in place.
  void setError(int32_t code, const std::string& text) { setError(code, std::make_shared<std::string>(text)); }

  int32_t getErrCode() const;
  std::shared_ptr<std::string> getErrMsg() const;
  // On a context without a status object these two put a new one in place. Contexts whose
  // status object may be shared beyond the context override them to change a copy instead.
  virtual void setErrCode(int32_t code);
  virtual void setErrMsg(std::shared_ptr<std::string> message);
  bool hasErr() const;

 protected:
  // A context without a status object (reads see success) until one is set or made.
  struct WithoutStatus {};
  explicit QvoHandleCtx(WithoutStatus) {}

 private:
  std::shared_ptr<QvoStatus> _status;
};
