// Storage-policy and access-policy calls against the fake service: set, get, get-local and unset
// on the fake's state, the root refused in every form, the time-out get-local keeps, replies
// without or beyond a policy id, and the root-policy URL cases of set and unset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ccapi/qvfs_storage_type.h"
#include "core/http/qvfs_http_options.h"
#include "core/meta/call/qvfs_policy_calls.h"
#include "core/qvo_storage_policy.h"
#include "namespace_calls.h"
#include "namespace_store_context.h"
#include "testing/log_capture.h"

namespace nspolicycalls {

using nscalls::CallFixture;
using nscalls::msg;
using nscalls::Params;
using nscalls::str;
using nscalls::Verbosity;
using qvo::testing::LogCapture;
using qvo::testing::NamespaceAccessInfo;
using qvo::testing::NamespaceReplyFault;

struct PolicyFixture : CallFixture {
  std::shared_ptr<QvfsStoreHandleCtx> c = ctx();
  void SetUp() override { ns.putFile("bucket", "/f", 10); }

  int8_t get(const std::string& path) {
    QvfsGetStoragePolicyInnerCall call(options());
    call.setPath(str(path));
    call.execute(c);
    EXPECT_TRUE(c->isOk()) << msg(c);
    return call.getStoragePolicy();
  }
  // The policy texts the fake lists, in order.
  std::vector<std::string> listed() {
    QvfsListAccessPoliciesInnerCall call(options());
    call.execute(c);
    EXPECT_TRUE(c->isOk()) << msg(c);
    std::vector<std::string> out;
    if (call.getAccessPolicies() == nullptr) return out;
    for (const auto& p : *call.getAccessPolicies()) out.push_back(*p->getPolicyText());
    return out;
  }
};

// ---- storage policies

TEST_F(PolicyFixture, SetGetGetLocalAndUnset) {
  LogCapture capture;
  Verbosity v(3);
  QvfsSetStoragePolicyInnerCall set(options());
  set.setPath(str("/f"));
  set.setStoragePolicy(67);
  auto restore = std::make_shared<QvfsStoragePolicyInfo>();
  restore->restoreDays = 3;
  set.setStoragePolicyOptions(restore);
  set.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters,
            (Params{{"path", "%2Ff"}, {"storagePolicy", "67"}, {"storagePolicyOptions", "<restoreDays>3</restoreDays>"}}));
  // The id is printed as a number.
  EXPECT_TRUE(capture.contains("setStoragePolicy path /f with storagePolicy: 67 from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully setStoragePolicy path /f from bucket bucket dur ")) << capture.text();

  EXPECT_EQ(get("/f"), 67);
  EXPECT_TRUE(capture.contains("] Successfully getStoragePolicy path /f from bucket bucket dur ")) << capture.text();
  QvfsGetLocalStoragePolicyInnerCall local(options());
  local.setPath(str("/f"));
  local.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(local.getLocalStoragePolicy(), 67);
  EXPECT_EQ(last().requestType, "getLocalStoragePolicy");
  EXPECT_TRUE(capture.contains("] Successfully getLocalStoragePolicy path /f from bucket bucket dur ")) << capture.text();

  QvfsUnsetStoragePolicyInnerCall unset(options());
  unset.setPath(str("/f"));
  unset.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Ff"}}));
  EXPECT_TRUE(capture.contains("] Successfully unsetStoragePolicy path /f from bucket bucket dur ")) << capture.text();
  EXPECT_EQ(get("/f"), 0);

  // Neither id nor options set: id 0 and no options element.
  QvfsSetStoragePolicyInnerCall bare(options());
  bare.setPath(str("/f"));
  bare.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Ff"}, {"storagePolicy", "0"}}));

  QvfsGetStoragePolicyInnerCall missing(options());
  missing.setPath(str("/none"));
  missing.execute(c);
  EXPECT_EQ(c->getErrCode(), 3001) << msg(c);
  EXPECT_TRUE(capture.contains("] Failed to getStoragePolicy path /none from bucket bucket, errorCode: 3001"))
      << capture.text();
}

// The root is refused as set and in every form that checks to it (the checked form is sent).
TEST_F(PolicyFixture, SetOnTheRootIsNeverSent) {
  for (const char* root : {"/", "//", "/a/..", "/./"}) {
    SCOPED_TRACE(root);
    ns.clearLog();
    LogCapture capture;
    Verbosity v(3);
    auto refused = ctx();
    QvfsSetStoragePolicyInnerCall set(options());
    set.setPath(str(root));
    set.setStoragePolicy(65);
    set.execute(refused);
    EXPECT_EQ(refused->getErrCode(), 4120) << msg(refused);
    EXPECT_NE(msg(refused).find("Should not set policy on root."), std::string::npos) << msg(refused);
    EXPECT_EQ(sent(), 0u);
    EXPECT_FALSE(capture.contains("setStoragePolicy")) << capture.text();
  }
  // A path that is not the root still goes to the path check.
  ns.clearLog();
  QvfsSetStoragePolicyInnerCall relative(options());
  relative.setPath(str("f"));
  relative.execute(c);
  EXPECT_EQ(c->getErrCode(), 4120) << msg(c);
  EXPECT_EQ(sent(), 0u);
}

