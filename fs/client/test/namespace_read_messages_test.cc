// The messages of namespace reads and changes: the body each request writes (compared as bytes),
// the results each response reads, and the gateway's credential call with its JSON reply.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../common/test/xml_replies.h"
#include "ccapi/qvfs_file_status.h"
#include "core/meta/qvfs_namespace_messages.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_storage_policy.h"
#include "namespace_messages.h"
#include "testing/log_capture.h"

namespace nsread {

using nsmsg::document;
using nsmsg::made;
using nsmsg::parse;
using nsmsg::reply;
using nswire::str;

constexpr const char* kPath = "<path>%2Fdir%2Fa%20b</path>";

struct GoldenCase {
  std::string name;
  std::function<std::shared_ptr<QvfsHttpRequest>()> make;  // made and prepared
  std::string type;
  std::string parameters;
};

template <class Request>
std::function<std::shared_ptr<QvfsHttpRequest>()> prepared(std::function<void(Request&)> set = {}) {
  return [set] {
    auto r = made<Request>();
    if (set) set(*r);
    r->prepareRequest();
    return r;
  };
}

std::vector<GoldenCase> goldenCases() {
  const std::string p = kPath;
  return {
      {"FileInfo", prepared<QvfsGetFileInfoRequest>(), "getFileInfo", p},
      {"FileLinkInfo", prepared<QvfsGetFileLinkInfoRequest>(), "getFileLinkInfo", p},
      {"ContentSummary", prepared<QvfsGetContentSummaryInnerRequest>(), "getContentSummary", p},
      {"LinkTarget", prepared<QvfsGetLinkTargetInnerRequest>(), "getLinkTarget", p},
      {"ListingFirstPage", prepared<QvfsGetListingRequest>(), "getListing",
       p + "<maxkeys>-1</maxkeys><needLocation>false</needLocation>"},
      {"ListingNextPage", prepared<QvfsGetListingRequest>([](auto& r) {
         r.setMaxKeys(1000);
         r.setMarker(str("/d/x"));
         r.setNeedLocation(true);
         r.setIsCmd(true);
       }),
       "getListing", p + "<maxkeys>1000</maxkeys><marker>%2Fd%2Fx</marker><needLocation>true</needLocation>"},
      {"MkdirsDefaults", prepared<QvfsMkdirsInnerRequest>(), "mkdirs", p + "<createParent>false</createParent>"},
      {"MkdirsPermission", prepared<QvfsMkdirsInnerRequest>([](auto& r) {
         r.setPermission(str(std::to_string(0755)));
         r.setCreateParent(true);
       }),
       "mkdirs", p + "<permission>493</permission><createParent>true</createParent>"},
      {"RemoveRecursive", prepared<QvfsDeleteInnerRequest>([](auto& r) { r.setRecursive(true); }), "remove",
       p + "<recursive>true</recursive>"},
      {"RemoveDefaults", prepared<QvfsDeleteInnerRequest>(), "remove", p + "<recursive>false</recursive>"},
      {"RenameNoPath", prepared<QvfsRenameInnerRequest>([](auto& r) {
         r.setSrcPath(str("/a/x+y"));
         r.setDstPath(str("/b/z"));
       }),
       "rename", "<source>%2Fa%2Fx%2By</source><destination>%2Fb%2Fz</destination>"},
      {"CreateSymlink", prepared<QvfsCreateSymlinkInnerRequest>([](auto& r) {
         r.setTarget(str("/t"));
         r.setLink(str("/l n"));
         r.setPermission(str("511"));
       }),
       "createSymlink",
       "<target>%2Ft</target><link>%2Fl%20n</link><permission>511</permission><createParent>false</createParent>"},
      {"SetOwnerUserOnly", prepared<QvfsSetOwnerInnerRequest>([](auto& r) { r.setUser(str("bob & co")); }),
       "setOwner", p + "<user>bob &amp; co</user>"},
      {"SetOwnerBoth", prepared<QvfsSetOwnerInnerRequest>([](auto& r) {
         r.setUser(str("bob"));
         r.setGroup(str("staff"));
       }),
       "setOwner", p + "<user>bob</user><group>staff</group>"},
      {"SetPermission", prepared<QvfsSetPermissionInnerRequest>([](auto& r) { r.setPermission(str("420")); }),
       "setPermission", p + "<permission>420</permission>"},
      {"SetTimesMtimeOnly", prepared<QvfsSetTimesInnerRequest>([](auto& r) { r.setMtime(1700000000000); }),
       "setTimes", p + "<atime>-1</atime><mtime>1700000000000</mtime>"},
      {"ServerDefaults", prepared<QvfsGetServerDefaultsInnerRequest>(), "getServerDefaults", ""},
      {"AccessInfo", prepared<QvfsGetNamespaceAccessInfoRequest>(), "getNamespaceAccessInfo", ""},
      {"AccessInfoNode", prepared<QvfsGetNamespaceAccessInfoRequest>([](auto& r) { r.setNodeInfo(str("n1")); }),
       "getNamespaceAccessInfo", "<nodeInfo>n1</nodeInfo>"},
  };
}

class ReadMessageGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ReadMessageGolden, BodyIsTheExpectedBytesAndTheRequestIsSent) {
  const auto& c = GetParam();
  auto r = c.make();
  EXPECT_EQ(*r->getRequestType(), c.type);
  ASSERT_TRUE(r->getQueryParam("dfs"));
  EXPECT_EQ(r->getQueryParams().size(), 1u);
  EXPECT_EQ(*r->getBody(), document(c.type, c.parameters));
  r->internalPrepareRequest();
  EXPECT_TRUE(r->isPrepared()) << r->getPrepareStatus()->text();
  EXPECT_EQ(*r->getUrl(), "http://b.ns.example/?dfs");
}

