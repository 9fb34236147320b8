/*
 * Wraps FlatBuffers request tables in objects that read fields on demand and serialize themselves
 * again. A getter copies its field out of the buffer behind _root on first use and then answers
 * from its cache, so a decoded message costs little until it is read. Writing goes the other way:
 * toOffset pulls the fields through the same getters and rebuilds the table, and encode does this
 * only while _changed is set. The envelope class carries a whole encoded request header as one
 * string field, which it parses separately when asked.
 */
#include "auth/common/qvauth_request_protos.h"

#include "qvauth_fb_util.h"
#include "fbs/qvauth_request_generated.h"

using namespace qvauth::fb;
using qvauth::fbutil::copyString;

// The entry points into the buffer owned by data, so the wrapper holds a share of that buffer to
// keep the pointer valid after the parent object is gone.
QvauthUserRequestHeaderProto::QvauthUserRequestHeaderProto(const QvauthUserRequestHeader* entry, StrPtr data)
    : _data(std::move(data)), _root(entry) {}

QvauthUserRequestHeaderProto::StrPtr QvauthUserRequestHeaderProto::getKey() {
  if (!_key && _root) _key = copyString(_root->key());
  return _key;
}

QvauthUserRequestHeaderProto::StrPtr QvauthUserRequestHeaderProto::getValue() {
  if (!_value && _root) _value = copyString(_root->value());
  return _value;
}

// The strings go into the builder first, because FlatBuffers does not allow a string to be created
// while a table is open. A null getter result leaves its offset null and the field is left out,
// whereas an empty string has a real offset and is written as an empty string.
flatbuffers::Offset<QvauthUserRequestHeader> QvauthUserRequestHeaderProto::toOffset(flatbuffers::FlatBufferBuilder& b) {
  flatbuffers::Offset<flatbuffers::String> value, key;
  if (auto v = getValue()) value = b.CreateString(*v);
  if (auto v = getKey()) key = b.CreateString(*v);
  QvauthUserRequestHeaderBuilder t(b);
  if (!value.IsNull()) t.add_value(value);
  if (!key.IsNull()) t.add_key(key);
  return t.Finish();
}

void QvauthRequestHeaderProto::setActionType(int32_t v) {
  _actionType = v;
  // Tries to overwrite the number inside the existing buffer. If that works, _data already holds
  // the new value and no rebuild is needed. FlatBuffers normally does not store a scalar that
  // equals its default, so there may be no slot to overwrite; mutate then reports false and the
  // message is marked for rebuilding.
  if (_root != nullptr && const_cast<QvauthRequestHeader*>(_root)->mutate_actionType(v)) return;
  _changed = true;
}

// Generates one caching getter per string field. For example, the getIp line yields a method that
// fills _ip from _root->ip() when _ip is still null and returns _ip afterwards.
#define QVAUTH_LAZY_STRING(Getter, member, field) \
  QvauthRequestHeaderProto::StrPtr QvauthRequestHeaderProto::Getter() { \
    if (!member && _root) member = copyString(_root->field()); \
    return member; \
  }

QVAUTH_LAZY_STRING(getUsername, _username, username)
QVAUTH_LAZY_STRING(getIp, _ip, ip)
QVAUTH_LAZY_STRING(getEndpoint, _endpoint, endpoint)
QVAUTH_LAZY_STRING(getAuthMethod, _authMethod, authMethod)
QVAUTH_LAZY_STRING(getAuthToken, _authToken, authToken)
QVAUTH_LAZY_STRING(getActionPath, _actionPath, actionPath)
#undef QVAUTH_LAZY_STRING

QvauthRequestHeaderProto::StrPtr QvauthRequestHeaderProto::getCredentialsData() {
  // Written out instead of using the macro because the record decoded from the old credentials
  // must be dropped whenever the string is loaded.
  if (!_credentials && _root) {
    _credentials = copyString(_root->credentials());
    _credentialRecord.reset();
  }
  return _credentials;
}

// Scalars have no null, so a chosen value marks the cache as not loaded yet. With _retryCount at
// -1 and 3 in the buffer, the first call stores and returns 3, and later calls skip the buffer.
#define QVAUTH_LAZY_SCALAR(Type, Getter, member, field, unset) \
  Type QvauthRequestHeaderProto::Getter() {                    \
    if (member == (unset) && _root) member = _root->field();   \
    return member;                                             \
  }

QVAUTH_LAZY_SCALAR(int64_t, getNsConnectorPtr, _nsConnectorPtr, nsConnectorPtr, 0)
QVAUTH_LAZY_SCALAR(bool, getEnableHttps, _enableHttps, enableHttps, false)
QVAUTH_LAZY_SCALAR(int32_t, getRetryCount, _retryCount, retryCount, -1)
QVAUTH_LAZY_SCALAR(int64_t, getTimeout, _timeout, timeout, -1)
QVAUTH_LAZY_SCALAR(int64_t, getConnectionTimeout, _connectionTimeout, connectionTimeout, -1)
QVAUTH_LAZY_SCALAR(int32_t, getActionType, _actionType, actionType, 0)
#undef QVAUTH_LAZY_SCALAR

