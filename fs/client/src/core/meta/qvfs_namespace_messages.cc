/*
 * Builds the request bodies and reads the replies for namespace calls such as listing, creating,
 * renaming and deleting paths, plus one gateway call that fetches role credentials. Most
 * constructors set the request type, directly through initMessage or through QvfsPathRequest;
 * prepareRequest later turns the fields into XML, so they must be filled before it runs. On the
 * reply side parseXml copies elements of the response node into fields and stops at the first
 * failing read, which leaves the fields read earlier with their new values. The gateway reply is
 * JSON instead and enters through parseResponse.
 */
#include "core/meta/qvfs_namespace_messages.h"

#include <rapidjson/document.h>

#include <string_view>

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_obj_utils.h"
#include "core/meta/qvfs_meta_common.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_storage_policy.h"
#include "core/vev2_glog.h"
#include "core/xml/qvfs_request_xml.h"
#include "core/xml/qvfs_response_xml.h"

using qvfs_meta::initMessage;
using qvfs_meta::Param;

// ---- requests ----

QvfsGetFileInfoRequest::QvfsGetFileInfoRequest() : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_GET_FILE_INFO) {}
QvfsGetFileInfoRequest::~QvfsGetFileInfoRequest() = default;
// Has the same path-only body as QvfsGetFileInfoRequest; the request type is what tells the two
// apart.
QvfsGetFileLinkInfoRequest::QvfsGetFileLinkInfoRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_GET_FILE_LINK_INFO) {}
QvfsGetFileLinkInfoRequest::~QvfsGetFileLinkInfoRequest() = default;
QvfsGetContentSummaryInnerRequest::QvfsGetContentSummaryInnerRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_GET_CONTENT_SUMMARY) {}
QvfsGetContentSummaryInnerRequest::~QvfsGetContentSummaryInnerRequest() = default;
QvfsGetLinkTargetInnerRequest::QvfsGetLinkTargetInnerRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_GET_LINK_TARGET) {}
QvfsGetLinkTargetInnerRequest::~QvfsGetLinkTargetInnerRequest() = default;

QvfsGetListingRequest::QvfsGetListingRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_GET_LISTING); }
QvfsGetListingRequest::~QvfsGetListingRequest() = default;
void QvfsGetListingRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodePath(getPath()));
    x.addRequestParameter(Param::MAX_KEYS, _maxKeys);
    // The marker is path text and is encoded like the path itself. A null or empty one is left out
    // of the body instead of being sent as an empty element.
    if (!QvoStrUtil::isEmpty(_marker)) x.addRequestParameter(Param::MARKER, encodePath(_marker));
    x.addRequestParameter(Param::NEED_LOCATION, _needLocation);
  });
}

QvfsMkdirsInnerRequest::QvfsMkdirsInnerRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_MKDIRS); }
QvfsMkdirsInnerRequest::~QvfsMkdirsInnerRequest() = default;
void QvfsMkdirsInnerRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodePath(getPath()));
    x.addRequestParameter(Param::PERMISSION, _permission);
    x.addRequestParameter(Param::CREATE_PARENT, _createParent);
  });
}

QvfsDeleteInnerRequest::QvfsDeleteInnerRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_REMOVE); }
QvfsDeleteInnerRequest::~QvfsDeleteInnerRequest() = default;
void QvfsDeleteInnerRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodePath(getPath()));
    x.addRequestParameter(Param::RECURSIVE, _recursive);
  });
}

QvfsRenameInnerRequest::QvfsRenameInnerRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_RENAME); }
QvfsRenameInnerRequest::~QvfsRenameInnerRequest() = default;
void QvfsRenameInnerRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    // A rename carries two paths under their own parameter names, and each is encoded separately.
    x.addRequestParameter(Param::SOURCE, encodePath(_srcPath));
    x.addRequestParameter(Param::DESTINATION, encodePath(_dstPath));
  });
}

