// Handle context status conversion, user principals and the per-call HTTP options and headers
// that a store context assembles.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/http/qvfs_http_options.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"
#include "core/ugi/qvfs_user_info.h"

namespace nsctx {

std::shared_ptr<std::string> str(const std::string& s) { return std::make_shared<std::string>(s); }
std::string msgOf(QvoHandleCtx& ctx) { return ctx.getErrMsg() ? *ctx.getErrMsg() : std::string("<none>"); }

// ---- status conversion ----

struct ConversionRow {
  // What the namespace service reports; it stays readable after the conversion through
  // getQvfsStatus.
  int serviceCode;
  // What the caller of the SDK sees through getErrCode.
  int sdkCode;
};

class NamespaceStatusConversion : public ::testing::TestWithParam<ConversionRow> {};

// The context keeps two views of one failure: the converted code with a prefixed message, and the
// service status as it came. Both must survive being handed to another context.
TEST_P(NamespaceStatusConversion, ServiceCodeGivesSdkCodeAndMessage) {
  const auto row = GetParam();
  auto ctx = std::make_shared<QvfsStoreHandleCtx>();
  auto status = std::make_shared<QvfsStatus>(row.serviceCode, "boom");
  ctx->setQvfsStatus(status);
  EXPECT_EQ(ctx->getErrCode(), row.sdkCode);
  EXPECT_EQ(ctx->getQvfsStatus()->code(), row.serviceCode);  // still readable
  // The prefix holds the service code, so the origin can still be read where several service codes
  // share one SDK code, as 30003 and 30014 share 4001.
  EXPECT_EQ(msgOf(*ctx), "Caused by error " + std::to_string(row.serviceCode) + ": " + status->toString());
  EXPECT_FALSE(ctx->isOk());
  // The status handed in is not rewritten.
  EXPECT_EQ(status->QvoStatus::code(), row.serviceCode);
  // Converting the converted status again changes nothing.
  auto again = std::make_shared<QvfsStoreHandleCtx>();
  // What getStatus returns must still carry the service code. If only 4001 were passed on, the
  // second context would find no entry for it, report 3005 and add a second prefix.
  again->setStatus(ctx->getStatus());
  EXPECT_EQ(again->getErrCode(), row.sdkCode);
  EXPECT_EQ(msgOf(*again), msgOf(*ctx));
}

// Several service codes may share an SDK code, and a code without an entry becomes 3005, so an
// unknown failure never turns into a success.
INSTANTIATE_TEST_SUITE_P(
    Table, NamespaceStatusConversion,
    ::testing::Values(ConversionRow{30001, 3001}, ConversionRow{30003, 4001}, ConversionRow{30014, 4001},
                      ConversionRow{30004, 4120}, ConversionRow{30007, 4112}, ConversionRow{30008, 4130},
                      ConversionRow{30009, 4121}, ConversionRow{30013, 4122}, ConversionRow{30015, 4129},
                      ConversionRow{30018, 5002}, ConversionRow{30021, 5002}, ConversionRow{30022, 5002},
                      ConversionRow{30034, 5002}, ConversionRow{30019, 4133}, ConversionRow{30020, 4110},
                      ConversionRow{30026, 4111}, ConversionRow{30027, 4123}, ConversionRow{30028, 4124},
                      ConversionRow{30029, 4125}, ConversionRow{30038, 4126}, ConversionRow{30044, 1005},
                      ConversionRow{30045, 1005}, ConversionRow{30060, 4127}, ConversionRow{30061, 4128},
                      // rows without an entry
                      ConversionRow{30002, 3005}, ConversionRow{30005, 3005}, ConversionRow{30217, 3005},
                      ConversionRow{6502, 3005}, ConversionRow{2001, 3005}));

TEST(NamespaceHandleCtx, ExamplesOfTheConversion) {
  QvfsStoreHandleCtx ctx;
  // Line breaks are removed and not replaced by blanks: "x\nline\n" becomes "xline", which keeps
  // the message on one line.
  ctx.setQvfsStatus(QvfsStatus::IOError("x\nline\n"));
  EXPECT_EQ(ctx.getErrCode(), 3005);
  EXPECT_EQ(msgOf(ctx), "Caused by error 30005: IO error: xline");

  ctx.setQvfsStatus(QvfsStatus::InvalidArgument("Invalid uri"));
  EXPECT_EQ(ctx.getErrCode(), 4120);
  EXPECT_EQ(msgOf(ctx), "Caused by error 30004: Invalid argument: Invalid uri");

  // Success on a context that held an error must clear both the code and the message; the message
  // becomes null and not empty.
  ctx.setQvfsStatus(QvfsStatus::OK());
  EXPECT_EQ(ctx.getErrCode(), 0);
  EXPECT_EQ(ctx.getErrMsg(), nullptr);
  EXPECT_TRUE(ctx.isOk());

  // setError keeps the SDK code unconverted; another context's setStatus converts it by its low
  // 16 bits, which have no row and no prefix.
  QvfsStoreHandleCtx first;
  first.setError(4120, "x");
  EXPECT_EQ(first.getErrCode(), 4120);
  EXPECT_EQ(msgOf(first), "x");
  QvfsStoreHandleCtx second;
  // 4120 is below 65536, so its low 16 bits are 4120 again. That is an SDK code and no service
  // code, so it has no entry and falls to 3005: an error made with setError does not survive being
  // passed on in this way.
  second.setStatus(first.getStatus());
  EXPECT_EQ(second.getErrCode(), 3005);
  EXPECT_EQ(msgOf(second), "Caused by error 4120: x");

  // A plain status is read as a service status of its code.
  QvfsStoreHandleCtx plain;
  plain.setStatus(std::make_shared<QvoStatus>(30001, "gone"));
  EXPECT_EQ(plain.getErrCode(), 3001);
  // A null status counts as success and also clears the 3001 left by the line before.
  plain.setStatus(nullptr);
  EXPECT_TRUE(plain.isOk());
  first.setError(4120, std::shared_ptr<std::string>());
  EXPECT_EQ(msgOf(first), "");
}

// Fresh contexts all point to one success object. A setter that wrote into it would turn every
// other context holding it into a failure, so changing a context must first give it a status of
// its own.
TEST(NamespaceHandleCtx, TheSharedSuccessStatusIsNeverChanged) {
  const auto ok = QvfsStatus::OK();
  auto ctx = std::make_shared<QvfsStoreHandleCtx>();
  // Compares pointers: the new context holds the shared object itself and not a copy.
  EXPECT_EQ(ctx->getStatus(), ok);
  // The setters are called through the base type, as general SDK code would do, so the protection
  // must work there too and not only in the derived class.
  std::shared_ptr<QvoHandleCtx> base = ctx;
  base->setErrCode(4120);
  base->setErrMsg(str("changed"));
  EXPECT_FALSE(ctx->isOk());
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(msgOf(*ctx), "changed");
  // The whole code is read through the base class, so a change in the high bits could not hide
  // behind the 16-bit service code.
  EXPECT_EQ(ok->QvoStatus::code(), 0);
  EXPECT_EQ(ok->getErrMsg(), nullptr);
  EXPECT_TRUE(QvfsStatus::OK()->isOk());
  // Another context of this thread still starts from success.
  EXPECT_TRUE(QvfsStoreHandleCtx().isOk());
  // Clearing goes back to the shared object and does not reset the private one.
  base->clear();
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(ctx->getStatus(), ok);
  // A service code 0 with a whole code of 65536 is no success.
  ctx->setQvfsStatus(std::make_shared<QvfsStatus>(65536, "wrapped"));
  EXPECT_FALSE(ctx->isOk());
  // The low 16 bits of 65536 are 0, which would look like success. The whole code decides isOk,
  // and as there is no entry for this code the SDK code is 3005.
  EXPECT_EQ(ctx->getErrCode(), 3005);
}

TEST(NamespaceHandleCtx, StoreContextByKind) {
  auto ctx = std::make_shared<QvfsStoreHandleCtx>();
  // A context made without a store context answers null; the case with one is checked at the end
  // of TimeoutsAndCounters.
  EXPECT_EQ(ctx->getQvfsStoreContext(), nullptr);
}

// ---- principals ----

struct PrincipalRow {
  std::string principal;
  // A part that the principal does not have is expected as an empty string.
  std::string name, host, realm;
};

class NamespacePrincipal : public ::testing::TestWithParam<PrincipalRow> {};

TEST_P(NamespacePrincipal, SplitsLikeTheLeftmostMatch) {
  const auto& row = GetParam();
  QvfsUserInfo user;
  auto status = user.parse(str(row.principal));
  // Even an empty principal parses without an error, so the status tells nothing about which parts
  // were found.
  ASSERT_TRUE(status->isOk()) << status->toString();
  EXPECT_EQ(user.getEffectiveUser(), row.name);
  EXPECT_EQ(user.getKerberosName().getHostName(), row.host);
  EXPECT_EQ(user.getKerberosName().getRealm(), row.realm);
}

// A part contains neither "/" nor "@". In a/b/c@R no match can start at a, because a/b is followed
// by another slash, so it starts at b and gives b, c, R. In x@y@z the match starts at x and ends
// at y, and the rest is dropped.
INSTANTIATE_TEST_SUITE_P(Cases, NamespacePrincipal,
                         ::testing::Values(PrincipalRow{"hdfs/node1@EXAMPLE", "hdfs", "node1", "EXAMPLE"},
                                           PrincipalRow{"user1@EXAMPLE", "user1", "", "EXAMPLE"},
                                           PrincipalRow{"user1", "user1", "", ""},
                                           PrincipalRow{"", "", "", ""},
                                           PrincipalRow{"a/b/c@R", "b", "c", "R"},
                                           PrincipalRow{"x@y@z", "x", "", "y"},
                                           PrincipalRow{"/u@R", "", "u", "R"}));

// Parses three principals into one object. Only the parts found are written, so a reused object
// can mix two principals: after other@R2 the host is still h1 from the first.
TEST(NamespacePrincipal, LaterParsesKeepPartsThatDoNotTakePart) {
  QvfsKerberosName name;
  ASSERT_TRUE(name.parse("svc/h1@R1")->isOk());
  ASSERT_TRUE(name.parse("other@R2")->isOk());  // no host part: the host stays
  EXPECT_EQ(name.getName(), "other");
  EXPECT_EQ(name.getHostName(), "h1");
  EXPECT_EQ(name.getRealm(), "R2");
  // An empty text succeeds and changes nothing, so the name stays "other".
  ASSERT_TRUE(name.parse("")->isOk());
  EXPECT_EQ(name.getName(), "other");
}

TEST(NamespacePrincipal, CombinedHash) {
  const size_t values[] = {1, 2};
  EXPECT_EQ(QvfsCombineHasher(values, 2), 6u);
  const size_t reversed[] = {2, 1};
  // Both orders give 6, so the combination does not tell these two apart. Equal hashes therefore
  // do not prove equal users.
  EXPECT_EQ(QvfsCombineHasher(reversed, 2), 6u);
  QvfsUserInfo a, b;
  ASSERT_TRUE(a.parse(str("u/h@R"))->isOk());
  ASSERT_TRUE(b.parse(str("u/h@R"))->isOk());
  EXPECT_EQ(a.hash_value(), b.hash_value());
  // Only the realm differs, which shows that the realm takes part in the hash.
  ASSERT_TRUE(b.parse(str("u/h@S"))->isOk());
  EXPECT_NE(a.hash_value(), b.hash_value());
}

// ---- per-call HTTP options ----

class TestStoreContext : public QvfsStoreContext {
 public:
  using QvfsStoreContext::QvfsStoreContext;
  // Empty, because contextWith fills in the members through their setters.
  void init(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoLoginUser>) override {}
  // Null is enough, as the tests here never resolve a path.
  std::shared_ptr<QvoPath> resolveUri(std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<std::string>) override {
    return nullptr;
  }
};

// Builds a store context in two layers: settings loaded into a config, and members set directly on
// the context. The tests rely on the difference, because some settings, such as region and signer
// version, take precedence over the members set here.
std::shared_ptr<TestStoreContext> contextWith(const std::map<std::string, std::string>& settings) {
  auto source = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : settings) source->setString(k, v);
  auto config = std::make_shared<QvfsStoreConfig>();
  auto ctx = std::make_shared<QvoHandleCtx>();
  config->loadFrom(ctx, source, str("wyke"), str("ns1"));
  // The helper returns a value, so it cannot use ASSERT; EXPECT reports a failed load and the test
  // goes on.
  EXPECT_TRUE(ctx->isOk()) << msgOf(*ctx);
  auto context = std::make_shared<TestStoreContext>(source, str("wyke://ns1/"));
  context->setConfig(config);
  context->setServiceEndpoint(str("ns.example"));
  context->setBucket(str("ns1"));
  // The fallback when the settings name no signer version. The same holds for the region and
  // service code below.
  context->setSignerVersion(4);
  context->setRegion(str("ctx-region"));
  context->setServiceCode(str("wyke"));
  context->setLoginUserName(str("alice"));
  context->setClientName(str("client-1"));
  context->setProviderOptions(std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("AK"), str("SK")));
  return context;
}

