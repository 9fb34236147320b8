// The volume store's building blocks: volume paths, the region helpers and parsers, the
// configuration's prefixes and identity, and the store system's groups and capabilities.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ccapi/marsk/marsk_volume_io_context.h"
#include "ccapi/marsk/marsk_volume_meta_operation.h"
#include "ccapi/marsk/marsk_volume_path.h"
#include "ccapi/marsk/marsk_volume_store_config.h"
#include "ccapi/marsk/marsk_volume_store_context.h"
#include "ccapi/marsk/marsk_volume_store_handle_ctx.h"
#include "ccapi/marsk/marsk_volume_store_system.h"
#include "ccapi/marsk/marsk_volume_utils.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_login_user.h"
#include "core/qvo_status.h"
#include "core/qvo_store_repository.h"
#include "core/qvo_store_service.h"
#include "helpers/volume_fixture.h"
#include "testing/log_capture.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
// The store's classes take strings as shared pointers. This wraps a literal and never gives null;
// tests that want null pass it directly.
StrPtr unitStr(const std::string& s) { return std::make_shared<std::string>(s); }

// One URI and what it should parse to. In a refused row the catalog field carries the expected
// message, and the last two fields stay empty and are not read.
struct PathRow {
  std::string uri;
  int32_t code;         // 0: parses
  std::string catalog;  // or the status message
  std::string volume;
  std::string volumePath;
};

TEST(VolumePath, ParsesOrRefusesEachForm) {
  // The parsed rows show what is normalised: repeated slashes collapse, trailing ones vanish, and
  // port and user are dropped, so "/volume//vol///a" gives volume "vol" and path "/a". A '?'
  // starts no query but stays in the path. The word "volume" is matched with its case. The
  // messages name only the path part, never the whole URI.
  const std::vector<PathRow> rows = {
      {"wyke://clg-1/volume/vol", 0, "clg-1", "vol", ""},
      {"wyke://clg-1/volume/vol/", 0, "clg-1", "vol", ""},
      {"wyke://clg-1/volume/vol//", 0, "clg-1", "vol", ""},
      {"wyke://clg-1/volume/vol/a/b/c.txt", 0, "clg-1", "vol", "/a/b/c.txt"},
      {"wyke://clg-1/volume//vol///a", 0, "clg-1", "vol", "/a"},
      {"wyke://clg-1.part2/volume/vol", 0, "clg-1.part2", "vol", ""},
      {"wyke://clg-1:8080/volume/vol", 0, "clg-1", "vol", ""},
      {"wyke://someone@clg-1/volume/vol", 0, "clg-1", "vol", ""},
      // The last component is kept with its '*'; no glob is ever expanded.
      {"wyke://clg-1/volume/vol/a/d*", 0, "clg-1", "vol", "/a/d*"},
      {"wyke://clg-1/volume/vol/a?x=1", 0, "clg-1", "vol", "/a?x=1"},
      {"wyke://clg-1/volume", 4112, "Invalid components for the path /volume"},
      {"wyke://clg-1/", 4112, "Invalid components for the path /"},
      {"wyke://clg-1/vol/x", 4112, "Missing volume component for the path /vol/x"},
      {"wyke://clg-1/Volume/vol", 4112, "Missing volume component for the path /Volume/vol"},
      {"vos://bucket/volume/vol", 4112, "Invalid scheme for the path /volume/vol"},
      {"wyke:///volume/vol", 4112, "Invalid url for the path /volume/vol"},
      // A '*' before the last component would name a parent of the file meant; "." and ".."
      // would name objects outside the path given.
      {"wyke://clg-1/volume/vol/d*/f", 4112, "Glob component is not supported for the path /volume/vol/d*/f"},
      {"wyke://clg-1/volume/vol/a/d*/e/f", 4112, "Glob component is not supported for the path /volume/vol/a/d*/e/f"},
      {"wyke://clg-1/volume/vol*/a", 4112, "Glob component is not supported for the path /volume/vol*/a"},
      {"wyke://clg-1/volume/vol/../other/x", 4112, "Invalid component for the path /volume/vol/../other/x"},
      {"wyke://clg-1/volume/vol/./x", 4112, "Invalid component for the path /volume/vol/./x"},
      {"wyke://clg-1/volume/vol/a/..", 4112, "Invalid component for the path /volume/vol/a/.."},
      {"wyke://clg-1/volume/..", 4112, "Invalid component for the path /volume/.."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uri);
    // A new context for each row, since the parser reports through it and an old error would spoil
    // the next row.
    auto ctx = std::make_shared<QvoHandleCtx>();
    MarskVolumePath path(unitStr(row.uri));
    // The constructor only takes the URI; parsing and its errors happen here, and the getters mean
    // something only after it succeeded.
    path.init(ctx);
    EXPECT_EQ(ctx->getErrCode(), row.code);
    // A refused path has to say so in two ways, by the code in the context and by its own validity
    // flag. The getters are not tried on it.
    if (row.code != 0) {
      EXPECT_FALSE(path.isVolumePathValid());
      EXPECT_EQ(QvoStrUtil::toPrint(ctx->getErrMsg()), row.catalog);
      continue;
    }
    ASSERT_TRUE(path.isVolumePathValid());
    EXPECT_EQ(QvoStrUtil::toPrint(path.getMarskCatalogId()), row.catalog);
    EXPECT_EQ(QvoStrUtil::toPrint(path.getMarskVolumeId()), row.volume);
    EXPECT_EQ(QvoStrUtil::toPrint(path.getMarskVolumePath()), row.volumePath);
  }
}

