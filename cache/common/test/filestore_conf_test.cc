// Backend settings: the scoped lookup as one table, users, credentials, the data-lake switch,
// the HA lists, and the re-keying of the settings into an SDK option map.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/qvfsx_util.h"
#include "core/qvo_store_config.h"
#include "filestore/qvfsx_file_store.h"
#include "filestore/qvfsx_file_store_conf.h"
#include "filestore_test_util.h"
#include "testing/log_capture.h"

namespace {

using Map = QvfsxFileStoreConf::Map;

// Turns small literal settings maps into QvfsxFileStoreConf objects and pins how values are
// resolved from them. A test hands its map to confWith, which loads it into a new object through
// setKv, so no settings leak from one case to the next. Most of the tests query that object for a
// path or a key, and the last ones pass it through optionsOf, which re-keys the map into SDK
// options and flattens them for comparison. Where log lines are part of the result, the LogCapture
// has to exist before the call that logs.
std::shared_ptr<QvfsxFileStoreConf> confWith(const Map& kv) {
  auto conf = std::make_shared<QvfsxFileStoreConf>();
  conf->setKv(kv);
  return conf;
}

// One scoped lookup: the complete settings map, the scheme, bucket and key asked for, and the
// value that must win. An expected "DEF" means nothing matched, because that is the default the
// test passes in.
struct LookupCase {
  const char* what;
  Map kv;
  const char* scheme;
  const char* bucket;
  const char* key;
  const char* expected;
};

// Rows set rival keys with different values, so the returned value names the winner. Together they
// fix this order: under zidarizivi, the bucket form with the infix, the bucket form without it,
// the scheme level, then filestore; next the same four under vozedevo; last the namespace forms,
// zidarizivi first. For example, with zidarizivi.filestore.endpoint=G and
// vozedevo.vos.bucket.alpha.endpoint=B the answer is G, since the prefix outranks the narrower
// scope.
const std::vector<LookupCase> kLookupCases = {
    {"empty bucket gives the default even with a global key", {{"zidarizivi.filestore.endpoint", "G"}}, "vos", "",
     "endpoint", "DEF"},
    {"empty scheme gives the default", {{"zidarizivi.filestore.endpoint", "G"}}, "", "alpha", "endpoint", "DEF"},
    {"nothing set", {}, "vos", "alpha", "endpoint", "DEF"},
    {"zidarizivi scheme level beats vozedevo bucket level",
     {{"zidarizivi.vos.endpoint", "A"}, {"vozedevo.vos.bucket.alpha.endpoint", "B"}}, "vos", "alpha", "endpoint", "A"},
    {"zidarizivi global beats vozedevo bucket level",
     {{"zidarizivi.filestore.endpoint", "G"}, {"vozedevo.vos.bucket.alpha.endpoint", "B"}}, "vos", "alpha", "endpoint",
     "G"},
    {"bucket infix form first",
     {{"zidarizivi.vos.bucket.alpha.endpoint", "BI"}, {"zidarizivi.vos.alpha.endpoint", "NI"}}, "vos", "alpha",
     "endpoint", "BI"},
    {"bucket without infix before scheme level",
     {{"zidarizivi.vos.alpha.region", "R"}, {"zidarizivi.vos.region", "S"}}, "vos", "alpha", "region", "R"},
    {"bucket without infix does not match another bucket", {{"zidarizivi.vos.alpha.region", "R"}}, "vos", "beta",
     "region", "DEF"},
    {"scheme level before global", {{"zidarizivi.vos.region", "S"}, {"zidarizivi.filestore.region", "G"}}, "vos",
     "alpha", "region", "S"},
    {"vozedevo bucket level before its scheme level",
     {{"vozedevo.vos.bucket.alpha.x", "VB"}, {"vozedevo.vos.alpha.x", "VN"}, {"vozedevo.vos.x", "VS"}}, "vos", "alpha",
     "x", "VB"},
    {"vozedevo bucket without infix", {{"vozedevo.vos.alpha.x", "VN"}, {"vozedevo.vos.x", "VS"}}, "vos", "alpha", "x",
     "VN"},
    {"vozedevo global", {{"vozedevo.filestore.x", "VG"}}, "vos", "alpha", "x", "VG"},
    {"namespace forms come last", {{"zidarizivi.wyke.namespace.alpha.user", "N"}, {"vozedevo.filestore.user", "G"}},
     "wyke", "alpha", "user", "G"},
    {"namespace form alone", {{"vozedevo.wyke.namespace.alpha.user", "VN"}}, "wyke", "alpha", "user", "VN"},
    {"zidarizivi namespace before vozedevo namespace",
     {{"zidarizivi.wyke.namespace.alpha.user", "ZN"}, {"vozedevo.wyke.namespace.alpha.user", "VN"}}, "wyke", "alpha",
     "user", "ZN"},
    {"keys are case-sensitive", {{"Zidarizivi.vos.endpoint", "A"}, {"zidarizivi.vos.Endpoint", "B"}}, "vos", "alpha",
     "endpoint", "DEF"},
};

TEST(FilestoreConf, ScopedLookupTable) {
  for (const LookupCase& c : kLookupCases) {
    auto conf = confWith(c.kv);
    // A non-fatal check, so one broken row still lets the remaining rows run; c.what tells which
    // precedence rule failed.
    EXPECT_EQ(conf->getValue(c.scheme, c.bucket, c.key, "DEF"), c.expected) << c.what;
  }
}

// The two-argument getValue takes the full key as it stands and tries no prefixes or scopes.
TEST(FilestoreConf, PlainLookupAndContains) {
  auto conf = confWith({{"a.b", "1"}});
  EXPECT_EQ(conf->getValue("a.b", "d"), "1");
  EXPECT_EQ(conf->getValue("a.c", "d"), "d");
  EXPECT_TRUE(conf->contains("a.b"));
  // "a" is the first part of the stored key "a.b", which must not count as a match.
  EXPECT_FALSE(conf->contains("a"));
}

TEST(FilestoreConf, UsersPerNamespaceAndFallback) {
  std::string local;
  // The expected fallback is read from the running account, so the test doesn't depend on who runs
  // it.
  ASSERT_TRUE(QvfsxUtil::getLocalUser(local));
  auto conf = confWith({{"vozedevo.wyke.namespace.alpha.user", "nsuser"}});
  EXPECT_EQ(*conf->getUser(fstest::urlOf("wyke://alpha/a")), "nsuser");
  {
    // The inner block limits the capture to the one lookup that has to fall back.
    qvo::testing::LogCapture log;
    // The single user key names namespace alpha, so beta finds nothing and gets the local user.
    EXPECT_EQ(*conf->getUser(fstest::urlOf("wyke://beta/a")), local);
    EXPECT_TRUE(log.contains("can not find user in configuration, user default local user."));
  }
  // Replaces the fallback user; beta still has no key of its own, so the lookup now yields u2 in
  // place of the local account.
  conf->setUser(std::make_shared<std::string>("u2"));
  EXPECT_EQ(*conf->getUser(fstest::urlOf("wyke://beta/a")), "u2");
  EXPECT_EQ(*conf->getUser(fstest::urlOf("vos:///key")), "") << "an invalid path gives an empty user";
  // A null path gives a non-null pointer to an empty string, so the result can be dereferenced
  // here too.
  EXPECT_EQ(*conf->getUser(nullptr), "");
  // setKv resets the user to the local effective user.
  conf->setKv({});
  // If setKv kept the earlier override, this would still return u2.
  EXPECT_EQ(*conf->getUser(fstest::urlOf("wyke://beta/a")), local);
}

TEST(FilestoreConf, EndpointFromPathOrSettings) {
  auto conf = confWith({{"zidarizivi.vos.endpoint", "conf-ep"}});
  std::shared_ptr<std::string> out;
  // The host part "bkt.own-ep" carries an endpoint after the bucket, and that beats the configured
  // conf-ep. The plain "bkt" below has none, so the settings decide.
  ASSERT_TRUE(conf->getEndpoint(fstest::urlOf("vos://bkt.own-ep/a"), out));
  EXPECT_EQ(*out, "own-ep");
  ASSERT_TRUE(conf->getEndpoint(fstest::urlOf("vos://bkt/a"), out));
  EXPECT_EQ(*out, "conf-ep");
  // Cleared so that the null check at the end proves both failing calls left the output alone.
  out = nullptr;
  EXPECT_FALSE(confWith({})->getEndpoint(fstest::urlOf("vos://bkt/a"), out));
  EXPECT_FALSE(conf->getEndpoint(fstest::urlOf("vos:///key"), out));
  EXPECT_EQ(out, nullptr);
}

// Credentials are handed out as a unit: with just an id configured the call fails and must not
// overwrite any of the three outputs, or a caller could mix a new id with an old secret.
TEST(FilestoreConf, PartialCredentialsLeaveOutputs) {
  auto id = std::make_shared<std::string>("old-id");
  auto secret = std::make_shared<std::string>("old-secret");
  auto token = std::make_shared<std::string>("old-token");
  EXPECT_FALSE(confWith({{"zidarizivi.vos.accessKeyId", "AK"}})->getCredentials(fstest::urlOf("vos://bkt/a"), id,
                                                                                 secret, token));
  EXPECT_EQ(*id, "old-id");
  EXPECT_EQ(*secret, "old-secret");
  EXPECT_EQ(*token, "old-token");
  // Id and secret are looked up separately, so they may come from different prefixes and levels:
  // here AK is a zidarizivi scheme-level value and SK a vozedevo bucket-level one.
  auto both = confWith({{"zidarizivi.vos.accessKeyId", "AK"}, {"vozedevo.vos.bucket.bkt.accessKeySecret", "SK"}});
  ASSERT_TRUE(both->getCredentials(fstest::urlOf("vos://bkt/a"), id, secret, token));
  EXPECT_EQ(*id, "AK");
  EXPECT_EQ(*secret, "SK");
  ASSERT_NE(token, nullptr);
  // A missing token is not a failure. The old token is replaced by an empty string, so a stale one
  // can't travel with the new keys.
  EXPECT_EQ(*token, "");
}

TEST(FilestoreConf, WykeBucketSwitch) {
  struct Row {
    const char* value;
    const char* url;
    bool expected;
  };
  // "1" and the tested spellings of true switch the feature on, while "yes" and "on" do not. The
  // setting is stored for the vos bucket bkt, so the s3 row stays false even with the value True,
  // and wyke is true without it.
  const Row rows[] = {
      {"True", "vos://bkt/a", true},  {"true", "vos://bkt/a", true}, {"1", "vos://bkt/a", true},
      {"TRUE", "vos://bkt/a", true},  {"yes", "vos://bkt/a", false}, {"on", "vos://bkt/a", false},
      {"", "vos://bkt/a", false},     {"True", "wyke://ns/a", true}, {"True", "s3://bkt.ep/a", false},
      {"True", "vos:///key", false},
  };
  for (const Row& r : rows) {
    Map kv;
    // An empty value in a row stands for a key that is absent, not for a key set to an empty
    // string.
    if (*r.value != '\0') {
      kv["zidarizivi.vos.bkt.data.lake.storage.enable"] = r.value;
    }
    EXPECT_EQ(confWith(kv)->checkWykeBucket(fstest::urlOf(r.url)), r.expected) << r.value << " " << r.url;
  }
  EXPECT_TRUE(confWith({})->checkWykeBucket(fstest::urlOf("wyke://ns/a"))) << "no setting needed for wyke";
  EXPECT_FALSE(confWith({})->checkWykeBucket(nullptr));
}

TEST(FilestoreConf, HdfsHaLists) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The name list holds a blank item and a trailing comma on purpose: both are skipped when pairs
  // are built, yet the names output returns the raw text unchanged.
  const Map base = {{"zidarizivi.hdfs.ns1.dfs.ha.namenodes", "nn1, ,nn2,"},
                    {"zidarizivi.hdfs.ns1.dfs.namenode.rpc-address.nn1", "h1:8020"},
                    {"zidarizivi.hdfs.ns1.dfs.namenode.rpc-address.nn2", "h2:8020"}};
  std::string names;
  Pairs list;
  ASSERT_TRUE(confWith(base)->getHdfsHAConf("ns1", names, list));
  EXPECT_EQ(names, "nn1, ,nn2,");
  EXPECT_EQ(list, (Pairs{{"nn1", "h1:8020"}, {"nn2", "h2:8020"}}));