INSTANTIATE_TEST_SUITE_P(Messages, ReadMessageGolden, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ReadMessageRequest, SetMetaKeepsTheBaseRequestType) {
  QvfsSetMetaInnerRequest r;
  EXPECT_EQ(*r.getRequestType(), "unknown");
  EXPECT_FALSE(r.getQueryParam("dfs"));
}

TEST(ReadMessageRequest, TheLoggedDocumentLeavesOutTheCallerContextSignature) {
  auto r = made<QvfsGetFileInfoRequest>();
  r->setCallerContext(str("job=7"));
  r->setCallerContextSignature(str("SIG-never-logged"));
  qvo::testing::LogCapture log;
  r->prepareRequest();
  EXPECT_NE(r->getBody()->find("<signature>SIG-never-logged</signature>"), std::string::npos);
  EXPECT_TRUE(log.contains("job%3D7"));
  EXPECT_TRUE(log.linesWithAny({"SIG-never-logged"}).empty());
}

TEST(ReadMessageRequest, GatewayCallSendsQueryParametersAndNoBody) {
  struct Case {
    std::string accountId;
    std::string dstId;
    std::string query;
  };
  const std::vector<Case> cases = {
      {"2100012345", "data-bucket", "GatewayGetAssumeRoleToken&AccountId=2100012345&InternalDstId=data-bucket"},
      {"", "data-bucket", "GatewayGetAssumeRoleToken&InternalDstId=data-bucket"},
      {"2100012345", "", "GatewayGetAssumeRoleToken&AccountId=2100012345"},
  };
  for (const auto& c : cases) {
    auto r = made<QvfsGatewayGetAssumeRoleTokenRequest>();
    r->setAccountId(str(c.accountId));
    r->setInternalDstId(str(c.dstId));
    r->prepareRequest();
    EXPECT_EQ(*r->getRequestType(), "unknown");
    EXPECT_FALSE(r->getQueryParam("dfs"));
    ASSERT_TRUE(r->getQueryParam("GatewayGetAssumeRoleToken"));
    EXPECT_EQ(QvoStrUtil::isEmpty(r->getQueryParam("AccountId")), c.accountId.empty());
    EXPECT_EQ(QvoStrUtil::isEmpty(r->getQueryParam("InternalDstId")), c.dstId.empty());
    EXPECT_EQ(*r->getBody(), "");
    r->internalPrepareRequest();
    ASSERT_TRUE(r->isPrepared()) << r->getPrepareStatus()->text();
    const std::string url = *r->getUrl();
    for (const std::string part : {"GatewayGetAssumeRoleToken", "AccountId=", "InternalDstId="}) {
      const bool expected = c.query.find(part) != std::string::npos;
      EXPECT_EQ(url.find(part) != std::string::npos, expected) << url << " " << part;
    }
  }
}

