// Wrappers of the security-token messages: the request (built by the client, optionally carrying
// the previous credentials as a nested buffer) and the reply (read by the client after
// verification). Same build-or-read model as the request-header wrappers; one thread per wrapper.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "auth/common/qvauth_fb_fwd.h"

class QvoxCloudCredentialTokenProto {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  void setAccessKeyId(StrPtr v) { _accessKeyId = std::move(v); _changed = true; }
  void setAccessKeySecret(StrPtr v) { _accessKeySecret = std::move(v); _changed = true; }
  void setAccessKeyToken(StrPtr v) { _accessKeyToken = std::move(v); _changed = true; }
  StrPtr getAccessKeyId();
  StrPtr getAccessKeySecret();
  StrPtr getAccessKeyToken();

  flatbuffers::Offset<qvauth::fb::QvoxCloudCredentialToken> toOffset(flatbuffers::FlatBufferBuilder& builder);
  StrPtr encode();

 private:
  StrPtr _data;
  const qvauth::fb::QvoxCloudCredentialToken* _root = nullptr;
  bool _changed = true;
  StrPtr _accessKeyId;
  StrPtr _accessKeySecret;
  StrPtr _accessKeyToken;
};

class QvoxGetAuthTokenRequestProto {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  void setActionPath(StrPtr v) { _actionPath = std::move(v); _changed = true; }
  void setUsername(StrPtr v) { _username = std::move(v); _changed = true; }
  void setAuthMethod(StrPtr v) { _authMethod = std::move(v); _changed = true; }
  void setClientIp(StrPtr v) { _clientIp = std::move(v); _changed = true; }
  void setActionType(int32_t v);
  void setForceUpdate(bool v);
  // The encoded previous credentials (a QvoxCloudCredentialToken buffer).
  void setOldTokenData(StrPtr v);

  StrPtr getSessionId();
  StrPtr getUsername();
  StrPtr getAuthMethod();
  StrPtr getActionPath();
  StrPtr getClientIp();
  StrPtr getOldTokenData();
  int32_t getActionType();
  bool getForceUpdate();

  flatbuffers::Offset<qvauth::fb::QvoxGetAuthTokenRequest> toOffset(flatbuffers::FlatBufferBuilder& builder);
  StrPtr encode();

  bool isChanged() const { return _changed; }

 private:
  StrPtr _data;
  const qvauth::fb::QvoxGetAuthTokenRequest* _root = nullptr;
  bool _changed = true;
  StrPtr _sessionId;
  StrPtr _oldTokenData;
  std::shared_ptr<QvoxCloudCredentialTokenProto> _oldToken;
  StrPtr _username;
  StrPtr _authMethod;
  StrPtr _actionPath;
  int32_t _actionType = 0;
  bool _forceUpdate = false;
  StrPtr _clientIp;
};

class QvoxGetAuthTokenReplyProto {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // Null for null bytes or bytes that do not verify as a reply.
  static std::shared_ptr<QvoxGetAuthTokenReplyProto> fromData(const StrPtr& data);
  bool decode(const StrPtr& data);

  StrPtr getAccessKeyId();
  StrPtr getAccessKeySecret();
  StrPtr getSecurityToken();

 private:
  StrPtr _data;
  const qvauth::fb::QvoxGetAuthTokenReply* _root = nullptr;
  bool _changed = true;
  StrPtr _accessKeyId;
  StrPtr _accessKeySecret;
  StrPtr _securityToken;
};
