// Namespace information calls against the fake service: the access information and policies
// (optional members empty, required ones missing), the root policies among them, and the server
// defaults with the values the client refuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/meta/call/qvfs_namespace_info_calls.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_storage_policy.h"
#include "namespace_calls.h"
#include "testing/log_capture.h"

namespace nsinfocalls {

using nscalls::CallFixture;
using nscalls::msg;
using nscalls::Params;
using nscalls::str;
using nscalls::Verbosity;
using qvo::testing::LogCapture;
using qvo::testing::NamespaceAccessInfo;
using qvo::testing::NamespaceReplyFault;
using qvo::testing::NamespaceServerDefaults;

std::string text(const QvoSharedString& s) { return s == nullptr ? "<none>" : *s; }

// GoogleTest builds a new fixture object for each test, so c starts as a fresh context every time.
// It keeps the status of the call it was passed to, so a test that runs a second call takes
// another context from ctx().
struct InfoFixture : CallFixture {
  std::shared_ptr<QvfsStoreHandleCtx> c = ctx();
};

TEST_F(InfoFixture, AccessInfoAndPolicies) {
  NamespaceAccessInfo info;
  // Two policies of type 1 stand around one of type 2, so the root filter has to skip the middle
  // entry. The roots expected below are entries 0 and 2 of this list, in that order.
  info.policies = {{1, "root-a"}, {2, "other"}, {1, "root-b"}};
  info.dataEndpoint = "data.example";
  info.dataUri = "vos://data-bucket.data.example/";
  info.httpAddress = "10.0.0.1:80";
  info.rpcAddress = "10.0.0.1:9000";
  info.connectionSupportMode = "HTTP_AND_RPC";
  info.uid = "4242";
  ns.setAccessInfo(info);
  LogCapture capture;
  Verbosity v(3);
  QvfsGetNamespaceAccessInfoCall call(options());
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().requestType, "getNamespaceAccessInfo");
  EXPECT_EQ(last().parameters, Params{});  // nodeInfo is never sent

  const auto& r = call.getResponse();
  EXPECT_EQ(text(r->getDataEndpoint()), "data.example");
  EXPECT_EQ(text(r->getDataUri()), "vos://data-bucket.data.example/");
  EXPECT_EQ(text(r->getHttpAddress()), "10.0.0.1:80");
  EXPECT_EQ(text(r->getRpcAddress()), "10.0.0.1:9000");
  EXPECT_EQ(text(r->getConnectionSupportMode()), "HTTP_AND_RPC");
  EXPECT_EQ(text(r->getUid()), "4242");

  const auto& all = call.getAccessPolicies();
  // ASSERT rather than EXPECT here and on the sizes below, because the lines that follow
  // dereference the list and index into it.
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all, r->getPolicies());  // the reply's own list
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[1]->getPolicyType(), 2);
  EXPECT_EQ(text((*all)[1]->getPolicyText()), "other");
  auto roots = call.getRootPolicies();
  ASSERT_EQ(roots->size(), 2u);
  // These compare shared pointers, not contents: the filtered list must hold the same policy
  // objects as the full list. Only the list around them is new, which the last check of the block
  // confirms.
  EXPECT_EQ((*roots)[0], (*all)[0]);  // shared, in reply order
  EXPECT_EQ((*roots)[1], (*all)[2]);
  EXPECT_NE(roots, all);

  EXPECT_TRUE(capture.contains("List access policies from bucket bucket")) << capture.text();
  // The text begins at the closing bracket of the log prefix and stops before the duration, so the
  // parts that vary between runs are not compared.
  EXPECT_TRUE(capture.contains("] Successfully list access policies from bucket bucket dur ")) << capture.text();
}

TEST_F(InfoFixture, OptionalAccessInfoMembersAbsentAreEmpty) {
  NamespaceAccessInfo info;
  info.uid = "";  // the fake leaves out every optional member without a value
  ns.setAccessInfo(info);
  QvfsGetNamespaceAccessInfoCall call(options());
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  const auto& r = call.getResponse();
  // Compared with the struct's own default, since this member is required and the test never sets
  // it.
  EXPECT_EQ(text(r->getDataUri()), info.dataUri);
  for (const auto& value : {r->getHttpAddress(), r->getRpcAddress(), r->getConnectionSupportMode(), r->getUid()}) {
    EXPECT_EQ(text(value), "");
  }
  // With no policies in the reply both getters still return a list, an empty one. A failed call
  // differs: its getAccessPolicies() is null, as the service error test checks.
  EXPECT_TRUE(call.getAccessPolicies()->empty());
  EXPECT_TRUE(call.getRootPolicies()->empty());
}

