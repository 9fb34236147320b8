#include "core/meta/call/qvdc_create_dir_inner_call.h"

#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_dir_call_support.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"

QvdcCreateDirInnerCall::QvdcCreateDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options)
    : QvdcObjectHttpBaseCall(std::move(options)),
      _request(std::make_shared<QvdcCreateDirInnerRequest>()),
      _response(std::make_shared<QvdcCreateDirInnerResponse>()) {}

QvdcCreateDirInnerCall::~QvdcCreateDirInnerCall() = default;

void QvdcCreateDirInnerCall::execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (!qvdc_dir::hasClientService(*this, ctx)) return;
  const QvoSharedString& path = _request->getPath();
  const QvoSharedString& bucket = _request->getBucket();
  VLOG(99) << "Create vos directory " << *path;
  CommonTimer timer;

  // Levels, deepest first, each with one leading "/": a/b/c gives /a/b/c, /a/b, /a.
  std::vector<QvoSharedString> levels;
  const size_t first = path->find_first_not_of('/');
  if (first != std::string::npos) {
    const size_t last = path->find_last_not_of('/');
    auto current = qvdc_dir::text("/" + path->substr(first, last - first + 1));
    while (*current != "/") {
      levels.push_back(current);
      current = QvdcUtils::getParent(current);
    }
  }
  if (levels.empty()) {
    ctx->setObjectStatus(QvdcObjectStatus::newDefaultStatus());
    return;
  }

  int top = -1;  // the highest level that gets a marker
  for (size_t i = 0; i < levels.size(); ++i) {
    const QvoSharedString& level = levels[i];
    QvdcGetFileStatusInnerCall status(getOptions());
    status.setBucket(bucket);
    status.setSkipListCheck(true);
    status.setPath(QvdcUtils::pathToLegalPath(level));
    status.execute(ctx);
    if (!ctx->isOk()) {
      if (!ctx->isFileNotFound()) {
        VLOG(1) << "Cannot make directory for path " << *level << ", lookup failed, errorCode: "
                << ctx->getErrCode() << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
        return;
      }
      top = static_cast<int>(i);
      continue;
    }
    const auto& found = status.getResponse();
    if (found->getIsFolder()) {
      if (found->getModifyTime() == -1) top = static_cast<int>(i);
      break;
    }
    if (i == 0) {
      VLOG(1) << "Cannot make directory for path " << *level << " since it is a file";
      ctx->setError(QvoStatusCode::ALREADY_EXISTS, qvdc_dir::text("File already exists: " + *level));
    } else {
      VLOG(1) << "Cannot make directory for path " << *level << " parent not directory";
      ctx->setError(QvoStatusCode::PARENT_NOT_DIRECTORY, qvdc_dir::text("Parent not directory: " + *level));
    }
    return;
  }
  if (!_request->isCreateParent()) top = 0;

  for (int j = top; j >= 0; --j) {
    const QvoSharedString key =
        QvdcUtils::maybeAddTrailingSlash(QvdcUtils::pathToVosPath(levels[static_cast<size_t>(j)]));
    QvdcPutObjectInnerCall put(getOptions());
    put.setBucket(bucket);
    put.setObject(key);
    put.setMetaInfo(_request->getMetaInfo());
    put.execute(ctx);
    if (!ctx->isOk()) {
      VLOG(1) << "Failed to put directory " << *key << ", error code: " << ctx->getErrCode()
              << ", error message: " << QvoStrUtil::toPrint(ctx->getErrMsg());
      if (j == 0) return;
    }
  }
  VLOG(99) << "Successfully create vos directory " << *path << " time " << timer.elapsed2();
}
