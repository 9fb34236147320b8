// Wrappers of the request header and the three request envelopes of the authorization protocol.
// A wrapper either builds a buffer (setters, then encode, which rebuilds only after a change) or
// reads a received, verified buffer lazily (decode / fromData adopt the bytes without copying).
// A wrapper belongs to one thread: even its getters fill caches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "auth/common/qvauth_fb_fwd.h"

// The credential record a header may carry; nothing in this library writes or reads it.
class QvauthCloudCredentialProto {};

class QvauthUserRequestHeaderProto {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // An entry inside a received header; `data` is the enclosing header's bytes, kept alive here.
  QvauthUserRequestHeaderProto(const qvauth::fb::QvauthUserRequestHeader* entry, StrPtr data);

  StrPtr getKey();
  StrPtr getValue();
  flatbuffers::Offset<qvauth::fb::QvauthUserRequestHeader> toOffset(flatbuffers::FlatBufferBuilder& builder);

 private:
  StrPtr _data;
  const qvauth::fb::QvauthUserRequestHeader* _root;
  bool _changed = true;
  StrPtr _key;
  StrPtr _value;
};

class QvauthRequestHeaderProto {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using UserRequestHeaders = std::shared_ptr<std::vector<std::shared_ptr<QvauthUserRequestHeaderProto>>>;

  QvauthRequestHeaderProto() = default;

  void setUsername(StrPtr v) { _username = std::move(v); _changed = true; }
  void setIp(StrPtr v) { _ip = std::move(v); _changed = true; }
  void setAuthMethod(StrPtr v) { _authMethod = std::move(v); _changed = true; }
  void setActionPath(StrPtr v) { _actionPath = std::move(v); _changed = true; }
  // Rewrites the field in an adopted buffer when it can (the changed flag then stays as it is).
  void setActionType(int32_t v);

  StrPtr getUsername();
  StrPtr getIp();
  StrPtr getCredentialsData();
  StrPtr getEndpoint();
  StrPtr getAuthMethod();
  StrPtr getAuthToken();
  StrPtr getActionPath();
  int64_t getNsConnectorPtr();
  bool getEnableHttps();
  int32_t getRetryCount();
  int64_t getTimeout();
  int64_t getConnectionTimeout();
  int32_t getActionType();
  UserRequestHeaders getUserRequestHeaders();

  flatbuffers::Offset<qvauth::fb::QvauthRequestHeader> toOffset(flatbuffers::FlatBufferBuilder& builder);
  StrPtr encode();
  // Verifies and adopts the bytes; false (wrapper unchanged) for null, empty or invalid bytes.
  bool decode(const StrPtr& data);
  static std::shared_ptr<QvauthRequestHeaderProto> fromData(const StrPtr& data);

  bool isChanged() const { return _changed; }
  const StrPtr& getData() const { return _data; }

 private:
  StrPtr _data;
  const qvauth::fb::QvauthRequestHeader* _root = nullptr;
  bool _changed = true;
  StrPtr _username;
  StrPtr _ip;
  StrPtr _credentials;
  std::shared_ptr<QvauthCloudCredentialProto> _credentialRecord;
  int64_t _nsConnectorPtr = 0;
  StrPtr _endpoint;
  bool _enableHttps = false;
  int32_t _retryCount = -1;
  int64_t _timeout = -1;
  int64_t _connectionTimeout = -1;
  UserRequestHeaders _userRequestHeaders;
  StrPtr _authMethod;
  StrPtr _authToken;
  StrPtr _actionPath;
  int32_t _actionType = 0;
};

// The three envelopes share one shape (header bytes and payload bytes); the server tells them
// apart by the RPC method that carries them.
template <typename Table>
class QvauthRequestEnvelopeProto {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvauthRequestEnvelopeProto() = default;

  void setRequestHeaderData(StrPtr v) {
    _requestHeaderData = std::move(v);
    _requestHeader.reset();
    _changed = true;
  }
  void setMessage(StrPtr v) {
    _message = std::move(v);
    _changed = true;
  }
  StrPtr getRequestHeaderData() { return _requestHeaderData; }
  StrPtr getMessage() { return _message; }
  // The header bytes parsed back and verified; null (tried again next time) when they do not.
  std::shared_ptr<QvauthRequestHeaderProto> getRequestHeader();

  flatbuffers::Offset<Table> toOffset(flatbuffers::FlatBufferBuilder& builder);
  StrPtr encode();

  bool isChanged() const { return _changed; }

 private:
  StrPtr _data;
  bool _changed = true;
  StrPtr _requestHeaderData;
  std::shared_ptr<QvauthRequestHeaderProto> _requestHeader;
  StrPtr _message;
};

using QvauthInitAuthRequestProto = QvauthRequestEnvelopeProto<qvauth::fb::QvauthInitAuthRequest>;
using QvauthCheckPermissionRequestProto = QvauthRequestEnvelopeProto<qvauth::fb::QvauthCheckPermissionRequest>;
using QvauthGetSecurityTokenRequestProto = QvauthRequestEnvelopeProto<qvauth::fb::QvauthGetSecurityTokenRequest>;

extern template class QvauthRequestEnvelopeProto<qvauth::fb::QvauthInitAuthRequest>;
extern template class QvauthRequestEnvelopeProto<qvauth::fb::QvauthCheckPermissionRequest>;
extern template class QvauthRequestEnvelopeProto<qvauth::fb::QvauthGetSecurityTokenRequest>;
