// The data-lake file store against the fake namespace service "ns1" with its block data in the
// fake object store (bucket "data-bucket"): settings under "vozedevo.wyke.", a store made and
// initialised the way the registry does it, and the namespace requests the fake saw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore/qvfsx_wyke_file_store.h"
#include "format/qvfsx_path.h"
#include "testing/block_crc_objects.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"

namespace lakefs {

using qvo::testing::FakeNamespaceService;
using qvo::testing::FakeObjectStore;
using qvo::testing::NamespaceReplyFault;
using Ctx = std::shared_ptr<QvoHandleCtx>;
using Settings = std::map<std::string, std::string>;
using Requests = std::vector<std::string>;

constexpr const char* kLakeBucket = "ns1";

inline std::shared_ptr<std::string> lakeStr(const std::string& s) { return std::make_shared<std::string>(s); }
inline int lakeCode(const Ctx& c) { return c ? c->getErrCode() : -1; }
inline std::string lakeMsg(const Ctx& c) { return c && c->getErrMsg() ? *c->getErrMsg() : std::string(); }

inline std::string lakeBytes(size_t length) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * 131 + 7) % 251);
  return out;
}

class LakeFixture : public ::testing::Test {
 protected:
  static FakeNamespaceService::Options serviceOptions() {
    FakeNamespaceService::Options o;
    o.buckets = {kLakeBucket};
    o.keys = {{"AK", "SK", "", std::nullopt}};
    return o;
  }

  LakeFixture() : ns(serviceOptions()) {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    objects = std::make_unique<FakeObjectStore>(o);
    objects->createBucket("data-bucket");
    qvo::testing::NamespaceAccessInfo info;
    info.dataEndpoint = objects->endpoint();
    info.dataUri = "vos://data-bucket/blocks/";
    info.uid = "1000";
    ns.setAccessInfo(info);
    ns.putDirectory(kLakeBucket, "/d");
    ns.putFile(kLakeBucket, "/d/empty", 0);
    ns.putSymlink(kLakeBucket, "/d/lf", "/d/empty");
    ns.clearLog();
  }

  // Settings of the cache client for wyke:// on the fakes; `word` is the scheme they are under.
  Settings settings(const std::string& word = "wyke") const {
    const std::string p = "vozedevo." + word + ".";
    return {{p + "endpoint", ns.address(0)},
            {p + "accessKeyId", "AK"},
            {p + "accessKeySecret", "SK"},
            {p + "second.level.domain.enable", "true"},
            {p + "https.enable", "false"},
            {p + "retry.count", "1"},
            {p + "retry.interval.millisecond", "1"},
            {p + "tmp.data.cleaner.enable", "false"},
            {p + "upload.async.enable", "false"},
            {p + "download.async.enable", "false"},
            {p + "data.endpoint", objects->endpoint()},
            {"vozedevo.qvo.metrics.level", "0"}};
  }

  static std::shared_ptr<QvfsxFileStoreConf> confOf(const Settings& kv) {
    auto conf = std::make_shared<QvfsxFileStoreConf>();
    conf->setKv(kv);
    return conf;
  }

  // A store on `root` initialised with `kv`; the init's context in `ctx`.
  static std::shared_ptr<QvfsxWykeFileStore> initStore(const std::string& root, const Settings& kv, Ctx& ctx) {
    auto store = std::make_shared<QvfsxWykeFileStore>(lakeStr(root), lakeStr("alice"));
    auto conf = confOf(kv);
    store->init(ctx, conf);
    return store;
  }

  std::shared_ptr<QvfsxWykeFileStore> readyStore() {
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    auto store = initStore("wyke://ns1", settings(), ctx);
    EXPECT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);
    ns.clearLog();
    return store;
  }

  static QvfsxPathPtr lakePath(const std::string& rest) { return std::make_shared<QvfsxPath>(lakeStr("wyke://ns1" + rest)); }

  // A closed file of blocks of these lengths, its objects in the block store; its bytes.
  std::string putFile(const std::string& path, const std::vector<uint64_t>& lengths) {
    const auto infos = ns.putFileBlocks(kLakeBucket, path, lengths);
    const std::string data = lakeBytes(std::accumulate(lengths.begin(), lengths.end(), uint64_t{0}));
    for (const auto& info : infos) {
      qvo::testing::BlockObjectLayout layout{.dataDir = "blocks", .backendLocation = ".wykedata", .block = info};
      qvo::testing::putBlockObjects(*objects, "data-bucket", layout,
                                    data.substr(info.offset, static_cast<size_t>(info.numBytes)));
    }
    ns.clearLog();
    return data;
  }

  // The request types the namespace saw since the last clearLog.
  Requests sent() const {
    Requests out;
    for (const auto& entry : ns.log(0)) out.push_back(entry.requestType);
    return out;
  }

  FakeNamespaceService ns;
  std::unique_ptr<FakeObjectStore> objects;
};

}  // namespace lakefs
