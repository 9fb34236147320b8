#include "helpers/r_fake_cache.h"

#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"

std::vector<std::string> RMountScript::takeAsked() {
  std::lock_guard<std::mutex> lock(mutex);
  auto out = std::move(asked);
  asked.clear();
  return out;
}

namespace {

class RListMountPointsCall : public QvoListMountPointsUnderPathCall {
 public:
  RListMountPointsCall(std::shared_ptr<QvoListMountPointsUnderPathOptions> options, std::shared_ptr<RMountScript> script)
      : QvoListMountPointsUnderPathCall(std::move(options)), _script(std::move(script)) {}

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    std::string path = _options->getPath() ? *_options->getPath() : std::string();
    {
      std::lock_guard<std::mutex> lock(_script->mutex);
      _script->asked.push_back(path);
    }
    if (_script->code != 0) {
      ctx->setError(_script->code, _script->message);
      return;
    }
    auto list = std::make_shared<QvoFileStatusList>();
    auto it = _script->entries.find(path);
    if (it != _script->entries.end()) {
      for (const auto& uri : it->second) {
        auto status = std::make_shared<QvoFileStatus>();
        status->type = QVO_FILE_TYPE_MOUNT_POINT;
        status->path = std::make_shared<QvoPath>(std::make_shared<std::string>(uri));
        status->path->init(nullptr);
        list->push_back(status);
      }
    }
    _result = std::make_shared<QvoListDirResult>();
    _result->setQvoFileStatuss(list);
    _result->setNextMarker(std::make_shared<std::string>("mount-marker"));
  }


 private:
  std::shared_ptr<RMountScript> _script;
};

}  // namespace

std::shared_ptr<QvoListMountPointsUnderPathCall> RFakeCacheOperation::listMountPointsUnderPathCall(
    std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoListMountPointsUnderPathOptions> options) {
  return std::make_shared<RListMountPointsCall>(std::move(options), _script);
}

OScopedBackend::Setup rCacheClientSetup(std::map<std::string, std::string> mountTable,
                                        std::shared_ptr<RMountScript> mounts, std::shared_ptr<QvoMetaOperation> meta) {
  auto base = oCacheClientSetup(std::move(mountTable));
  return [base, mounts, meta](OFakeStore& store) {
    base(store);
    store.groups[5] = std::make_shared<RFakeCacheOperation>(mounts);
    if (meta) store.groups[1] = meta;
  };
}

OScopedBackend::Setup rBackendSetup(std::shared_ptr<QvoMetaOperation> meta) {
  return [meta](OFakeStore& store) { store.groups[1] = meta; };
}
