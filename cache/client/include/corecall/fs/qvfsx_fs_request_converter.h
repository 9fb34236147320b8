// The namespace requests that the list and rename client calls build from their client requests:
// the client request's header bytes copied as they stand (never decoded and encoded again) and
// the fields the namespace request has; the rest is not carried.
#pragma once

#include <memory>

class QvfsxCltListRequestProto;
class QvfsxCltRenameRequestProto;
class QvfsxNssFileletListRequestProto;
class QvfsxNssFileletRenameRequestProto;

class QvfsxFsRequestConverter {
 public:
  QvfsxFsRequestConverter() = delete;

  // Path and recursive copied, cmd true; located, reCacheLocation and isSummary not set.
  static std::shared_ptr<QvfsxNssFileletListRequestProto> toNamespace(QvfsxCltListRequestProto& client);
  // Source, destination, append name and ignore hidden copied; copy part size, atomic-rename
  // info, prefix move and batch size are not carried.
  static std::shared_ptr<QvfsxNssFileletRenameRequestProto> toNamespace(QvfsxCltRenameRequestProto& client);
};
