/*
 * Unwraps the status from a create or append reply, returning its encoded bytes after checking
 * them.
 */
#include "corecall/fs/qvfsx_client_fs_route.h"

#include "fbproto/qvfsx_fs_proto.h"

namespace qvfsx_fs {

Bytes fileletStatusOf(const Bytes& reply) {
  auto decoded = QvfsxNssFileletStatusReplyProto::fromData(reply);
  if (!decoded || !decoded->getStatus()) return nullptr;
  return decoded->getStatusData();
}

}  // namespace qvfsx_fs