TEST_F(InfoFixture, AccessInfoWithoutARequiredPartFails) {
  struct Row {
    std::string element;
    std::string message;
  };
  // The four rows end in the same error code, so the message is what tells them apart. A missing
  // value is reported as "Not Found required value", a missing enclosing element as "Missing".
  const Row rows[] = {
      {"dataUri", "Not Found required value : dataUri"},
      {"dataEndpoint", "Not Found required value : dataEndpoint"},
      {"accessInfo", "Missing accessInfo"},
      {"accessPolicies", "Missing accessPolicies"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.element);
    ns.addReplyFaults("getNamespaceAccessInfo", {NamespaceReplyFault::dropElement(row.element)});
    LogCapture capture;
    // A fresh context per row, so that the error left by the row before cannot satisfy the checks
    // of this one.
    auto failed = ctx();
    QvfsGetNamespaceAccessInfoCall call(options());
    call.execute(failed);
    EXPECT_EQ(failed->getErrCode(), QvfsStatus::toCoreCode(30002)) << msg(failed);
    EXPECT_NE(msg(failed).find(row.message), std::string::npos) << msg(failed);
    EXPECT_TRUE(capture.contains("execute failed to parse response, err=")) << capture.text();
  }
}

TEST_F(InfoFixture, AccessInfoServiceErrorAndNoClient) {
  ns.addReplyFaults("getNamespaceAccessInfo", {NamespaceReplyFault::errCode(30018, "Permission+denied")});
  LogCapture capture;
  Verbosity v(3);
  QvfsGetNamespaceAccessInfoCall denied(options());
  denied.execute(c);
  EXPECT_EQ(c->getErrCode(), QvfsStatus::toCoreCode(30018));
  EXPECT_EQ(denied.getAccessPolicies(), nullptr);
  EXPECT_TRUE(capture.contains("] Failed to list access policies from bucket bucket, errorCode: ")) << capture.text();

  // Without a client nothing is sent, and this call says nothing of it.
  auto o = options();
  o->setCredentialProviderOptions(nullptr);
  // Drops the denied request from the fake's log, so the zero count at the end speaks for the
  // second call alone.
  ns.clearLog();
  LogCapture quiet;
  // c already carries the 30018 error, so the second call needs its own context for its failure to
  // mean anything.
  auto failed = ctx();
  QvfsGetNamespaceAccessInfoCall call(o);
  call.execute(failed);
  EXPECT_FALSE(failed->isOk());
  EXPECT_FALSE(quiet.contains("getHttpClient failed")) << quiet.text();
  EXPECT_EQ(sent(), 0u);
}

TEST_F(InfoFixture, ServerDefaultsRead) {
  // Every member gets a value different from the others, so a parser that mixed up two fields
  // would fail at least one of the comparisons below.
  NamespaceServerDefaults d;
  d.blockSize = 268435456;
  d.bytesPerChecksum = 1024;
  d.writePacketSize = 131072;
  d.replication = 2;
  d.fileBufferSize = 8192;
  d.encryptDataTransfer = "true";
  d.trashInterval = 60;
  d.checksumType = 1;
  d.keyProviderUri = "kms://http@kms:9600/kms";
  d.storagePolicyId = 7;
  ns.setServerDefaults(d);
  LogCapture capture;
  Verbosity v(3);
  QvfsGetServerDefaultsInnerCall call(options());
  // Null before execute(), so the defaults checked later can only have come from the reply.
  EXPECT_EQ(call.getServerDefaults(), nullptr);
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().requestType, "getServerDefaults");
  EXPECT_EQ(last().parameters, Params{});
  const auto& got = call.getServerDefaults();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->blockSize, 268435456);
  EXPECT_EQ(got->bytesPerChecksum, 1024);
  EXPECT_EQ(got->writePacketSize, 131072);
  EXPECT_EQ(got->replication, 2);
  EXPECT_EQ(got->fileBufferSize, 8192);
  // The fake holds this member as the string "true", while the client exposes it as a bool.
  EXPECT_TRUE(got->encryptDataTransfer);
  EXPECT_EQ(got->trashInterval, 60);
  EXPECT_EQ(got->checksumType, 1);
  EXPECT_EQ(text(got->keyProviderUri), "kms://http@kms:9600/kms");
  EXPECT_EQ(got->storagePolicyId, 7);
  EXPECT_TRUE(capture.contains("getServerDefaults from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully getServerDefaults from bucket bucket dur ")) << capture.text();
}

