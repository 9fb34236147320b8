// Credentials of a namespace request as the signers read them.
#pragma once

#include <string>

#include "core/http/qvfs_http_request.h"
#include "core/qvo_auth_credentials.h"

namespace qvfs_signer {

struct Keys {
  std::string accessKeyId;
  std::string secret;
  std::string token;
};

// Empty texts for absent credentials or strings.
inline Keys keysOf(const QvfsHttpRequest& request) {
  Keys keys;
  if (const auto& c = request.getAuthCredentials()) {
    if (c->getAccessKeyId()) keys.accessKeyId = *c->getAccessKeyId();
    if (c->getAccessKeySecret()) keys.secret = *c->getAccessKeySecret();
    if (c->getSecurityToken()) keys.token = *c->getSecurityToken();
  }
  return keys;
}

// text with every occurrence of the token replaced by "***", for log lines.
inline std::string withoutToken(std::string text, const std::string& token) {
  if (token.empty()) return text;
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 3)) {
    text.replace(at, token.size(), "***");
  }
  return text;
}

}  // namespace qvfs_signer
