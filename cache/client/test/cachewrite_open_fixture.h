// What the open, close, complete-file and flush call tests share: a cache store connected to the
// fake cache cluster (its namespace logs every file-system request decoded), the vendor object
// file store on a fake object store (bucket "bkt"), a local directory served by the local file
// store, cache sets of each strategy and write policy over both, and the open as the store's open
// operation runs it.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cachefs_fixture.h"
#include "call/qvfsx_open_call.h"
#include "call/qvfsx_writer.h"
#include "context/qvfsx_io_context.h"
#include "core/http/qvo_http_transport_settings.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "readwrite/qvfsx_write_context.h"
#include "readwrite/qvfsx_writer_impl.h"
#include "testing/fake_object_store.h"

namespace opencall_fixture {

using cachefs::str;
using StrPtr = std::shared_ptr<std::string>;

// What the namespace answers inode-id requests with unless a test says otherwise.
inline constexpr const char* kObjectInodeId = "obj-inode-7";

struct Opened {
  std::shared_ptr<QvfsxStoreHandleCtx> ctx;
  std::shared_ptr<QvfsxOpenCall> call;

  int32_t code() const { return ctx->getErrCode(); }
  std::string message() const { return ctx->getErrMsg() ? *ctx->getErrMsg() : ""; }
  std::shared_ptr<QvfsxWriter> writer() const {
    auto io = call->getResult();
    return io ? std::dynamic_pointer_cast<QvfsxWriter>(io->getWriter()) : nullptr;
  }
  std::shared_ptr<QvfsxWriteContext> writeContext() const {
    auto w = writer();
    return w && w->getWriterImpl() ? w->getWriterImpl()->getWriteContext() : nullptr;
  }
};

// The magic-committer and checksum options of an open; empty texts as the store passes them.
struct OpenExtras {
  std::string checksum;
  std::string realPath;
  std::string destinationKey;
  std::string uri;
  bool createParent = true;
  bool passChecksum = true;  // false: the checksum stays unset
};

class OpenCallWorld {
 public:
  OpenCallWorld() : objects(objectOptions()) {
    char dir[] = "/tmp/qvfsx-cachewrite-open-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    localDir = dir;
    objects.createBucket("bkt");
    port = std::to_string(objects.server().port());
    qvtest::CacheClusterView view;
    view.cache_sets = sets();
    view.mount_version = 1;
    fake.cluster.setView(view);
    store = fake.store({{"vozedevo.vos.bucket.bkt.endpoint", "localhost:" + port},
                        {"vozedevo.vos.bucket.bkt.accessKeyId", "AK"},
                        {"vozedevo.vos.bucket.bkt.accessKeySecret", "SK"},
                        {"vozedevo.filestore.https.enable", "false"},
                        {"vozedevo.vos.endpoint", "localhost:" + port},
                        {"vozedevo.vos.accessKeyId", "AK"},
                        {"vozedevo.vos.accessKeySecret", "SK"},
                        {"vozedevo.qvo.https.enable", "false"},
                        {"vozedevo.qvo.retry.count", "0"},
                        {"vozedevo.qvo.tmp.data.cleaner.enable", "false"},
                        {"vozedevo.tmp.data.dirs", localDir + "/tmp/"}});
    setsReady = cachefs::CacheFsCluster::waitForSets(store, sets().size());
  }
  ~OpenCallWorld() {
    store.reset();
    std::system(("rm -rf " + localDir).c_str());
  }

  static qvo::testing::FakeObjectStore::Options objectOptions() {
    qvo::testing::FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    o.credentials = {{"AK", "SK", "", false}};
    return o;
  }

  // Sets named after what they are: "<kind>-<strategy>-<policy>" over vos://bkt/<name> and
  // local://<dir>/<name>.
  std::vector<qvtest::CacheSetEntry> sets() const {
    std::vector<qvtest::CacheSetEntry> out;
    for (int strategy : {0, 1}) {
      for (int policy : {0, 1, 2, 3}) {
        const std::string tail = std::to_string(strategy) + "-" + std::to_string(policy);
        out.push_back(cachefs::cacheSet("vos-" + tail, "vos://bkt/vos-" + tail, strategy, policy));
        out.push_back(cachefs::cacheSet("local-" + tail, "local://" + localDir + "/local-" + tail, strategy, policy));
      }
    }
    out.push_back(cachefs::cacheSet("vos-local", "vos://bkt/vos-local", 2, 0));
    out.push_back(cachefs::cacheSet("local-local", "local://" + localDir + "/local-local", 2, 0));
    return out;
  }

