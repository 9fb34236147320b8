/*
 * Builds the XML bodies of the requests that create, extend, query and close files, and reads the
 * replies to them. A request's constructor passes its request type to initMessage; the fields are
 * then filled, and prepareRequest writes them through writeBody, or refuses the body when a field
 * it must have was left unset. On the reply side, parseXml starts at the response node, fills the
 * members and returns the first failure it meets. Backend locations in add-block and append
 * replies go through qvfsCheckReplyKey, because they become part of object keys.
 */
#include "core/meta/qvfs_file_write_messages.h"

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_url.h"
#include "core/io/qvfs_cloud_block.h"
#include "core/meta/qvfs_meta_common.h"
#include "core/qvo_namespace_records.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_located_block.h"
#include "core/storage/qvfs_located_blocks.h"
#include "core/vev2_glog.h"
#include "core/xml/qvfs_request_xml.h"
#include "core/xml/qvfs_response_xml.h"

using qvfs_meta::initMessage;
using qvfs_meta::Param;

namespace {

// Bodies carry the path in encoded form, while getPath() keeps the plain one, so a new request
// type should write its path through this helper as well.
QvoSharedString encodedPath(const QvfsHttpRequest& request) { return QvfsHttpRequest::encodePath(request.getPath()); }

// Names both the request type and the field, so the caller can tell from the message alone what
// was left out.
QvfsStatusPtr unsetField(const char* requestType, const char* field) {
  return QvfsStatus::InvalidArgument(std::string(requestType) + ": " + field + " not set");
}

}  // namespace

// ---- requests ----

QvfsAddBlockRequest::QvfsAddBlockRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_ADD_BLOCK); }
QvfsAddBlockRequest::~QvfsAddBlockRequest() = default;
void QvfsAddBlockRequest::prepareRequest() {
  // Tested before writeBody because the value is dereferenced there. The test is for presence, so
  // a backend type of 0 passes.
  if (!_backendType) {
    refuseBody(unsetField(QvfsConstant::REQUEST_TYPE_ADD_BLOCK, "backend type"));
    return;
  }
  // The lambda captures by reference and reads the members while the body is being written, so
  // fields set after prepareRequest do not reach that body.
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::CLIENT_NAME, getClientName());
    x.addRequestParameter(Param::PREVIOUS, _previous);
    x.addRequestParameter(Param::FILE_ID, _fileId);
    x.addRequestParameter(Param::BACKEND_TYPE, *_backendType);
  });
}

QvfsAppendFileRequest::QvfsAppendFileRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_APPEND_FILE); }
QvfsAppendFileRequest::~QvfsAppendFileRequest() = default;
void QvfsAppendFileRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::CLIENT_NAME, getClientName());
    x.addRequestParameter(Param::FLAG, _flag);
  });
}

QvfsCompleteFileRequest::QvfsCompleteFileRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_COMPLETE_FILE); }
QvfsCompleteFileRequest::~QvfsCompleteFileRequest() = default;
void QvfsCompleteFileRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::CLIENT_NAME, getClientName());
    x.addRequestParameter(Param::FILE_ID, _fileId);
    // The block goes in as a whole under the last-block parameter, next to the file id that was
    // given for the path.
    x.addRequestParameter(Param::LAST_BLOCK, _block);
  });
}

QvfsConcatFileRequest::QvfsConcatFileRequest() : _sources(std::make_shared<Sources::element_type>()) {
  initMessage(*this, QvfsConstant::REQUEST_TYPE_CONCAT_FILE);
}
QvfsConcatFileRequest::~QvfsConcatFileRequest() = default;
void QvfsConcatFileRequest::addSource(std::shared_ptr<QvoConcatSource> source) {
  // The constructor already makes the list, so this matters when it was replaced by null later;
  // without it the push_back would go through a null pointer.
  if (!_sources) _sources = std::make_shared<Sources::element_type>();
  // Sources are kept in the order they were added, and the same one added twice is listed twice.
  _sources->push_back(std::move(source));
}
void QvfsConcatFileRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::SOURCES, _sources);
  });
}

