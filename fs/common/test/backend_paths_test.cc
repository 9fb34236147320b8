// Full object paths, relative keys and clean-up of the cloud backend service; the backend's
// set-up from the namespace data URI; the object path parser; the rename guard lock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "core/cloudbackend/qvfs_vos_url_parser.h"
#include "core/lock/qvfs_atomic_rename_guard_lock.h"
#include "testing/log_capture.h"

namespace {

using namespace nsbackend;

// Checks the backend service, the URL parser and the rename guard against fixed inputs and their
// exact outcomes. The parameterized tests build a new service or parser from each row and look at
// its status before the results. In the set-up and parser tables a null message marks a row that
// must succeed. The path rows share one fake store for the whole suite, while each set-up row
// starts its own. The guard test uses a recorder in place of a real lock and compares the calls it
// saw.
struct PathCase {
  const char* name;
  const char* uri;
  enum Op { kFull, kFullWithEndpoint, kFullKey, kRelative } op;
  const char* key;
  std::optional<std::string> expected;  // nullopt: a null result
};

const PathCase kPathCases[] = {
    {"KeyUnderDataDir", "vos://b.ep1/d", PathCase::kFull, "blk_1", "vos://b/d/blk_1"},
    {"KeyWithEndpoint", "vos://b.ep1/d", PathCase::kFullWithEndpoint, "blk_1", "vos://b.ep1/d/blk_1"},
    {"EmptyKeyIsTheDataDir", "vos://b.ep1/d", PathCase::kFull, "", "vos://b/d/"},
    {"DoubleSlashKept", "vos://b.ep1/d/", PathCase::kFull, "/blk_1", "vos://b/d//blk_1"},
    {"EmptyDataDirDropsOneSlash", "vos://b/", PathCase::kFull, "/blk_1", "vos://b/blk_1"},
    {"EmptyDataDirPlainKey", "vos://b", PathCase::kFull, "blk_1", "vos://b/blk_1"},
    {"NoEndpointSameAsWithout", "vos://b/d", PathCase::kFullWithEndpoint, "blk_1", "vos://b/d/blk_1"},
    {"FullKeyIgnoresDataDir", "vos://b.ep1/d", PathCase::kFullKey, "x//y", "vos://b/x//y"},
    {"FullKeyEmpty", "vos://b.ep1/d", PathCase::kFullKey, "", "vos://b/"},
    {"RelativeUnderDataDir", "vos://b/d", PathCase::kRelative, "d/blk_1", "blk_1"},
    {"RelativeEqualToDataDir", "vos://b/d", PathCase::kRelative, "d", ""},
    {"RelativeIsATextPrefixTest", "vos://b/d", PathCase::kRelative, "dx/blk_1", "x/blk_1"},
    {"RelativeUnrelatedIsNull", "vos://b/d", PathCase::kRelative, "e/blk_1", std::nullopt},
    {"RelativeEmptyDataDir", "vos://b/", PathCase::kRelative, "/blk_1", "blk_1"},
};

class BackendPaths : public ::testing::TestWithParam<PathCase> {
 protected:
  // The path rows put no objects into the store, so one instance started once can serve them all.
  static void SetUpTestSuite() {
    FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    o.credentials = {{"AK", "SK", "", false}};
    store_ = new FakeObjectStore(o);
  }
  static void TearDownTestSuite() {
    delete store_;
    // Cleared so that no dangling pointer is left; a repeated run of the suite assigns a new store
    // in its set-up.
    store_ = nullptr;
  }
  static FakeObjectStore* store_;
};
FakeObjectStore* BackendPaths::store_ = nullptr;

TEST_P(BackendPaths, AsTheTableSays) {
  const PathCase& c = GetParam();
  QvfsStatusPtr status;
  auto service = serviceOf(c.uri, storeConfigOf(storeSettings(*store_)), &status);
  ASSERT_TRUE(status->isOk()) << status->toString();
  std::shared_ptr<std::string> got;
  switch (c.op) {
    case PathCase::kFull: got = service->getVosFullPath(c.key, false); break;
    case PathCase::kFullWithEndpoint: got = service->getVosFullPath(c.key, true); break;
    case PathCase::kFullKey: got = service->getVosFullPathWithFullKey(c.key); break;
    case PathCase::kRelative:
      got = service->convert2RelativeKey(c.key);
      // Both methods must agree on each row. The key d counts as under data directory d although
      // its relative key is empty; only null means outside.
      EXPECT_EQ(service->isUnderDataDir(c.key), c.expected.has_value());
      break;
  }
  if (!c.expected) {
    // The streamed message is evaluated only when the check fails, that is when got is not null,
    // so the dereference does not touch a null pointer.
    EXPECT_EQ(got, nullptr) << *got;
  } else {
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, *c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Service, BackendPaths, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

class BackendCleanUp : public BackendTest {};

TEST_F(BackendCleanUp, AnEmptyDataDirRemovesTheWholeBucketAndADataDirOnlyItself) {
  for (const char* key : {"blk/a", "blk/sub/b", "other/c", "top"}) fake->putObject("data", key, "x");
  service->cleanUp();
  EXPECT_EQ(fake->listKeys("data"), (std::vector<std::string>{"other/c", "top"}));

  // With no data directory the removal names the bucket itself, which the object store as a file
  // system refuses to remove; cleanUp reports nothing either way.
  QvfsStatusPtr status;
  auto whole = serviceOf("vos://data/", storeConfigOf(storeSettings(*fake)), &status);
  ASSERT_TRUE(status->isOk()) << status->toString();
  // Started after the fixture's own cleanUp, so the line found below can only come from the second
  // one.
  qvo::testing::LogCapture capture;
  whole->cleanUp();
  EXPECT_TRUE(capture.contains("cleanup vos://data/\n")) << capture.text();
  EXPECT_EQ(fake->listKeys("data"), (std::vector<std::string>{"other/c", "top"}));
}

struct InitCase {
  const char* name;
  const char* uri;
  bool loadedConfig;  // the configuration names the fake's endpoint in its loaded view
  const char* message;  // prefix of the failure; null for success
  // This and the two fields below may be null only in failing rows, since the failure branch does
  // not read them and the success branch builds strings from them.
  const char* bucket;
  const char* dataDir;
  const char* endpoint;  // "@" for the fake's endpoint
};

// The host splits at its dot: b.ep1 gives bucket b and endpoint ep1, unless the loaded
// configuration names an endpoint, which then wins. A missing path or endpoint gives an empty
// string, not null.
const InitCase kInitCases[] = {
    {"BucketWithEndpoint", "vos://b.ep1/", false, nullptr, "b", "", "ep1"},
    {"ConfiguredEndpointWins", "vos://b.ep1/", true, nullptr, "b", "", "@"},
    {"DataDirTrailingSlashDropped", "vos://b/.wykedata/", false, nullptr, "b", ".wykedata", ""},
    {"NoPath", "vos://b", false, nullptr, "b", "", ""},
    {"NoHost", "vos:///d", false, "Namespace is invalid: backend uri = vos:///d", nullptr, nullptr, nullptr},
    {"NoScheme", "b/d", false, "Namespace is invalid: backend uri = b/d", nullptr, nullptr, nullptr},
    {"LeadingDot", "vos://.b/d", false, "Invalid read path found being not able to parse ", nullptr, nullptr, nullptr},
    {"Empty", "", false, "backend uri is empty", nullptr, nullptr, nullptr},
};

class BackendInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(BackendInit, SetsBucketDataDirAndEndpointOrFails) {
  const InitCase& c = GetParam();
  FakeObjectStore::Options o;
  o.dialect = qvo::testing::ObjectDialect::kVos;
  // Declared before the service, and so destroyed after it.
  FakeObjectStore store(o);
  QvfsStatusPtr status;
  auto service = serviceOf(c.uri, storeConfigOf(storeSettings(store), c.loadedConfig, "vos", "b"), &status);
  ASSERT_NE(service->getVosBackend(), nullptr);  // kept also after a failure
  if (c.message != nullptr) {
    EXPECT_EQ(status->code(), QVFS_CORRUPTION);
    EXPECT_EQ(status->text(), c.message);
  } else {
    ASSERT_TRUE(status->isOk()) << status->toString();
    auto backend = service->getVosBackend();
    EXPECT_EQ(*backend->getBucket(), c.bucket);
    EXPECT_EQ(*service->getBucket(), c.bucket);
    EXPECT_EQ(*backend->getDataDir(), c.dataDir);
    EXPECT_EQ(*backend->getEndpoint(), std::string(c.endpoint) == "@" ? store.endpoint() : c.endpoint);
    // Two calls must hand out the same string object, not equal copies.
    EXPECT_EQ(backend->getBucket().get(), backend->getBucket().get());
    EXPECT_NE(backend->getStore(), nullptr);
  }
  // Runs after failing rows too: a failure must go into a status of its own and must not change
  // what QvfsStatus::OK() hands out.
  EXPECT_EQ(QvfsStatus::OK()->code(), QVFS_OK);
  EXPECT_TRUE(QvfsStatus::OK()->isOk());
}

INSTANTIATE_TEST_SUITE_P(Uri, BackendInit, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackendInitStore, AStoreThatCannotStartIsACorruption) {
  FakeObjectStore store;
  auto settings = storeSettings(store);
  settings.erase("fs.vos.endpoint");  // the object store refuses a configuration without endpoint
  QvfsStatusPtr status;
  // The URI names no endpoint either, so neither source supplies one. The returned service is
  // ignored because the failure is reported through the status argument.
  serviceOf("vos://b/d", storeConfigOf(settings), &status);
  EXPECT_EQ(status->code(), QVFS_CORRUPTION);
  EXPECT_EQ(status->text(), "failed to init vos store service, please check your configuration.");
}

struct ParserCase {
  const char* name;
  const char* path;
  const char* message;  // failure message; null for success
  const char* bucket;
  const char* rawPath;
  const char* objectKey;
};

const ParserCase kParserCases[] = {
    {"EndpointDropped", "vos://b.ep1/d/blk_1", nullptr, "b", "/d/blk_1", "d/blk_1"},
    {"BucketRoot", "vos://b/", nullptr, "b", "/", ""},
    {"NoPath", "vos://b", nullptr, "b", "/", ""},
    {"TrailingSlashKept", "vos://b/d/", nullptr, "b", "/d/", "d/"},
    {"SecondSlashKept", "vos://b//d", nullptr, "b", "//d", "/d"},
    {"UserInfoTwoPieces", "vos://id:key@b/x", nullptr, "b", "/x", "x"},
    {"UserInfoThreePieces", "vos://id:key:token@b/x", nullptr, "b", "/x", "x"},
    {"StarInLastComponent", "vos://b/a/c*", nullptr, "b", "/a/c*", "a/c*"},
    {"UserInfoOnePiece", "vos://id@b/x", "Invalid user info ", nullptr, nullptr, nullptr},
    {"UserInfoFourPieces", "vos://a:b:c:d@b/x", "Invalid user info ", nullptr, nullptr, nullptr},
    {"StarInADirectory", "vos://b/a*/c", "Invalid url for the path vos://b/a*/c", nullptr, nullptr, nullptr},
    {"NoHost", "vos:///x", "Invalid url for the path vos:///x", nullptr, nullptr, nullptr},
    {"EmptyBucket", "vos://.ep/x", "Empty bucket", nullptr, nullptr, nullptr},
};

class BackendParser : public ::testing::TestWithParam<ParserCase> {};

TEST_P(BackendParser, SplitsBucketAndKeyOrFailsWith23000) {
  const ParserCase& c = GetParam();
  QvfsVosUrlParser parser(c.path);
  if (c.message != nullptr) {
    EXPECT_FALSE(parser.isOk());
    EXPECT_EQ(parser.status->code(), 23000);
    // rfind from position 0 is a starts-with test, so the message may go on after the expected
    // text.
    EXPECT_EQ(parser.status->text().rfind(c.message, 0), 0u) << parser.status->text();
  } else {
    ASSERT_TRUE(parser.isOk()) << parser.status->toString();
    EXPECT_EQ(*parser.bucket, c.bucket);
    EXPECT_EQ(*parser.rawPath, c.rawPath);
    EXPECT_EQ(*parser.objectKey, c.objectKey);
    EXPECT_NE(parser.status, QvfsStatus::OK());  // a status object of its own
  }
  EXPECT_EQ(QvfsStatus::OK()->code(), QVFS_OK);
}

INSTANTIATE_TEST_SUITE_P(Paths, BackendParser, ::testing::ValuesIn(kParserCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackendParserSecrets, KeysInUserInformationReachNoMessage) {
  // This URL breaks two rules, four pieces of user information and a star in a directory. The
  // star's message quotes the path, as its table row shows, so the key has to be left out
  // whichever check answers first.
  QvfsVosUrlParser refused("vos://id:sec-ret-77:tok:x@b/a*/c");
  EXPECT_FALSE(refused.isOk());
  EXPECT_EQ(refused.status->text().find("sec-ret-77"), std::string::npos) << refused.status->text();
  QvfsVosUrlParser onePiece("vos://sec-ret-77@b/x");
  EXPECT_EQ(onePiece.status->text().find("sec-ret-77"), std::string::npos) << onePiece.status->text();
}

// ---- the rename guard lock

struct GuardRecorder : AtomicRenameGuardLockImpl {
  QvfsStatusPtr lockAnswer = QvfsStatus::OK();
  QvfsStatusPtr unlockAnswer = QvfsStatus::OK();
  std::vector<std::string> calls;
  QvfsStatusPtr lock(std::shared_ptr<std::string> op, std::shared_ptr<std::string> path) override {
    // Recorded before answering, so a refused lock shows up in the list as well.
    calls.push_back("lock " + *op + " " + *path);
    return lockAnswer;
  }
  QvfsStatusPtr unlock(std::shared_ptr<std::string> op, std::shared_ptr<std::string> path) override {
    calls.push_back("unlock " + *op + " " + *path);
    return unlockAnswer;
  }
};

TEST(BackendGuardLock, ReleasesWithTheSameNamesAlsoWhenTakingFailed) {
  for (bool fails : {false, true}) {
    auto impl = std::make_shared<GuardRecorder>();
    // Has to be set before the guard exists, because its constructor already takes the lock.
    if (fails) impl->lockAnswer = std::make_shared<QvfsStatus>(30018, "held by another");
    {
      AtomicRenameGuardLock guard(impl, sp("VOS_RENAME"), sp("vos://b/dst"));
      EXPECT_EQ(guard.getStatus()->isOk(), !fails);
      if (fails) {
        EXPECT_EQ(guard.getStatus()->text(), "held by another");
      }
      EXPECT_EQ(impl->calls, (std::vector<std::string>{"lock VOS_RENAME vos://b/dst"}));
    }
    // The end of the block destroys the guard, which unlocks even after a refused lock. An
    // implementation must therefore expect an unlock for a lock it did not grant.
    EXPECT_EQ(impl->calls,
              (std::vector<std::string>{"lock VOS_RENAME vos://b/dst", "unlock VOS_RENAME vos://b/dst"}));
  }
}

}  // namespace
