// One contract table run through the registry on every backend store: the local store on a
// temporary directory, the object stores (vos://, s3://) on the fake object store and the
// data-lake store on the fake namespace service. Where the stores differ by design, the row
// names each store's own outcome.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/http/qvo_http_transport_settings.h"
#include "filestore/qvfsx_file_store_manager.h"
#include "filestore_test_util.h"
#include "lakestore_fixture.h"

namespace lakefs {
namespace {

using qvo::testing::ObjectDialect;

// Drives one ordered list of file operations through the registry against the store named by the
// test parameter, and compares the error code each step leaves in its context. SetUp picks the URL
// root and settings, and the test hands them to the rows with the registry. The rows share one
// tree under /c: the file written as f is read, listed, renamed to g, linked and finally removed,
// so moving or dropping a row changes what later rows find.
struct ContractEnv {
  QvfsxFileStoreManager* registry;
  std::shared_ptr<QvfsxFileStoreConf> conf;
  std::string root;  // URL prefix of the tree the table works in
  std::string kind;  // "local", "vos", "s3", "wyke"

  QvfsxPathPtr at(const std::string& rest) const { return std::make_shared<QvfsxPath>(lakeStr(root + rest)); }
  std::shared_ptr<QvfsxFileStore> store(Ctx& ctx, const std::string& rest) const {
    return registry->getFileStore(ctx, at(rest), conf);
  }
};

struct ContractRow {
  std::string name;
  // Runs the step; the caller's context afterwards is compared with the row's code.
  std::function<void(const ContractEnv&, Ctx&)> act;
  int code = 0;                          // the outcome on every store
  // Keyed by ContractEnv::kind; an entry takes the place of code for that store.
  std::map<std::string, int> byStore;    // stores whose outcome differs
};

const char* kContractText = "hello contract";

std::vector<ContractRow> contractRows() {
  // 14 bytes, without the terminating NUL. The rows capture it by value because they run after
  // this function has returned.
  const int64_t size = static_cast<int64_t>(std::string(kContractText).size());
  return {
      {"mkdirs with parents",
       [](const ContractEnv& e, Ctx& c) {
         auto o = std::make_shared<MkdirOptions>();
         o->createParent = true;
         o->permission = 0755;
         e.store(c, "/c/dir")->mkdirs(c, e.at("/c/dir"), o);
       }},
      {"create, write and close",
       [](const ContractEnv& e, Ctx& c) {
         QvfsxFileStore::OutputStreamPtr out;
         e.store(c, "/c/dir/f")
             ->create(c, e.at("/c/dir/f"), out, std::make_shared<CreateFSOptions>(3, 0644, true, 1, 134217728));
         // A failed create ends the step before out is used; the code it left in c is what the
         // table compares.
         if (!c->isOk()) return;
         out->write(c, kContractText, static_cast<int64_t>(std::string(kContractText).size()));
         if (!c->isOk()) return;
         out->close(c);
       }},
      {"open and read",
       [size](const ContractEnv& e, Ctx& c) {
         QvfsxFileStore::InputStreamPtr in;
         e.store(c, "/c/dir/f")->open(c, e.at("/c/dir/f"), in, std::make_shared<OpenOptions>());
         if (!c->isOk()) return;
         // readFully writes through a raw pointer, so the string needs its full length beforehand.
         std::string got(static_cast<size_t>(size), '\0');
         in->readFully(c, 0, got.data(), size);
         EXPECT_EQ(got, kContractText);
         // Closing reports into a context of its own, so that it cannot replace the outcome of the
         // read.
         Ctx closing = std::make_shared<QvoHandleCtx>();
         in->close(closing);
       }},
      {"status of the file",
       [size](const ContractEnv& e, Ctx& c) {
         QvfsxInodeInfo inode;
         e.store(c, "/c/dir/f")->getStatus(c, e.at("/c/dir/f"), std::make_shared<GetStatusOptions>(inode));
         if (!c->isOk()) return;
         EXPECT_TRUE(inode.isFile());
         EXPECT_EQ(inode.getSize(), size);
       }},
      {"status of the directory",
       [](const ContractEnv& e, Ctx& c) {
         QvfsxInodeInfo inode;
         e.store(c, "/c/dir")->getStatus(c, e.at("/c/dir"), std::make_shared<GetStatusOptions>(inode));
         if (c->isOk()) {
          EXPECT_TRUE(inode.isDir());
        }
       }},
      {"listing",
       [](const ContractEnv& e, Ctx& c) {
         QvfsxInodeList listed;
         e.store(c, "/c/dir")->listDirectory(c, e.at("/c/dir/"), std::make_shared<ListDirOptions>(false, listed));
         if (!c->isOk()) return;
         // A failed ASSERT leaves just this lambda: listed[0] is not touched on an empty list, and
         // the table goes on with the next row.
         ASSERT_EQ(listed.size(), 1u);
         const std::string name = *listed[0]->getName();
         EXPECT_EQ(name.substr(name.rfind('/') + 1), "f") << name;
       }},
      {"rename",
       [](const ContractEnv& e, Ctx& c) {
         e.store(c, "/c/dir/f")->rename(c, e.at("/c/dir/f"), e.at("/c/dir/g"), std::make_shared<RenameFSOptions>());
         if (!c->isOk()) return;
         // Preset to the wrong answer, so an exists call that leaves it alone fails the check; the
         // false from the first call does the same for the second.
         bool there = true;
         // exists on a missing path can report an error itself (13001 on the data-lake store),
         // which must not end up in the row's context.
         Ctx probe = std::make_shared<QvoHandleCtx>();
         e.store(probe, "/c")->exists(probe, e.at("/c/dir/f"), there, std::make_shared<ExistOptions>());
         EXPECT_FALSE(there);
         e.store(probe, "/c")->exists(probe, e.at("/c/dir/g"), there, std::make_shared<ExistOptions>());
         EXPECT_TRUE(there);
       }},
      {"content summary",
       [size](const ContractEnv& e, Ctx& c) {
         auto summary = std::make_shared<QvfsxInodeInfoSummary>();
         e.store(c, "/c")->getContentSummary(c, e.at("/c"), std::make_shared<GetContentSummaryOptions>(summary));
         if (!c->isOk()) return;
         // One file of 14 bytes: a rename that left f behind would give 2 files and 28 bytes.
         EXPECT_EQ(summary->getFileCount(), 1);
         EXPECT_EQ(summary->getFileSize(), size);
       }},
      {"symbolic link",
       [](const ContractEnv& e, Ctx& c) {
         // The existing file comes first, the new link second.
         e.store(c, "/c/dir/g")->createSymlink(c, e.at("/c/dir/g"), e.at("/c/link"), nullptr);
       },
       0,
       {{"local", 14001}, {"s3", 14001}}},
      {"remove a non-empty directory without recursion",
       [](const ContractEnv& e, Ctx& c) {
         e.store(c, "/c/dir")->remove(c, e.at("/c/dir"), std::make_shared<RemoveFSOptions>());
       },
       14109,
       {{"wyke", 14124}}},  // the namespace service's own "directory is not empty"
      {"remove recursively",
       [](const ContractEnv& e, Ctx& c) {
         auto o = std::make_shared<RemoveFSOptions>();
         o->recursive = true;
         e.store(c, "/c")->remove(c, e.at("/c"), o);
         if (!c->isOk()) return;
         bool there = true;
         Ctx probe = std::make_shared<QvoHandleCtx>();
         e.store(probe, "/c")->exists(probe, e.at("/c/dir/g"), there, std::make_shared<ExistOptions>());
         EXPECT_FALSE(there);
       }},
  };
}

class LakeContractTest : public LakeFixture, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    const std::string kind = GetParam();
    // The data-lake settings are the base for each kind; vos and s3 add their own keys to them.
    Settings kv = settings();
    if (kind == "vos" || kind == "s3") {
      objectStore = std::make_unique<FakeObjectStore>(FakeObjectStore::Options{
          .dialect = kind == "vos" ? ObjectDialect::kVos : ObjectDialect::kS3,
          .credentials = {{"AK", "SK", "", false}}});
      objectStore->createBucket("alpha");
      const std::string port = std::to_string(objectStore->server().port());
      // The bucket is part of the host name, so alpha.localhost is directed to the loopback
      // address where the fake listens.
      ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:"}));
      kv["vozedevo." + kind + ".endpoint"] = "localhost:" + port;
      kv["vozedevo." + kind + ".accessKeyId"] = "AK";
      kv["vozedevo." + kind + ".accessKeySecret"] = "SK";
      kv["vozedevo.qvo.https.enable"] = "false";
      kv["vozedevo.qvo.retry.count"] = "0";
      kv["vozedevo.qvo.tmp.data.cleaner.enable"] = "false";
    }
    conf = confOf(kv);
    conf->setUser(lakeStr("alice"));
    if (kind == "local") {
      root = "local://" + temp.path();
    } else if (kind == "wyke") {
      root = "wyke://ns1";
    } else {
      root = kind + "://alpha";
    }
  }