// A negative member, a missing key provider URI or no defaults at all: the call fails and keeps
// no defaults.
struct RefusedDefaults {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // characters GoogleTest accepts there.
  std::string name;
  NamespaceServerDefaults defaults;
  std::string dropped;  // element left out of the reply ("" for none)
  // Compared as it stands, without toCoreCode(). The table expects 4120 for a refused value and
  // 3005 for a missing element, except that a missing keyProviderUri counts as a refused value.
  int32_t code;
  std::string message;
};

// Changes one member through a member pointer and leaves the rest at their defaults, so that
// member alone can cause the refusal. For example, withNegative(&D::replication, -3) differs from
// D{} only in replication. The pointer type limits it to std::int64_t members.
NamespaceServerDefaults withNegative(std::int64_t NamespaceServerDefaults::*member, std::int64_t value) {
  NamespaceServerDefaults d;
  d.*member = value;
  return d;
}

// InfoFixture has no parameter support of its own, so WithParamInterface is mixed in to supply
// GetParam().
class NamespaceServerDefaultsRefused : public InfoFixture, public ::testing::WithParamInterface<RefusedDefaults> {};

TEST_P(NamespaceServerDefaultsRefused, FailsAndKeepsNoDefaults) {
  const auto& row = GetParam();
  ns.setServerDefaults(row.defaults);
  // Rows with a negative value leave this empty and get a complete reply. The others send valid
  // defaults with one element removed.
  if (!row.dropped.empty()) {
    ns.addReplyFaults("getServerDefaults", {NamespaceReplyFault::dropElement(row.dropped)});
  }
  LogCapture capture;
  QvfsGetServerDefaultsInnerCall call(options());
  call.execute(c);
  EXPECT_EQ(c->getErrCode(), row.code) << msg(c);
  EXPECT_NE(msg(c).find(row.message), std::string::npos) << msg(c);
  // Still null, as before execute(): the members that did parse are not exposed as partial
  // defaults.
  EXPECT_EQ(call.getServerDefaults(), nullptr);
  EXPECT_TRUE(capture.contains("execute failed to parse response, err=")) << capture.text();
}

using D = NamespaceServerDefaults;
// Each row runs as its own test, named by the lambda, such as
// Calls/NamespaceServerDefaultsRefused.FailsAndKeepsNoDefaults/replication. The row that drops
// replication is called missingMember because that name is already taken by the negative value.
INSTANTIATE_TEST_SUITE_P(
    Calls, NamespaceServerDefaultsRefused,
    ::testing::Values(RefusedDefaults{"blockSize", withNegative(&D::blockSize, -1), "", 4120, "Invalid blockSize -1"},
                      RefusedDefaults{"bytesPerChecksum", withNegative(&D::bytesPerChecksum, -512), "", 4120,
                                      "Invalid bytesPerChecksum -512"},
                      RefusedDefaults{"writePacketSize", withNegative(&D::writePacketSize, -1), "", 4120,
                                      "Invalid writePacketSize -1"},
                      RefusedDefaults{"replication", withNegative(&D::replication, -3), "", 4120,
                                      "Invalid replication -3"},
                      RefusedDefaults{"fileBufferSize", withNegative(&D::fileBufferSize, -1), "", 4120,
                                      "Invalid fileBufferSize -1"},
                      RefusedDefaults{"trashInterval", withNegative(&D::trashInterval, -5), "", 4120,
                                      "Invalid trashInterval -5"},
                      RefusedDefaults{"checksumType", withNegative(&D::checksumType, -1), "", 4120,
                                      "Invalid checksumType -1"},
                      RefusedDefaults{"storagePolicyId", withNegative(&D::storagePolicyId, -1), "", 4120,
                                      "Invalid storagePolicyId -1"},
                      RefusedDefaults{"keyProviderUri", D{}, "keyProviderUri", 4120, "Invalid keyProviderUri"},
                      RefusedDefaults{"missingMember", D{}, "replication", 3005,
                                      "Corruption: Not Found required value : replication"},
                      RefusedDefaults{"serverDefaults", D{}, "serverDefaults", 3005, "Missing serverDefaults"}),
    [](const auto& info) { return info.param.name; });

}  // namespace nsinfocalls
