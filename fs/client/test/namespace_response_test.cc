// Reply status completion and the service's error element; the HTTP options and their cache key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccapi/common/qvfs_store_config.h"
#include "core/http/qvfs_http_options.h"
#include "core/http/qvfs_http_response.h"
#include "core/object/qvdc_object_utils.h"
#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_options.h"

namespace {

QvoSharedString rstr(const std::string& s) { return std::make_shared<std::string>(s); }

// One reply and its expected final status. A transportCode of 0 means the transport succeeded, so
// the body decides the outcome; otherwise the code and message of the transport stand.
struct ReplyCase {
  const char* label;
  int32_t transportCode;
  std::string transportMessage;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int32_t code;
  std::string message;
};

class NamespaceReply : public ::testing::TestWithParam<ReplyCase> {};

// As the sending client does: the transport's failure, else the error element of a body.
TEST_P(NamespaceReply, FinalCodeAndMessage) {
  const auto& c = GetParam();
  QvfsHttpResponse response;
  for (const auto& [k, v] : c.headers) response.setHeader(k, rstr(v));
  if (!c.body.empty()) response.setBody(rstr(c.body));
  if (c.transportCode != 0) response.setStatus(c.transportCode, rstr(c.transportMessage));
  // getStatus() also completes the message of a failure with the request id and, where present,
  // the service's error code. It is called again below, after the body's error has replaced the
  // status, so that the new message is completed too.
  auto status = response.getStatus();
  // The body is parsed only after a successful transport. In the row "ec" the HTML body of a 6502
  // reply is therefore never taken for a bad service answer.
  if (status->isOk() && !c.body.empty()) {
    auto parsed = response.parseErrorXml(response.getBody());
    // Only a failed parse is stored. A body without an error leaves the status as it was, with an
    // empty message.
    if (!parsed->isOk()) response.setQvfsStatus(parsed);
    status = response.getStatus();
  }
  // The qualified call reads the number held by the base class, which is what the table lists,
  // such as 2002 or 65536.
  EXPECT_EQ(status->QvoStatus::code(), c.code);
  EXPECT_EQ(QvoStrUtil::toStrAllowingEmtpy(status->getErrMsg()), c.message);
  EXPECT_EQ(response.isOk(), c.code == 0);
  // Completing again adds nothing.
  auto again = response.getStatus();
  EXPECT_EQ(QvoStrUtil::toStrAllowingEmtpy(again->getErrMsg()), c.message);
}

// The x-vos-err header carries its text in base64, so the rows send this value and expect the
// plain "detail text" back.
const std::string kDetail64 = QvdcObjectUtils::base64Encode("detail text");

// The x-vos-err text is added only when the body is empty, and dropped if it is not valid base64.
// A service message is URL-decoded: File+not+found%21 becomes "File not found!". The cut-off
// escape in bad%4 cannot be decoded, so 30002 replaces the service's own 30001. Error elements
// leave a space after the request id, hence two spaces before [EC]; replies that could not be
// read, code 30002, do not. An errCode of 0, or none inside a response element, is success.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceReply,
    ::testing::Values(
        ReplyCase{"timeout", 2002, "timeout", {{"x-vos-request-id", "abc"}}, "", 2002, "timeout [RequestId]: abc"},
        ReplyCase{"timeout no id", 2002, "timeout", {}, "", 2002, "timeout [RequestId]: "},
        ReplyCase{"ec", 6502, "Bad Gateway", {{"x-vos-request-id", "r"}, {"x-vos-ec", "0002-01"}}, "<html/>", 6502,
                  "Bad Gateway [RequestId]: r [EC]: 0002-01"},
        ReplyCase{"err header, empty body", 6403, "Forbidden", {{"x-vos-err", kDetail64}}, "", 6403,
                  "Forbidden [RequestId]:  [Error]: detail text"},
        ReplyCase{"err header, full body", 6403, "Forbidden", {{"x-vos-request-id", "r"}, {"x-vos-err", kDetail64}},
                  "denied", 6403, "Forbidden [RequestId]: r"},
        ReplyCase{"bad base64", 6403, "Forbidden", {{"x-vos-request-id", "r"}, {"x-vos-err", "!!!"}}, "", 6403,
                  "Forbidden [RequestId]: r"},
        ReplyCase{"errMsg", 0, "", {{"x-vos-request-id", "r1"}},
                  "<response><errCode>30001</errCode><errMsg>File+not+found%21</errMsg></response>", 30001,
                  "File not found! [RequestId]: r1 "},
        ReplyCase{"errMsg and ec", 0, "", {{"x-vos-request-id", "r1"}, {"x-vos-ec", "EC1"}},
                  "<response><errCode>30001</errCode><errMsg>File+not+found%21</errMsg></response>", 30001,
                  "File not found! [RequestId]: r1  [EC]: EC1"},
        // A non-zero code is a failure also without a message.
        ReplyCase{"errCode without errMsg", 0, "", {{"x-vos-request-id", "r1"}},
                  "<response><errCode>30001</errCode></response>", 30001,
                  "Service error 30001 without message [RequestId]: r1 "},
        ReplyCase{"errCode with empty errMsg", 0, "", {}, "<response><errCode>30005</errCode><errMsg/></response>",
                  30005, "Service error 30005 without message [RequestId]: "},
        ReplyCase{"code above 16 bits", 0, "", {}, "<response><errCode>65536</errCode><errMsg>x</errMsg></response>",
                  65536, "x [RequestId]: "},
        ReplyCase{"errCode 0", 0, "", {}, "<response><errCode>0</errCode><errMsg>ignored</errMsg></response>", 0, ""},
        ReplyCase{"bad escape", 0, "", {{"x-vos-request-id", "r1"}},
                  "<response><errCode>30001</errCode><errMsg>bad%4</errMsg></response>", 30002,
                  "Failed to decode error message [RequestId]: r1"},
        ReplyCase{"not xml", 0, "", {{"x-vos-request-id", "r1"}}, "not <xml", 30002,
                  "Bad Rest Response [RequestId]: r1"},
        ReplyCase{"no response element", 0, "", {}, "<other/>", 30002, "Missing response key [RequestId]: "},
        ReplyCase{"success", 0, "", {{"x-vos-request-id", "r1"}}, "<response><fileStatus/></response>", 0, ""}));

