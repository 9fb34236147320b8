/*
 * Converts cloud credential tokens and the request and reply of a token fetch between cached
 * members and FlatBuffers tables. The outgoing types collect their fields through the getters in
 * toOffset, and encode rebuilds the buffer only when _changed is set. The reply is filled from
 * received bytes and then read through its getters. The old token travels inside the request as an
 * opaque string, with a decoded copy that must be dropped whenever that string is replaced.
 */
#include "auth/common/qvox_auth_token_protos.h"

#include "fbs/qvox_auth_token_generated.h"
#include "qvauth_fb_util.h"

using namespace qvauth::fb;
using qvauth::fbutil::copyString;

// The arguments are the class, the getter, the caching member and the table field. The toOffset
// methods below test these getters for null to decide whether a string is written.
QVOX_LAZY_STRING(QvoxCloudCredentialTokenProto, getAccessKeyId, _accessKeyId, accessKeyId)
QVOX_LAZY_STRING(QvoxCloudCredentialTokenProto, getAccessKeySecret, _accessKeySecret, accessKeySecret)
QVOX_LAZY_STRING(QvoxCloudCredentialTokenProto, getAccessKeyToken, _accessKeyToken, accessKeyToken)
QVOX_LAZY_STRING(QvoxGetAuthTokenRequestProto, getSessionId, _sessionId, sessionId)
QVOX_LAZY_STRING(QvoxGetAuthTokenRequestProto, getUsername, _username, username)
QVOX_LAZY_STRING(QvoxGetAuthTokenRequestProto, getAuthMethod, _authMethod, authMethod)
QVOX_LAZY_STRING(QvoxGetAuthTokenRequestProto, getActionPath, _actionPath, actionPath)
QVOX_LAZY_STRING(QvoxGetAuthTokenRequestProto, getClientIp, _clientIp, clientIp)
QVOX_LAZY_STRING(QvoxGetAuthTokenReplyProto, getAccessKeyId, _accessKeyId, accessKeyId)
QVOX_LAZY_STRING(QvoxGetAuthTokenReplyProto, getAccessKeySecret, _accessKeySecret, accessKeySecret)
QVOX_LAZY_STRING(QvoxGetAuthTokenReplyProto, getSecurityToken, _securityToken, securityToken)

flatbuffers::Offset<QvoxCloudCredentialToken> QvoxCloudCredentialTokenProto::toOffset(flatbuffers::FlatBufferBuilder& b) {
  // These offsets start out null. All strings are created before the table builder opens, since
  // FlatBuffers forbids creating them inside an open table.
  flatbuffers::Offset<flatbuffers::String> token, secret, id;
  if (auto v = getAccessKeyToken()) token = b.CreateString(*v);
  if (auto v = getAccessKeySecret()) secret = b.CreateString(*v);
  if (auto v = getAccessKeyId()) id = b.CreateString(*v);
  QvoxCloudCredentialTokenBuilder t(b);
  if (!token.IsNull()) t.add_accessKeyToken(token);
  if (!secret.IsNull()) t.add_accessKeySecret(secret);
  if (!id.IsNull()) t.add_accessKeyId(id);
  return t.Finish();
}

QvoxCloudCredentialTokenProto::StrPtr QvoxCloudCredentialTokenProto::encode() {
  // A second encode without a change in between returns the same buffer and does no work.
  if (_changed) {
    _data = qvauth::fbutil::build(*this);
    _changed = false;
  }
  return _data;
}

void QvoxGetAuthTokenRequestProto::setActionType(int32_t v) {
  _actionType = v;
  // Success means the buffer already carries the new number. The early return leaves _changed
  // alone, so a rebuild made pending by another setter still happens and takes the number from
  // _actionType.
  if (_root != nullptr && const_cast<QvoxGetAuthTokenRequest*>(_root)->mutate_actionType(v)) return;
  _changed = true;
}

void QvoxGetAuthTokenRequestProto::setForceUpdate(bool v) {
  _forceUpdate = v;
  // The patch works only if the buffer has a slot for the flag. A flag left out because it
  // equalled the default cannot be overwritten, and the request is then rebuilt.
  if (_root != nullptr && const_cast<QvoxGetAuthTokenRequest*>(_root)->mutate_forceUpdate(v)) return;
  _changed = true;
}

// A string can change length, so it cannot be patched in place like the scalars and a rebuild is
// always requested. The decoded token belongs to the previous bytes and is discarded with them.
void QvoxGetAuthTokenRequestProto::setOldTokenData(StrPtr v) {
  _oldTokenData = std::move(v);
  _oldToken.reset();
  _changed = true;
}

QvoxGetAuthTokenRequestProto::StrPtr QvoxGetAuthTokenRequestProto::getOldTokenData() {
  if (!_oldTokenData && _root) {
    _oldTokenData = copyString(_root->oldToken());
    // Makes sure that a decoded token never outlives the string it was read from.
    _oldToken.reset();
  }
  return _oldTokenData;
}

int32_t QvoxGetAuthTokenRequestProto::getActionType() {
  // Zero stands for not loaded. A buffer that really holds 0 is simply read again at each call,
  // with the same result.
  if (_actionType == 0 && _root) _actionType = _root->actionType();
  return _actionType;
}

bool QvoxGetAuthTokenRequestProto::getForceUpdate() {
  // Only true is remembered; while the cache is false the buffer is consulted again.
  if (!_forceUpdate && _root) _forceUpdate = _root->forceUpdate();
  return _forceUpdate;
}

flatbuffers::Offset<QvoxGetAuthTokenRequest> QvoxGetAuthTokenRequestProto::toOffset(flatbuffers::FlatBufferBuilder& b) {
  flatbuffers::Offset<flatbuffers::String> clientIp, actionPath, authMethod, username, oldToken, sessionId;
  if (auto v = getClientIp()) clientIp = b.CreateString(*v);
  if (auto v = getActionPath()) actionPath = b.CreateString(*v);
  if (auto v = getAuthMethod()) authMethod = b.CreateString(*v);
  if (auto v = getUsername()) username = b.CreateString(*v);
  // The token bytes are copied with their full length, so binary content is kept intact.
  if (auto v = getOldTokenData()) oldToken = b.CreateString(*v);
  if (auto v = getSessionId()) sessionId = b.CreateString(*v);
  QvoxGetAuthTokenRequestBuilder t(b);
  if (!clientIp.IsNull()) t.add_clientIp(clientIp);
  t.add_forceUpdate(getForceUpdate());
  t.add_actionType(getActionType());
  if (!actionPath.IsNull()) t.add_actionPath(actionPath);
  if (!authMethod.IsNull()) t.add_authMethod(authMethod);
  if (!username.IsNull()) t.add_username(username);
  if (!oldToken.IsNull()) t.add_oldToken(oldToken);
  if (!sessionId.IsNull()) t.add_sessionId(sessionId);
  return t.Finish();
}

QvoxGetAuthTokenRequestProto::StrPtr QvoxGetAuthTokenRequestProto::encode() {
  if (_changed) {
    _data = qvauth::fbutil::build(*this);
    _changed = false;
  }
  return _data;
}

bool QvoxGetAuthTokenReplyProto::decode(const StrPtr& data) {
  // Passes the addresses of buffer, root and change flag together, because the three describe one
  // message and must stay in step.
  return qvauth::fbutil::adopt(data, &_data, &_root, &_changed);
}

std::shared_ptr<QvoxGetAuthTokenReplyProto> QvoxGetAuthTokenReplyProto::fromData(const StrPtr& data) {
  return qvauth::fbutil::fromData<QvoxGetAuthTokenReplyProto>(data);
}
