// Extended attributes and ACL status of a path of the object store, read from the file-metadata
// record the object keeps in its user metadata (for a directory, its marker's). Only the vendor
// store's extended status carries the record; without one the calls fail with 4120. What the
// record says is shown as stored and decides no permission.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

// All stored attributes (no request list), or those whose names the request list holds, in their
// stored order. A record without an attribute list fails with 4120.
class QvdcGetXAttrsCall : public QvoGetXAttrsCall {
 public:
  explicit QvdcGetXAttrsCall(std::shared_ptr<QvoGetXAttrsOptions> options) : QvoGetXAttrsCall(std::move(options)) {}
  ~QvdcGetXAttrsCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// The record's attribute list; null when the record holds none.
class QvdcListXAttrsCall : public QvoListXAttrsCall {
 public:
  explicit QvdcListXAttrsCall(std::shared_ptr<QvoListXAttrsOptions> options) : QvoListXAttrsCall(std::move(options)) {}
  ~QvdcListXAttrsCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Owner, group, permission, sticky bit and the entries of the record's ACL text.
class QvdcGetAclStatusCall : public QvoGetAclStatusCall {
 public:
  explicit QvdcGetAclStatusCall(std::shared_ptr<QvoGetAclStatusOptions> options)
      : QvoGetAclStatusCall(std::move(options)) {}
  ~QvdcGetAclStatusCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
