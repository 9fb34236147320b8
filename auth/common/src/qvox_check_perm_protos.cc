/*
 * Carries a permission check between cached members and FlatBuffers tables. The request can be
 * both built and decoded, while the reply is decoded and then read. Getters load from _root on
 * demand, and encode rebuilds the request only after a change that could not be patched into the
 * buffer.
 */
#include "auth/common/qvox_check_perm_protos.h"

#include "fbs/qvox_check_perm_generated.h"
#include "qvauth_fb_util.h"

using namespace qvauth::fb;

QVOX_LAZY_STRING(QvoxCheckPermRequestProto, getUsername, _username, username)
QVOX_LAZY_STRING(QvoxCheckPermRequestProto, getActionPath, _actionPath, actionPath)
QVOX_LAZY_STRING(QvoxCheckPermRequestProto, getClientIp, _clientIp, clientIp)
QVOX_LAZY_STRING(QvoxCheckPermReplyProto, getActionPath, _actionPath, actionPath)
QVOX_LAZY_STRING(QvoxCheckPermReplyProto, getAuthMessage, _authMessage, authMessage)

void QvoxCheckPermRequestProto::setActionType(int32_t v) {
  _actionType = v;
  // A number already present in the buffer is overwritten there, which spares the rebuild;
  // otherwise encode has to write a new buffer.
  if (_root != nullptr && const_cast<QvoxCheckPermRequest*>(_root)->mutate_actionType(v)) return;
  _changed = true;
}

int32_t QvoxCheckPermRequestProto::getActionType() {
  if (_actionType == 0 && _root) _actionType = _root->actionType();
  return _actionType;
}

flatbuffers::Offset<QvoxCheckPermRequest> QvoxCheckPermRequestProto::toOffset(flatbuffers::FlatBufferBuilder& b) {
  // Strings must exist before the table is opened. Those still at a null offset are left out of
  // it.
  flatbuffers::Offset<flatbuffers::String> clientIp, actionPath, username;
  if (auto v = getClientIp()) clientIp = b.CreateString(*v);
  if (auto v = getActionPath()) actionPath = b.CreateString(*v);
  if (auto v = getUsername()) username = b.CreateString(*v);
  QvoxCheckPermRequestBuilder t(b);
  if (!clientIp.IsNull()) t.add_clientIp(clientIp);
  t.add_actionType(getActionType());
  if (!actionPath.IsNull()) t.add_actionPath(actionPath);
  if (!username.IsNull()) t.add_username(username);
  return t.Finish();
}

QvoxCheckPermRequestProto::StrPtr QvoxCheckPermRequestProto::encode() {
  if (_changed) {
    _data = qvauth::fbutil::build(*this);
    // The root points into the buffer that _data has just let go of, so it must not be used again.
    // From here on the getters answer from their members, which toOffset fills as it reads each
    // field.
    _root = nullptr;
    _changed = false;
  }
  return _data;
}

bool QvoxCheckPermRequestProto::decode(const StrPtr& data) {
  return qvauth::fbutil::adopt(data, &_data, &_root, &_changed);
}

std::shared_ptr<QvoxCheckPermRequestProto> QvoxCheckPermRequestProto::fromData(const StrPtr& data) {
  return qvauth::fbutil::fromData<QvoxCheckPermRequestProto>(data);
}

bool QvoxCheckPermReplyProto::decode(const StrPtr& data) {
  return qvauth::fbutil::adopt(data, &_data, &_root, &_changed);
}

std::shared_ptr<QvoxCheckPermReplyProto> QvoxCheckPermReplyProto::fromData(const StrPtr& data) {
  return qvauth::fbutil::fromData<QvoxCheckPermReplyProto>(data);
}

bool QvoxCheckPermReplyProto::getAuthResult() {
  // False means either a stored refusal or a value not loaded yet, so it is looked up again each
  // time, while true is kept. With no root and nothing cached, the answer stays false.
  if (!_authResult && _root) _authResult = _root->authResult();
  return _authResult;
}