struct AccessRow {
  std::string configuredAddress;
  // A mode of "-" means that the context has no namespace information at all, which differs from
  // information with an empty address.
  std::string mode, infoAddress;  // namespace information; mode "-" for none
  // Passed to getQvfsHttpOptions, and also makes the test empty the service endpoint first.
  bool gateway;
  std::string method, address, endpoint;
};

class NamespaceHttpOptionsAccess : public ::testing::TestWithParam<AccessRow> {};

TEST_P(NamespaceHttpOptionsAccess, MethodAndAddressList) {
  const auto& row = GetParam();
  std::map<std::string, std::string> settings;
  // An empty value leaves the setting out altogether, so the row tests a missing setting and not a
  // blank one.
  if (!row.configuredAddress.empty()) settings["fs.wyke.http-address"] = row.configuredAddress;
  auto context = contextWith(settings);
  if (row.gateway) context->setServiceEndpoint(str(""));
  if (row.mode != "-") {
    auto info = std::make_shared<QvfsNamespaceInfo>();
    info->connectionSupportMode = str(row.mode);
    info->httpAddress = str(row.infoAddress);
    context->setNamespaceInfo(info);
  }
  // No per-call options, so the result comes from the context and its settings alone.
  auto options = context->getQvfsHttpOptions(nullptr, row.gateway);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(*options->getAccessMethod(), row.method);
  EXPECT_EQ(*options->getHttpAddress(), row.address);
  EXPECT_EQ(*options->getEndpoint(), row.endpoint);
}

