// Signer of catalog requests: "authorization" = "zcs " + key id + ":" + Base64 HMAC-SHA1 over
// the string to sign, keyed with the secret for endpoints in the public service domain and with
// a key derived from secret, date, region and service everywhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class MarskHttpRequest;

class MarskROASignerV2 {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  static void setAuthorizeHeader(const std::shared_ptr<MarskHttpRequest>& request, const StrPtr& resource,
                                 int64_t time);
  // Lower-cased "x-zcs-" headers in byte order of their names, one "name:value\n" each.
  static StrPtr getCanonicalHeader(const std::shared_ptr<MarskHttpRequest>& request);
  static StrPtr getSigningKey(const std::shared_ptr<MarskHttpRequest>& request, int64_t time, bool local);
  // method, accept, content-md5, content-type and date lines, the canonical block, the resource.
  static std::string stringToSign(const std::shared_ptr<MarskHttpRequest>& request, const std::string& resource);

  // Suffix of the endpoints in the vendor's public domain, which are signed with the secret
  // itself. Process-wide; tests point it at their loopback endpoints.
  static void setPublicDomain(std::string suffix);
  static std::string getPublicDomain();
};