TEST(VolumePath, RefusedComponentsAreLoggedAndTextHelpersKeepTheirForms) {
  // Must exist before the parse, or the line logged during it would be missed.
  qvo::testing::LogCapture log;
  auto ctx = std::make_shared<QvoHandleCtx>();
  MarskVolumePath path(unitStr("wyke://clg-1/volume/vol/../x"));
  path.init(ctx);
  EXPECT_TRUE(log.contains("Invalid component for the path /volume/vol/../x")) << log.text();

  // Removes one leading slash and nothing else: "/" becomes empty, while "/a/" keeps its trailing
  // slash and becomes "a/".
  EXPECT_EQ(*MarskVolumePath::pathToVolumePath(unitStr("/")), "");
  EXPECT_EQ(*MarskVolumePath::pathToVolumePath(unitStr("/a/")), "a/");
  EXPECT_EQ(*MarskVolumePath::pathToVolumePath(unitStr("a")), "a");
  // Null and empty both give an empty string and not "/", so the volume root is not turned into a
  // key that starts with a slash. A slash already there is not doubled.
  EXPECT_EQ(*MarskVolumePath::maybeAddTrailingSlash(nullptr), "");
  EXPECT_EQ(*MarskVolumePath::maybeAddTrailingSlash(unitStr("")), "");
  EXPECT_EQ(*MarskVolumePath::maybeAddTrailingSlash(unitStr("a")), "a/");
  EXPECT_EQ(*MarskVolumePath::maybeAddTrailingSlash(unitStr("a/")), "a/");
}

