// What was signed for one object-store request, kept for diagnosing a rejected signature. Only
// toString reads it. The text never holds the access key secret; the security token and the
// signature appear masked, and header values other than a few plain protocol headers are masked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_str_util.h"

class QvoAuthCredentials;
class QvdcObjectHttpRequest;

class QvdcSigningContext {
 public:
  QvdcSigningContext() = default;
  virtual ~QvdcSigningContext() = default;

  void setProduct(QvoSharedString product) { product_ = std::move(product); }
  void setRegion(QvoSharedString region) { region_ = std::move(region); }
  void setBucket(QvoSharedString bucket) { bucket_ = std::move(bucket); }
  void setKey(QvoSharedString key) { key_ = std::move(key); }
  void setRequest(std::weak_ptr<QvdcObjectHttpRequest> request) { request_ = std::move(request); }
  void setCredentials(std::shared_ptr<QvoAuthCredentials> credentials) { credentials_ = std::move(credentials); }
  void setSignTime(int64_t signTime) { signTime_ = signTime; }
  void setSignedHeaders(QvoSharedString signedHeaders) { signedHeaders_ = std::move(signedHeaders); }
  void setStringToSign(QvoSharedString stringToSign) { stringToSign_ = std::move(stringToSign); }

  // "{product: "...", region: ..., query: [...], header: [...], ak: ..., token: ..., signTime: ...,
  // signedHeaders: ..., stringToSign: ...}\n"; query and header only while the request lives.
  QvoSharedString toString() const;

  // The token with every character from position 3 to length - 3 replaced by "*".
  static std::string maskToken(const std::string& token);
  // text with every occurrence of token masked.
  static std::string maskTokenIn(const std::string& text, const std::string& token);
  // A header value as the context prints it: the token masked, the signature of an
  // Authorization value replaced by "***", and the values of headers that may carry secrets or
  // user data replaced by "***".
  static std::string printableHeaderValue(const std::string& name, const std::string& value, const std::string& token);

 private:
  QvoSharedString product_;
  QvoSharedString region_;
  QvoSharedString bucket_;
  QvoSharedString key_;
  std::weak_ptr<QvdcObjectHttpRequest> request_;
  std::shared_ptr<QvoAuthCredentials> credentials_;
  int64_t signTime_ = 0;
  QvoSharedString signedHeaders_;
  QvoSharedString stringToSign_;
};