// ---- responses ----

TEST(ReadMessageResponse, StatusRepliesReadTheDecodedStatus) {
  QvfsGetFileInfoResponse info;
  ASSERT_TRUE(parse(info, reply(qvfs_xml_replies::statusXml()))->isOk());
  EXPECT_EQ(*info.getFileStatus()->getPath(), "a b+c");
  QvfsGetFileLinkInfoResponse link;
  ASSERT_TRUE(parse(link, reply(qvfs_xml_replies::statusXml({{"symlink", "<symlink>%2Ft%20x</symlink>"}})))->isOk());
  EXPECT_EQ(*link.getFileStatus()->getSymlinklink(), "/t x");
  QvfsGetFileInfoResponse missing;
  EXPECT_EQ(parse(missing, reply("<result>true</result>"))->code(), QVFS_CORRUPTION);
}

TEST(ReadMessageResponse, ListingReadsMarkerFlagAndAppendsEntries) {
  const std::string entries = "<fileStatuses>" + qvfs_xml_replies::statusXml({{"path", "<path>x</path>"}}) +
                              qvfs_xml_replies::statusXml({{"path", "<path>y%20z</path>"}}) + "</fileStatuses>";
  QvfsGetListingResponse r;
  ASSERT_TRUE(parse(r, reply("<nextMarker>%2Fa</nextMarker><isTruncated>true</isTruncated>" + entries))->isOk());
  EXPECT_EQ(*r.getNextMarker(), "/a");
  EXPECT_TRUE(r.isIsTruncated());
  ASSERT_EQ(r.getDirectoryListing()->size(), 2u);
  EXPECT_EQ(*(*r.getDirectoryListing())[1]->getPath(), "y z");
  // A second page is appended.
  ASSERT_TRUE(parse(r, reply("<nextMarker/><isTruncated>false</isTruncated>" + entries))->isOk());
  EXPECT_EQ(*r.getNextMarker(), "");
  EXPECT_EQ(r.getDirectoryListing()->size(), 4u);

  struct Bad {
    std::string body;
    QvfsCode code;
  };
  for (const auto& b : std::vector<Bad>{
           {reply("<isTruncated>true</isTruncated>" + entries), QVFS_CORRUPTION},
           {reply("<nextMarker>%zz</nextMarker><isTruncated>true</isTruncated>" + entries), QVFS_INVALID_ARGUMENT},
           {reply("<nextMarker/><isTruncated>true</isTruncated>"), QVFS_CORRUPTION},
           {reply("<nextMarker/><isTruncated>false</isTruncated><fileStatuses>" +
                  qvfs_xml_replies::statusXml({{"path", "<path>..%2Fetc</path>"}}) + "</fileStatuses>"),
            QVFS_CORRUPTION},
       }) {
    QvfsGetListingResponse bad;
    EXPECT_EQ(parse(bad, b.body)->code(), b.code) << b.body;
  }
}