// The configured list wins over the namespace information. That information counts only if its
// mode includes HTTP and its address is not empty, so "RPC" with an address and "HTTP" without one
// both fall back to ENDPOINT with an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceHttpOptionsAccess,
    ::testing::Values(AccessRow{"10.0.0.1:80,10.0.0.2:80", "RPC,HTTP", "10.9.9.9:1", false, "HTTP",
                                "10.0.0.1:80,10.0.0.2:80", "ns.example"},
                      AccessRow{"", "RPC,HTTP", "10.9.9.9:1", false, "HTTP", "10.9.9.9:1", "ns.example"},
                      AccessRow{"", "RPC", "10.9.9.9:1", false, "ENDPOINT", "", "ns.example"},
                      AccessRow{"", "HTTP", "", false, "ENDPOINT", "", "ns.example"},
                      AccessRow{"", "-", "", false, "ENDPOINT", "", "ns.example"},
                      // the gateway keeps the empty endpoint and ignores every address list
                      AccessRow{"10.0.0.1:80", "HTTP", "10.9.9.9:1", true, "ENDPOINT", "", ""}));

TEST(NamespaceHttpOptions, SettingsAndOverrides) {
  // Choosing brpc also switches the asynchronous download off, while the Curl setting below leaves
  // download and upload asynchronous.
  auto context = contextWith({{"fs.wyke.http.impl", "brpc"}, {"fs.wyke.retry.count", "7"}});
  auto options = context->getQvfsHttpOptions(nullptr);
  EXPECT_EQ(options->getHttpLib(), QVO_HTTP_LIB_BRPC);
  EXPECT_FALSE(options->getDownloadAsyncEnable());
  EXPECT_EQ(options->getRetryCount(), 7);
  EXPECT_EQ(options->getSignerVersion(), 4);  // the context's
  EXPECT_EQ(*options->getRegion(), "ctx-region");
  EXPECT_EQ(*options->getService(), "wyke");
  EXPECT_EQ(*options->getBucket(), "ns1");
  EXPECT_EQ(*options->getRequestUser(), "alice");
  EXPECT_EQ(*options->getClientName(), "client-1");
  // Never set on this context, yet it gives an empty string and not a null pointer, so it may be
  // dereferenced.
  EXPECT_EQ(*options->getVosUser(), "");

  context = contextWith({{"fs.wyke.http.impl", "Curl"},
                         {"fs.wyke.signer.version", "1"},
                         {"fs.wyke.region", "r9"},
                         {"fs.wyke.serviceCode", "vos"}});
  options = context->getQvfsHttpOptions(nullptr);
  // The setting "Curl" selects the coroutine backend and not QVO_HTTP_LIB_CURL.
  EXPECT_EQ(options->getHttpLib(), QVO_HTTP_LIB_CORO);
  EXPECT_TRUE(options->getDownloadAsyncEnable());
  EXPECT_TRUE(options->getUploadAsyncEnable());
  // The setting beats the 4 that contextWith put on the context; region and service code follow
  // the same order.
  EXPECT_EQ(options->getSignerVersion(), 1);
  EXPECT_EQ(*options->getRegion(), "r9");
  EXPECT_EQ(*options->getService(), "vos");

  // Per-call provider options replace the context's for that call only; the caller context
  // keys are copied.
  auto secondary = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("AK2"), str("SK2"));
  // Set on the context and not on the call, so it must still appear in the options of a call that
  // brings its own primary provider.
  context->setSecondaryProviderOptions(secondary);
  auto call = std::make_shared<QvoOperationOptions>();
  auto own = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("CALL"), str("S"));
  call->setProviderOptions(own);
  call->setString(QvfsStoreContext::CALLER_SIGNATURE_KEY, "sig");
  options = context->getQvfsHttpOptions(call);
  EXPECT_EQ(options->getCredentialProviderOptions(), own);
  EXPECT_EQ(options->getSecondaryCredentialProviderOptions(), secondary);
  // The "-" is the default for a missing key, so a key that was not copied would show.
  EXPECT_EQ(options->getString(QvfsStoreContext::CALLER_SIGNATURE_KEY, "-"), "sig");
  // Only the signature was set on the call; the other key must be absent and not present with an
  // empty value.
  EXPECT_FALSE(options->contains(QvfsStoreContext::CALLER_CONTEXT_KEY));
  // A later call without options gets the context's provider again, so the override was not
  // stored.
  EXPECT_EQ(context->getQvfsHttpOptions(nullptr)->getCredentialProviderOptions(), context->getProviderOptions());
}