// The host words and domains are settings; these are their neutral defaults.
TEST(VolumeUtils, RegionsOfEndpointFormsWithThePlaceholderWords) {
  // Each endpoint goes through both parsers, so a row also shows that a catalog host yields no
  // data region and the other way round. An empty region means the form was not recognised.
  struct Row {
    std::string endpoint;
    std::string catalogRegion;
    std::string dataRegion;
  };
  // The whole text has to match a known host form. In "objstore-cn-d-internal.cloud.example" the
  // region "cn-d" lies between the host word and the suffix, and the suffix must not end up in it.
  // A scheme, a port or a path around the same host makes the match fail.
  const std::vector<Row> rows = {
      {"catalog.cn-test.cloud.example", "cn-test", ""},
      {"catalog-vpc.cn-test.cloud.example", "cn-test", ""},
      {"catalog-pre-share.cn-a.cloud.example", "cn-a", ""},
      {"catalog-classic.cn-b.cloud.example", "cn-b", ""},
      {"https://catalog.cn-test.cloud.example", "", ""},
      {"catalog.cn-test.cloud.example:443", "", ""},
      {"catalog.cn-test.cloud.example/x", "", ""},
      {"", "", ""},
      {"objstore-cn-d-datalake.intranet.internal.example", "", "cn-d"},
      {"objstore-cn-d-internal.cloud.example", "", "cn-d"},
      {"objstore-cn-d-shared.cloud.example", "", "cn-d"},
      {"objstore-cn-d.cloud.example", "", "cn-d"},
      {"cn-e.objstore.cloud.example", "", "cn-e"},
      {"cn-f.cdn.internal.example", "", "cn-f"},
      {"cn-f.image.internal.example", "", "cn-f"},
      {"vpc-objstore-cn-g.cloud.example", "", "cn-g"},
      {"http://objstore-cn-d.cloud.example", "", ""},
      {"objstore-cn-d.cloud.example:80", "", ""},
      {"127.0.0.1:9000", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.endpoint);
    EXPECT_EQ(MarskVolumeUtils::getRegionFromMarskEndpoint(row.endpoint), row.catalogRegion);
    EXPECT_EQ(MarskVolumeUtils::getRegionFromDataEndpoint(row.endpoint), row.dataRegion);
  }
  // The two helpers each know one group of data hosts and give nothing for the other's, though
  // both hosts yield a region through the general data parser above.
  EXPECT_EQ(MarskVolumeUtils::getVosRegionFromOndrelEndpoint("cn-e.objstore.cloud.example"), "");
  EXPECT_EQ(MarskVolumeUtils::getVosRegionFromIncEndpoint("objstore-cn-d.cloud.example"), "");
  EXPECT_EQ(MarskVolumeUtils::internalDataEndpoint("cn-d"), "objstore-cn-d-internal.cloud.example");
  // A round trip: the endpoint built for a region has to be one the parser can read back.
  EXPECT_EQ(MarskVolumeUtils::getRegionFromDataEndpoint(MarskVolumeUtils::internalDataEndpoint("cn-d")), "cn-d");
}

TEST(VolumeUtils, EndpointFormsAreSettings) {
  // The forms are shared by the whole process. They are saved here and put back at the end, or
  // later tests would parse with the changed words.
  const MarskEndpointForms saved = MarskVolumeUtils::getEndpointForms();
  MarskEndpointForms forms = saved;
  forms.catalogWords = {"cat.v2"};  // a word with a regex character is taken literally
  forms.publicDomain = "example.test";
  MarskVolumeUtils::setEndpointForms(forms);
  EXPECT_EQ(MarskVolumeUtils::getRegionFromMarskEndpoint("cat.v2.r1.example.test"), "r1");
  // As a regular expression, the dot in "cat.v2" would also match the 'x' here. An empty region
  // shows the word was escaped.
  EXPECT_EQ(MarskVolumeUtils::getRegionFromMarskEndpoint("catxv2.r1.example.test"), "");
  // The checks above are EXPECTs, which do not leave the test on failure, so this line is still
  // reached after one. An ASSERT there would skip it.
  MarskVolumeUtils::setEndpointForms(saved);
}