QvfsCreateSymlinkInnerRequest::QvfsCreateSymlinkInnerRequest() {
  initMessage(*this, QvfsConstant::REQUEST_TYPE_CREATE_SYMLINK);
}
QvfsCreateSymlinkInnerRequest::~QvfsCreateSymlinkInnerRequest() = default;
void QvfsCreateSymlinkInnerRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    // The target goes through encodePath just like the link. QvfsGetLinkTargetInnerResponse reads
    // it back with the path reader, not the plain string reader.
    x.addRequestParameter(Param::TARGET, encodePath(_target));
    x.addRequestParameter(Param::LINK, encodePath(_link));
    x.addRequestParameter(Param::PERMISSION, _permission);
    x.addRequestParameter(Param::CREATE_PARENT, _createParent);
  });
}

QvfsSetOwnerInnerRequest::QvfsSetOwnerInnerRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_SET_OWNER); }
QvfsSetOwnerInnerRequest::~QvfsSetOwnerInnerRequest() = default;
void QvfsSetOwnerInnerRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodePath(getPath()));
    // User and group are plain names and go in unchanged; only the path is encoded.
    x.addRequestParameter(Param::USER, _user);
    x.addRequestParameter(Param::GROUP, _group);
  });
}

QvfsSetPermissionInnerRequest::QvfsSetPermissionInnerRequest() {
  initMessage(*this, QvfsConstant::REQUEST_TYPE_SET_PERMISSION);
}
QvfsSetPermissionInnerRequest::~QvfsSetPermissionInnerRequest() = default;
void QvfsSetPermissionInnerRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodePath(getPath()));
    x.addRequestParameter(Param::PERMISSION, _permission);
  });
}

QvfsSetTimesInnerRequest::QvfsSetTimesInnerRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_SET_TIMES); }
QvfsSetTimesInnerRequest::~QvfsSetTimesInnerRequest() = default;
void QvfsSetTimesInnerRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodePath(getPath()));
    // Both times go out together and unconverted, in the unit the caller stored them in.
    x.addRequestParameter(Param::ATIME, _atime);
    x.addRequestParameter(Param::MTIME, _mtime);
  });
}

QvfsGetServerDefaultsInnerRequest::QvfsGetServerDefaultsInnerRequest() {
  initMessage(*this, QvfsConstant::REQUEST_TYPE_GET_SERVER_DEFAULTS);
}
QvfsGetServerDefaultsInnerRequest::~QvfsGetServerDefaultsInnerRequest() = default;
void QvfsGetServerDefaultsInnerRequest::prepareRequest() {
  // There are no parameters, but the body is still built through writeBody as for the other
  // requests, with a callback that adds nothing.
  writeBody([](QvfsRequestXml&) {});
}

QvfsGetNamespaceAccessInfoRequest::QvfsGetNamespaceAccessInfoRequest() {
  initMessage(*this, QvfsConstant::REQUEST_TYPE_GET_ACCESS_INFO);
}
QvfsGetNamespaceAccessInfoRequest::~QvfsGetNamespaceAccessInfoRequest() = default;
void QvfsGetNamespaceAccessInfoRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    // Node information is optional: with a null pointer the body has no parameters at all.
    if (_nodeInfo) x.addRequestParameter(Param::NODE_INFO, _nodeInfo);
  });
}

QvfsSetMetaInnerRequest::~QvfsSetMetaInnerRequest() = default;

QvfsGatewayGetAssumeRoleTokenRequest::QvfsGatewayGetAssumeRoleTokenRequest() {
  // Does not go through initMessage: this call is selected by a query key of its own, so neither a
  // request type nor the dfs sub-resource is set here.
  addQueryParam("GatewayGetAssumeRoleToken", QvoStrUtil::toPtr());
}
QvfsGatewayGetAssumeRoleTokenRequest::~QvfsGatewayGetAssumeRoleTokenRequest() = default;
void QvfsGatewayGetAssumeRoleTokenRequest::prepareRequest() {
  // The arguments travel in the query string, not in an XML body, so writeBody is not called. An
  // empty argument is omitted together with its key.
  if (!QvoStrUtil::isEmpty(_accountId)) addQueryParam("AccountId", _accountId);
  if (!QvoStrUtil::isEmpty(_internalDstId)) addQueryParam("InternalDstId", _internalDstId);
}

