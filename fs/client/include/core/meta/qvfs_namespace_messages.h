// Messages of the namespace reads and changes (status, listing, summary, directories, removal,
// rename, links, owner, permission, times, server defaults, access information) and of the
// gateway's credential call, whose reply is JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/meta/qvfs_message_bases.h"

class QvoAccessPolicy;
class QvoAuthCredentials;
class QvoFileMetaInfo;
class QvoServerDefaults;

// ---- requests ----

class QvfsGetFileInfoRequest : public QvfsPathRequest {
 public:
  QvfsGetFileInfoRequest();
  ~QvfsGetFileInfoRequest() override;
};

class QvfsGetFileLinkInfoRequest : public QvfsPathRequest {
 public:
  QvfsGetFileLinkInfoRequest();
  ~QvfsGetFileLinkInfoRequest() override;
};

class QvfsGetContentSummaryInnerRequest : public QvfsPathRequest {
 public:
  QvfsGetContentSummaryInnerRequest();
  ~QvfsGetContentSummaryInnerRequest() override;
};

class QvfsGetLinkTargetInnerRequest : public QvfsPathRequest {
 public:
  QvfsGetLinkTargetInnerRequest();
  ~QvfsGetLinkTargetInnerRequest() override;
};

class QvfsGetListingRequest : public QvfsHttpRequest {
 public:
  QvfsGetListingRequest();
  ~QvfsGetListingRequest() override;
  int64_t getMaxKeys() const { return _maxKeys; }
  void setMaxKeys(int32_t v) { _maxKeys = v; }
  const QvoSharedString& getMarker() const { return _marker; }
  void setMarker(QvoSharedString v) { _marker = std::move(v); }
  bool isNeedLocation() const { return _needLocation; }
  void setNeedLocation(bool v) { _needLocation = v; }
  // Kept with the request; not sent.
  bool isCmd() const { return _isCmd; }
  void setIsCmd(bool v) { _isCmd = v; }
  void prepareRequest();

 private:
  int64_t _maxKeys = -1;
  QvoSharedString _marker = QvoStrUtil::toPtr();
  bool _needLocation = false;
  bool _isCmd = false;
};

class QvfsMkdirsInnerRequest : public QvfsHttpRequest {
 public:
  QvfsMkdirsInnerRequest();
  ~QvfsMkdirsInnerRequest() override;
  const QvoSharedString& getPermission() const { return _permission; }
  void setPermission(QvoSharedString v) { _permission = std::move(v); }
  bool isCreateParent() const { return _createParent; }
  void setCreateParent(bool v) { _createParent = v; }
  void prepareRequest();

 private:
  QvoSharedString _permission = QvoStrUtil::toPtr();
  bool _createParent = false;
};

class QvfsDeleteInnerRequest : public QvfsHttpRequest {
 public:
  QvfsDeleteInnerRequest();
  ~QvfsDeleteInnerRequest() override;
  bool isRecursive() const { return _recursive; }
  void setRecursive(bool v) { _recursive = v; }
  void prepareRequest();

 private:
  bool _recursive = false;
};

class QvfsRenameInnerRequest : public QvfsHttpRequest {
 public:
  QvfsRenameInnerRequest();
  ~QvfsRenameInnerRequest() override;
  const QvoSharedString& getSrcPath() const { return _srcPath; }
  void setSrcPath(QvoSharedString v) { _srcPath = std::move(v); }
  const QvoSharedString& getDstPath() const { return _dstPath; }
  void setDstPath(QvoSharedString v) { _dstPath = std::move(v); }
  void prepareRequest();

 private:
  QvoSharedString _srcPath;
  QvoSharedString _dstPath;
};

class QvfsCreateSymlinkInnerRequest : public QvfsHttpRequest {
 public:
  QvfsCreateSymlinkInnerRequest();
  ~QvfsCreateSymlinkInnerRequest() override;
  const QvoSharedString& getTarget() const { return _target; }
  void setTarget(QvoSharedString v) { _target = std::move(v); }
  const QvoSharedString& getLink() const { return _link; }
  void setLink(QvoSharedString v) { _link = std::move(v); }
  const QvoSharedString& getPermission() const { return _permission; }
  void setPermission(QvoSharedString v) { _permission = std::move(v); }
  bool isCreateParent() const { return _createParent; }
  void setCreateParent(bool v) { _createParent = v; }
  void prepareRequest();