// Follows one response object through its states, so the order of the steps matters: headers, then
// a failure, then reset. Getters for absent headers give an empty string, not null.
TEST(NamespaceReplyParts, HeadersResetAndParseHook) {
  QvfsHttpResponse response;
  EXPECT_EQ(*response.getRequestId(), "");
  response.setHeader("x-vos-request-id", rstr("id"));
  response.setHeader("x-vos-server-time", rstr("12"));
  EXPECT_EQ(*response.getRequestId(), "id");
  EXPECT_EQ(*response.getServerTime(), "12");
  EXPECT_EQ(*response.getServiceEc(), "");
  EXPECT_TRUE(response.parseErrorXml(rstr("<response/>"))->isOk());

  // A null message counts as empty text, so the completed message starts with the space before
  // [RequestId].
  response.setStatus(2001, nullptr);
  EXPECT_EQ(*response.getStatus()->getErrMsg(), " [RequestId]: id");
  // Parsing must not hide an earlier failure: the code 2001 is still there afterwards.
  response.parseResponse();
  EXPECT_EQ(response.getQvfsStatus()->QvoStatus::code(), 2001);
  // reset() drops the headers as well as the status, so a reused response cannot report the
  // request id of the reply before.
  response.reset();
  EXPECT_TRUE(response.getStatus()->isOk());
  EXPECT_TRUE(response.isOk());
  EXPECT_EQ(*response.getRequestId(), "");

  // parseResponse() calls the virtual parseXml() and stores the failure it returns. The subclass
  // fails on purpose to show that path.
  struct Failing : QvfsHttpResponse {
    QvfsStatusPtr parseXml() override { return QvfsStatus::Corruption("Not Found required value : x"); }
  } failing;
  failing.parseResponse();
  EXPECT_EQ(failing.getQvfsStatus()->code(), QVFS_CORRUPTION);
}

// ---------------------------------------------------------------- HTTP options

class KeyedProvider : public QvoAuthCredentialsProviderOptions {
 public:
  // A null key stays null and is not turned into an empty string, which lets a row test a provider
  // that has no cache key.
  explicit KeyedProvider(const char* key) : _key(key ? rstr(key) : nullptr) {}
  std::string type() const override { return "test"; }
  std::string getProviderType() const override { return "test"; }
  std::shared_ptr<std::string> getCacheKey() const override { return _key; }

 private:
  QvoSharedString _key;
};

// Every key test starts from this endpoint and timeout, which appear in the expected texts as
// ENDPOINT:e and TIMEOUT:31000.
std::shared_ptr<QvfsHttpOptions> baseOptions() {
  auto o = std::make_shared<QvfsHttpOptions>(rstr("e"), nullptr);
  o->setTimeout(31000);
  return o;
}

// One change to the base options and the complete key expected after it.
struct KeyCase {
  const char* label;
  std::function<void(QvfsHttpOptions&)> change;
  std::string key;
};

class NamespaceOptionsKey : public ::testing::TestWithParam<KeyCase> {};

// Compares the whole text, so a change in the order or the separators of the parts fails here too.
// Options are built anew for each row and changes do not add up.
TEST_P(NamespaceOptionsKey, CacheKeyText) {
  auto o = baseOptions();
  GetParam().change(*o);
  EXPECT_EQ(*o->getCacheKey(), GetParam().key);
}