// A reply without a policy id is 0; a value beyond 8 bits keeps its low 8 bits.
TEST_F(PolicyFixture, ReplyIdsBothGets) {
  struct Row {
    NamespaceReplyFault fault;
    int8_t id;
  };
  const Row rows[] = {{NamespaceReplyFault::dropElement("storagePolicy"), 0},
                      {NamespaceReplyFault::replaceElement("storagePolicy", "300"), 44},
                      {NamespaceReplyFault::replaceElement("storagePolicy", "-1"), -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault.name + " " + row.fault.text);
    ns.addReplyFaults("getStoragePolicy", {row.fault});
    ns.addReplyFaults("getLocalStoragePolicy", {row.fault});
    EXPECT_EQ(get("/f"), row.id);
    QvfsGetLocalStoragePolicyInnerCall local(options());
    local.setPath(str("/f"));
    local.execute(c);
    EXPECT_TRUE(c->isOk()) << msg(c);
    EXPECT_EQ(local.getLocalStoragePolicy(), row.id);
  }
}

TEST_F(PolicyFixture, GetLocalKeepsTheOptionsTimeout) {
  auto bound = nsstore::boundTo(nsstore::testContext(
      {{"fs.wyke.getStoragePolicy.timeout", "1234"}, {"fs.wyke.getLocalStoragePolicy.timeout", "4321"}}));
  auto o = options();
  const auto carried = o->getTimeout();
  ASSERT_NE(carried, 4321);
  QvfsGetLocalStoragePolicyInnerCall local(o);
  local.setPath(str("/f"));
  local.execute(bound);
  ASSERT_TRUE(bound->isOk()) << msg(bound);
  EXPECT_EQ(local.getHttpOptions()->getTimeout(), carried);

  QvfsGetStoragePolicyInnerCall plain(o);
  plain.setPath(str("/f"));
  plain.execute(bound);
  ASSERT_TRUE(bound->isOk()) << msg(bound);
  EXPECT_EQ(plain.getHttpOptions()->getTimeout(), 1234);
}

// ---- access and root policies

TEST_F(PolicyFixture, ListAccessPoliciesAndRootPolicies) {
  NamespaceAccessInfo info;
  info.policies = {{2, "p2"}, {1, "wyke://bucket"}, {3, "p3"}};
  ns.setAccessInfo(info);
  LogCapture capture;
  Verbosity v(3);
  QvfsListAccessPoliciesInnerCall call(options());
  EXPECT_EQ(call.getAccessPolicies(), nullptr);
  EXPECT_TRUE(call.getRootPolicies()->empty());  // nothing read yet
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().requestType, "listAccessPolicies");
  EXPECT_EQ(last().parameters, Params{});
  const auto& all = call.getAccessPolicies();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(all, call.getResponse()->getPolicies());
  auto roots = call.getRootPolicies();
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_EQ((*roots)[0], (*all)[1]);
  EXPECT_TRUE(capture.contains("List access policies from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully list access policies from bucket bucket dur ")) << capture.text();

  // No policy at all: an empty list, not an absent one.
  ns.setAccessInfo(NamespaceAccessInfo{});
  QvfsListAccessPoliciesInnerCall none(options());
  none.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  ASSERT_NE(none.getAccessPolicies(), nullptr);
  EXPECT_TRUE(none.getAccessPolicies()->empty());
  EXPECT_TRUE(none.getRootPolicies()->empty());

  ns.addReplyFaults("listAccessPolicies", {NamespaceReplyFault::dropElement("accessPolicies")});
  QvfsListAccessPoliciesInnerCall bad(options());
  bad.execute(c);
  EXPECT_EQ(c->getErrCode(), QvfsStatus::toCoreCode(30002)) << msg(c);
  EXPECT_NE(msg(c).find("Missing accessPolicies"), std::string::npos) << msg(c);
}

struct RootPathRow {
  const char* rootPath;  // null: never set
  std::string sent;      // as the fake stored it; "" for refused
};