QvfsCreateFileRequest::QvfsCreateFileRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_CREATE_FILE); }
QvfsCreateFileRequest::~QvfsCreateFileRequest() = default;
void QvfsCreateFileRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::CLIENT_NAME, getClientName());
    x.addRequestParameter(Param::BLOCK_SIZE, _blockSize);
    x.addRequestParameter(Param::REPLICATION, _replication);
    x.addRequestParameter(Param::CREATE_PARENT, _createParent);
    x.addRequestParameter(Param::FLAG, _flag);
    x.addRequestParameter(Param::PERMISSION, _permission);
  });
}

// Takes the request type as an argument because adding delta blocks and completing a delta file
// send the same fields; the two subclasses differ in that type alone.
QvfsDeltaBlocksRequest::QvfsDeltaBlocksRequest(const char* requestType) { initMessage(*this, requestType); }
QvfsDeltaBlocksRequest::~QvfsDeltaBlocksRequest() = default;
void QvfsDeltaBlocksRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::CLIENT_NAME, getClientName());
    // Sent for both delta request types, so a field added here changes the body of both.
    x.addRequestParameter(Param::DELTA_GENERATION, _deltaGeneration);
    x.addRequestParameter(Param::FILE_ID, _fileId);
    x.addRequestParameter(Param::DELTA_BLOCKS, _blocks);
  });
}
QvfsDeltaAddBlockRequest::QvfsDeltaAddBlockRequest()
    : QvfsDeltaBlocksRequest(QvfsConstant::REQUEST_TYPE_ADD_DELTA_BLOCK) {}
QvfsDeltaAddBlockRequest::~QvfsDeltaAddBlockRequest() = default;
QvfsDeltaCompleteFileRequest::QvfsDeltaCompleteFileRequest()
    : QvfsDeltaBlocksRequest(QvfsConstant::REQUEST_TYPE_COMPLETE_DELTA_FILE) {}
QvfsDeltaCompleteFileRequest::~QvfsDeltaCompleteFileRequest() = default;

QvfsFallocateInnerRequest::QvfsFallocateInnerRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_FALLOCATE); }
QvfsFallocateInnerRequest::~QvfsFallocateInnerRequest() = default;
// Offset and length are written as they were set: a range is not checked here, so a caller that
// needs limits has to apply them beforehand.
void QvfsFallocateInnerRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::OFFSET, _offset);
    x.addRequestParameter(Param::LENGTH, _length);
    x.addRequestParameter(Param::CLIENT_NAME, getClientName());
    x.addRequestParameter(Param::FLAG, _flag);
  });
}

QvfsFsyncFileRequest::QvfsFsyncFileRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_FSYNC_FILE); }
QvfsFsyncFileRequest::~QvfsFsyncFileRequest() = default;
void QvfsFsyncFileRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::FILE_ID, _fileId);
    x.addRequestParameter(Param::CLIENT_NAME, getClientName());
    // Sends just the length of the last block, where completing a file sends the block itself.
    x.addRequestParameter(Param::LAST_BLOCK_LENGTH, _lastBlockLength);
  });
}

QvfsGetBlockLocationsRequest::QvfsGetBlockLocationsRequest() {
  initMessage(*this, QvfsConstant::REQUEST_TYPE_GET_BLOCK_LOCATIONS);
}
QvfsGetBlockLocationsRequest::~QvfsGetBlockLocationsRequest() = default;
void QvfsGetBlockLocationsRequest::prepareRequest() {
  // A query about a range of the file, so it carries neither a client name nor a file id, unlike
  // the requests that add or complete blocks.
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::OFFSET, _offset);
    x.addRequestParameter(Param::LENGTH, _length);
  });
}

// Has no prepareRequest of its own here: the type is handed to QvfsPathRequest, which serves
// requests that need nothing beyond a path.
QvfsIsFileClosedInnerRequest::QvfsIsFileClosedInnerRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_IS_FILE_CLOSED) {}
QvfsIsFileClosedInnerRequest::~QvfsIsFileClosedInnerRequest() = default;

