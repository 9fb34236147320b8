// Owner, group and permission of a path. The object store has none of its own: they live in the
// file-metadata record of the object that stands for the path, which each call reads, changes and
// writes back (a file copied onto itself, a directory's marker written again; never recursive).
// The stored values are only shown; nothing here or elsewhere trusts them for an access decision.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

// An absent or empty user or group leaves that field as it was.
class QvdcSetOwnerCall : public QvoSetOwnerCall {
 public:
  explicit QvdcSetOwnerCall(std::shared_ptr<QvoSetOwnerOptions> options) : QvoSetOwnerCall(std::move(options)) {}
  ~QvdcSetOwnerCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

class QvdcSetPermissionCall : public QvoSetPermissionCall {
 public:
  explicit QvdcSetPermissionCall(std::shared_ptr<QvoSetPermissionOptions> options)
      : QvoSetPermissionCall(std::move(options)) {}
  ~QvdcSetPermissionCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
