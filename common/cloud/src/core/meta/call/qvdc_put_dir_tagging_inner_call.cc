#include "core/meta/call/qvdc_put_dir_tagging_inner_call.h"

#include <string>
#include <utility>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/call/qvdc_dir_walk.h"
#include "core/object/call/qvdc_vos_object_tagging_call.h"
#include "core/vev2_glog.h"

QvdcPutDirTaggingInnerCall::QvdcPutDirTaggingInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcVosPutDirTaggingRequest>()),
      _response(std::make_shared<QvdcVosPutDirTaggingResponse>()) {}

QvdcPutDirTaggingInnerCall::~QvdcPutDirTaggingInnerCall() = default;

void QvdcPutDirTaggingInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoSharedString bucket = _request->getBucket();
  const QvoSharedString prefix = qvdc_walk::dirPrefix(_request->getPath());
  QvoStrings keys;
  const bool listed = qvdc_walk::listAll(getOptions(), ctx, bucket, prefix, _request->getListType(),
                                         [&](const std::shared_ptr<QvoObjectSummary>& e) {
                                           keys.push_back(std::make_shared<std::string>(QvoStrUtil::toCStr(e->getKey())));
                                         });
  if (!listed) {
    VLOG(99) << (_request->getListType() == 2 ? "Failed to list v2 path " : "Failed to list path ") << *prefix;
    return;
  }
  if (keys.empty()) return;
  const QvoStringPairMapPtr tags = _request->getTagPair();
  auto options = getOptions();
  auto failed = qvdc_walk::runEach(keys.size(), [&](size_t i, std::shared_ptr<QvdcStoreHandleCtx>& taskCtx) {
    QvdcVosPutObjectTaggingCall tagging(options);
    tagging.setBucket(bucket);
    tagging.setObject(keys[i]);
    tagging.setTagPair(tags);
    tagging.execute(taskCtx);
  });
  qvdc_walk::reportFailures(ctx, *failed, "Failed to put tagging files ");
}