// The signer part is V4 when the version is unset or 4, and V1 for 1 and also for 2. An address
// list follows the timeout directly, without a semicolon. The last fixed part depends on the
// provider: EMPTY_CREDENTIAL without one, its key if it has one, and nothing if its key is null.
// String options enter only as a folded number after HASH=, computed here with the same function
// so that the row does not fix its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceOptionsKey,
    ::testing::Values(
        KeyCase{"plain", [](QvfsHttpOptions&) {}, "ENDPOINT:e;TIMEOUT:31000:V4;EMPTY_CREDENTIAL"},
        KeyCase{"null endpoint", [](QvfsHttpOptions& o) { o.setEndpoint(nullptr); },
                "ENDPOINT:<null>;TIMEOUT:31000:V4;EMPTY_CREDENTIAL"},
        KeyCase{"addresses", [](QvfsHttpOptions& o) { o.setHttpAddress(rstr("h1:1,h2:2")); },
                "ENDPOINT:e;TIMEOUT:31000URI:h1:1,h2:2:V4;EMPTY_CREDENTIAL"},
        KeyCase{"flags",
                [](QvfsHttpOptions& o) {
                  o.setEnableHttps(true);
                  o.setEnableCrc64(true);
                  o.setEnableMd5(true);
                  o.setSignerVersion(1);
                  o.setSecondLevelDomain(true);
                  o.setTenant(rstr("t"));
                },
                "ENDPOINT:e;TIMEOUT:31000;HTTPS;CRC64;MD5:V1;SLD;TENANT:t;EMPTY_CREDENTIAL"},
        KeyCase{"v4", [](QvfsHttpOptions& o) { o.setSignerVersion(4); }, "ENDPOINT:e;TIMEOUT:31000:V4;EMPTY_CREDENTIAL"},
        KeyCase{"v2", [](QvfsHttpOptions& o) { o.setSignerVersion(2); }, "ENDPOINT:e;TIMEOUT:31000:V1;EMPTY_CREDENTIAL"},
        KeyCase{"provider", [](QvfsHttpOptions& o) { o.setCredentialProviderOptions(std::make_shared<KeyedProvider>("PK")); },
                "ENDPOINT:e;TIMEOUT:31000:V4;PK"},
        KeyCase{"provider without key",
                [](QvfsHttpOptions& o) { o.setCredentialProviderOptions(std::make_shared<KeyedProvider>(nullptr)); },
                "ENDPOINT:e;TIMEOUT:31000:V4"},
        KeyCase{"options", [](QvfsHttpOptions& o) { o.setString("a", "1"); },
                "ENDPOINT:e;TIMEOUT:31000:V4;EMPTY_CREDENTIAL;HASH=" +
                    std::to_string(qvfsFoldOptions({{"a", "1"}}))}));

// Bucket, users, client, region and the like differ between calls, so they stay out of the key;
// otherwise equal options share one key.
TEST(NamespaceOptions, KeyIgnoresCallIdentityAndHidesSecrets) {
  auto a = baseOptions();
  auto b = baseOptions();
  b->setBucket(rstr("b2"));
  b->setNsName(rstr("ns2"));
  b->setRequestUser(rstr("u2"));
  b->setVosUser(rstr("v2"));
  b->setClientName(rstr("c2"));
  b->setClientAddress(rstr("a2"));
  b->setRegion(rstr("r2"));
  b->setService(rstr("s2"));
  b->setAccessMethod(rstr("ENDPOINT"));
  EXPECT_EQ(*a->getCacheKey(), *b->getCacheKey());

  // A secret must change the key, or options with different secrets would share an entry. It
  // enters through the folded hash, so the second check finds no trace of its text.
  a->setString("fs.wyke.accessKeySecret", "TopSecret1");
  b->setString("fs.wyke.accessKeySecret", "TopSecret2");
  EXPECT_NE(*a->getCacheKey(), *b->getCacheKey());
  EXPECT_EQ(a->getCacheKey()->find("TopSecret"), std::string::npos);
}

// Checks the default constructor and then what is handed on to an operation. An unset secondary
// endpoint is null, while an unset bucket is an empty string.
TEST(NamespaceOptions, FreshRecordAndOperationOptions) {
  QvfsHttpOptions o;
  EXPECT_STREQ(o.type(), "QvfsHttpClient");
  EXPECT_TRUE(o.isUseNewClientVersion());
  EXPECT_FALSE(o.isSecondLevelDomain() || o.getEnableMd5() || o.getEnableCrc64() || o.isSecondarySecondLevelDomain());
  EXPECT_EQ(o.getSignerVersion(), 0);
  EXPECT_EQ(o.getSecondaryEndpoint(), nullptr);
  EXPECT_EQ(*o.getBucket(), "");

  o.setString("k1", "v1");
  o.setString("k2", "v2");
  // The operation options take over all string options. The provider is null until one is set, and
  // afterwards it is the same object, as the comparison of pointers shows.
  auto plain = o.getOperationOptions();
  EXPECT_EQ(plain->getProviderOptions(), nullptr);
  EXPECT_EQ(plain->getAll(), o.getAll());
  auto provider = std::make_shared<KeyedProvider>("PK");
  o.setCredentialProviderOptions(provider);
  EXPECT_EQ(o.getOperationOptions()->getProviderOptions(), provider);
}

}  // namespace