std::map<std::string, std::string> headersOf(const QvoStringPairMapPtr& map) {
  std::map<std::string, std::string> out;
  // Keys and values are shared pointers, so both are copied out as text; comparing the original
  // maps would compare addresses.
  for (const auto& [k, v] : *map) out[*k] = *v;
  return out;
}

// The module switches the headers on: without it nothing is sent, even if features are set. With
// it, " VOS-HDFS" is appended to the features unless they contain it already.
TEST(NamespaceHttpOptions, UserAgentHeaders) {
  using M = std::map<std::string, std::string>;
  EXPECT_EQ(headersOf(contextWith({})->getHttpRequestHeaders(nullptr)), M{});
  EXPECT_EQ(headersOf(contextWith({{"fs.wyke.user.agent.features", "f"}})->getHttpRequestHeaders(nullptr)), M{});
  // Without features the header is the suffix alone, with its leading blank.
  EXPECT_EQ(headersOf(contextWith({{"fs.wyke.user.agent.module", "m"}})->getHttpRequestHeaders(nullptr)),
            (M{{"user-agent-module", "m"}, {"user-agent-features", " VOS-HDFS"}}));
  // The suffix is looked for as plain text anywhere in the value, so "a VOS-HDFSb" counts as
  // having it and is left as it is.
  EXPECT_EQ(headersOf(contextWith({{"fs.wyke.user.agent.module", "m"}, {"fs.wyke.user.agent.features", "a VOS-HDFSb"}})
                          ->getHttpRequestHeaders(nullptr)),
            (M{{"user-agent-module", "m"}, {"user-agent-features", "a VOS-HDFSb"}}));

  auto context = contextWith({{"fs.wyke.user.agent.module", "m"},
                              {"fs.wyke.user.agent.features", "f"},
                              {"fs.wyke.user.agent.extended", "e"}});
  auto call = std::make_shared<QvoOperationOptions>();
  // The module still comes from the settings here, so the configured features stay and only the
  // extended value is replaced.
  call->setString("user-agent-extended", "mine");
  EXPECT_EQ(headersOf(context->getHttpRequestHeaders(call)),
            (M{{"user-agent-module", "m"}, {"user-agent-features", "f VOS-HDFS"}, {"user-agent-extended", "mine"}}));
  // Once the call names its own module, the configured features "f" no longer apply. The call has
  // none, so only the suffix is left.
  call->setString("user-agent-module", "cm");
  EXPECT_EQ(headersOf(context->getHttpRequestHeaders(call)),
            (M{{"user-agent-module", "cm"}, {"user-agent-features", " VOS-HDFS"}, {"user-agent-extended", "mine"}}));
  // The options carry the same map.
  EXPECT_EQ(headersOf(context->getQvfsHttpOptions(call)->getRequestHeaders()),
            headersOf(context->getHttpRequestHeaders(call)));
}