// ---- responses ----

QvfsGetFileInfoResponse::~QvfsGetFileInfoResponse() = default;
QvfsGetFileLinkInfoResponse::~QvfsGetFileLinkInfoResponse() = default;

// Starts with an empty list, so a reply that fails before its entries are read still offers a list
// and not null.
QvfsGetListingResponse::QvfsGetListingResponse() : _directoryListing(std::make_shared<Statuses::element_type>()) {}
QvfsGetListingResponse::~QvfsGetListingResponse() = default;
QvfsStatusPtr QvfsGetListingResponse::parseXml() {
  auto& reader = *getResponseXml();
  auto* response = reader.getResponseNode();
  // The marker is read with the path reader, the counterpart of encodePath on the marker in
  // QvfsGetListingRequest.
  QVFS_META_TRY(reader.getPath(response, "nextMarker", _nextMarker, QvoStrUtil::toPtr(), true));
  QVFS_META_TRY(reader.getNodeBool(response, "isTruncated", _isTruncated, false, true));
  // The field may have been set to null since construction, and the loop below dereferences it.
  if (!_directoryListing) _directoryListing = std::make_shared<Statuses::element_type>();
  QVFS_META_TRY(reader.getFileStatuses(response, _directoryListing));
  // An entry is one name inside the listed directory; anything else would name another path.
  for (const auto& entry : *_directoryListing) {
    if (entry == nullptr) continue;
    // An entry that reports an empty local name becomes an empty view without its pointer being
    // dereferenced. An empty view passes the check below, so such an entry is accepted.
    const std::string_view name = entry->isEmptyLocalName() ? std::string_view() : *entry->getLocalName();
    // One bad name fails the whole listing, not just its entry. For example "a/b", "." and ".."
    // are refused, while "..a" and "a.b" pass, because the dots are compared with the full name
    // and only the slash is searched for.
    if (name.find('/') != std::string_view::npos || name == "." || name == "..") {
      // The name is text from the reply, so it goes through escapeControl before it becomes part
      // of the status message.
      return QvfsStatus::Corruption("Invalid entry name in listing: " + QvdcObjectHttpResponse::escapeControl(name));
    }
  }
  return QvfsStatus::OK();
}

QvfsGetContentSummaryInnerResponse::~QvfsGetContentSummaryInnerResponse() = default;
QvfsStatusPtr QvfsGetContentSummaryInnerResponse::parseXml() {
  auto& reader = *getResponseXml();
  auto* response = reader.getResponseNode();
  // child() accepts null, so without this test a missing response node would be reported as a
  // missing summary.
  if (response == nullptr) return QvfsStatus::Corruption("Missing reponse");
  auto* summary = qvfs_meta::child(response, "summary");
  if (summary == nullptr) {
    LOG(INFO) << "parseXml" << " missing summary";
    return QvfsStatus::Corruption("Missing summary");
  }
  // Pairs each element name with the member that receives it. A further counter needs just a row
  // here, and the order of the rows is the order of reading.
  const std::pair<const char*, int64_t*> counters[] = {
      {"length", &_length},
      {"fileCount", &_fileCount},
      {"directoryCount", &_directoryCount},
      {"quota", &_quota},
      {"spaceConsumed", &_spaceConsumed},
      {"spaceQuota", &_spaceQuota},
      {"snapshotLength", &_snapshotLength},
      {"snapshotFileCount", &_snapshotFileCount},
      {"snapshotDirectoryCount", &_snapshotDirectoryCount},
      {"snapshotSpaceConsumed", &_snapshotSpaceConsumed},
  };
  for (const auto& [name, counter] : counters) {
    // The first failing counter ends the parse. If "quota" fails, length, fileCount and
    // directoryCount already hold new values, while spaceConsumed and the rows after it are
    // untouched, so the counters are meaningful as a set only when the status is OK.
    QVFS_META_TRY(reader.getNodeLong(summary, name, *counter, -1, true));
  }
  return QvfsStatus::OK();
}

