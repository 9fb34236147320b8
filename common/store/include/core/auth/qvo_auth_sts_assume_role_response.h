// Replies of the token service's AssumeRole and AssumeRoleWithServiceIdentity calls.
#pragma once

#include <memory>
#include <string>

#include "core/auth/qvo_auth_sts_http_request.h"

class QvoAuthCredentials;

class QvoAuthStsAssumedRole {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  QvoAuthStsAssumedRole(StrPtr arn, StrPtr assumedRoleId) : _arn(std::move(arn)), _assumedRoleId(std::move(assumedRoleId)) {}
  virtual ~QvoAuthStsAssumedRole() = default;
  const StrPtr& getArn() const { return _arn; }
  const StrPtr& getAssumedRoleId() const { return _assumedRoleId; }

 private:
  StrPtr _arn;
  StrPtr _assumedRoleId;
};

// Reads "RequestId", "AssumedRoleUser" (Arn, AssumedRoleId) and "Credentials" (AccessKeyId,
// AccessKeySecret, SecurityToken, Expiration) under the root element of its operation. A reply
// that is not XML or has another root leaves every field absent.
class QvoAuthStsAssumeRoleResponseBase : public QvoAuthStsHttpResponse {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  explicit QvoAuthStsAssumeRoleResponseBase(const char* rootName) : _rootName(rootName) {}
  ~QvoAuthStsAssumeRoleResponseBase() override = default;

  virtual void parseXml(const std::string& body);

  const StrPtr& getRequestId() const { return _requestId; }
  const std::shared_ptr<QvoAuthStsAssumedRole>& getAssumedRole() const { return _assumedRole; }
  const std::shared_ptr<QvoAuthCredentials>& getCredentials() const { return _credentials; }

 private:
  const char* _rootName;
  StrPtr _requestId;
  std::shared_ptr<QvoAuthStsAssumedRole> _assumedRole;
  std::shared_ptr<QvoAuthCredentials> _credentials;
};

class QvoAuthStsAssumeRoleResponse : public QvoAuthStsAssumeRoleResponseBase {
 public:
  QvoAuthStsAssumeRoleResponse() : QvoAuthStsAssumeRoleResponseBase("AssumeRoleResponse") {}
};

class QvoAuthStsAssumeRoleWithServiceIdentityResponse : public QvoAuthStsAssumeRoleResponseBase {
 public:
  QvoAuthStsAssumeRoleWithServiceIdentityResponse()
      : QvoAuthStsAssumeRoleResponseBase("AssumeRoleWithServiceIdentityResponse") {}
};