TEST(VolumeUtils, ToInt64AndUuid) {
  struct Row {
    std::string text;
    int64_t value;
    std::string message;
  };
  // The prefix picks the base: "0x10" is hex 16 and "010" is octal 8, not ten. Blanks in front are
  // accepted, anything after the digits is not. The last row is one above the largest int64,
  // 9223372036854775807.
  const std::vector<Row> rows = {
      {"0x10", 16, ""},
      {"010", 8, ""},
      {"12", 12, ""},
      {" 42", 42, ""},
      {"-7", -7, ""},
      {"12 ", -1, "Invalid int64_t type: 12 "},
      {"abc", -1, "Invalid int64_t type: abc"},
      {"", -1, "Invalid int64_t type: "},
      {"9223372036854775808", -1, "Underflow/Overflow int64_t type: 9223372036854775808"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(MarskVolumeUtils::toInt64(ctx, unitStr(row.text)), row.value);
    // The failure value -1 is also a number a text could hold, so callers have to look at the code
    // to tell the two apart.
    EXPECT_EQ(ctx->getErrCode(), row.message.empty() ? 0 : 4120);
    if (!row.message.empty()) {
      EXPECT_EQ(*ctx->getErrMsg(), row.message);
    }
  }
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = MarskVolumeUtils::getUuid();
    // Asserted before the dashes are looked up, because a shorter string would be indexed past its
    // end.
    ASSERT_EQ(id.size(), 36u) << id;
    // These offsets split the id into groups of 8, 4, 4, 4 and 12 characters.
    for (size_t dash : {8, 13, 18, 23}) EXPECT_EQ(id[dash], '-') << id;
    // Inserting into the set reports false when the id is already there, which makes this the
    // check for repeats.
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
}

// Loads a volume configuration from a general one, as the store does with the caller's options.
// The configuration comes back even if loading failed. Without a context the errors go to a
// temporary one and are lost, so tests of failures pass their own.
std::shared_ptr<MarskVolumeStoreConfig> loaded(const std::map<std::string, std::string>& options,
                                               std::shared_ptr<QvoHandleCtx> ctx = nullptr) {
  auto source = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : options) source->setString(k, v);
  auto config = std::make_shared<MarskVolumeStoreConfig>();
  config->loadFrom(ctx ? ctx : std::make_shared<QvoHandleCtx>(), source);
  return config;
}

TEST(VolumeConfig, GlobalPrefixFirstEvenWhenEmptyAndDefaults) {
  // Both prefixes are set and "fs.qvo." wins over "fs.wyke.". The endpoint appears in each case
  // because loading fails without it.
  auto c = loaded({{"fs.wyke.endpoint", "e"}, {"fs.qvo.region", "a"}, {"fs.wyke.region", "b"}});
  EXPECT_EQ(*c->getRegion(), "a");
  // The presence of the global key decides, not its content: an empty value there still hides "b".
  c = loaded({{"fs.wyke.endpoint", "e"}, {"fs.qvo.region", ""}, {"fs.wyke.region", "b"}});
  EXPECT_EQ(*c->getRegion(), "");
  // None of these options was set in the load just above, so what follows are the defaults.
  EXPECT_EQ(*c->getTokenProviderFormat(), "JSON");
  EXPECT_EQ(*c->getDataTokenProviderFormat(), "JSON");
  EXPECT_TRUE(c->getEnableHttps());
  EXPECT_EQ(c->getRetryCount(), 5);
  EXPECT_EQ(c->getConnectionTimeout(), 3000);
  EXPECT_EQ(c->getIOTimeout(), 90000);
  // The default is true, so a false here shows that the upper-case word was understood and not
  // skipped.
  c = loaded({{"fs.wyke.endpoint", "e"}, {"fs.wyke.https.enable", "FALSE"}});
  EXPECT_FALSE(c->getEnableHttps());

  auto ctx = std::make_shared<QvoHandleCtx>();
  // Text that is no number is reported as a configuration error and is not replaced by the default
  // of 5.
  loaded({{"fs.wyke.endpoint", "e"}, {"fs.wyke.retry.count", "abc"}}, ctx);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  ctx = std::make_shared<QvoHandleCtx>();
  // The region is given but stays empty, which shows that the endpoint is checked before the
  // region is read.
  c = loaded({{"fs.wyke.region", "r"}}, ctx);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  EXPECT_EQ(*ctx->getErrMsg(), "Invalid configure item: \"endpoint\", value: , expected value should be non-empty.");
  EXPECT_EQ(*c->getRegion(), "") << "loading stops at the endpoint";
}