 private:
  QvoSharedString _target;
  QvoSharedString _link;
  QvoSharedString _permission = QvoStrUtil::toPtr();
  bool _createParent = false;
};

class QvfsSetOwnerInnerRequest : public QvfsHttpRequest {
 public:
  QvfsSetOwnerInnerRequest();
  ~QvfsSetOwnerInnerRequest() override;
  const QvoSharedString& getUser() const { return _user; }
  void setUser(QvoSharedString v) { _user = std::move(v); }
  const QvoSharedString& getGroup() const { return _group; }
  void setGroup(QvoSharedString v) { _group = std::move(v); }
  void prepareRequest();

 private:
  QvoSharedString _user;
  QvoSharedString _group;
};

class QvfsSetPermissionInnerRequest : public QvfsHttpRequest {
 public:
  QvfsSetPermissionInnerRequest();
  ~QvfsSetPermissionInnerRequest() override;
  const QvoSharedString& getPermission() const { return _permission; }
  void setPermission(QvoSharedString v) { _permission = std::move(v); }
  void prepareRequest();

 private:
  QvoSharedString _permission;
};

class QvfsSetTimesInnerRequest : public QvfsHttpRequest {
 public:
  QvfsSetTimesInnerRequest();
  ~QvfsSetTimesInnerRequest() override;
  int64_t getAtime() const { return _atime; }
  void setAtime(int64_t v) { _atime = v; }
  int64_t getMtime() const { return _mtime; }
  void setMtime(int64_t v) { _mtime = v; }
  void prepareRequest();

 private:
  int64_t _atime = -1;
  int64_t _mtime = -1;
};

class QvfsGetServerDefaultsInnerRequest : public QvfsHttpRequest {
 public:
  QvfsGetServerDefaultsInnerRequest();
  ~QvfsGetServerDefaultsInnerRequest() override;
  void prepareRequest();
};

class QvfsGetNamespaceAccessInfoRequest : public QvfsHttpRequest {
 public:
  QvfsGetNamespaceAccessInfoRequest();
  ~QvfsGetNamespaceAccessInfoRequest() override;
  const QvoSharedString& getNodeInfo() const { return _nodeInfo; }
  void setNodeInfo(QvoSharedString v) { _nodeInfo = std::move(v); }
  void prepareRequest();

 private:
  QvoSharedString _nodeInfo;
};

// Never sent: its call object applies the attributes one operation at a time.
class QvfsSetMetaInnerRequest : public QvfsHttpRequest {
 public:
  ~QvfsSetMetaInnerRequest() override;
  const std::shared_ptr<QvoFileMetaInfo>& getMetaInfo() const { return _metaInfo; }
  void setMetaInfo(std::shared_ptr<QvoFileMetaInfo> v) { _metaInfo = std::move(v); }

 private:
  std::shared_ptr<QvoFileMetaInfo> _metaInfo;
};

// The gateway's credential call: query parameters only, no body.
class QvfsGatewayGetAssumeRoleTokenRequest : public QvfsHttpRequest {
 public:
  QvfsGatewayGetAssumeRoleTokenRequest();
  ~QvfsGatewayGetAssumeRoleTokenRequest() override;
  const QvoSharedString& getAccountId() const { return _accountId; }
  void setAccountId(QvoSharedString v) { _accountId = std::move(v); }
  const QvoSharedString& getInternalDstId() const { return _internalDstId; }
  void setInternalDstId(QvoSharedString v) { _internalDstId = std::move(v); }
  void prepareRequest();

 private:
  QvoSharedString _accountId;
  QvoSharedString _internalDstId;
};

// ---- responses ----

class QvfsGetFileInfoResponse : public QvfsFileStatusResponse {
 public:
  ~QvfsGetFileInfoResponse() override;
};

class QvfsGetFileLinkInfoResponse : public QvfsFileStatusResponse {
 public:
  ~QvfsGetFileLinkInfoResponse() override;
};