QvauthRequestHeaderProto::UserRequestHeaders QvauthRequestHeaderProto::getUserRequestHeaders() {
  // A buffer without the list gives null, which toOffset leaves out, while a list with no entries
  // gives an empty vector, which is written as such.
  if (!_userRequestHeaders && _root && _root->userRequestHeaders() != nullptr) {
    auto list = std::make_shared<std::vector<std::shared_ptr<QvauthUserRequestHeaderProto>>>();
    // Only the wrappers are made here; the key and value strings are copied when an entry is first
    // asked for them.
    for (const QvauthUserRequestHeader* entry : *_root->userRequestHeaders()) {
      list->push_back(std::make_shared<QvauthUserRequestHeaderProto>(entry, _data));
    }
    _userRequestHeaders = std::move(list);
  }
  return _userRequestHeaders;
}

flatbuffers::Offset<QvauthRequestHeader> QvauthRequestHeaderProto::toOffset(flatbuffers::FlatBufferBuilder& b) {
  flatbuffers::Offset<flatbuffers::String> actionPath, authToken, authMethod, endpoint, credentials, ip, username;
  if (auto v = getActionPath()) actionPath = b.CreateString(*v);
  if (auto v = getAuthToken()) authToken = b.CreateString(*v);
  if (auto v = getAuthMethod()) authMethod = b.CreateString(*v);
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<QvauthUserRequestHeader>>> headers;
  if (auto list = getUserRequestHeaders()) {
    std::vector<flatbuffers::Offset<QvauthUserRequestHeader>> offsets;
    offsets.reserve(list->size());
    // Each child table must be finished before the vector of offsets is made, and the vector
    // before the parent table is opened.
    for (const auto& entry : *list) offsets.push_back(entry->toOffset(b));
    headers = b.CreateVector(offsets);
  }
  if (auto v = getEndpoint()) endpoint = b.CreateString(*v);
  if (auto v = getCredentialsData()) credentials = b.CreateString(*v);
  if (auto v = getIp()) ip = b.CreateString(*v);
  if (auto v = getUsername()) username = b.CreateString(*v);
  QvauthRequestHeaderBuilder t(b);
  // Numbers and flags are added without a test. The builder itself skips those equal to the schema
  // default, and a reader then gets the same default back.
  t.add_actionType(getActionType());
  if (!actionPath.IsNull()) t.add_actionPath(actionPath);
  if (!authToken.IsNull()) t.add_authToken(authToken);
  if (!authMethod.IsNull()) t.add_authMethod(authMethod);
  if (!headers.IsNull()) t.add_userRequestHeaders(headers);
  t.add_connectionTimeout(getConnectionTimeout());
  t.add_timeout(getTimeout());
  t.add_retryCount(getRetryCount());
  t.add_enableHttps(getEnableHttps());
  if (!endpoint.IsNull()) t.add_endpoint(endpoint);
  t.add_nsConnectorPtr(getNsConnectorPtr());
  if (!credentials.IsNull()) t.add_credentials(credentials);
  if (!ip.IsNull()) t.add_ip(ip);
  if (!username.IsNull()) t.add_username(username);
  return t.Finish();
}

QvauthRequestHeaderProto::StrPtr QvauthRequestHeaderProto::encode() {
  // Without pending changes the current buffer is returned as it is, including any number patched
  // in place by setActionType.
  if (_changed) {
    _data = qvauth::fbutil::build(*this);
    _changed = false;
  }
  return _data;
}

bool QvauthRequestHeaderProto::decode(const StrPtr& data) {
  return qvauth::fbutil::adopt(data, &_data, &_root, &_changed);
}

std::shared_ptr<QvauthRequestHeaderProto> QvauthRequestHeaderProto::fromData(const StrPtr& data) {
  return qvauth::fbutil::fromData<QvauthRequestHeaderProto>(data);
}

template <typename Table>
std::shared_ptr<QvauthRequestHeaderProto> QvauthRequestEnvelopeProto<Table>::getRequestHeader() {
  // The header field holds the bytes of a complete QvauthRequestHeader message. A successful parse
  // is kept, while a null result is tried again at the next call.
  if (!_requestHeader) _requestHeader = QvauthRequestHeaderProto::fromData(getRequestHeaderData());
  return _requestHeader;
}

template <typename Table>
flatbuffers::Offset<Table> QvauthRequestEnvelopeProto<Table>::toOffset(flatbuffers::FlatBufferBuilder& b) {
  flatbuffers::Offset<flatbuffers::String> message, header;
  if (auto v = getMessage()) message = b.CreateString(*v);
  // The nested bytes come from getRequestHeaderData, not from the object that getRequestHeader
  // returns. CreateString uses the string's length, so zero bytes inside the encoded header
  // survive.
  if (auto v = getRequestHeaderData()) header = b.CreateString(*v);
  typename Table::Builder t(b);
  if (!message.IsNull()) t.add_message(message);
  if (!header.IsNull()) t.add_requestHeader(header);
  return t.Finish();
}

template <typename Table>
typename QvauthRequestEnvelopeProto<Table>::StrPtr QvauthRequestEnvelopeProto<Table>::encode() {
  if (_changed) {
    _data = qvauth::fbutil::build(*this);
    _changed = false;
  }
  return _data;
}

// The template bodies live in this source file, so other sources can link only against the
// instantiations listed here. A further request table needs its own line.
template class QvauthRequestEnvelopeProto<QvauthInitAuthRequest>;
template class QvauthRequestEnvelopeProto<QvauthCheckPermissionRequest>;
template class QvauthRequestEnvelopeProto<QvauthGetSecurityTokenRequest>;