TEST(VolumeConfig, IdentityFollowsUriUserAndEveryOption) {
  // Builds a new configuration for each key, so equal keys can only come from equal content and
  // not from a shared object. The URI and the user are set after loading, since they are no
  // options.
  auto key = [](const std::map<std::string, std::string>& options, std::shared_ptr<QvoLoginUser> user) {
    auto c = loaded(options);
    c->setUri(unitStr("wyke://clg-1/volume/vol"));
    c->setLoginUser(std::move(user));
    return MarskVolumeStoreSystem::identify(std::make_shared<QvoHandleCtx>(), c);
  };
  const std::map<std::string, std::string> base = {{"fs.wyke.endpoint", "e"}};
  const std::string plain = key(base, nullptr);
  EXPECT_EQ(plain.rfind("MarskVolumeStore.URI:wyke://clg-1/volume/vol;HASH:", 0), 0u) << plain;
  EXPECT_EQ(plain, key(base, nullptr));
  // The added option belongs to neither prefix of this store and still changes the key. Stores are
  // cached by this key, so configurations that differ in such an option do not share one.
  EXPECT_NE(plain, key({{"fs.wyke.endpoint", "e"}, {"fs.other.store.key", "1"}}, nullptr));
  auto user = std::make_shared<QvoLoginUser>(unitStr("alice"));
  user->setToken(unitStr("TOKEN-IN-THE-CLEAR"));
  const std::string withUser = key(base, user);
  // The user's name is part of the key in plain text, but the token must not be, as the key is an
  // ordinary string that may be shown, for instance in a failure message like these.
  EXPECT_NE(withUser.find(";USER:alice"), std::string::npos) << withUser;
  EXPECT_EQ(withUser.find("TOKEN-IN-THE-CLEAR"), std::string::npos) << withUser;

  auto ctx = std::make_shared<QvoHandleCtx>();
  // A null configuration gives the bare class name and an error, so a caller has to check the
  // status before using the key.
  EXPECT_EQ(MarskVolumeStoreSystem::identify(ctx, nullptr), "MarskVolumeStore");
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(*ctx->getErrMsg(), "config is null");
}

TEST(VolumeHandleCtx, TypedAccessorsAndAWeakSystem) {
  // A context made without a system is in order, with no error, and its accessors answer null.
  MarskVolumeStoreHandleCtx bare;
  EXPECT_TRUE(bare.isOk());
  EXPECT_EQ(bare.getMarskVolumeStoreSystem(), nullptr);
  EXPECT_EQ(bare.getMarskVolumeStoreContext(), nullptr);
  EXPECT_EQ(bare.getMarskVolumeIOContext(), nullptr);

  auto config = loaded({{"fs.wyke.endpoint", "e"}});
  // Only constructed, never initialised, so the endpoint "e" is not contacted. Contexts can be
  // made at this stage already.
  auto system = std::make_shared<MarskVolumeStoreSystem>(config, unitStr("wyke://clg-1/volume/vol"));
  // The factory returns the base type. The plain I/O context passed in is accepted, and the typed
  // accessor below is what filters it out.
  auto ctx = std::dynamic_pointer_cast<MarskVolumeStoreHandleCtx>(
      system->createStoreHandleCtx(std::make_shared<QvoIOContext>()));
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->getMarskVolumeIOContext(), nullptr) << "an I/O context of another store";
  auto io = std::make_shared<MarskVolumeIOContext>();
  auto streamCtx = std::dynamic_pointer_cast<MarskVolumeStoreHandleCtx>(system->createStoreHandleCtx(io));
  EXPECT_EQ(streamCtx->getMarskVolumeIOContext(), io);
  EXPECT_EQ(ctx->getMarskVolumeStoreSystem(), system);
  // Drops the only strong reference. The system then reads as null from the context, so a context
  // does not keep its system alive, but the store context and the stream stay reachable through
  // it.
  system.reset();
  EXPECT_EQ(ctx->getMarskVolumeStoreSystem(), nullptr);
  EXPECT_NE(ctx->getMarskVolumeStoreContext(), nullptr);
  EXPECT_EQ(streamCtx->getMarskVolumeIOContext(), io);
}