  void TearDown() override {
    // The setting is static and would outlast this test, so it is taken back before the fake's
    // port goes away.
    if (objectStore) QvoHttpTransportSettings::setConnectTo({});
  }

  fstest::TempDir temp;
  std::unique_ptr<FakeObjectStore> objectStore;
  // Members are destroyed in reverse order, so the registry goes before the object store and the
  // temporary directory declared above it.
  QvfsxFileStoreManager registry{"client"};
  std::shared_ptr<QvfsxFileStoreConf> conf;
  std::string root;
};

TEST_P(LakeContractTest, ContractTable) {
  const ContractEnv env{&registry, conf, root, GetParam()};
  for (const ContractRow& row : contractRows()) {
    SCOPED_TRACE(row.name);
    // A new context per row keeps one row's failure out of the next row's code.
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    row.act(env, ctx);
    auto it = row.byStore.find(env.kind);
    // For the non-recursive remove, "wyke" finds 14124 in byStore, while "vos" has no entry and is
    // held to 14109.
    const int expected = it != row.byStore.end() ? it->second : row.code;
    EXPECT_EQ(lakeCode(ctx), expected) << lakeMsg(ctx);
  }
}

// The store name becomes the end of the test's name, so it may hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Stores, LakeContractTest, ::testing::Values("local", "vos", "s3", "wyke"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace lakefs