QvfsMkdirsInnerResponse::~QvfsMkdirsInnerResponse() = default;
QvfsDeleteInnerResponse::~QvfsDeleteInnerResponse() = default;
QvfsRenameInnerResponse::~QvfsRenameInnerResponse() = default;
QvfsSetOwnerInnerResponse::~QvfsSetOwnerInnerResponse() = default;
QvfsSetPermissionInnerResponse::~QvfsSetPermissionInnerResponse() = default;
QvfsSetTimesInnerResponse::~QvfsSetTimesInnerResponse() = default;
QvfsCreateSymlinkInnerResponse::~QvfsCreateSymlinkInnerResponse() = default;
QvfsSetMetaInnerResponse::~QvfsSetMetaInnerResponse() = default;

QvfsGetLinkTargetInnerResponse::~QvfsGetLinkTargetInnerResponse() = default;
QvfsStatusPtr QvfsGetLinkTargetInnerResponse::parseXml() {
  auto& reader = *getResponseXml();
  return reader.getPath(reader.getResponseNode(), "targetPath", _targetPath, QvoStrUtil::toPtr(), true);
}

QvfsGetServerDefaultsInnerResponse::~QvfsGetServerDefaultsInnerResponse() = default;
QvfsStatusPtr QvfsGetServerDefaultsInnerResponse::parseXml() {
  auto& reader = *getResponseXml();
  return reader.getServerDefaults(reader.getResponseNode(), _serverDefaults);
}

QvfsGetNamespaceAccessInfoResponse::~QvfsGetNamespaceAccessInfoResponse() = default;
QvfsStatusPtr QvfsGetNamespaceAccessInfoResponse::parseXml() {
  auto& reader = *getResponseXml();
  auto* response = reader.getResponseNode();
  // The list is replaced, not cleared, so anyone still holding the pointer from an earlier parse
  // keeps that list unchanged.
  _policies = std::make_shared<Policies::element_type>();
  QVFS_META_TRY(reader.getAccessPolicies(response, _policies));
  // The policies above are read from the response node itself, but the endpoint fields sit one
  // level deeper, inside accessInfo.
  auto* info = qvfs_meta::child(response, "accessInfo");
  if (info == nullptr) {
    LOG(INFO) << "parseXml" << "Missing accessInfo";
    return QvfsStatus::Corruption("Missing accessInfo");
  }
  // The third value says whether the element must be present. A reply without dataEndpoint or
  // dataUri is refused, while the addresses, the connection mode and the uid may be absent.
  const std::tuple<const char*, QvoSharedString*, bool> fields[] = {
      {"dataEndpoint", &_dataEndpoint, true},
      {"dataUri", &_dataUri, true},
      {"httpAddress", &_httpAddress, false},
      {"rpcAddress", &_rpcAddress, false},
      {"connectionSupportMode", &_connectionSupportMode, false},
      {"uid", &_uid, false},
  };
  for (const auto& [name, field, required] : fields) {
    QVFS_META_TRY(reader.getNodeString(info, name, *field, QvoStrUtil::toPtr(), required));
  }
  return QvfsStatus::OK();
}

// ---- gateway reply ----

namespace {

// In the Abseil time format %E*S reads seconds with or without a fraction, so endings such as 05Z
// and 05.25Z both fit. The T and the final Z are literal characters.
constexpr const char* kExpirationFormat = "%Y-%m-%dT%H:%M:%E*SZ";

using JsonValue = rapidjson::Value;

// Compares by length as well as content, so a name with an embedded zero byte does not pass for
// its shorter prefix, as it would with strcmp.
bool nameIs(const JsonValue& name, std::string_view expected) {
  return std::string_view(name.GetString(), name.GetStringLength()) == expected;
}

// The string member `name` of an object, or null when absent or not a string.
const JsonValue* stringMember(const JsonValue& object, std::string_view name) {
  // Walks the members in order, and the first one with both the right name and a string value
  // wins. With {"Arn": 1, "Arn": "x"} the number is passed over and "x" is returned. The caller
  // must have checked that the value is an object, as rapidjson requires that for MemberBegin. The
  // returned pointer is valid only while the document lives.
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (nameIs(it->name, name) && it->value.IsString()) return &it->value;
  }
  return nullptr;
}