TEST(VolumeSystem, GroupsAndCapabilitiesBeforeAndAfterInit) {
  volume_test::VolumeWorld world;
  auto source = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : world.settings()) source->setString(k, v);
  auto system = std::make_shared<MarskVolumeStoreSystem>(source, unitStr(volume_test::kRoot));
  auto ctx = system->createStoreHandleCtx(nullptr);
  // The same id answers true after init, so this false is due to the missing init and not to the
  // id.
  EXPECT_FALSE(system->hasCapOf(ctx, 0x10003, nullptr)) << "not initialised";
  // The operation groups are registered by init; before it, even a family the store supports has
  // none.
  EXPECT_EQ(system->getStoreOperation(1), nullptr);
  system->init(ctx, nullptr);
  ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());

  struct Cap {
    int id;
    bool offered;
  };
  for (const Cap& cap : std::vector<Cap>{{0x10003, true},
                                         {0x10004, true},
                                         {0x20001, true},
                                         {0x20005, true},
                                         {0x20033, true},
                                         {0x20065, true},
                                         {0x20066, true},
                                         {0x2012d, true},
                                         {0x2012e, true},
                                         {0x2012f, true},
                                         {0x10001, false},
                                         {0x200c9, false},
                                         {0x30065, false},
                                         {0x40001, false},
                                         {0x50001, false}}) {
    // Prints the id in hex on failure, so that it can be found in the table above.
    EXPECT_EQ(system->hasCapOf(ctx, cap.id, nullptr), cap.offered) << std::hex << cap.id;
  }
  EXPECT_NE(std::dynamic_pointer_cast<MarskVolumeMetaOperation>(system->getStoreOperation(1)), nullptr);
  EXPECT_NE(system->getStoreOperation(2), nullptr);
  // Negative, unfilled and far too large family numbers all give null, so the lookup has to check
  // its range.
  for (int family : {-1, 0, 3, 4, 5, 6, 7, 100}) EXPECT_EQ(system->getStoreOperation(family), nullptr) << family;
  auto first = system->getStoreOperation(1);
  // A family that is taken refuses a second group, and the pointer comparison after it shows the
  // first one stayed in place.
  EXPECT_FALSE(system->registerStoreOperation(std::make_shared<MarskVolumeMetaOperation>()));
  EXPECT_EQ(system->getStoreOperation(1), first);

  // A second init fails and leaves the store usable.
  auto again = system->createStoreHandleCtx(nullptr);
  // Uses a context of its own, so that the error lands there and the first context stays good for
  // the capability check below.
  system->init(again, nullptr);
  EXPECT_EQ(again->getErrCode(), 3005);
  EXPECT_EQ(*again->getErrMsg(), "MarskVolume: already connected.");
  EXPECT_TRUE(system->hasCapOf(ctx, 0x10003, nullptr));
  // Still one request after two init calls: the second is refused before it asks the catalog.
  EXPECT_EQ(world.catalog().count("InitVolume"), 1u);
}

TEST(VolumeSystem, RepositoryCreatesAndCachesByIdentity) {
  volume_test::VolumeWorld world;
  auto config = std::make_shared<MarskVolumeStoreConfig>();
  for (const auto& [k, v] : world.settings()) config->setString(k, v);
  config->setUri(unitStr(volume_test::kRoot));
  auto ctx = std::make_shared<QvoHandleCtx>();
  // The store service is shared by the process and keeps stores by identity, so the first request
  // creates and connects the store.
  auto first = QvoStoreService::getInstance()->getStore(ctx, config);
  ASSERT_NE(first, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
  EXPECT_EQ(QvoStoreService::getInstance()->getStore(ctx, config), first);
  // Changes the same configuration object after a store was cached under it. The identity is
  // worked out anew at each request, so the next one leads to a different store.
  config->setString("fs.wyke.user.agent.module", "m");
  auto other = QvoStoreService::getInstance()->getStore(ctx, config);
  EXPECT_NE(other, first);
  // Two stores, two connections. The repeated request in between came from the cache and added
  // none.
  EXPECT_EQ(world.catalog().count("InitVolume"), 2u);
}

}  // namespace
