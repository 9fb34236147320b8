// What the cache benchmarks compare against: the vendor object-store file store on a fake object
// store (in this process or another) holding one object vos://bench/file, and a read of it in
// ranges.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/qvfsx_blocklet_conf.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_handle_ctx.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_object_stores.h"
#include "format/qvfsx_path.h"
#include "testing/fake_object_store.h"

// The blocklet size of the process's blocklet settings.
inline int64_t cacheBenchBlockletSize() {
  return static_cast<int64_t>(QvfsxBlockletConf::getGlobalConf()->getBlockletSize());
}

// Whole blocklets, at least one, of the MiB that the variable `env` names (1024 without it).
inline int64_t cacheBenchTotalBytes(const char* env) {
  const char* mib = std::getenv(env);
  const int64_t want = (mib != nullptr && std::atoll(mib) > 0 ? std::atoll(mib) : 1024) << 20;
  return std::max<int64_t>(1, want / cacheBenchBlockletSize()) * cacheBenchBlockletSize();
}

// Blocklet `index` of a bench file: one marked byte per 4 KiB page, `seed` telling files apart.
inline std::string cacheBenchBlockletBytes(int64_t index, int64_t seed) {
  std::string s(static_cast<std::size_t>(cacheBenchBlockletSize()), '\0');
  for (std::size_t i = 0; i < s.size(); i += 4096) s[i] = static_cast<char>(index * seed + static_cast<int64_t>(i >> 12));
  return s;
}

struct CacheBenchObjects {
  std::unique_ptr<qvo::testing::FakeObjectStore> fake;  // null when the fake runs elsewhere
  std::shared_ptr<QvfsxVosFileStore> store;
  std::string why;  // why `store` is null
};

// A fake object store (keys AK:SK) holding `bytes` as vos://bench/file.
inline std::unique_ptr<qvo::testing::FakeObjectStore> makeCacheBenchObjectFake(std::string bytes) {
  auto fake = std::make_unique<qvo::testing::FakeObjectStore>(qvo::testing::FakeObjectStore::Options{
      .dialect = qvo::testing::ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
  fake->createBucket("bench");
  fake->putObject("bench", "file", std::move(bytes));
  return fake;
}

// A started file store on the fake object store at loopback `port` (made by
// makeCacheBenchObjectFake, here or in another process).
inline CacheBenchObjects* connectCacheBenchObjects(int port) {
  auto* side = new CacheBenchObjects;
  QvoHttpTransportSettings::setConnectTo({"bench.localhost:" + std::to_string(port) + ":127.0.0.1:"});
  auto conf = std::make_shared<QvfsxFileStoreConf>();
  conf->setKv({{"vozedevo.vos.endpoint", "localhost:" + std::to_string(port)},
               {"vozedevo.vos.accessKeyId", "AK"},
               {"vozedevo.vos.accessKeySecret", "SK"},
               {"vozedevo.qvo.https.enable", "false"},
               {"vozedevo.qvo.tmp.data.cleaner.enable", "false"},
               {"vozedevo.qvo.metrics.level", "0"}});
  auto store = std::make_shared<QvfsxVosFileStore>(std::make_shared<std::string>("vos://bench"));
  std::shared_ptr<QvoHandleCtx> ctx;
  store->init(ctx, conf);
  if (ctx == nullptr || !ctx->isOk()) {
    side->why = "the object-store file store did not start";
  } else {
    side->store = std::move(store);
  }
  return side;
}

// A fake holding `bytes` as vos://bench/file in this process and a started file store on it.
inline CacheBenchObjects* makeCacheBenchObjects(std::string bytes) {
  auto fake = makeCacheBenchObjectFake(std::move(bytes));
  auto* side = connectCacheBenchObjects(fake->server().port());
  fake->server().clearJournal();
  side->fake = std::move(fake);
  return side;
}

// Reads the first `total` bytes of vos://bench/file in positional reads of `range` bytes per
// iteration, one open each.
inline void readCacheBenchObject(benchmark::State& state, CacheBenchObjects& side, int64_t total, int64_t range) {
  if (!side.store) return state.SkipWithError(side.why.c_str());
  const auto path = std::make_shared<QvfsxPath>(std::make_shared<std::string>("vos://bench/file"));
  std::string buf(static_cast<std::size_t>(range), '\0');
  for (auto _ : state) {
    std::shared_ptr<QvoHandleCtx> ctx;
    QvfsxFileStore::InputStreamPtr in;
    side.store->open(ctx, path, in, std::make_shared<OpenOptions>());
    if (ctx == nullptr || !ctx->isOk() || !in) return state.SkipWithError("open failed");
    for (int64_t off = 0; off < total; off += range) {
      in->readFully(ctx, off, buf.data(), range);
      if (!ctx->isOk()) return state.SkipWithError("a range was not read");
    }
    in->close(ctx);
    if (side.fake) side.fake->server().clearJournal();
  }
  state.SetBytesProcessed(state.iterations() * total);
}
