#include "core/meta/call/qvdc_delete_files_inner_call.h"

#include <tbb/task_arena.h>

#include <algorithm>
#include <string>
#include <utility>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/qvdc_files_delete_task.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/vev2_glog.h"
#include "runtime/task_group.h"

QvdcDeleteFilesInnerCall::QvdcDeleteFilesInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcDeleteFilesInnerRequest>()),
      _response(std::make_shared<QvdcDeleteFilesInnerResponse>()) {}

QvdcDeleteFilesInnerCall::~QvdcDeleteFilesInnerCall() = default;

void QvdcDeleteFilesInnerCall::execute(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoObjectSummaryListPtr& objects = _request->getObjects();
  if (objects == nullptr || objects->empty()) return;
  if (objects->size() <= kBatchSize) {
    executeOne(ctx, objects);
  } else {
    executeBatches(ctx, objects);
  }
}

void QvdcDeleteFilesInnerCall::executeOne(std::shared_ptr<QvdcStoreHandleCtx> ctx,
                                          const QvoObjectSummaryListPtr& objects) {
  const QvoSharedString& bucket = _request->getBucket();
  const bool quiet = _request->isQuiet();
  QvdcDeleteMultipleObjectsInnerCall call(getOptions());
  call.setBucket(bucket);
  call.setObjects(objects);
  call.setDeleteVersions(_request->isDeleteVersions());
  call.setQuiet(quiet);
  call.setEncodingType(_request->getEncodingType());
  call.execute(ctx);
  const auto& response = call.getResponse();
  if (!ctx->isOk() && response->getDeleteErrors().empty()) {
    // The request itself failed: nothing is known of single keys.
    VLOG(1) << "Failed to delete files from bucket " << *bucket;
    return;
  }
  auto failedEntries = qvdc_delete::failedEntries(*objects, *response, quiet, _request->getEncodingType());
  if (failedEntries->empty()) {
    VLOG(99) << "[ RequestId : " << QvoStrUtil::toPrint(response->getRequestId()) << " ]"
             << " Successful delete files from bucket " << *bucket << " quiet: " << quiet;
    return;
  }
  LOG(WARNING) << "[ RequestId : " << QvoStrUtil::toPrint(response->getRequestId()) << " ] "
               << "Failed to delete part of files from bucket " << *bucket
               << ", the size of files to delete is: " << objects->size() << " but " << failedEntries->size()
               << " files failed to delete, will retry to delete them." << " quiet: " << quiet;
  auto failed = std::make_shared<QvdcDeleteFailedMap>();
  qvdc_delete::deleteOneByOne(getOptions(), bucket, *failedEntries, _request->isDeleteVersions(), failed);
  std::shared_ptr<std::string> message;
  int32_t code = 0;
  if (!failed->popFirst(message, code)) {
    // Every key the reply left is gone now.
    ctx->setObjectStatus(QvdcObjectStatus::newDefaultStatus());
    return;
  }
  VLOG(1) << "Failed to delete files " << *bucket;
  ctx->setError(code, message);
}

void QvdcDeleteFilesInnerCall::executeBatches(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                              const QvoObjectSummaryListPtr& objects) {
  const QvoSharedString& bucket = _request->getBucket();
  auto failed = std::make_shared<QvdcDeleteFailedMap>();
  // Isolated: called from a task (a directory deletion), this wait runs only these batches.
  tbb::this_task_arena::isolate([&] {
    qvrt::TaskGroup group;
    for (size_t start = 0; start < objects->size(); start += kBatchSize) {
      const size_t end = std::min(objects->size(), start + kBatchSize);
      auto batch = std::make_shared<QvoObjectSummaryList>(objects->begin() + static_cast<std::ptrdiff_t>(start),
                                                          objects->begin() + static_cast<std::ptrdiff_t>(end));
      auto task = std::make_shared<QvdcFilesDeleteTask>(getOptions(), bucket, std::move(batch),
                                                        _request->isDeleteVersions(), _request->isQuiet(),
                                                        _request->getEncodingType(), failed);
      group.run([task] { task->execute(); });
    }
    group.wait();
  });
  std::shared_ptr<std::string> message;
  int32_t code = 0;
  if (!failed->popFirst(message, code)) return;
  VLOG(1) << "Failed to delete files " << *bucket;
  ctx->setError(code, message);
}
