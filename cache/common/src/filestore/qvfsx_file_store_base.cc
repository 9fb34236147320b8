#include <mutex>
#include <set>
#include <string>

#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"
#include "core/qvo_store_config.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "filestore/qvfsx_file_store.h"
#include "filestore/qvfsx_file_store_conf.h"

namespace {

// Keys under the shared prefixes sign the requests of every object store, third-party ones
// included; a credential there is worth one warning per key and process.
bool isCredentialKey(const std::string& key) {
  for (const char* tail : {"accessKeyId", "accessKeySecret", "securityToken", "provider.endpoint"}) {
    if (QvoStrUtil::isEndWith(key, tail)) {
      return true;
    }
  }
  return QvoOptions::isSecretKey(key);
}

constexpr const char* kSharedInfix = ".qvo.";

bool isSharedKey(const std::string& key) {
  return QvoStrUtil::startsWith(key.c_str(), "vozedevo.qvo.") || QvoStrUtil::startsWith(key.c_str(), "zidarizivi.qvo.");
}

void warnSharedCredential(const std::string& key) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!warned.insert(key).second) {
      return;
    }
  }
  LOG(WARNING) << "Credential setting " << key
               << " is shared by every object store, third-party S3 endpoints included; set it per scheme instead";
}

}  // namespace

void QvfsxFileStoreBase::refuse(QvfsxCtxRef ctx, const char* op, const char* prefix) {
  ctx = std::make_shared<QvoHandleCtx>();
  ctx->setError(QvfsxErrorCode::kNotSupported, std::string(prefix) + op);
}

void QvfsxFileStoreBase::init(QvfsxCtxRef ctx, std::shared_ptr<QvfsxFileStoreConf>&) { refuse(ctx, "init"); }
void QvfsxFileStoreBase::cleanup(QvfsxCtxRef ctx) { refuse(ctx, "cleanup"); }
void QvfsxFileStoreBase::isObject(QvfsxCtxRef ctx, bool&) { refuse(ctx, "isObject"); }
bool QvfsxFileStoreBase::hasCapOf(QvfsxCtxRef ctx, const QvfsxPathPtr&, int32_t) {
  refuse(ctx, "hasCapOf");
  return false;
}
void QvfsxFileStoreBase::getSpace(QvfsxCtxRef ctx, int32_t, int64_t&) { refuse(ctx, "getSpace"); }
void QvfsxFileStoreBase::mkdirs(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<MkdirOptions>) {
  refuse(ctx, "mkdirs");
}
void QvfsxFileStoreBase::exists(QvfsxCtxRef ctx, const QvfsxPathPtr&, bool&, std::shared_ptr<ExistOptions>) {
  refuse(ctx, "exists");
}
void QvfsxFileStoreBase::remove(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<RemoveFSOptions>) {
  refuse(ctx, "remove");
}
void QvfsxFileStoreBase::rename(QvfsxCtxRef ctx, const QvfsxPathPtr&, const QvfsxPathPtr&,
                                std::shared_ptr<RenameFSOptions>) {
  refuse(ctx, "rename");
}
void QvfsxFileStoreBase::copy(QvfsxCtxRef ctx, const QvfsxPathPtr&, const QvfsxPathPtr&,
                              std::shared_ptr<CopyObjectOptions>) {
  refuse(ctx, "copy");
}
void QvfsxFileStoreBase::getStatus(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<GetStatusOptions>) {
  refuse(ctx, "getStatus");
}
void QvfsxFileStoreBase::listDirectory(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<ListDirOptions>) {
  refuse(ctx, "listDirectory");
}
void QvfsxFileStoreBase::create(QvfsxCtxRef ctx, const QvfsxPathPtr&, OutputStreamPtr&,
                                std::shared_ptr<CreateFSOptions>) {
  refuse(ctx, "create");
}
void QvfsxFileStoreBase::put(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<PutOptions>) { refuse(ctx, "put"); }
void QvfsxFileStoreBase::initUpload(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<InitUploadOptions>) {
  refuse(ctx, "initUpload");
}
void QvfsxFileStoreBase::uploadPart(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<UploadPartOptions>) {
  refuse(ctx, "uploadPart");
}
qvrt::coro::Lazy<void> QvfsxFileStoreBase::asyncUploadPart(QvfsxCtxRef ctx, const QvfsxPathPtr&,
                                                           std::shared_ptr<UploadPartOptions> options) {
  auto keep = std::move(options);
  refuse(ctx, "asyncUploadPart");
  co_return;
}
void QvfsxFileStoreBase::copyPart(QvfsxCtxRef ctx, const QvfsxPathPtr&, const QvfsxPathPtr&,
                                  std::shared_ptr<CopyPartOptions>) {
  refuse(ctx, "copyPart");
}
void QvfsxFileStoreBase::completeUpload(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<CompleteUploadOptions>) {
  refuse(ctx, "completeUpload");
}
void QvfsxFileStoreBase::abortUpload(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<AbortUploadOptions>) {
  refuse(ctx, "abortUpload");
}
void QvfsxFileStoreBase::read(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<ReadOptions>) {
  refuse(ctx, "read");
}
qvrt::coro::Lazy<void> QvfsxFileStoreBase::asyncRead(QvfsxCtxRef ctx, const QvfsxPathPtr&,
                                                     std::shared_ptr<ReadOptions> options) {
  auto keep = std::move(options);
  refuse(ctx, "asyncRead");
  co_return;
}
void QvfsxFileStoreBase::open(QvfsxCtxRef ctx, const QvfsxPathPtr&, InputStreamPtr&, std::shared_ptr<OpenOptions>) {
  refuse(ctx, "open");
}
void QvfsxFileStoreBase::truncate(QvfsxCtxRef ctx, const QvfsxPathPtr&, int64_t, bool&) { refuse(ctx, "truncate"); }
void QvfsxFileStoreBase::getFileBlockLocations(QvfsxCtxRef ctx, const QvfsxPathPtr&, int64_t, int64_t, int64_t,
                                               std::shared_ptr<QvfsxBlockletGroupListProto>&) {
  refuse(ctx, "getFileBlockLocations");
}
void QvfsxFileStoreBase::getContentSummary(QvfsxCtxRef ctx, const QvfsxPathPtr&,
                                           std::shared_ptr<GetContentSummaryOptions>) {
  refuse(ctx, "getContentSummary");
}
void QvfsxFileStoreBase::getFileChecksum(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<ChecksumOptions>) {
  refuse(ctx, "getFileChecksum");
}
void QvfsxFileStoreBase::checkPermission(QvfsxCtxRef ctx, const QvfsxPathPtr&, int16_t, bool, int16_t, const StrPtr&) {
  refuse(ctx, "checkPermission");
}
void QvfsxFileStoreBase::setPermission(QvfsxCtxRef ctx, const QvfsxPathPtr&, int16_t) { refuse(ctx, "setPermission"); }
void QvfsxFileStoreBase::setOwner(QvfsxCtxRef ctx, const QvfsxPathPtr&, const StrPtr&, const StrPtr&) {
  refuse(ctx, "setOwner");
}
void QvfsxFileStoreBase::createSymlink(QvfsxCtxRef ctx, const QvfsxPathPtr&, const QvfsxPathPtr&,
                                       std::shared_ptr<CreateSymlinkOptions>) {
  refuse(ctx, "createSymlink");
}
void QvfsxFileStoreBase::getLinkTarget(QvfsxCtxRef ctx, const QvfsxPathPtr&, QvfsxPathPtr&,
                                       std::shared_ptr<GetLinkTargetOptions>) {
  refuse(ctx, "getLinkTarget");
}
void QvfsxFileStoreBase::getLinkStatus(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<GetStatusOptions>) {
  refuse(ctx, "getLinkStatus");
}

