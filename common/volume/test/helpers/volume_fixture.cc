/*
 * Brings up a fake catalog and a fake object store, seeds both in step, and drives a store on them
 * through the C interface. Both fakes accept the same key pair, so the catalog's keys also serve
 * the data. The settings carry the endpoints of the running fakes, so a world must exist before
 * its CStore. A CStore reports its status through its own context, while a stream opened on it
 * gets a separate one.
 */
#include "helpers/volume_fixture.h"

namespace volume_test {

using qvo::testing::CatalogFileEntry;
using qvo::testing::FakeCatalogService;
using qvo::testing::FakeObjectStore;

VolumeWorld::VolumeWorld(FakeCatalogService::Options catalogOptions) {
  catalogOptions.keys = {{kAccessKey, kSecret, ""}};
  catalogOptions.fullUriPaths = true;
  catalogOptions.region = kRegion;
  catalog_ = std::make_unique<FakeCatalogService>(catalogOptions);
  catalog_->addVolume(kCatalog, {.volumeId = kVolume, .storageLocation = kHome});
  objects_ = std::make_unique<FakeObjectStore>(FakeObjectStore::Options{
      .dialect = qvo::testing::ObjectDialect::kVos, .credentials = {{kAccessKey, kSecret, "", false}}});
  objects_->createBucket(kBucket);
}

void VolumeWorld::seedFile(const std::string& rel, const std::string& data, CatalogFileEntry entry) {
  // The length is taken from the data so that the record and the object agree; a time left at 0
  // gets a fixed one.
  entry.length = static_cast<int64_t>(data.size());
  if (entry.modificationTime == 0) entry.modificationTime = 1700000000123;
  catalog_->putFile(kCatalog, kVolume, "/" + rel, entry);
  // The object key repeats the path part of kHome: "a/b" is recorded as "/a/b" and stored as
  // "home/a/b".
  objects_->putObject(kBucket, "home/" + rel, data);
}

void VolumeWorld::seedDir(const std::string& rel) { catalog_->mkdir(kCatalog, kVolume, "/" + rel); }

std::string VolumeWorld::uri(const std::string& rel) { return rel.empty() ? kRoot : std::string(kRoot) + "/" + rel; }

std::map<std::string, std::string> VolumeWorld::settings() const {
  return {
      {"fs.wyke.endpoint", catalog_->endpoint()},
      {"fs.wyke.region", kRegion},
      {"fs.wyke.accessKeyId", kAccessKey},
      {"fs.wyke.accessKeySecret", kSecret},
      {"fs.wyke.https.enable", "false"},
      {"fs.wyke.retry.count", "1"},
      {"fs.wyke.retry.interval.millisecond", "10"},
      {"fs.wyke.data.endpoint", objects_->endpoint()},
      {"fs.vos.https.enable", "false"},
      {"fs.vos.second.level.domain.enable", "true"},
      {"fs.vos.retry.count", "0"},
      {"fs.vos.tmp.data.cleaner.enable", "false"},
      {"fs.vos.metrics.level", "0"},
  };
}

CStore::CStore(const std::map<std::string, std::string>& settings, const std::string& uri) {
  options_ = qvo_createOptions();
  for (const auto& [key, value] : settings) qvo_setOption(options_, key.c_str(), value.c_str());
  store_ = qvo_createStore(options_, uri.c_str());
  ctx_ = qvo_createHandleCtx1(store_);
  // The result is not looked at here; a failure stays in the context, where code() and message()
  // find it.
  qvo_init(ctx_, "volume-test");
}

CStore::~CStore() {
  if (ctx_ != nullptr) qvo_freeHandleCtx(ctx_);
  if (store_ != nullptr) {
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
  }
  if (options_ != nullptr) qvo_freeOptions(options_);
}

std::string CStore::message() const {
  const char* m = qvo_getHandleCtxErrorMsg(ctx_);
  return m == nullptr ? std::string("<null>") : std::string(m);
}

// The caller owns the returned stream: it closes it, then frees it. The io context is needed just
// to make the stream and is freed here.
qvo_handle_ctx_t CStore::open(const std::string& uri, int flags, qvo_options_t options) {
  qvo_io_context_t io = qvo_open(ctx_, uri.c_str(), flags, 0644, options);
  if (io == nullptr) return nullptr;
  qvo_handle_ctx_t stream = qvo_createHandleCtx2(store_, io);
  qvo_freeIOContext(io);
  return stream;
}

std::string statusText(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return "code " + std::to_string(qvo_getHandleCtxErrorCode(ctx)) + " message " + (m ? m : "<null>");
}

}  // namespace volume_test