QvfsRecoveryLeaseRequest::QvfsRecoveryLeaseRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_RECOVER_LEASE); }
QvfsRecoveryLeaseRequest::~QvfsRecoveryLeaseRequest() = default;
void QvfsRecoveryLeaseRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::CLIENT_NAME, getClientName());
  });
}

QvfsRenewLeaseRequest::QvfsRenewLeaseRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_RENEW_LEASE); }
QvfsRenewLeaseRequest::~QvfsRenewLeaseRequest() = default;
void QvfsRenewLeaseRequest::prepareRequest() {
  // No path is sent: the client name is the whole body, so the renewal speaks for the client and
  // not for a single file.
  writeBody([&](QvfsRequestXml& x) { x.addRequestParameter(Param::CLIENT_NAME, getClientName()); });
}

QvfsTruncateFileRequest::QvfsTruncateFileRequest() { initMessage(*this, QvfsConstant::REQUEST_TYPE_TUNCATE_FILE); }
QvfsTruncateFileRequest::~QvfsTruncateFileRequest() = default;
void QvfsTruncateFileRequest::prepareRequest() {
  // An unset size is refused instead of being sent as some default, which could cut the file to a
  // length nobody asked for. A size explicitly set to 0 is present and therefore goes through.
  if (!_size) {
    refuseBody(unsetField(QvfsConstant::REQUEST_TYPE_TUNCATE_FILE, "size"));
    return;
  }
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::PATH, encodedPath(*this));
    x.addRequestParameter(Param::SIZE, *_size);
    x.addRequestParameter(Param::CLIENT_NAME, getClientName());
  });
}

// ---- responses ----

QvfsDeltaAddBlockResponse::~QvfsDeltaAddBlockResponse() = default;
QvfsFallocateInnerResponse::~QvfsFallocateInnerResponse() = default;
QvfsFsyncFileResponse::~QvfsFsyncFileResponse() = default;
QvfsRenewLeaseResponse::~QvfsRenewLeaseResponse() = default;

QvfsCompleteFileResponse::~QvfsCompleteFileResponse() = default;
QvfsConcatFileResponse::~QvfsConcatFileResponse() = default;
QvfsDeltaCompleteFileResponse::~QvfsDeltaCompleteFileResponse() = default;
QvfsIsFileClosedInnerResponse::~QvfsIsFileClosedInnerResponse() = default;
QvfsRecoveryLeaseResponse::~QvfsRecoveryLeaseResponse() = default;

QvfsTruncateFileResponse::~QvfsTruncateFileResponse() = default;
QvfsStatusPtr QvfsTruncateFileResponse::parseXml() {
  // The base class reads its part first. If that fails, its status is returned and _truncateResult
  // keeps the value it had.
  QVFS_META_TRY(QvfsResultResponse::parseXml());
  auto& reader = *getResponseXml();
  return reader.getNodeBool(reader.getResponseNode(), "truncateResult", _truncateResult, false, true);
}

