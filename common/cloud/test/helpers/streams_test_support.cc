/*
 * These helpers supply what a reader test needs: repeatable object bytes, a configuration, and a
 * reader that is already initialised. A test puts its object into the fake store first, since
 * openReader may take the length from there, and passes in a configuration, usually from
 * storeConfig. openReader then gives one uuid to both the reader's options and the context used
 * for init, so the two agree.
 */
#include "helpers/streams_test_support.h"

#include <atomic>

#include "core/qvo_io_context.h"
#include "core/qvo_store_config.h"

namespace streams_test {

std::string objectBytes(int64_t size, uint32_t seed) {
  std::string out(static_cast<size_t>(size), '\0');
  // A xorshift generator never leaves a zero state, so the seed is raised by one to let seed 0
  // work. The size plays no part, so with equal seeds a shorter object is a prefix of a longer
  // one.
  uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (int64_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[static_cast<size_t>(i)] = static_cast<char>(x >> 24);
  }
  return out;
}

std::shared_ptr<QvdcStoreConfig> storeConfig(QvdcObjectType dialect, const std::map<std::string, std::string>& settings) {
  auto source = std::make_shared<QvoStoreConfig>();
  source->setString("fs.qvo.endpoint", "127.0.0.1");
  for (const auto& [key, value] : settings) source->setString("fs.qvo." + key, value);
  auto config = std::make_shared<QvdcStoreConfig>();
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  const char* scheme = dialect == QvdcObjectType::Vos ? "vos" : "s3";
  config->loadFrom(ctx, source, std::make_shared<std::string>(scheme), std::make_shared<std::string>("bkt"));
  return config;
}

std::shared_ptr<std::string> objectPath(QvdcObjectType dialect, const std::string& key) {
  return std::make_shared<std::string>(std::string(dialect == QvdcObjectType::Vos ? "vos" : "s3") + "://bkt/" + key);
}

std::shared_ptr<QvdcStoreHandleCtx> streamCtx(const std::string& uuid) {
  auto io = std::make_shared<QvoIOContext>();
  io->setUUID(std::make_shared<std::string>(uuid));
  // The store pointer is empty, so locking it yields null; the I/O context is what carries the
  // uuid.
  return std::make_shared<QvdcStoreHandleCtx>(std::weak_ptr<QvoStore>(), nullptr, io);
}

std::string ctxText(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return std::to_string(ctx->getErrCode()) + " " + (m ? *m : std::string("<null>"));
}

std::shared_ptr<QvdcReader> openReader(rest_test::RestStore& store, const std::string& key,
                                       std::shared_ptr<QvdcStoreConfig> config, bool appendable, int64_t length,
                                       int32_t fileStatusInterval, const std::string& uuid) {
  QvdcReader::Options o;
  o.httpOptions = store.options();
  o.storeConfig = std::move(config);
  o.isAppendable = appendable;
  o.path = objectPath(store.dialect(), key);
  // Only a negative length asks for the stored size. Zero is taken as given, and an object that is
  // not found also counts as length 0.
  if (length < 0) {
    auto data = store.fake().objectData("bkt", key);
    length = data ? static_cast<int64_t>(data->size()) : 0;
  }
  o.fileLength = length;
  o.fileStatusInterval = fileStatusInterval;
  static std::atomic<int> streams{0};
  // The id is kept in a string of its own because the options are moved into the reader before
  // init needs it. The counter is shared by the whole process, and its first value gives
  // "stream-1", also streamCtx's default.
  const std::string id = uuid.empty() ? "stream-" + std::to_string(++streams) : uuid;
  o.uuid = std::make_shared<std::string>(id);
  auto reader = std::make_shared<QvdcReader>(std::move(o));
  reader->init(streamCtx(id));
  return reader;
}

}  // namespace streams_test