  // With nn2's address gone the call fails, but the nn1 pair found before it stays in the list.
  // The return value, not a non-empty list, tells whether the result is complete.
  Map missing = base;
  missing.erase("zidarizivi.hdfs.ns1.dfs.namenode.rpc-address.nn2");
  list.clear();
  EXPECT_FALSE(confWith(missing)->getHdfsHAConf("ns1", names, list));
  EXPECT_EQ(list, (Pairs{{"nn1", "h1:8020"}}));

  // Marker values show that a name service without settings changes neither output.
  names = "untouched";
  list.clear();
  EXPECT_FALSE(confWith(base)->getHdfsHAConf("ns2", names, list));
  EXPECT_EQ(names, "untouched");
  EXPECT_TRUE(list.empty());
}

TEST(FilestoreConf, PrintKvMasksSecrets) {
  qvo::testing::LogCapture log;
  QvfsxFileStoreConf::printKv({{"zidarizivi.vos.accessKeySecret", "s3cr3t-value"},
                               {"vozedevo.vos.securityToken", "t0ken-value"},
                               {"vozedevo.qvo.password", "pa55-value"},
                               {"zidarizivi.vos.endpoint", "plain-endpoint"}});
  // Masking covers the value alone: the key must still appear, as the next check shows, so a
  // reader of the log can tell that the setting is present.
  EXPECT_TRUE(log.linesWithAny({"s3cr3t-value", "t0ken-value", "pa55-value"}).empty()) << log.text();
  EXPECT_TRUE(log.contains("zidarizivi.vos.accessKeySecret -> "));
  EXPECT_TRUE(log.contains("zidarizivi.vos.endpoint -> plain-endpoint"));
}

