#include <openssl/evp.h>

#include <string>

#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"

namespace {

void appendField(std::string& out, const std::shared_ptr<std::string>& field) {
  // Length-prefixed so that different field splits never give the same input.
  if (!field) {
    out += "-1:";
    return;
  }
  out += std::to_string(field->size());
  out += ':';
  out += *field;
}

std::shared_ptr<std::string> sha256Hex(const std::string& kind, const std::string& input) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::string out = kind + ":";
  if (EVP_Digest(input.data(), input.size(), md, &len, EVP_sha256(), nullptr) != 1) {
    return std::make_shared<std::string>(out);
  }
  static const char* kHex = "0123456789abcdef";
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0xf];
  }
  return std::make_shared<std::string>(out);
}

}  // namespace

std::shared_ptr<std::string> QvoAuthStsCredentialsProviderOptions::getCacheKey() const {
  std::string input;
  appendField(input, _providerEndpoint);
  appendField(input, _tokenFormat);
  return sha256Hex("STS", input);
}

std::shared_ptr<std::string> QvoAuthSimpleCredentialsProviderOptions::getCacheKey() const {
  std::string input;
  appendField(input, _credentials->getAccessKeyId());
  appendField(input, _credentials->getAccessKeySecret());
  appendField(input, _credentials->getSecurityToken());
  return sha256Hex("SIMPLE", input);
}
