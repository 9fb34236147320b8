// Builders of object requests for the signer tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/object/qvdc_object_http_request.h"
#include "core/qvo_auth_credentials.h"

namespace signertest {

inline QvoSharedString s(const std::string& text) { return std::make_shared<std::string>(text); }

inline std::shared_ptr<QvdcObjectHttpRequest> makeRequest(QvdcObjectType type, QvoHttpMethod method,
                                                          const std::string& bucket, const std::string& key,
                                                          const std::string& ak, const std::string& secret,
                                                          const std::string& token, int64_t signTime) {
  auto request = std::make_shared<QvdcObjectHttpRequest>();
  request->setObjectType(type);
  request->setMethod(method);
  request->setBucket(s(bucket));
  request->setObject(s(key));
  request->setAuthCredentials(std::make_shared<QvoAuthCredentials>(s(ak), s(secret), s(token)));
  request->setSignClock([signTime] { return signTime; });
  return request;
}

// Value of the Signature= element of a V4 Authorization header.
inline std::string signatureOf(const std::string& authorization) {
  auto pos = authorization.find("Signature=");
  return pos == std::string::npos ? std::string() : authorization.substr(pos + 10);
}

}  // namespace signertest