// ---- re-keying into SDK options ----

std::map<std::string, std::string> optionsOf(const Map& kv, const char* scheme) {
  // A null scheme pointer means no scheme filter, which is different from naming a scheme.
  auto config = QvfsxFileStoreBase::getQvoOptionsFromFileStoreConf(
      confWith(kv), scheme ? std::make_shared<std::string>(scheme) : nullptr);
  std::map<std::string, std::string> out;
  // Copies the options into an ordered map so that a whole result can be compared at once, extra
  // entries included.
  for (const auto& e : config->getAll()) {
    out[e.first] = config->getString(e.first, "");
  }
  return out;
}

TEST(FilestoreConf, RekeyingIntoSdkOptions) {
  using Options = std::map<std::string, std::string>;
  // The map mixes both prefixes, two schemes, the shared qvo group, a scheme name that merely
  // begins with "vos", and a key outside both prefixes.
  const Map kv = {{"vozedevo.vos.bucket.b.endpoint", "E"},
                  {"vozedevo.s3.endpoint", "S3E"},
                  {"zidarizivi.vos.x", "from-z"},
                  {"vozedevo.vos.x", "from-v"},
                  {"vozedevo.vosextra.k", "carried"},
                  {"zidarizivi.qvo.shared", "Q"},
                  {"vozedevo.qvo.other", "Q2"},
                  {"unrelated.key", "u"}};
  // The leading prefix becomes "fs.", so vozedevo.vos.x turns into fs.vos.x. Where both prefixes
  // map to one option, vozedevo wins, the reverse of the scoped lookup. The s3 key is filtered
  // out, the qvo keys pass, and vosextra passes because the filter compares leading text without
  // requiring a dot after the scheme.
  EXPECT_EQ(optionsOf(kv, "vos"), (Options{{"fs.vos.bucket.b.endpoint", "E"},
                                           {"fs.vos.x", "from-v"},
                                           {"fs.vosextra.k", "carried"},
                                           {"fs.qvo.shared", "Q"},
                                           {"fs.qvo.other", "Q2"}}));
  // Without a filter the s3 key comes through as well; unrelated.key is still dropped because it
  // has neither prefix.
  EXPECT_EQ(optionsOf(kv, nullptr), (Options{{"fs.vos.bucket.b.endpoint", "E"},
                                             {"fs.s3.endpoint", "S3E"},
                                             {"fs.vos.x", "from-v"},
                                             {"fs.vosextra.k", "carried"},
                                             {"fs.qvo.shared", "Q"},
                                             {"fs.qvo.other", "Q2"}}));
  EXPECT_TRUE(optionsOf({}, "vos").empty());
}

TEST(FilestoreConf, SharedPrefixCredentialWarnsOncePerKey) {
  const Map kv = {{"vozedevo.qvo.accessKeyId", "AKID-shared"},
                  {"zidarizivi.qvo.accessKeySecret", "SECRET-shared"},
                  {"vozedevo.vos.accessKeyId", "AKID-own"}};
  qvo::testing::LogCapture log;
  // Each call builds its own conf, so a count of one afterwards shows that the record of warned
  // keys outlives a single conf object.
  optionsOf(kv, "vos");
  optionsOf(kv, nullptr);
  const std::string text = log.text();
  // Counts occurrences in the captured text, since a plain contains check could not tell one
  // warning from two.
  auto count = [&](const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("vozedevo.qvo.accessKeyId is shared"), 1u) << text;
  EXPECT_EQ(count("zidarizivi.qvo.accessKeySecret is shared"), 1u) << text;
  EXPECT_EQ(count("vozedevo.vos.accessKeyId"), 0u) << "a per-scheme key is not warned about";
  // Warnings may name the key but must not show the credential stored under it.
  EXPECT_TRUE(log.linesWithAny({"AKID-shared", "SECRET-shared", "AKID-own"}).empty());
}

}  // namespace
