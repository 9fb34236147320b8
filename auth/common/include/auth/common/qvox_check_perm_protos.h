// Wrappers of the check-permission messages: the request (built by the client) and the reply (read
// after verification). Same build-or-read model as the other message wrappers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "auth/common/qvauth_fb_fwd.h"

class QvoxCheckPermRequestProto {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  void setUsername(StrPtr v) { _username = std::move(v); _changed = true; }
  void setActionPath(StrPtr v) { _actionPath = std::move(v); _changed = true; }
  void setClientIp(StrPtr v) { _clientIp = std::move(v); _changed = true; }
  // Changes the value in place inside adopted bytes when the field is there.
  void setActionType(int32_t v);

  StrPtr getUsername();
  StrPtr getActionPath();
  StrPtr getClientIp();
  int32_t getActionType();

  flatbuffers::Offset<qvauth::fb::QvoxCheckPermRequest> toOffset(flatbuffers::FlatBufferBuilder& builder);
  StrPtr encode();
  // Null for null bytes or bytes that do not verify as a request.
  static std::shared_ptr<QvoxCheckPermRequestProto> fromData(const StrPtr& data);
  bool decode(const StrPtr& data);
  bool isChanged() const { return _changed; }

 private:
  StrPtr _data;
  const qvauth::fb::QvoxCheckPermRequest* _root = nullptr;
  bool _changed = true;
  StrPtr _username;
  StrPtr _actionPath;
  int32_t _actionType = 0;
  StrPtr _clientIp;
};

class QvoxCheckPermReplyProto {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // Null for null bytes or bytes that do not verify as a reply.
  static std::shared_ptr<QvoxCheckPermReplyProto> fromData(const StrPtr& data);
  bool decode(const StrPtr& data);

  StrPtr getActionPath();
  bool getAuthResult();
  StrPtr getAuthMessage();

 private:
  StrPtr _data;
  const qvauth::fb::QvoxCheckPermReply* _root = nullptr;
  bool _changed = true;
  StrPtr _actionPath;
  int32_t _actionType = 0;
  bool _authResult = false;
  StrPtr _authMessage;
};
