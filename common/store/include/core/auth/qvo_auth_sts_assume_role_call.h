// The token service's AssumeRole and AssumeRoleWithServiceIdentity calls: a request with the
// operation's parameters, sent through the token-service HTTP client, and the reply read into
// the call's response. A call object serves one run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/auth/qvo_auth_sts_assume_role_response.h"
#include "core/auth/qvo_auth_sts_http_client.h"
#include "core/auth/qvo_auth_sts_http_request.h"

class QvoHttpClientService;
class QvoHandleCtx;

class QvoAuthStsAssumeRoleRequest : public QvoAuthStsHttpRequest {
 public:
  QvoAuthStsAssumeRoleRequest() : QvoAuthStsAssumeRoleRequest("AssumeRole") {}
  ~QvoAuthStsAssumeRoleRequest() override = default;

  // Adds the operation parameters that are set (the duration only when explicitly set and
  // positive).
  virtual void prepareRequest();

  void setRoleArn(StrPtr v) { _roleArn = std::move(v); }
  const StrPtr& getRoleArn() const { return _roleArn; }
  void setRoleSessionName(StrPtr v) { _roleSessionName = std::move(v); }
  const StrPtr& getRoleSessionName() const { return _roleSessionName; }
  void setPolicy(StrPtr v) { _policy = std::move(v); }
  const StrPtr& getPolicy() const { return _policy; }
  void setDurationSeconds(int64_t v) {
    _durationSeconds = v;
    _durationSet = true;
  }
  int64_t getDurationSeconds() const { return _durationSeconds; }

 protected:
  explicit QvoAuthStsAssumeRoleRequest(const char* action);

  StrPtr _actionValue;
  StrPtr _roleArnName;
  StrPtr _roleSessionNameName;
  StrPtr _policyName;
  StrPtr _durationName;
  StrPtr _roleArn;
  StrPtr _roleSessionName;
  StrPtr _policy;
  int64_t _durationSeconds = 3600;
  bool _durationSet = false;
};

class QvoAuthStsAssumeRoleWithServiceIdentityRequest : public QvoAuthStsAssumeRoleRequest {
 public:
  QvoAuthStsAssumeRoleWithServiceIdentityRequest();
  ~QvoAuthStsAssumeRoleWithServiceIdentityRequest() override = default;

  void prepareRequest() override;
  void setAssumeRoleFor(StrPtr v) { _assumeRoleFor = std::move(v); }
  const StrPtr& getAssumeRoleFor() const { return _assumeRoleFor; }

 private:
  StrPtr _assumeRoleForName;
  StrPtr _assumeRoleFor;
};

class QvoAuthStsCall {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  explicit QvoAuthStsCall(std::shared_ptr<QvoAuthStsHttpOptions> options);
  virtual ~QvoAuthStsCall() = default;

  // An empty endpoint becomes the options' endpoint.
  void checkRequestEndpoint(StrPtr& endpoint) const;

 protected:
  // Runs one call: the client for the options, the request prepared and sent, the status into
  // ctx and, on success, the reply read.
  qvrt::coro::Lazy<void> run(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthStsAssumeRoleRequest> request,
                             std::shared_ptr<QvoAuthStsAssumeRoleResponseBase> response, const char* word);

  std::shared_ptr<QvoAuthStsHttpOptions> _options;
  std::shared_ptr<QvoHttpClientService> _httpClientService;
};

class QvoAuthStsAssumeRoleCall : public QvoAuthStsCall {
 public:
  explicit QvoAuthStsAssumeRoleCall(std::shared_ptr<QvoAuthStsHttpOptions> options);
  ~QvoAuthStsAssumeRoleCall() override = default;

  void setRoleArn(StrPtr v) { _request->setRoleArn(std::move(v)); }
  void setRoleSessionName(StrPtr v) { _request->setRoleSessionName(std::move(v)); }
  void setPolicy(StrPtr v) { _request->setPolicy(std::move(v)); }
  void setDurationSeconds(int64_t v) { _request->setDurationSeconds(v); }

  void execute(std::shared_ptr<QvoHandleCtx>& ctx);
  qvrt::coro::Lazy<void> asyncExecute(std::shared_ptr<QvoHandleCtx> ctx);
  const std::shared_ptr<QvoAuthStsAssumeRoleResponse>& getResponse() const { return _response; }
  const std::shared_ptr<QvoAuthStsAssumeRoleRequest>& getRequest() const { return _request; }

 private:
  std::shared_ptr<QvoAuthStsAssumeRoleRequest> _request;
  std::shared_ptr<QvoAuthStsAssumeRoleResponse> _response;
};

class QvoAuthStsAssumeRoleWithServiceIdentityCall : public QvoAuthStsCall {
 public:
  explicit QvoAuthStsAssumeRoleWithServiceIdentityCall(std::shared_ptr<QvoAuthStsHttpOptions> options);
  ~QvoAuthStsAssumeRoleWithServiceIdentityCall() override = default;

  void setRoleArn(StrPtr v) { _request->setRoleArn(std::move(v)); }
  void setRoleSessionName(StrPtr v) { _request->setRoleSessionName(std::move(v)); }
  void setPolicy(StrPtr v) { _request->setPolicy(std::move(v)); }
  void setDurationSeconds(int64_t v) { _request->setDurationSeconds(v); }
  void setAssumeRoleFor(StrPtr v) { _request->setAssumeRoleFor(std::move(v)); }

  void execute(std::shared_ptr<QvoHandleCtx>& ctx);
  qvrt::coro::Lazy<void> asyncExecute(std::shared_ptr<QvoHandleCtx> ctx);
  const std::shared_ptr<QvoAuthStsAssumeRoleWithServiceIdentityResponse>& getResponse() const { return _response; }
  const std::shared_ptr<QvoAuthStsAssumeRoleWithServiceIdentityRequest>& getRequest() const { return _request; }

 private:
  std::shared_ptr<QvoAuthStsAssumeRoleWithServiceIdentityRequest> _request;
  std::shared_ptr<QvoAuthStsAssumeRoleWithServiceIdentityResponse> _response;
};