TEST(NamespaceHttpOptions, TimeoutsAndCounters) {
  auto context = contextWith({{"fs.wyke.getFileInfo.timeout", "5000"}, {"fs.wyke.timeout.millisecond", "7000"}});
  auto options = context->getQvfsHttpOptions(nullptr);
  EXPECT_EQ(options->getTimeout(), 7000);
  // Rewrites the timeout of these options for one operation: its own setting if there is one,
  // otherwise a built-in value for some operations, otherwise the general timeout.
  context->resetTimeout(options, str("getFileInfo"));
  EXPECT_EQ(options->getTimeout(), 5000);
  // The timeout is part of the cache key, so the key must follow the change; a key left at 7000
  // would stand for options that no longer match it.
  EXPECT_NE(options->getCacheKey()->find(";TIMEOUT:5000"), std::string::npos);
  context->resetTimeout(options, str("getContentSummary"));
  // No setting names this operation, yet it does not get the general 7000.
  EXPECT_EQ(options->getTimeout(), 180000);
  context->resetTimeout(options, str("mkdirs"));
  // Back to 7000 and not left at 180000: the value is worked out anew from the settings and not
  // from what the options held before.
  EXPECT_EQ(options->getTimeout(), 7000);

  // With no stream open the call answers true and the counter stays at 0 and does not become
  // negative.
  EXPECT_TRUE(context->unregisterOpenedOutputStream());
  EXPECT_EQ(context->getOpenedOutputStream(), 0);
  context->registerOpenedOutputStream();
  context->registerOpenedOutputStream();
  // Two streams were registered, so one is still open and the answer is false; the next call
  // closes the last one and gives true.
  EXPECT_FALSE(context->unregisterOpenedOutputStream());
  EXPECT_TRUE(context->unregisterOpenedOutputStream());

  // The store pointer is empty, which shows that the context is held by itself and not found
  // through the store.
  auto handle = std::make_shared<QvfsStoreHandleCtx>(std::weak_ptr<QvoStore>(), context);
  EXPECT_EQ(handle->getQvfsStoreContext(), context);
}