class QvfsGetListingResponse : public QvfsHttpResponse {
 public:
  using Statuses = std::shared_ptr<std::vector<std::shared_ptr<QvfsFileStatus>>>;
  QvfsGetListingResponse();
  ~QvfsGetListingResponse() override;
  const QvoSharedString& getNextMarker() const { return _nextMarker; }
  void setNextMarker(QvoSharedString v) { _nextMarker = std::move(v); }
  bool isIsTruncated() const { return _isTruncated; }
  void setIsTruncated(bool v) { _isTruncated = v; }
  const Statuses& getDirectoryListing() const { return _directoryListing; }
  void setDirectoryListing(Statuses v) { _directoryListing = std::move(v); }
  QvfsStatusPtr parseXml() override;

 private:
  QvoSharedString _nextMarker = QvoStrUtil::toPtr();
  bool _isTruncated = false;
  Statuses _directoryListing;
};

class QvfsGetContentSummaryInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsGetContentSummaryInnerResponse() override;
  int64_t getLength() const { return _length; }
  void setLength(int64_t v) { _length = v; }
  int64_t getFileCount() const { return _fileCount; }
  void setFileCount(int64_t v) { _fileCount = v; }
  int64_t getDirectoryCount() const { return _directoryCount; }
  void setDirectoryCount(int64_t v) { _directoryCount = v; }
  int64_t getQuota() const { return _quota; }
  void setQuota(int64_t v) { _quota = v; }
  int64_t getSpaceConsumed() const { return _spaceConsumed; }
  void setSpaceConsumed(int64_t v) { _spaceConsumed = v; }
  int64_t getSpaceQuota() const { return _spaceQuota; }
  void setSpaceQuota(int64_t v) { _spaceQuota = v; }
  int64_t getSnapshotLength() const { return _snapshotLength; }
  void setSnapshotLength(int64_t v) { _snapshotLength = v; }
  int64_t getSnapshotFileCount() const { return _snapshotFileCount; }
  void setSnapshotFileCount(int64_t v) { _snapshotFileCount = v; }
  int64_t getSnapshotDirectoryCount() const { return _snapshotDirectoryCount; }
  void setSnapshotDirectoryCount(int64_t v) { _snapshotDirectoryCount = v; }
  int64_t getSnapshotSpaceConsumed() const { return _snapshotSpaceConsumed; }
  void setSnapshotSpaceConsumed(int64_t v) { _snapshotSpaceConsumed = v; }
  QvfsStatusPtr parseXml() override;

 private:
  int64_t _length = -1;
  int64_t _fileCount = -1;
  int64_t _directoryCount = -1;
  int64_t _quota = -1;
  int64_t _spaceConsumed = -1;
  int64_t _spaceQuota = -1;
  int64_t _snapshotLength = -1;
  int64_t _snapshotFileCount = -1;
  int64_t _snapshotDirectoryCount = -1;
  int64_t _snapshotSpaceConsumed = -1;
};

class QvfsMkdirsInnerResponse : public QvfsResultResponse {
 public:
  ~QvfsMkdirsInnerResponse() override;
};
class QvfsDeleteInnerResponse : public QvfsResultResponse {
 public:
  ~QvfsDeleteInnerResponse() override;
};
class QvfsRenameInnerResponse : public QvfsResultResponse {
 public:
  ~QvfsRenameInnerResponse() override;
};
class QvfsSetOwnerInnerResponse : public QvfsAppliedResponse {
 public:
  ~QvfsSetOwnerInnerResponse() override;
};
class QvfsSetPermissionInnerResponse : public QvfsAppliedResponse {
 public:
  ~QvfsSetPermissionInnerResponse() override;
};
class QvfsSetTimesInnerResponse : public QvfsAppliedResponse {
 public:
  ~QvfsSetTimesInnerResponse() override;
};
class QvfsCreateSymlinkInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsCreateSymlinkInnerResponse() override;
};
class QvfsSetMetaInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsSetMetaInnerResponse() override;
};

class QvfsGetLinkTargetInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsGetLinkTargetInnerResponse() override;
  // Decoded like every path of a reply.
  const QvoSharedString& getTargetPath() const { return _targetPath; }
  QvfsStatusPtr parseXml() override;

 private:
  QvoSharedString _targetPath;
};

class QvfsGetServerDefaultsInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsGetServerDefaultsInnerResponse() override;
  const std::shared_ptr<QvoServerDefaults>& getServerDefaults() const { return _serverDefaults; }
  QvfsStatusPtr parseXml() override;

 private:
  std::shared_ptr<QvoServerDefaults> _serverDefaults;
};

class QvfsGetNamespaceAccessInfoResponse : public QvfsHttpResponse {
 public:
  using Policies = std::shared_ptr<std::vector<std::shared_ptr<QvoAccessPolicy>>>;
  ~QvfsGetNamespaceAccessInfoResponse() override;
  const Policies& getPolicies() const { return _policies; }
  void setPolicies(Policies v) { _policies = std::move(v); }
  const QvoSharedString& getDataEndpoint() const { return _dataEndpoint; }
  void setDataEndpoint(QvoSharedString v) { _dataEndpoint = std::move(v); }
  const QvoSharedString& getDataUri() const { return _dataUri; }
  void setDataUri(QvoSharedString v) { _dataUri = std::move(v); }
  const QvoSharedString& getHttpAddress() const { return _httpAddress; }
  void setHttpAddress(QvoSharedString v) { _httpAddress = std::move(v); }
  const QvoSharedString& getRpcAddress() const { return _rpcAddress; }
  void setRpcAddress(QvoSharedString v) { _rpcAddress = std::move(v); }
  const QvoSharedString& getConnectionSupportMode() const { return _connectionSupportMode; }
  void setConnectionSupportMode(QvoSharedString v) { _connectionSupportMode = std::move(v); }
  const QvoSharedString& getUid() const { return _uid; }
  void setUid(QvoSharedString v) { _uid = std::move(v); }
  QvfsStatusPtr parseXml() override;

 private:
  Policies _policies;
  QvoSharedString _dataEndpoint;
  QvoSharedString _dataUri;
  QvoSharedString _httpAddress;
  QvoSharedString _rpcAddress;
  QvoSharedString _connectionSupportMode;
  QvoSharedString _uid;
};

// The gateway's JSON reply. A body that is not JSON is 30003 and one without a "Credentials"
// object holding "AccessKeyId" is 30002; neither status nor log shows the body, only its length.
class QvfsGatewayGetAssumeRoleTokenResponse : public QvfsHttpResponse {
 public:
  ~QvfsGatewayGetAssumeRoleTokenResponse() override;
  StrPtr getRequestId() const override { return _requestId; }
  const QvoSharedString& getAssumeRoleId() const { return _assumeRoleId; }
  void setAssumeRoleId(QvoSharedString v) { _assumeRoleId = std::move(v); }
  const QvoSharedString& getAssumeRoleArn() const { return _assumeRoleArn; }
  void setAssumeRoleArn(QvoSharedString v) { _assumeRoleArn = std::move(v); }
  const std::shared_ptr<QvoAuthCredentials>& getCredentialInfo() const { return _credentialInfo; }
  void setCredentialInfo(std::shared_ptr<QvoAuthCredentials> v) { _credentialInfo = std::move(v); }
  // Milliseconds since the epoch; 0 when the reply had no readable expiration.
  int64_t getExpiration() const { return _expiration; }
  void setExpiration(int64_t v) { _expiration = v; }
  // The reply is JSON: nothing to read as a service error document.
  QvfsStatusPtr parseErrorXml(const StrPtr& body) override;
  void parseResponse() override;
  QvfsStatusPtr parseJson();

 private:
  QvoSharedString _requestId = QvoStrUtil::toPtr();
  QvoSharedString _assumeRoleId = QvoStrUtil::toPtr();
  QvoSharedString _assumeRoleArn = QvoStrUtil::toPtr();
  std::shared_ptr<QvoAuthCredentials> _credentialInfo;
  QvoSharedString _expirationText = QvoStrUtil::toPtr();
  int64_t _expiration = 0;
};
