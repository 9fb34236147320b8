// The status and link-status client calls: one filelet status record for one cache path, taken
// from the namespace service (3009, 3045), the hash ring's storage node of the path (2016, 2017)
// or the backend file store (getStatus, getLinkStatus), as the cache set's strategy, the
// magic-commit test and the metadata policy decide. Set up by the caller as every file-system
// client call: the request object over the client status table, the file-store context, the
// parsed path and the cache set; then execute, waitFinish, and the outcome in the request object.
//
// A success always carries a record that holds an inode status. A question that no road serves
// (policy NEVER or TTL, an unknown strategy) or that the hash ring leaves without a record fails
// with 11007, so that the caller asks the backend itself; a namespace reply that does not verify
// or holds no inode status fails with 13007.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxFileletStatusProto;

class QvfsxClientStatusCallBase : public QvfsxClientCallBase {
 public:
  ~QvfsxClientStatusCallBase() override = default;

  // The table's lsExtended once execute has read it; false before.
  bool isLsExtended() const { return _lsExtended; }
  // The record of a successful call; null before and after a failure.
  const std::shared_ptr<QvfsxFileletStatusProto>& getResult() const { return _result; }

 protected:
  explicit QvfsxClientStatusCallBase(const std::shared_ptr<QvfsxClientMain>& runtime)
      : QvfsxClientCallBase(runtime) {}

  bool _lsExtended = false;
  std::shared_ptr<QvfsxFileletStatusProto> _result;
};

// The status of a path, a final symbolic link followed (QvfsxCltStatusRequest).
class QvfsxClientGetObjectStatusCall : public QvfsxClientStatusCallBase {
 public:
  explicit QvfsxClientGetObjectStatusCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientGetObjectStatusCall() override = default;

  void execute() override;
};

// The status of a path without following a final symbolic link (QvfsxCltLinkStatusRequest);
// no magic-commit test, and the backend is asked without the extended flag.
class QvfsxClientGetLinkStatusCall : public QvfsxClientStatusCallBase {
 public:
  explicit QvfsxClientGetLinkStatusCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientGetLinkStatusCall() override = default;

  void execute() override;
};