// Options shared between calls follow every store member they are made of: a member replaced
// after they were made takes effect on the next call, whichever way the call takes them.
struct ReplacedMember {
  const char* what;
  // Swaps one member of the context, in the same way as for a live store.
  std::function<void(TestStoreContext&)> replace;
  // Reads from the finished options the one value that the swap should change, as text so that all
  // rows compare alike.
  std::function<std::string(const QvfsHttpOptions&)> read;
  std::string expected;
};

TEST(NamespaceHttpOptions, AReplacedMemberTakesEffectOnTheNextCall) {
  auto credentials = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("AK2"), str("SK2"));
  auto secondary = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("AK3"), str("SK3"));
  // "AK:<key id>" of the provider's cache key.
  auto ak = [](const QvoAuthCredentialsProviderOptions* p) {
    // The secondary provider is not set at first, so the first read must cope with null.
    if (p == nullptr) return std::string("-");
    const std::string key = *p->getCacheKey();
    // Cuts the key at its first semicolon, so a key that begins "AK:AK2;" gives "AK:AK2". Without
    // a semicolon the whole key is returned.
    return key.substr(0, key.find(';'));
  };
  // One row for each replaced member. A new member that goes into the shared options needs a row
  // here, or options that have gone stale after its setter would not be noticed.
  const std::vector<ReplacedMember> rows = {
      {"credentials", [&](TestStoreContext& c) { c.setProviderOptions(credentials); },
       [&](const QvfsHttpOptions& o) { return ak(o.getCredentialProviderOptions().get()); }, "AK:AK2"},
      {"secondary credentials", [&](TestStoreContext& c) { c.setSecondaryProviderOptions(secondary); },
       [&](const QvfsHttpOptions& o) { return ak(o.getSecondaryCredentialProviderOptions().get()); }, "AK:AK3"},
      {"settings",
       [](TestStoreContext& c) {
         // Loads a new config and replaces the whole object; the config already in use is not
         // changed in place.
         auto source = std::make_shared<QvoStoreConfig>();
         source->setString("fs.wyke.retry.count", "9");
         auto config = std::make_shared<QvfsStoreConfig>();
         config->loadFrom(std::make_shared<QvoHandleCtx>(), source, str("wyke"), str("ns1"));
         c.setConfig(config);
       },
       [](const QvfsHttpOptions& o) { return std::to_string(o.getRetryCount()); }, "9"},
      {"endpoint", [](TestStoreContext& c) { c.setServiceEndpoint(str("other.example")); },
       [](const QvfsHttpOptions& o) { return *o.getEndpoint(); }, "other.example"},
      {"namespace information",
       [](TestStoreContext& c) {
         auto info = std::make_shared<QvfsNamespaceInfo>();
         info->connectionSupportMode = str("HTTP");
         info->httpAddress = str("10.1.1.1:80");
         c.setNamespaceInfo(info);
       },
       [](const QvfsHttpOptions& o) { return *o.getAccessMethod() + " " + *o.getHttpAddress(); }, "HTTP 10.1.1.1:80"},
      {"bucket", [](TestStoreContext& c) { c.setBucket(str("ns2")); },
       [](const QvfsHttpOptions& o) { return *o.getBucket(); }, "ns2"},
      {"namespace name", [](TestStoreContext& c) { c.setNsName(str("n2")); },
       [](const QvfsHttpOptions& o) { return *o.getNsName(); }, "n2"},
      {"login user", [](TestStoreContext& c) { c.setLoginUserName(str("bob")); },
       [](const QvfsHttpOptions& o) { return *o.getRequestUser(); }, "bob"},
      {"requester", [](TestStoreContext& c) { c.setVosUser(str("carol")); },
       [](const QvfsHttpOptions& o) { return *o.getVosUser(); }, "carol"},
      {"client address", [](TestStoreContext& c) { c.setClientAddress(str("10.2.2.2")); },
       [](const QvfsHttpOptions& o) { return *o.getClientAddress(); }, "10.2.2.2"},
      {"client name", [](TestStoreContext& c) { c.setClientName(str("client-2")); },
       [](const QvfsHttpOptions& o) { return *o.getClientName(); }, "client-2"},
      {"signer version", [](TestStoreContext& c) { c.setSignerVersion(1); },
       [](const QvfsHttpOptions& o) { return std::to_string(o.getSignerVersion()); }, "1"},
      {"region", [](TestStoreContext& c) { c.setRegion(str("r2")); },
       [](const QvfsHttpOptions& o) { return *o.getRegion(); }, "r2"},
      {"service code", [](TestStoreContext& c) { c.setServiceCode(str("vos")); },
       [](const QvfsHttpOptions& o) { return *o.getService(); }, "vos"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new context for each row, so that no earlier replacement can cause the expected value.
    auto context = contextWith({});
    auto before = context->sharedQvfsHttpOptions(nullptr);
    // If the value were there from the start, the checks after the replacement would pass without
    // showing anything.
    ASSERT_NE(row.read(*before), row.expected);
    EXPECT_EQ(context->sharedQvfsHttpOptions(nullptr), before);  // made once while nothing changed
    row.replace(*context);
    EXPECT_EQ(row.read(*context->sharedQvfsHttpOptions(nullptr)), row.expected);
    EXPECT_EQ(row.read(*context->getQvfsHttpOptions(nullptr)), row.expected);
    // Options of a call that sets nothing must see the replacement just as a call without options
    // does.
    EXPECT_EQ(row.read(*context->sharedQvfsHttpOptions(std::make_shared<QvoOperationOptions>())), row.expected);
    // The old record must not be updated in place, because a request in progress may still be
    // reading it.
    EXPECT_NE(row.read(*before), row.expected);  // options handed out earlier keep what they had
  }
}

