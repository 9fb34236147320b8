// Shared pieces of the call tests: a one-node fake service on the system clock, call options
// aimed at it, and a verbosity guard (set it after a LogCapture, which raises the verbosity).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/vev2_glog.h"
#include "namespace_ha.h"

namespace nscalls {

using nsha::str;
using qvo::testing::FakeNamespaceService;
using qvo::testing::NamespaceLogEntry;
using Params = std::vector<std::pair<std::string, std::string>>;

class Verbosity {
 public:
  explicit Verbosity(int v) : _saved(FLAGS_v.load()) { FLAGS_v.store(v); }
  ~Verbosity() { FLAGS_v.store(_saved); }

 private:
  int _saved;
};

// One node on the system clock (calls sign with it).
inline FakeNamespaceService::Options oneNode() {
  auto o = nsha::serviceOptions(1);
  o.clockMs = nullptr;
  return o;
}

struct CallFixture : ::testing::Test {
  FakeNamespaceService ns{oneNode()};
  std::shared_ptr<QvfsHttpOptions> options(int32_t retries = 0) {
    auto o = nsha::haOptions(ns.addressList(), nsha::staticKeys(), retries);
    o->setBucket(str("bucket"));
    o->setRequestUser(str("alice"));
    o->setClientName(str("client-1"));
    o->setService(str("vos"));
    return o;
  }
  std::shared_ptr<QvfsStoreHandleCtx> ctx() { return std::make_shared<QvfsStoreHandleCtx>(); }
  size_t sent() { return ns.log(0).size(); }
  NamespaceLogEntry last() {
    auto log = ns.log(0);
    EXPECT_FALSE(log.empty());
    return log.empty() ? NamespaceLogEntry{} : log.back();
  }
};

// A script that answers `requestType` with a server error, after `change` (another client's
// work) and instead of the request: the reply is lost and the request never applied.
inline std::function<void(FakeNamespaceService&)> lostAfter(const std::string& requestType,
                                                            std::function<void(FakeNamespaceService&)> change) {
  return [requestType, change](FakeNamespaceService& s) {
    s.setHandler(requestType, [&s, change](const qvo::testing::NamespaceRequestView&) {
      change(s);
      return std::optional<qvo::testing::NamespaceScriptedReply>(qvo::testing::NamespaceScriptedReply{500, "oops", {}});
    });
  };
}

// One entry of a scripted listing reply.
inline std::string statusXml(const std::string& encodedName, bool dir = false) {
  return "<status><fileId>7</fileId><length>0</length><path>" + encodedName +
         "</path><permission>420</permission><owner>o</owner><ownerGroup>g</ownerGroup><mtime>1</mtime>"
         "<atime>1</atime><storagePolicy>0</storagePolicy><isDir>" +
         (dir ? "true" : "false") + "</isDir></status>";
}

// A scripted listing page.
inline qvo::testing::NamespaceScriptedReply page(const std::string& nextMarker, bool truncated,
                                                 const std::string& entries) {
  qvo::testing::NamespaceScriptedReply reply;
  reply.body = "<?xml version=\"1.0\"?><response><nextMarker>" + nextMarker + "</nextMarker><isTruncated>" +
               (truncated ? "true" : "false") + "</isTruncated><fileStatuses>" + entries +
               "</fileStatuses></response>";
  return reply;
}

inline std::string msg(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) { return QvoStrUtil::toStrAllowingEmtpy(ctx->getErrMsg()); }

// How a change of `requestType` whose reply was lost got settled: success with `result`, or 3005
// "reply lost, outcome unknown" (`ok` false); sent once either way.
template <class Response>
void expectSettled(FakeNamespaceService& ns, const std::string& requestType, const Response& response,
                   const std::shared_ptr<QvfsStoreHandleCtx>& ctx, bool ok, bool result) {
  EXPECT_TRUE(response.isReplyLost());
  EXPECT_EQ(ctx->isOk(), ok) << msg(ctx);
  if (!ok) {
    EXPECT_EQ(msg(ctx), "reply lost, outcome unknown");
  }
  EXPECT_EQ(response.getResult(), result);
  EXPECT_EQ(nsha::arrived(ns, requestType), 1u);
}

}  // namespace nscalls