TEST(ReadMessageResponse, ContentSummaryStopsAtTheFirstMissingCounter) {
  const std::vector<std::string> names = {"length",         "fileCount",         "directoryCount",
                                          "quota",          "spaceConsumed",     "spaceQuota",
                                          "snapshotLength", "snapshotFileCount", "snapshotDirectoryCount",
                                          "snapshotSpaceConsumed"};
  auto summary = [&](const std::string& skip) {
    std::string s = "<summary>";
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] != skip) s += "<" + names[i] + ">" + std::to_string(i + 10) + "</" + names[i] + ">";
    }
    return s + "</summary>";
  };
  QvfsGetContentSummaryInnerResponse whole;
  ASSERT_TRUE(parse(whole, reply(summary("")))->isOk());
  EXPECT_EQ(whole.getLength(), 10);
  EXPECT_EQ(whole.getQuota(), 13);
  EXPECT_EQ(whole.getSnapshotSpaceConsumed(), 19);

  QvfsGetContentSummaryInnerResponse partial;
  auto st = parse(partial, reply(summary("quota")));
  EXPECT_EQ(st->text(), "Not Found required value : quota");
  EXPECT_EQ(partial.getDirectoryCount(), 12);
  EXPECT_EQ(partial.getQuota(), -1);
  EXPECT_EQ(partial.getSpaceConsumed(), -1);

  QvfsGetContentSummaryInnerResponse none;
  EXPECT_EQ(parse(none, reply("<length>1</length>"))->text(), "Missing summary");
  EXPECT_EQ(none.parseXml()->code(), QVFS_CORRUPTION);
  QvfsGetContentSummaryInnerResponse unparsed;
  EXPECT_EQ(unparsed.parseXml()->text(), "Missing reponse");
}

TEST(ReadMessageResponse, ResultAndAppliedReplies) {
  QvfsDeleteInnerResponse removed;
  ASSERT_TRUE(parse(removed, reply("<result>false</result>"))->isOk());
  EXPECT_FALSE(removed.getResult());
  for (auto* r : std::vector<QvfsResultResponse*>{new QvfsMkdirsInnerResponse, new QvfsDeleteInnerResponse,
                                                   new QvfsRenameInnerResponse}) {
    std::unique_ptr<QvfsResultResponse> owned(r);
    EXPECT_EQ(parse(*r, reply("<done>true</done>"))->text(), "Not Found required value : result");
    ASSERT_TRUE(parse(*r, reply("<result>true</result>"))->isOk());
    EXPECT_TRUE(r->getResult());
  }
  for (auto* r : std::vector<QvfsResultResponse*>{new QvfsSetOwnerInnerResponse, new QvfsSetPermissionInnerResponse,
                                                   new QvfsSetTimesInnerResponse}) {
    std::unique_ptr<QvfsResultResponse> owned(r);
    EXPECT_TRUE(r->parseXml()->isOk());
    EXPECT_TRUE(r->getResult());
  }
  QvfsCreateSymlinkInnerResponse link;
  QvfsSetMetaInnerResponse meta;
  EXPECT_TRUE(link.parseXml()->isOk());
  EXPECT_TRUE(meta.parseXml()->isOk());
  // A service error is a failure although nothing else is read.
  QvfsSetOwnerInnerResponse refused;
  EXPECT_EQ(refused.parseErrorXml(str(reply("<errCode>30018</errCode>")))->code(), QVFS_ACCESS_DENIED);
}

TEST(ReadMessageResponse, LinkTargetIsDecodedLikeEveryReplyPath) {
  QvfsGetLinkTargetInnerResponse r;
  ASSERT_TRUE(parse(r, reply("<targetPath>%2Fdir%2Fa%20b</targetPath>"))->isOk());
  EXPECT_EQ(*r.getTargetPath(), "/dir/a b");
  QvfsGetLinkTargetInnerResponse bad;
  EXPECT_EQ(parse(bad, reply("<targetPath>%2</targetPath>"))->code(), QVFS_INVALID_ARGUMENT);
  QvfsGetLinkTargetInnerResponse missing;
  EXPECT_EQ(parse(missing, reply(""))->code(), QVFS_CORRUPTION);
}

