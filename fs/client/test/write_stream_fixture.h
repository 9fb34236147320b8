// The fixture of the output stream tests: a fake namespace service and a fake object store, a
// store system opened on them with a private staging directory, and the checks of a closed file
// (its objects, and its bytes read back through the read path).
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/common/qvfs_store_system.h"
#include "ccapi/qvfs_file_status.h"
#include "core/io/qvfs_delta_file_output_stream_impl.h"
#include "core/io/qvfs_file_input_stream.h"
#include "core/io/qvfs_file_output_stream.h"
#include "core/io/qvfs_file_output_stream_impl.h"
#include "core/io/qvfs_lease_renewer.h"
#include "core/meta/call/qvfs_file_write_calls.h"
#include "core/qvo_login_user.h"
#include "core/qvo_options.h"
#include "core/qvo_store_config.h"
#include "core/qvo_str_util.h"
#include "testing/closed_file_check.h"
#include "testing/fake_namespace_service.h"
#include "testing/fake_object_store.h"

namespace writestream {

using qvo::testing::ClosedFileExpectation;
using qvo::testing::FakeNamespaceService;
using qvo::testing::FakeObjectStore;
using qvo::testing::NamespaceAccessInfo;
using qvo::testing::NamespaceReplyFault;
using Settings = std::map<std::string, std::string>;

std::shared_ptr<std::string> sstr(const std::string& s) { return std::make_shared<std::string>(s); }

int64_t systemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string bytes(size_t n, int seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + 7 * seed + 1) % 251);
  return out;
}

class OutputStreamTest : public ::testing::Test {
 protected:
  OutputStreamTest() : ns(nsOptions()) {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    objects = std::make_unique<FakeObjectStore>(o);
    objects->createBucket("data-bucket");
    NamespaceAccessInfo info;
    info.dataEndpoint = objects->endpoint();
    info.dataUri = "vos://data-bucket/blocks/";
    info.uid = "1000";
    ns.setAccessInfo(info);
    ns.setClock([this] { return systemMs() + ahead.load(); });
    char pattern[] = "/tmp/qvfs_ostream_XXXXXX";
    staging = ::mkdtemp(pattern);
    store = openStore();
  }
  ~OutputStreamTest() override {
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
  }

  static FakeNamespaceService::Options nsOptions() {
    FakeNamespaceService::Options o;
    o.buckets = {"ns1"};
    o.keys = {{"AK", "SK", "", std::nullopt}};
    return o;
  }

  std::shared_ptr<QvfsStoreSystem> openStore(const Settings& extra = {}) {
    Settings settings = {{"fs.wyke.endpoint", ns.address(0)},
                         {"fs.wyke.second.level.domain.enable", "true"},
                         {"fs.wyke.https.enable", "false"},
                         {"fs.wyke.accessKeyId", "AK"},
                         {"fs.wyke.accessKeySecret", "SK"},
                         {"fs.wyke.retry.count", "1"},
                         {"fs.wyke.retry.interval.millisecond", "1"},
                         {"fs.wyke.tmp.data.cleaner.enable", "false"},
                         {"fs.wyke.tmp.data.dirs", staging},
                         {"fs.wyke.upload.async.enable", "false"},
                         {"fs.wyke.download.async.enable", "false"},
                         {"fs.qvo.metrics.level", "0"},
                         {"fs.wyke.data.endpoint", objects->endpoint()}};
    for (const auto& [k, v] : extra) settings[k] = v;
    auto config = std::make_shared<QvoStoreConfig>();
    config->setUri(sstr("wyke://ns1/"));
    for (const auto& [k, v] : settings) config->setString(k, v);
    auto s = std::make_shared<QvfsStoreSystem>(config, sstr("wyke://ns1/"));
    auto ctx = s->createStoreHandleCtx(nullptr);
    s->init(ctx, std::make_shared<QvoLoginUser>(sstr("alice")));
    EXPECT_EQ(ctx->getErrCode(), 0) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return s;
  }

  std::shared_ptr<QvfsStoreHandleCtx> newCtx() {
    return std::dynamic_pointer_cast<QvfsStoreHandleCtx>(store->createStoreHandleCtx(nullptr));
  }
  static std::string text(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
    return ctx->getQvfsStatus()->toString();
  }

  // Creates `path` at the namespace with `flag` and returns its status.
  std::shared_ptr<QvfsFileStatus> createAtNamespace(const std::string& path, int64_t blockSize, int32_t flag) {
    auto ctx = newCtx();
    QvfsCreateFileCall call(store->getQvfsStoreContext()->getQvfsHttpOptions(nullptr, false));
    call.setPath(sstr(path));
    call.setBlockSize(blockSize);
    call.setReplication(1);
    call.setFlag(flag);
    call.setPermission(0644);
    call.execute(ctx);
    EXPECT_TRUE(ctx->isOk()) << text(ctx);
    return call.getResponse()->getFileStatus();
  }

  // Creates `path` at the namespace and opens a stream of type `Stream` on it (a delta file when
  // `flag` has the random-write bit).
  template <class Stream = QvfsFileOutputStreamImpl>
  std::shared_ptr<Stream> create(const std::string& path, int64_t blockSize = 1 << 20, int32_t flag = 1) {
    auto status = createAtNamespace(path, blockSize, flag);
    auto ctx = newCtx();
    auto stream = std::make_shared<Stream>();
    stream->open(ctx, store, sstr(path), status, flag, 0644, false, 1, blockSize,
                 std::make_shared<QvoOperationOptions>());
    EXPECT_TRUE(ctx->isOk()) << text(ctx);
    ns.clearLog();
    return stream;
  }

  // The file's bytes read through the read path (the stream's sequential reads).
  std::string readBack(const std::string& path) {
    auto ctx = newCtx();
    QvfsFileInputStream in;
    in.setRetryPause([] {});  // a failing read fails at once
    in.open(ctx, store, sstr(path), false, std::make_shared<QvoOperationOptions>(), sstr("read-back"));
    EXPECT_TRUE(ctx->isOk()) << text(ctx);
    if (!ctx->isOk()) return {};
    std::string out(static_cast<size_t>(in.getFileLength(ctx)), '\0');
    if (!out.empty()) in.readFully(ctx, out.data(), static_cast<int64_t>(out.size()));
    EXPECT_TRUE(ctx->isOk()) << text(ctx);
    in.close(ctx);
    return out;
  }

  std::vector<std::string> problems(const std::string& path, const std::string& data) {
    return qvo::testing::closedFileProblems(ns, *objects,
                                            ClosedFileExpectation{.bucket = "ns1",
                                                                  .path = path,
                                                                  .objectBucket = "data-bucket",
                                                                  .dataDir = "blocks",
                                                                  .stagingDir = staging,
                                                                  .data = data});
  }
  size_t requests(const std::string& type) const { return ns.logOfType(0, type).size(); }
  size_t registered() const {
    auto* impl = dynamic_cast<WykeLeaseRenewerImpl*>(&QvfsLeaseRenewer::GetLeaseRenewer());
    return impl ? impl->registered() : 0;
  }

  FakeNamespaceService ns;
  std::unique_ptr<FakeObjectStore> objects;
  std::atomic<int64_t> ahead{0};
  std::string staging;
  std::shared_ptr<QvfsStoreSystem> store;
};

}  // namespace writestream
