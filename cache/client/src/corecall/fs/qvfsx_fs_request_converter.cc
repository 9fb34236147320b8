/*
 * Builds the namespace's list and rename requests field by field from the client's tables; a
 * client field that is not copied here does not reach the namespace.
 */
#include "corecall/fs/qvfsx_fs_request_converter.h"

#include "fbproto/qvfsx_fs_proto.h"

std::shared_ptr<QvfsxNssFileletListRequestProto> QvfsxFsRequestConverter::toNamespace(QvfsxCltListRequestProto& client) {
  auto request = std::make_shared<QvfsxNssFileletListRequestProto>();
  request->setRequestHeaderData(client.getRequestHeaderData());
  request->setPath(client.getPath());
  request->setRecursive(client.getRecursive());
  // Not taken from the client's table: a list request converted here carries true whatever the
  // client sent.
  request->setCmd(true);
  return request;
}

// The header is carried over as encoded bytes, without being parsed or rebuilt.
std::shared_ptr<QvfsxNssFileletRenameRequestProto> QvfsxFsRequestConverter::toNamespace(
    QvfsxCltRenameRequestProto& client) {
  auto request = std::make_shared<QvfsxNssFileletRenameRequestProto>();
  request->setRequestHeaderData(client.getRequestHeaderData());
  request->setSrcPath(client.getSrcPath());
  request->setDstPath(client.getDstPath());
  request->setAppendName(client.getAppendName());
  request->setIgnoreHidden(client.getIgnoreHidden());
  return request;
}