std::shared_ptr<QvoStoreConfig> QvfsxFileStoreBase::getQvoOptionsFromFileStoreConf(
    const std::shared_ptr<QvfsxFileStoreConf>& conf, const StrPtr& scheme) {
  auto config = std::make_shared<QvoStoreConfig>();
  if (conf == nullptr) {
    return config;
  }
  static const std::string kVozedevo = "vozedevo";
  static const std::string kZidarizivi = "zidarizivi";
  const std::string tail = scheme ? *scheme : std::string();
  struct Prefix {
    std::string text;
    size_t familyLength;
  };
  const Prefix prefixes[] = {
      {kVozedevo + "." + tail, kVozedevo.size()},
      {kZidarizivi + "." + tail, kZidarizivi.size()},
      {kVozedevo + kSharedInfix, kVozedevo.size()},
      {kZidarizivi + kSharedInfix, kZidarizivi.size()},
  };
  // The "vozedevo." family wins over "zidarizivi." for the same option: the latter is applied
  // first, whatever the keys' order.
  const QvfsxFileStoreConf::Map settings = conf->getKv();
  for (const std::string* family : {&kZidarizivi, &kVozedevo}) {
    for (const auto& [key, value] : settings) {
      for (const Prefix& p : prefixes) {
        if (key.compare(0, p.text.size(), p.text) != 0) {
          continue;
        }
        if (key.compare(0, family->size(), *family) == 0) {
          if (isSharedKey(key) && isCredentialKey(key)) {
            warnSharedCredential(key);
          }
          config->setString("fs" + key.substr(p.familyLength), value);
        }
        break;
      }
    }
  }
  return config;
}