// Sharing is by pointer, so the test compares pointers for what may be shared and values for what
// must differ.
TEST(NamespaceHttpOptions, SharedOnlyWhereNothingDiffers) {
  auto first = contextWith({{"fs.wyke.retry.count", "3"}});
  auto second = contextWith({{"fs.wyke.retry.count", "7"}});
  auto a = first->sharedQvfsHttpOptions(nullptr);
  auto b = second->sharedQvfsHttpOptions(nullptr);
  // Two stores with different settings must not meet in one record.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->getRetryCount(), 3);
  EXPECT_EQ(b->getRetryCount(), 7);
  EXPECT_NE(first->sharedQvfsHttpOptions(nullptr, true), a);  // the gateway's differ

  // A call's own credentials, user agent or caller context give that call options of its own.
  auto own = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("CALL"), str("S"));
  auto withCredentials = std::make_shared<QvoOperationOptions>();
  withCredentials->setProviderOptions(own);
  auto withAgent = std::make_shared<QvoOperationOptions>();
  withAgent->setString(QvfsStoreContext::USER_AGENT_MODULE_KEY, "m");
  auto withCaller = std::make_shared<QvoOperationOptions>();
  withCaller->setString(QvfsStoreContext::CALLER_CONTEXT_KEY, "ctx");
  // Compares the provider pointer itself: the call's own object must be used, not one that merely
  // looks the same.
  EXPECT_EQ(first->sharedQvfsHttpOptions(withCredentials)->getCredentialProviderOptions(), own);
  EXPECT_EQ(headersOf(first->sharedQvfsHttpOptions(withAgent)->getRequestHeaders()).at("user-agent-module"), "m");
  EXPECT_EQ(first->sharedQvfsHttpOptions(withCaller)->getString(QvfsStoreContext::CALLER_CONTEXT_KEY, "-"), "ctx");
  // ... and leave the shared ones as they were.
  EXPECT_EQ(first->sharedQvfsHttpOptions(nullptr), a);
  EXPECT_EQ(a->getCredentialProviderOptions(), first->getProviderOptions());
  EXPECT_TRUE(headersOf(a->getRequestHeaders()).empty());
  EXPECT_FALSE(a->contains(QvfsStoreContext::CALLER_CONTEXT_KEY));

  // A fresh record changed by its caller leaves the shared one alone.
  auto fresh = first->getQvfsHttpOptions(nullptr);
  // getQvfsHttpOptions hands out a record of the caller's own, which it may change; the shared one
  // is const and seen by every call.
  fresh->setTimeout(1);
  fresh->setBucket(str("changed"));
  EXPECT_NE(first->sharedQvfsHttpOptions(nullptr)->getTimeout(), 1);
  EXPECT_EQ(*first->sharedQvfsHttpOptions(nullptr)->getBucket(), "ns1");
}