QvoSharedString text(const JsonValue* value) {
  // Copies the characters by length, so the result outlives the rapidjson document and keeps
  // embedded zero bytes. A null value yields toPtr() in place of a null pointer, which lets
  // parseJson dereference the result.
  return value ? std::make_shared<std::string>(value->GetString(), value->GetStringLength()) : QvoStrUtil::toPtr();
}

}  // namespace

QvfsGatewayGetAssumeRoleTokenResponse::~QvfsGatewayGetAssumeRoleTokenResponse() = default;

// Leaves the error body unread and reports OK, since this reply is read as JSON in parseResponse.
QvfsStatusPtr QvfsGatewayGetAssumeRoleTokenResponse::parseErrorXml(const StrPtr&) { return QvfsStatus::OK(); }

// Only a failure is stored. When the JSON is good, a status set earlier on this response stays as
// it was and is not overwritten with OK.
void QvfsGatewayGetAssumeRoleTokenResponse::parseResponse() {
  auto status = parseJson();
  if (!status->isOk()) setQvfsStatus(status);
}

QvfsStatusPtr QvfsGatewayGetAssumeRoleTokenResponse::parseJson() {
  // json is only a view, so body has to stay in scope as long as it is used. A null body is
  // treated as zero-length text, which rapidjson reports as a parse error, so it ends in the
  // branch below.
  const auto body = getBody();
  const std::string_view json = body ? std::string_view(*body) : std::string_view();
  rapidjson::Document doc;
  // Iterative: a deeply nested reply cannot exhaust the stack. The body may hold credentials, so
  // neither the status nor the log shows it.
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError()) {
    LOG(WARNING) << "gateway reply is not JSON, body length " << json.size();
    return std::make_shared<QvfsStatus>(QVFS_NOT_SUPPORTED,
                                        "failed to parse the json, body length: " + std::to_string(json.size()));
  }
  // Valid JSON of another kind, such as an array or a number, skips the loop and fails at the
  // credentials check after it.
  if (doc.IsObject()) {
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
      const auto& name = it->name;
      const auto& value = it->value;
      if (name.GetStringLength() == 0) continue;
      if (nameIs(name, "RequestId")) {
        // A value of the wrong type is ignored, not treated as an error, and the field keeps what
        // it had. Unknown member names are passed over in the same way.
        if (value.IsString()) _requestId = text(&value);
      } else if (nameIs(name, "AssumedRoleUser")) {
        if (!value.IsObject()) continue;
        // The two role fields are set independently, so a reply may fill one and leave the other
        // alone.
        if (const auto* id = stringMember(value, "AssumedRoleId")) _assumeRoleId = text(id);
        if (const auto* arn = stringMember(value, "Arn")) _assumeRoleArn = text(arn);
      } else if (nameIs(name, "Credentials")) {
        if (!value.IsObject()) continue;
        const auto* keyId = stringMember(value, "AccessKeyId");
        // AccessKeyId is the member that decides: without it as a string the whole Credentials
        // object is skipped, including its expiration. A missing secret or token does not stop the
        // object from being created; text() stands in for it.
        if (keyId == nullptr) continue;
        _credentialInfo = std::make_shared<QvoAuthCredentials>(text(keyId), text(stringMember(value, "AccessKeySecret")),
                                                               text(stringMember(value, "SecurityToken")));
        _expirationText = text(stringMember(value, "Expiration"));
        // The converted time is stored multiplied by 1000, so a conversion result of 60 becomes
        // 60000. The text is kept next to it in _expirationText.
        _expiration = QvfsObjUtils::convertGMTtoTimeStamp(*_expirationText, kExpirationFormat) * 1000;
      }
    }
  }
  // Well-formed JSON is not enough: the reply counts as good only if credentials were stored.
  // RequestId and the role fields may already be filled when this fails.
  if (!_credentialInfo) {
    LOG(WARNING) << "gateway reply without credentials, body length " << json.size();
    return QvfsStatus::Corruption("gateway reply without credentials");
  }
  return QvfsStatus::OK();
}
