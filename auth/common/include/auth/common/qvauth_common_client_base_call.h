// The protocol-level side of one authorization call: its method number, its call id and what the
// transport hands back (the request bytes it sends, the reply or the failure of an attempt).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvcom_util.h"

class QvauthCommonClientBaseCall {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvauthCommonClientBaseCall() = default;
  QvauthCommonClientBaseCall(const QvauthCommonClientBaseCall&) = delete;
  QvauthCommonClientBaseCall& operator=(const QvauthCommonClientBaseCall&) = delete;
  virtual ~QvauthCommonClientBaseCall() = default;

  // The encoded request sent as the attachment (null or empty: none).
  virtual StrPtr getRequest() = 0;
  virtual void processReply(const StrPtr& data) = 0;
  virtual void processError(int32_t code, const StrPtr& message) = 0;

  uint64_t getCallId() const { return callId; }
  int32_t getMethod() const { return method; }

 protected:
  CommonTimer timer;
  uint64_t callId = 0;
  int32_t method = 0;
};