TEST(ReadMessageResponse, ServerDefaultsAreRead) {
  QvfsGetServerDefaultsInnerResponse r;
  ASSERT_TRUE(parse(r, reply("<serverDefaults><blockSize>134217728</blockSize><bytesPerChecksum>512"
                             "</bytesPerChecksum><writePacketSize>65536</writePacketSize><replication>3"
                             "</replication><fileBufferSize>4096</fileBufferSize><encryptDataTransfer>false"
                             "</encryptDataTransfer><trashInterval>0</trashInterval><checksumType>1</checksumType>"
                             "<keyProviderUri/><storagePolicyId>0</storagePolicyId></serverDefaults>"))
                  ->isOk());
  ASSERT_TRUE(r.getServerDefaults());
  EXPECT_EQ(r.getServerDefaults()->blockSize, 134217728);
  QvfsGetServerDefaultsInnerResponse missing;
  EXPECT_EQ(parse(missing, reply(""))->code(), QVFS_CORRUPTION);
  EXPECT_FALSE(missing.getServerDefaults());
}

TEST(ReadMessageResponse, AccessInfoReadsPoliciesAndAddresses) {
  const std::string policies =
      "<accessPolicies><policy><policyType>1</policyType><policyStr>p1</policyStr></policy>"
      "<policy><policyType>2</policyType><policyStr>p2</policyStr></policy></accessPolicies>";
  QvfsGetNamespaceAccessInfoResponse r;
  ASSERT_TRUE(parse(r, reply(policies +
                             "<accessInfo><dataEndpoint>e.example</dataEndpoint><dataUri>vos://data/</dataUri>"
                             "<httpAddress>h:80</httpAddress><rpcAddress>r:90</rpcAddress></accessInfo>"))
                  ->isOk());
  ASSERT_EQ(r.getPolicies()->size(), 2u);
  EXPECT_EQ(*(*r.getPolicies())[1]->getPolicyText(), "p2");
  EXPECT_EQ(*r.getDataEndpoint(), "e.example");
  EXPECT_EQ(*r.getDataUri(), "vos://data/");
  EXPECT_EQ(*r.getHttpAddress(), "h:80");
  EXPECT_EQ(*r.getRpcAddress(), "r:90");
  EXPECT_EQ(*r.getUid(), "");

  QvfsGetNamespaceAccessInfoResponse noUri;
  EXPECT_EQ(parse(noUri, reply(policies + "<accessInfo><dataEndpoint>e</dataEndpoint></accessInfo>"))->text(),
            "Not Found required value : dataUri");
  EXPECT_EQ(*noUri.getDataEndpoint(), "e");
  QvfsGetNamespaceAccessInfoResponse noInfo;
  EXPECT_EQ(parse(noInfo, reply(policies))->text(), "Missing accessInfo");
  EXPECT_EQ(noInfo.getPolicies()->size(), 2u);
  QvfsGetNamespaceAccessInfoResponse noPolicies;
  EXPECT_EQ(parse(noPolicies, reply("<accessInfo><dataEndpoint>e</dataEndpoint><dataUri>u</dataUri></accessInfo>"))
                ->code(),
            QVFS_CORRUPTION);
}

// ---- gateway ----

std::string gatewayBody(const std::string& credentials) {
  return R"({"RequestId":"req-1","AssumedRoleUser":{"AssumedRoleId":"role-1","Arn":"arn:x"},"Credentials":)" +
         credentials + "}";
}

const std::string kCredentials =
    R"({"AccessKeyId":"AKID","AccessKeySecret":"SECRET-never-shown","SecurityToken":"TOKEN-never-shown",)"
    R"("Expiration":"2024-01-02T03:04:05Z"})";

QvfsStatusPtr parseGateway(QvfsGatewayGetAssumeRoleTokenResponse& r, const std::string& body) {
  r.setBody(str(body));
  EXPECT_TRUE(r.parseErrorXml(str(body))->isOk());
  return r.parseJson();
}