QvfsAddBlockResponse::~QvfsAddBlockResponse() = default;
QvfsStatusPtr QvfsAddBlockResponse::parseXml() {
  // The reply document must have been loaded before this runs, since the pointer is dereferenced
  // straight away.
  auto& reader = *getResponseXml();
  auto* response = reader.getResponseNode();
  auto block = std::make_shared<QvfsExtendedBlock>();
  // Stored before anything is read, so the member points to a block even when parsing fails. Its
  // fields are filled further down, after the reads and the location check have passed; until then
  // they hold their initial values.
  _extendedBlock = block;
  if (response == nullptr) {
    VLOG(99) << "parseXml" << " cannot parse status";
    return QvfsStatus::Corruption("cannot parse status for add block");
  }
  // The block's fields sit in this child node, while the token and the start offset are read from
  // the response node itself.
  auto* extended = qvfs_meta::child(response, "extendedBlock");
  QvfsResponseXml::StringPtr poolId;
  QvfsResponseXml::StringPtr location;
  int64_t blockId = 0;
  int64_t generationStamp = 0;
  int64_t numBytes = 0;
  int32_t backendType = 0;
  // Values are read into locals first, so a failure halfway through does not leave the block with
  // some fields from the reply and others untouched.
  QVFS_META_TRY(reader.getNodeString(extended, "poolId", poolId, QvoStrUtil::toPtr(), true));
  QVFS_META_TRY(reader.getNodeLong(extended, "blockId", blockId, 0, true));
  QVFS_META_TRY(reader.getNodeLong(extended, "generationStamp", generationStamp, 0, true));
  QVFS_META_TRY(reader.getNodeLong(extended, "numBytes", numBytes, 0, true));
  QVFS_META_TRY(reader.getNodeInt(extended, "backendType", backendType, 0, true));
  QVFS_META_TRY(reader.getNodeString(extended, "backendLocation", location,
                                     QvoStrUtil::toPtr(QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION), false));
  // The writer names the block's object by the location and the block id: it stays inside the
  // data directory.
  QVFS_META_TRY(qvfsCheckReplyKey(location, "backend location"));
  // From here the block is filled. A later failure in the token or the offset still makes the
  // parse fail, so a filled block does not by itself mean success.
  block->setPoolId(poolId);
  block->setBlockId(blockId);
  block->setGenerationStamp(generationStamp);
  block->setNumBytes(numBytes);
  block->setBackendType(backendType);
  block->setBackendLocation(location);

  // A reply may come without a token; _blockToken is then left as it was and parsing goes on.
  if (auto* token = qvfs_meta::child(response, "blockToken")) {
    QvfsResponseXml::StringPtr identifier;
    QvfsResponseXml::StringPtr password;
    QvfsResponseXml::StringPtr kind;
    QvfsResponseXml::StringPtr service;
    QVFS_META_TRY(reader.getNodeString(token, "identifier", identifier, QvoStrUtil::toPtr(), true));
    QVFS_META_TRY(reader.getNodeString(token, "password", password, QvoStrUtil::toPtr(), true));
    QVFS_META_TRY(reader.getNodeString(token, "kind", kind, QvoStrUtil::toPtr(), true));
    QVFS_META_TRY(reader.getNodeString(token, "service", service, QvoStrUtil::toPtr(), true));
    // Built after the four strings have been read, so a token with a part that failed to read is
    // not stored.
    _blockToken = std::make_shared<QvfsToken>(identifier, password, kind, service);
  }
  // The last read also supplies the status of the whole parse. The offset's fallback is -1, which
  // cannot be confused with a block that starts at offset 0.
  return reader.getNodeLong(response, "offset", _startOffset, -1, true);
}

// The status object is created up front because parseXml hands the member to the reader to fill.
QvfsAppendFileResponse::QvfsAppendFileResponse() : _fileStatus(std::make_shared<QvfsFileStatus>()) {}
QvfsAppendFileResponse::~QvfsAppendFileResponse() = default;
QvfsStatusPtr QvfsAppendFileResponse::parseXml() {
  auto& reader = *getResponseXml();
  auto* response = reader.getResponseNode();
  QVFS_META_TRY(reader.getFileStatus(response, _fileStatus));
  // A reply without this node is accepted, and _lastBlock then keeps its earlier value, so users
  // of the response have to allow for a missing block.
  if (auto* lastBlock = qvfs_meta::child(response, "lastBlock")) {
    // Read before the check below, which needs the location out of it. If that check fails,
    // _lastBlock is already filled, so the returned status has to be looked at first.
    QVFS_META_TRY(reader.getLocatedBlock(lastBlock, _lastBlock));
    // The block the appends go to: its object key stays inside the data directory.
    QVFS_META_TRY(qvfsCheckReplyKey(_lastBlock->getBackendLocation(), "backend location"));
  }
  return QvfsStatus::OK();
}

QvfsCreateFileResponse::~QvfsCreateFileResponse() = default;

QvfsGetBlockLocationsResponse::~QvfsGetBlockLocationsResponse() = default;
QvfsStatusPtr QvfsGetBlockLocationsResponse::parseXml() {
  auto& reader = *getResponseXml();
  // The reader fills _blocks and its status is passed on unchanged; no location is checked at this
  // point, unlike in the add-block and append replies.
  return reader.getLocatedBlocks(reader.getResponseNode(), _blocks);
}
