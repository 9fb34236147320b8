#include "call/qvfsx_list_directory_call.h"

#include <string_view>
#include <vector>

#include "call/qvfsx_call_run.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_mount_points_manager.h"
#include "common/qvfsx_error_code_parser.h"
#include "context/qvfsx_export_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/fs/qvfsx_client_list_calls.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "format/qvfsx_path.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr text(const std::string& s) { return std::make_shared<std::string>(s); }

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

std::string printable(const StrPtr& s) { return s ? QvfsxPath::maskUserInfo(*s) : std::string("<null>"); }

// `name` names the directory `dir` (which ends in "/"), with or without a trailing "/".
bool sameDirectory(std::string_view name, std::string_view dir) {
  if (!name.empty() && name.back() == '/') return name == dir;
  return name.size() + 1 == dir.size() && dir.compare(0, name.size(), name) == 0;
}

// An object URL without its endpoint and port: scheme, bucket and key. Empty for another path.
std::string canonicalObjectUrl(const std::string& url) {
  QvfsxPath parsed(std::make_shared<std::string>(url));
  if (!parsed.isValid() || !parsed.isObjectPath()) return std::string();
  return parsed.getScheme() + "://" + parsed.getBucket() + parsed.getRawPath();
}

// The listed directory of an object store named with and without its endpoint: a listed name in
// either form is taken in the form the call asked (`convertedDir`, which ends in "/").
class ListedNames {
 public:
  explicit ListedNames(const std::string& convertedDir) : _dir(convertedDir) {
    _canonicalDir = canonicalObjectUrl(convertedDir);
    if (!_canonicalDir.empty()) _root = QvfsxPath(std::make_shared<std::string>(convertedDir)).getRoot();
  }

  // `name` in the asked form: itself when it begins with the asked directory (or the listing is
  // not one of an object store), else, when its canonical form names the directory or lies below
  // it, the asked root followed by its path (kept in `out`).
  std::string_view asAsked(std::string_view name, std::string& out) const {
    if (_canonicalDir.empty() || name.compare(0, _dir.size(), _dir) == 0 || sameDirectory(name, _dir)) return name;
    const std::string canonical = canonicalObjectUrl(std::string(name));
    if (canonical.empty() ||
        (!sameDirectory(canonical, _canonicalDir) && canonical.compare(0, _canonicalDir.size(), _canonicalDir) != 0)) {
      return name;
    }
    QvfsxPath parsed(std::make_shared<std::string>(std::string(name)));
    out = _root + parsed.getRawPath();
    return out;
  }

 private:
  std::string _dir;
  std::string _canonicalDir;
  std::string _root;
};

// The path part as QvoPath::getPath gives it (without one trailing "/") holds "//".
bool hasEmptyElement(const QvoPath& path) {
  if (!path.isValid() || !path.isParsed()) return false;
  std::string_view part = path.rawPathText();
  if (part.size() > 1 && part.back() == '/') part.remove_suffix(1);
  return part.find("//") != std::string_view::npos;
}

}  // namespace

