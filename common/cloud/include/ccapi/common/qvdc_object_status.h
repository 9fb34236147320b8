// Status of an object-store call: the SDK status plus the request id and endpoint of the last
// object-store request, a received length, a listing marker and a truncated flag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_status.h"

class QvdcObjectStatus : public QvoStatus {
 public:
  QvdcObjectStatus() = default;
  QvdcObjectStatus(int32_t code, const char* text) : QvoStatus(code, text) {}
  QvdcObjectStatus(int32_t code, std::shared_ptr<std::string> message) : QvoStatus(code, std::move(message)) {}
  ~QvdcObjectStatus() override = default;

  static std::shared_ptr<QvdcObjectStatus> newDefaultStatus() { return std::make_shared<QvdcObjectStatus>(); }

  int64_t getLength() const { return length_; }
  void setLength(int64_t length) { length_ = length; }
  const std::shared_ptr<std::string>& getMarker() const { return marker_; }
  void setMarker(std::shared_ptr<std::string> marker) { marker_ = std::move(marker); }
  bool isTruncated() const { return truncated_; }
  void setTruncated(bool truncated) { truncated_ = truncated; }
  const std::shared_ptr<std::string>& getRequestId() const { return requestId_; }
  void setRequestId(std::shared_ptr<std::string> requestId) { requestId_ = std::move(requestId); }
  const std::shared_ptr<std::string>& getEndPoint() const { return endpoint_; }
  void setEndPoint(std::shared_ptr<std::string> endpoint) { endpoint_ = std::move(endpoint); }

 private:
  int64_t length_ = 0;
  std::shared_ptr<std::string> marker_;
  bool truncated_ = false;
  std::shared_ptr<std::string> requestId_;
  std::shared_ptr<std::string> endpoint_;
};