TEST(GatewayResponse, ReadsCredentialsRoleAndExpiration) {
  QvfsGatewayGetAssumeRoleTokenResponse r;
  ASSERT_TRUE(parseGateway(r, gatewayBody(kCredentials))->isOk());
  EXPECT_EQ(*r.getRequestId(), "req-1");
  EXPECT_EQ(*r.getAssumeRoleId(), "role-1");
  EXPECT_EQ(*r.getAssumeRoleArn(), "arn:x");
  ASSERT_TRUE(r.getCredentialInfo());
  EXPECT_EQ(*r.getCredentialInfo()->getAccessKeyId(), "AKID");
  EXPECT_EQ(*r.getCredentialInfo()->getAccessKeySecret(), "SECRET-never-shown");
  EXPECT_EQ(*r.getCredentialInfo()->getSecurityToken(), "TOKEN-never-shown");
  EXPECT_EQ(r.getExpiration(), 1704164645000);
}

TEST(GatewayResponse, OptionalMembersAndRepeatedCredentials) {
  QvfsGatewayGetAssumeRoleTokenResponse noExpiry;
  ASSERT_TRUE(parseGateway(noExpiry, R"({"Credentials":{"AccessKeyId":"A"}})")->isOk());
  EXPECT_EQ(noExpiry.getExpiration(), 0);
  EXPECT_EQ(*noExpiry.getCredentialInfo()->getAccessKeySecret(), "");
  EXPECT_EQ(*noExpiry.getRequestId(), "");

  QvfsGatewayGetAssumeRoleTokenResponse twice;
  ASSERT_TRUE(parseGateway(twice, R"({"Credentials":{"AccessKeyId":"A1"},"":1,"Other":[1,2],)"
                                  R"("Credentials":{"AccessKeyId":"A2","Expiration":"2024-01-02T03:04:05Z"}})")
                  ->isOk());
  EXPECT_EQ(*twice.getCredentialInfo()->getAccessKeyId(), "A2");
  EXPECT_EQ(twice.getExpiration(), 1704164645000);
}

TEST(GatewayResponse, BodiesWithoutUsableCredentialsFailWithoutShowingThem) {
  struct Case {
    std::string name;
    std::string body;
    QvfsCode code;
  };
  const std::string truncated = gatewayBody(kCredentials).substr(0, gatewayBody(kCredentials).size() - 20);
  const std::vector<Case> cases = {
      {"Truncated", truncated, QVFS_NOT_SUPPORTED},
      {"Empty", "", QVFS_NOT_SUPPORTED},
      {"NotJson", "<html>SECRET-never-shown</html>", QVFS_NOT_SUPPORTED},
      {"TrailingJunk", gatewayBody(kCredentials) + "x", QVFS_NOT_SUPPORTED},
      {"DeepNesting", std::string(100000, '[') + std::string(100000, ']'), QVFS_CORRUPTION},
      {"NoCredentials", R"({"RequestId":"r","SecurityToken":"TOKEN-never-shown"})", QVFS_CORRUPTION},
      {"CredentialsNotObject", R"({"Credentials":"AKID"})", QVFS_CORRUPTION},
      {"CredentialsWithoutKeyId",
       R"({"Credentials":{"AccessKeySecret":"SECRET-never-shown","SecurityToken":"TOKEN-never-shown"}})",
       QVFS_CORRUPTION},
      {"KeyIdNotString", R"({"Credentials":{"AccessKeyId":17}})", QVFS_CORRUPTION},
      {"TopLevelArray", "[" + gatewayBody(kCredentials) + "]", QVFS_CORRUPTION},
      {"TopLevelString", R"("AKID")", QVFS_CORRUPTION},
      {"RoleUserNotObject", R"({"AssumedRoleUser":5,"RequestId":7})", QVFS_CORRUPTION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvo::testing::LogCapture log;
    QvfsGatewayGetAssumeRoleTokenResponse r;
    r.setBody(str(c.body));
    r.parseResponse();
    auto st = r.getQvfsStatus();
    EXPECT_EQ(st->code(), c.code);
    EXPECT_FALSE(r.getCredentialInfo());
    EXPECT_EQ(st->toString().find("never-shown"), std::string::npos) << st->toString();
    EXPECT_TRUE(log.linesWithAny({"SECRET-never-shown", "TOKEN-never-shown"}).empty());
  }
}

}  // namespace nsread
