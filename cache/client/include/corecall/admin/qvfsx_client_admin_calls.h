// The administrative client calls of the cache namespace, sent without any decision by cache set.
// Set up by the caller: the request object over the filled table (nothing else is read); then
// execute, waitFinish, and the outcome in the request object.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

// Asks the namespace service for a new inode id (3046); a reply that does not decode as an inode-id
// reply fails with 13006.
class QvfsxClientGetInodeIdCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientGetInodeIdCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientGetInodeIdCall() override = default;

  void execute() override;
  void processReply(Bytes bytes) override;
};

// Sends cache-set definitions to the namespace service (4300); the reply is passed on undecoded.
class QvfsxClientRefreshCacheSetCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientRefreshCacheSetCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientRefreshCacheSetCall() override = default;

  void execute() override;
};
