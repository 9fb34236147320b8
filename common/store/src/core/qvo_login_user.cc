#include "core/qvo_login_user.h"

#include <openssl/evp.h>

#include <functional>

#include "core/qvo_str_util.h"

namespace {

constexpr size_t kDigestBytesShown = 16;

// Hex of the leading bytes of the SHA-256 digest of text; empty when the digest cannot be made.
std::string digestHex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < kDigestBytesShown && i < len; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 0xF]);
  }
  return out;
}

}  // namespace

QvoLoginUser::QvoLoginUser(std::shared_ptr<std::string> userName)
    : _userName(std::move(userName)), _authenticationMethod(QvoStrUtil::toPtr("SIMPLE")) {}

QvoLoginUser::QvoLoginUser(std::shared_ptr<std::string> userName, std::shared_ptr<std::string> authenticationMethod)
    : _userName(std::move(userName)), _authenticationMethod(std::move(authenticationMethod)) {}

std::shared_ptr<std::string> QvoLoginUser::toString() const {
  auto out = QvoStrUtil::toPtr();
  if (!QvoStrUtil::isEmpty(_userName)) out->append(*_userName);
  if (!QvoStrUtil::isEmpty(_authenticationMethod)) out->append("|method=").append(*_authenticationMethod);
  if (!QvoStrUtil::isEmpty(_token)) {
    std::string digest = digestHex(*_token);
    // Without a digest the identity must still differ from the token-less one; never show the token.
    if (digest.empty()) digest = std::to_string(std::hash<std::string>()(*_token));
    out->append("|token=").append(digest);
  }
  return out;
}
