// Listing of a directory of the object store: one page (or, unless paging is asked for, the whole
// content) of the entries below a path as file statuses, with the markers that continue it.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

class QvdcListPathResponse;
class QvdcUrl;

class QvdcListDirCall : public QvoListDirCall {
 public:
  explicit QvdcListDirCall(std::shared_ptr<QvoListDirOptions> options) : QvoListDirCall(std::move(options)) {}
  ~QvdcListDirCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

 private:
  // The entries of a successful listing of `url`, paths as the listed keys under the URL's
  // bucket; the directory's own marker and keys holding "//" are left out.
  void convertToListResult(const std::shared_ptr<QvoStoreHandleCtx>& ctx, QvdcUrl& url,
                           const QvdcListPathResponse& response);
};