TEST_F(PolicyFixture, SetRootPolicyUrlCases) {
  const RootPathRow rows[] = {
      {"wyke://bucket/", "wyke://bucket/"},
      {"wyke://bucket", "wyke://bucket"},
      {"wyke://bucket//", "wyke://bucket/"},  // sent in its checked form
      {"wyke://bucket:80", "wyke://bucket:80"},
      {"wyke://bucket/dir", ""},
      {"wyke://bucket/dir/", ""},
      {"wyke://bucket/.", ""},
      {"/", ""},
      {"bucket/", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& row : rows) {
    const std::string shown = row.rootPath == nullptr ? "<null>" : row.rootPath;
    SCOPED_TRACE(shown);
    ns.clearLog();
    LogCapture capture;
    Verbosity v(3);
    auto one = ctx();
    QvfsSetRootPolicyInnerCall set(options());
    if (row.rootPath != nullptr) set.setRootPath(str(row.rootPath));
    set.execute(one);
    if (!row.sent.empty()) {
      ASSERT_TRUE(one->isOk()) << msg(one);
      EXPECT_EQ(sent(), 1u);
      EXPECT_EQ(last().requestType, "setRootPolicy");
      EXPECT_EQ(listed(), std::vector<std::string>{row.sent});
      EXPECT_TRUE(capture.contains("setRootPolicy with root path " + row.sent + " for bucket bucket")) << capture.text();
      EXPECT_TRUE(capture.contains("] Successfully setRootPolicy rootPath " + row.sent + " for bucket bucket dur "))
          << capture.text();
      QvfsUnsetRootPolicyInnerCall unset(options());
      unset.setRootPath(str(row.rootPath));
      unset.execute(one);
      ASSERT_TRUE(one->isOk()) << msg(one);
      EXPECT_TRUE(listed().empty());
    } else {
      EXPECT_EQ(one->getErrCode(), 4120) << msg(one);
      EXPECT_NE(msg(one).find(shown + " is not a valid url, should use a path pointing to fs root."), std::string::npos)
          << msg(one);
      EXPECT_EQ(sent(), 0u);
      EXPECT_FALSE(capture.contains("setRootPolicy")) << capture.text();
    }
  }
  EXPECT_TRUE(QvfsSetRootPolicyInnerCall::isRootPath("wyke://bucket/"));
  EXPECT_FALSE(QvfsSetRootPolicyInnerCall::isRootPath(nullptr));
}

// A password in the root path reaches neither the message nor a log line.
TEST_F(PolicyFixture, RootPathPasswordIsMasked) {
  LogCapture capture;
  Verbosity v(3);
  QvfsSetRootPolicyInnerCall refused(options());
  refused.setRootPath(str("wyke://user:s3cret@bucket/dir"));
  refused.execute(c);
  EXPECT_EQ(c->getErrCode(), 4120) << msg(c);
  EXPECT_EQ(msg(c).find("s3cret"), std::string::npos) << msg(c);

  QvfsSetRootPolicyInnerCall set(options());
  set.setRootPath(str("wyke://user:s3cret@bucket/"));
  set.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(capture.linesWithAny({"s3cret"}).empty()) << capture.text();
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Unset has no root test: the root path is checked as a path (a URL: its path), and the checked
// form is sent.
TEST_F(PolicyFixture, UnsetRootPolicyChecksAndSendsTheCheckedPath) {
  struct Row {
    std::string rootPath;
    std::string sent;  // "" for refused
  };
  const Row rows[] = {
      {"wyke://bucket/", "wyke://bucket/"},
      {"wyke://bucket", "wyke://bucket"},
      {"wyke://bucket/a/../b", "wyke://bucket/b"},
      {"wyke://bucket/a//b?v=1", "wyke://bucket/a/b?v=1"},
      {"/p//q/", "/p/q"},
      {"bucket/x", ""},
      {"/p/\xff", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rootPath);
    ns.clearLog();
    LogCapture capture;
    Verbosity v(3);
    auto one = ctx();
    QvfsUnsetRootPolicyInnerCall unset(options());
    unset.setRootPath(str(row.rootPath));
    unset.execute(one);
    if (row.sent.empty()) {
      EXPECT_EQ(one->getErrCode(), 4120) << msg(one);
      EXPECT_EQ(sent(), 0u);
      EXPECT_TRUE(capture.contains("Failed to checkPath")) << capture.text();
      continue;
    }
    ASSERT_TRUE(one->isOk()) << msg(one);
    ASSERT_EQ(sent(), 1u);
    ASSERT_EQ(last().parameters.size(), 1u);
    EXPECT_EQ(last().parameters[0].first, "rootPath");
    EXPECT_EQ(percentDecoded(last().parameters[0].second), row.sent);
    EXPECT_TRUE(capture.contains("unsetRootPolicy with root path " + row.sent + " for bucket bucket")) << capture.text();
    EXPECT_TRUE(capture.contains("] Successfully unsetRootPolicy rootPath " + row.sent + " for bucket bucket dur "))
        << capture.text();
  }
}

}  // namespace nspolicycalls
