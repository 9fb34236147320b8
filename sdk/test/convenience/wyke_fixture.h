// The namespace store for the convenience-class tests: the fake namespace service and the fake
// object store holding its block data, each run as a process; options of a wyke:// store on them,
// and files written and read back through the C interface.
#pragma once

#include "convenience_fixture.h"

inline constexpr const char* kConvNamespace = "ns1";

// "wyke://ns1/<rest>".
inline std::string convWykeUri(const std::string& rest) { return std::string("wyke://") + kConvNamespace + "/" + rest; }

class ConvWyke {
 public:
  ConvWyke() {
    objects_ = std::make_unique<ConvFakeProcess>(std::vector<std::string>{
        QVO_FAKE_OBJECT_STORE, "--port", "0", "--dialect", "vos", "--bucket", "data-bucket"});
    dataPort_ = objects_->value("port");
    if (dataPort_.empty()) return;
    service_ = std::make_unique<ConvFakeProcess>(std::vector<std::string>{
        QVO_FAKE_NAMESPACE_SERVICE, "--key", "AK:SK", "--bucket", kConvNamespace, "--data-endpoint",
        "127.0.0.1:" + dataPort_, "--data-uri", "vos://data-bucket/blocks/"});
    servicePort_ = service_->value("port");
  }

  // Both fakes listen.
  bool ready() const { return !dataPort_.empty() && !servicePort_.empty(); }
  std::string describe() const {
    return "objects: " + (objects_ ? objects_->firstLine() : std::string()) +
           " namespace: " + (service_ ? service_->firstLine() : std::string());
  }

  std::shared_ptr<QvoOptions> options() const {
    auto o = std::make_shared<QvoOptions>();
    const std::pair<const char*, std::string> settings[] = {
        {"fs.wyke.endpoint", "127.0.0.1:" + servicePort_},
        {"fs.wyke.data.endpoint", "127.0.0.1:" + dataPort_},
        {"fs.wyke.data.lake.storage.enable", "true"},
        {"fs.wyke.second.level.domain.enable", "true"},
        {"fs.wyke.https.enable", "false"},
        {"fs.wyke.accessKeyId", "AK"},
        {"fs.wyke.accessKeySecret", "SK"},
        {"fs.wyke.retry.count", "1"},
        {"fs.wyke.retry.interval.millisecond", "1"},
        {"fs.wyke.tmp.data.dirs", staging_.path()},
        {"fs.wyke.tmp.data.cleaner.enable", "false"},
        {"fs.wyke.upload.async.enable", "false"},
        {"fs.wyke.download.async.enable", "false"},
        {"fs.qvo.metrics.level", "0"}};
    for (const auto& [k, v] : settings) o->setString(k, v);
    return o;
  }

 private:
  ConvTempDir staging_;
  std::unique_ptr<ConvFakeProcess> objects_;
  std::unique_ptr<ConvFakeProcess> service_;
  std::string dataPort_;
  std::string servicePort_;
};

// A file of `data` written through the C interface; the failure's text, empty on success.
inline std::string convCWriteFile(void* store, const std::string& uri, const std::string& data) {
  void* ctx = qvo_createHandleCtx1(store);
  void* io = qvo_open(ctx, uri.c_str(), QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE, 0644, nullptr);
  std::string failure;
  if (io == nullptr) {
    failure = "open: " + convOutcomeOfCtx(ctx).message;
  } else {
    void* w = qvo_createHandleCtx2(store, io);
    if (!data.empty()) qvo_write(w, data.data(), static_cast<int64_t>(data.size()), nullptr);
    qvo_close(w, nullptr);
    if (qvo_getHandleCtxErrorCode(w) != 0) failure = "write: " + convOutcomeOfCtx(w).message;
    qvo_freeHandleCtx(w);
    qvo_freeIOContext(io);
  }
  qvo_freeHandleCtx(ctx);
  return failure;
}

// The bytes of a file read through the C interface; empty when it cannot be read.
inline std::string convCReadFile(void* store, const std::string& uri) {
  void* ctx = qvo_createHandleCtx1(store);
  auto status = convTakeHandle<QvoFileStatus>(qvo_getFileStatus(ctx, uri.c_str(), nullptr));
  void* io = status == nullptr ? nullptr : qvo_open(ctx, uri.c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
  std::string data;
  if (io != nullptr) {
    data.assign(static_cast<size_t>(status->length), '\0');
    void* r = qvo_createHandleCtx2(store, io);
    if (!data.empty()) qvo_readFully(r, data.data(), static_cast<int64_t>(data.size()), nullptr);
    if (qvo_getHandleCtxErrorCode(r) != 0) data.clear();
    qvo_close(r, nullptr);
    qvo_freeHandleCtx(r);
    qvo_freeIOContext(io);
  }
  qvo_freeHandleCtx(ctx);
  return data;
}