// The first calls of a store, on many threads at once, build the shared options together: each
// gets options of the store's members, and later calls share one record.
TEST(NamespaceHttpOptions, FirstUseOnManyThreads) {
  constexpr int kThreads = 8;
  auto context = contextWith({{"fs.wyke.retry.count", "5"}});
  auto withAgent = std::make_shared<QvoOperationOptions>();
  withAgent->setString(QvfsStoreContext::USER_AGENT_MODULE_KEY, "m");
  // Sized beforehand, so each thread writes only its own slot and needs no lock; growing the
  // vectors inside the threads would be a data race.
  std::vector<std::shared_ptr<const QvfsHttpOptions>> shared(kThreads);
  std::vector<std::shared_ptr<const QvfsHttpOptions>> gateway(kThreads);
  std::vector<std::shared_ptr<const QvfsHttpOptions>> own(kThreads);
  // Counts down as the threads arrive. Each one spins until it reaches 0, so none calls the
  // context before all eight are running.
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, since the loop variable changes while the threads run.
    threads.emplace_back([&, t] {
      // All threads start together, so the first calls overlap.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      shared[t] = context->sharedQvfsHttpOptions(nullptr);
      // The gateway's options are built in the same race, so a mix-up between the two kinds would
      // show in the access method below.
      gateway[t] = context->sharedQvfsHttpOptions(nullptr, true);
      own[t] = context->sharedQvfsHttpOptions(withAgent);
    });
  }
  // Everything below reads the slots without a lock, which is valid only after all threads have
  // ended.
  for (auto& thread : threads) thread.join();
  auto later = context->sharedQvfsHttpOptions(nullptr);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    // Compared by value and not with the later pointer: calls that overlap at the start need only
    // get correct options, not the same record.
    EXPECT_EQ(shared[t]->getRetryCount(), 5);
    EXPECT_EQ(gateway[t]->getRetryCount(), 5);
    EXPECT_EQ(*gateway[t]->getAccessMethod(), "ENDPOINT");
    EXPECT_EQ(headersOf(own[t]->getRequestHeaders()).at("user-agent-module"), "m");
    // A call with its own user agent must never have been stored as the shared record, not even in
    // the race of the first calls.
    EXPECT_NE(own[t], later);
  }
  // Once the race is over, the record stays the same from call to call.
  EXPECT_EQ(context->sharedQvfsHttpOptions(nullptr), later);
}

}  // namespace nsctx