void QvfsxListDirectoryCall::execute(Ctx ctx) {
  checkAndConvertPath4List(ctx, _path, _recursive, _convertedPath);
  if (ctx->hasErr()) return;
  auto table = std::make_shared<QvfsxCltListRequestProto>();
  table->setPath(_convertedPath);
  table->setRecursive(_recursive);
  table->setIsSummary(_detail);
  auto call = qvfsx_call::runClientCall<QvfsxClientListObjectCall>(ctx, table);
  if (!call->isSuccess()) {
    qvfsx_call::statusFrom(ctx, *call);
    return;
  }
  const auto& list = call->getResult();
  if (!list) {
    setStatus(ctx, QvfsxErrorCode::kCorrupted, text("list reply is corrupted."));
    return;
  }
  auto statuses = std::make_shared<std::vector<std::shared_ptr<QvoFileStatus>>>();
  const std::string listed = withSlash(_path ? *_path : std::string());
  // The entries are read where the decoded list holds them, without a wrapper per entry; a peer's
  // nested inodes are verified there.
  const QvfsxListingExport::Inodes inodes(*list, call->isResultEncodedHere()
                                                     ? QvfsxListingExport::Inodes::Source::kEncodedHere
                                                     : QvfsxListingExport::Inodes::Source::kPeer);
  if (inodes.size() != 0) {
    statuses->reserve(inodes.size());
    const std::string convertedDir = withSlash(_convertedPath ? *_convertedPath : std::string());
    QvfsxListingExport exporter(_path, _convertedPath);
    // The export sets no status of its own: one scratch context serves until one holds an error.
    auto scratch = std::make_shared<QvoHandleCtx>();
    QvfsxListingExport::Inode inode;
    const ListedNames names(convertedDir);
    std::string renamed;
    for (std::size_t i = 0; i < inodes.size(); ++i) {
      if (!inodes.read(i, inode)) continue;
      if (inode.fileName) inode.fileName = names.asAsked(*inode.fileName, renamed);
      // A peer's entry outside the listed directory (the directory itself, or a listed file, aside)
      // has no name in the caller's form.
      const auto& name = inode.fileName;
      if (name && !sameDirectory(*name, convertedDir) && name->compare(0, convertedDir.size(), convertedDir) != 0) {
        LOG(WARNING) << "Skip stray " << QvfsxPath::maskUserInfo(std::string(*name)) << " listed path "
                     << printable(_path);
        continue;
      }
      auto status = exporter.toQvoFileStatus(scratch, inode);
      if (scratch->hasErr()) {
        LOG(ERROR) << "Convert " << printable(_path) << " error !"
                   << " msg: " << QvoStrUtil::toPrint(scratch->getErrMsg()) << " errCode " << scratch->getErrCode();
        scratch = std::make_shared<QvoHandleCtx>();
        continue;
      }
      if (!status || !status->path) continue;
      // The text form is built only where it is compared or logged.
      const auto entryText = [&status] {
        const auto text = status->path->toString();
        return text ? *text : std::string();
      };
      if (status->isDir() && withSlash(entryText()) == listed) {
        VLOG(99) << "Skip self " << printable(_path) << " listed path " << QvfsxPath::maskUserInfo(entryText());
        continue;
      }
      if (hasEmptyElement(*status->path)) {
        VLOG(99) << "Skip invalid " << QvfsxPath::maskUserInfo(entryText()) << " listed path " << printable(_path);
        continue;
      }
      statuses->push_back(std::move(status));
    }
  }
  auto result = std::make_shared<QvoListDirResult>();
  result->setQvoFileStatuss(std::move(statuses));
  result->setTruncated(false);
  result->setNextMarker(nullptr);
  result->setNextVersionIdMarker(nullptr);
  _result = std::move(result);
}

void QvfsxGetContentSummaryCall::execute(Ctx ctx) {
  checkAndConvertPath4List(ctx, _path, true, _convertedPath);
  if (ctx->hasErr()) return;
  auto table = std::make_shared<QvfsxNssFileletSummaryRequestProto>();
  table->setPath(_convertedPath);
  auto call = qvfsx_call::runClientCall<QvfsxClientGetContentSummaryCall>(ctx, table);
  if (!call->isSuccess()) {
    qvfsx_call::statusFrom(ctx, *call);
    return;
  }
  const auto& summary = call->getSummary();
  if (!summary) {
    setStatus(ctx, QvfsxErrorCode::kCorrupted, text("content summary reply is corrupted."));
    return;
  }
  auto result = std::make_shared<QvoContentSummary>();
  result->setFileSize(summary->getFileLength());
  result->setFileCount(summary->getFileCount());
  result->setDirectoryCount(summary->getDirectoryCount());
  _result = std::move(result);
}

void QvfsxListMountPointsUnderPathCall::execute(Ctx ctx) {
  static const std::string kScheme = "tarvo://";
  if (!_path || _path->rfind(kScheme, 0) != 0) {
    setStatus(ctx, QvfsxErrorCode::kBadRequest, text("Input path should starts with " + kScheme));
    return;
  }
  auto context = ctx->getQvfsxStoreContext();
  auto runtime = context ? context->getClientMain() : nullptr;
  auto table = runtime ? runtime->getClientMountPointsManager() : nullptr;
  auto mounts = table ? table->listingMatchingMount(_path) : nullptr;
  _result = std::make_shared<QvoListDirResult>();
  if (!mounts || mounts->empty()) return;
  // The scheme and the authority; a path with nothing after its authority is all prefix.
  const auto slash = _path->find('/', kScheme.size());
  const std::string prefix = slash == std::string::npos ? *_path : _path->substr(0, slash);
  auto statuses = std::make_shared<std::vector<std::shared_ptr<QvoFileStatus>>>();
  statuses->reserve(mounts->size());
  for (const auto& mount : *mounts) {
    auto status = std::make_shared<QvoFileStatus>();
    status->type = QVO_FILE_TYPE_MOUNT_POINT;
    status->path = std::make_shared<QvoPath>(text(prefix + QvoStrUtil::toStrAllowingEmtpy(mount->getMountPoint())));
    status->path->init(ctx);
    statuses->push_back(std::move(status));
  }
  _result->setQvoFileStatuss(std::move(statuses));
}