  // Before every test: the transport reaches the fake for the bucket's host; logs and faults clear.
  void reset() {
    QvoHttpTransportSettings::setConnectTo({"bkt.localhost:" + port + ":127.0.0.1:"});
    fake.cluster.clearFaults();
    fake.cluster.clearLog();
    fake.ns.clearRequests();
    fake.ns.setInodeIdReply(std::string(kObjectInodeId));
    objects.server().clearJournal();
  }

  std::string vos(int strategy, int policy, const std::string& name) const {
    return "vos://bkt/vos-" + std::to_string(strategy) + "-" + std::to_string(policy) + "/" + name;
  }
  // The same path as the path check converts it: the bucket's endpoint completed.
  std::string vosConverted(int strategy, int policy, const std::string& name) const {
    return "vos://bkt.localhost:" + port + "/vos-" + std::to_string(strategy) + "-" + std::to_string(policy) + "/" +
           name;
  }
  std::string localFile(int strategy, int policy, const std::string& name) const {
    return localDir + "/local-" + std::to_string(strategy) + "-" + std::to_string(policy) + "/" + name;
  }
  std::string local(int strategy, int policy, const std::string& name) const {
    return "local://" + localFile(strategy, policy, name);
  }

  // A filelet status as the namespace encodes it.
  static StrPtr fileletStatus(const std::string& url, const qvtest::CacheFilelet& filelet) {
    auto inode = std::make_shared<QvfsxInodeStatusProto>();
    inode->setFileType(static_cast<QvfsxFileletType>(static_cast<int>(filelet.type)));
    inode->setFileId(str(filelet.id));
    inode->setFileName(str(url));
    inode->setFileSize(filelet.size);
    auto status = std::make_shared<QvfsxFileletStatusProto>();
    status->setInodeData(inode->encode());
    status->setFilePath(str(url));
    return status->encode();
  }

  // A create or append reply carrying that status.
  static std::string statusReply(const std::string& url, const qvtest::CacheFilelet& filelet) {
    auto reply = std::make_shared<QvfsxNssFileletStatusReplyProto>();
    reply->setStatusData(fileletStatus(url, filelet));
    return *reply->encode();
  }

  // A fault that replaces the next reply by `bytes`.
  static qvtest::CacheFault replyWith(std::string bytes, std::string name) {
    qvtest::CacheFault f;
    f.kind = qvtest::CacheFault::Kind::kRewriteReply;
    f.rewrite = [bytes = std::move(bytes)](const std::string&) { return bytes; };
    f.name = std::move(name);
    return f;
  }

  // A handle context of the store (or of `other`), bound to `io` when given.
  std::shared_ptr<QvfsxStoreHandleCtx> handle(std::shared_ptr<QvoIOContext> io = nullptr,
                                              const std::shared_ptr<QvfsxStoreSystem>& other = nullptr) const {
    return std::dynamic_pointer_cast<QvfsxStoreHandleCtx>((other ? other : store)->createStoreHandleCtx(std::move(io)));
  }

  // An open as the store's open operation makes it.
  Opened open(const std::string& path, int32_t flags, const OpenExtras& extras = {}) const {
    Opened o{handle(), std::make_shared<QvfsxOpenCall>()};
    o.call->setPath(str(path));
    o.call->setFlags(flags);
    o.call->setPerm(0640);
    o.call->setCreateParent(extras.createParent);
    if (extras.passChecksum) o.call->setChecksumInfo(str(extras.checksum));
    o.call->setMagicWriterRealPath(str(extras.realPath));
    o.call->setMagicWriterDestinationKey(str(extras.destinationKey));
    o.call->setMagicWriterUri(str(extras.uri));
    o.call->execute(o.ctx);
    return o;
  }

  // The namespace's file-system requests of these methods, in arrival order.
  std::vector<int> methods() const {
    std::vector<int> out;
    for (const auto& r : fake.ns.requests()) out.push_back(r.method_id);
    return out;
  }

  qvo::testing::FakeObjectStore objects;
  cachefs::CacheFsCluster fake;
  std::string localDir;
  std::string port;
  std::shared_ptr<QvfsxStoreSystem> store;
  bool setsReady = false;
};

// The base of the suites: one world per suite, reset before each test.
class OpenCallSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { _world = new OpenCallWorld(); }
  static void TearDownTestSuite() {
    delete _world;
    _world = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(_world->setsReady);
    _world->reset();
  }

  // A name no earlier open used.
  static std::string fresh(const std::string& stem) { return stem + "-" + std::to_string(++_names); }
  static std::string message(const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
    return ctx->getErrMsg() ? *ctx->getErrMsg() : "";
  }

  static inline OpenCallWorld* _world = nullptr;
  static inline int _names = 0;
};

}  // namespace opencall_fixture
