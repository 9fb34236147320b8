#include "core/http/qvfs_http_response.h"

#include <vector>

#include "ccapi/qvfs_util.h"
#include "core/qvcom_base64.h"
#include "core/vev2_glog.h"
#include "core/xml/qvfs_response_xml.h"

namespace {
// Service text enters messages and log lines with its control characters escaped, so it cannot
// break or forge a line.
std::string escapeControl(const std::string& text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}
}  // namespace

QvfsHttpResponse::QvfsHttpResponse() : _reader(std::make_shared<QvfsResponseXml>()), _slot(QvfsStatus::OK()) {}

QvfsHttpResponse::~QvfsHttpResponse() = default;

void QvfsHttpResponse::setStatus(int32_t code, StrPtr message) {
  setQvfsStatus(code == 0 ? QvfsStatus::OK() : std::make_shared<QvfsStatus>(code, message ? *message : std::string()));
}

void QvfsHttpResponse::setQvfsStatus(QvfsStatusPtr status) {
  _slot = status ? std::move(status) : QvfsStatus::OK();
  QvoHttpResponse::setStatus(_slot->QvoStatus::code(), _slot->getErrMsg());
}

QvfsStatusPtr QvfsHttpResponse::getQvfsStatus() { return _slot; }

void QvfsHttpResponse::reset() {
  QvoHttpResponse::reset();
  _slot = QvfsStatus::OK();
  _transportCode = 0;
}

std::shared_ptr<QvoStatus> QvfsHttpResponse::getStatus() {
  if (_slot->isOk()) return _slot;
  std::string msg = _slot->getErrMsg() ? *_slot->getErrMsg() : std::string();
  const size_t original = msg.size();
  if (msg.find("[RequestId]") == std::string::npos) msg += " [RequestId]: " + escapeControl(*getRequestId());
  auto ec = getServiceEc();
  if (msg.find("[EC]") == std::string::npos && !ec->empty()) msg += " [EC]: " + escapeControl(*ec);
  if (msg.find("[Error]") == std::string::npos) {
    auto body = getBody();
    auto err = getServiceError();
    if ((!body || body->empty()) && !err->empty()) {
      std::vector<uint8_t> detail(err->size() + 1, 0);
      const int64_t n = QvcomBase64Util::base64Decode(detail.data(), err->c_str(), err->size(), detail.size());
      if (n > 0) msg += " [Error]: " + escapeControl(std::string(reinterpret_cast<const char*>(detail.data()), static_cast<size_t>(n)));
    }
  }
  if (msg.size() != original) setQvfsStatus(std::make_shared<QvfsStatus>(_slot->QvoStatus::code(), msg));
  return _slot;
}

QvfsStatusPtr QvfsHttpResponse::parseErrorXml(const StrPtr& body) {
  auto status = _reader->parseResponse(body);
  if (!status->isOk()) return status;
  auto* response = _reader->getResponseNode();
  int32_t errCode = 0;
  status = _reader->getNodeInt(response, "errCode", errCode, 0, false);
  if (!status || !status->isOk()) return status;
  QvoSharedString errMsg;
  status = _reader->getNodeString(response, "errMsg", errMsg, nullptr, false);
  if (!status || !status->isOk()) return status;
  if (errCode == 0) return QvfsStatus::OK();

  const auto id = getRequestId();
  const std::string idPart = id->empty() ? std::string() : " [RequestId]: " + escapeControl(*id) + " ";
  std::string message;
  if (!QvoStrUtil::isEmpty(errMsg)) {
    std::vector<char> decoded(errMsg->size() + 1, '\0');
    if (QvfsUtil::decode(errMsg->c_str(), decoded.data()) != 0) {
      LOG(WARNING) << "Failed to decode error message: " << escapeControl(*errMsg);
      return QvfsStatus::Corruption("Failed to decode error message");
    }
    message = escapeControl(decoded.data());
  }
  // A non-zero code is a failure even when the service sent no message.
  if (message.empty()) message = "Service error " + std::to_string(errCode) + " without message";
  return std::make_shared<QvfsStatus>(errCode, message + idPart);
}

void QvfsHttpResponse::parseResponse() {
  auto status = parseXml();
  if (status && !status->isOk()) setQvfsStatus(status);
}
