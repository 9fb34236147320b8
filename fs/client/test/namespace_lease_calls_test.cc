// Lease calls against the fake service: the three outcomes of a renewal (not sent, renewed,
// failed) and a handle context without a store, and recovering the lease of a file left open,
// with is-file-closed before and after.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/meta/call/qvfs_file_write_calls.h"
#include "core/meta/call/qvfs_lease_calls.h"
#include "namespace_calls.h"
#include "namespace_store_context.h"
#include "testing/log_capture.h"

namespace nsleasecalls {

using nscalls::CallFixture;
using nscalls::msg;
using nscalls::Params;
using nscalls::str;
using nscalls::Verbosity;
using qvo::testing::LogCapture;
using qvo::testing::NamespaceReplyFault;

struct RenewFixture : CallFixture {
  std::shared_ptr<nsstore::TestContext> store = nsstore::testContext();
  std::shared_ptr<QvfsStoreHandleCtx> c = nsstore::boundTo(store);
};

TEST_F(RenewFixture, NotSentWithoutAnOpenOutputStream) {
  c->setQvfsStatus(QvfsStatus::IOError("left by an earlier step"));
  LogCapture capture;
  Verbosity v(3);
  QvfsRenewLeaseCall call(options());
  call.execute(c);
  EXPECT_FALSE(call.getResponse()->getResult());
  EXPECT_NE(msg(c).find("left by an earlier step"), std::string::npos) << msg(c);  // untouched
  EXPECT_EQ(sent(), 0u);
  EXPECT_FALSE(capture.contains("RenewLease")) << capture.text();
}

TEST_F(RenewFixture, RenewedAndFailed) {
  store->registerOpenedOutputStream();
  LogCapture capture;
  Verbosity v(3);
  QvfsRenewLeaseCall call(options());
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(call.getResponse()->getResult());
  EXPECT_EQ(last().requestType, "renewLease");
  EXPECT_EQ(last().parameters, (Params{{"clientName", "client-1"}}));  // a client, no path
  EXPECT_EQ(ns.leaseRenewals().count("client-1"), 1u);
  EXPECT_TRUE(capture.contains("RenewLease clientName client-1 from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully RenewLease clientName client-1 from bucket bucket dur "))
      << capture.text();

  ns.addReplyFaults("renewLease", {NamespaceReplyFault::errCode(30018, "Permission+denied")});
  auto failedCtx = nsstore::boundTo(store);
  QvfsRenewLeaseCall failed(options());
  failed.setClientName(str("client-2"));
  failed.execute(failedCtx);
  EXPECT_EQ(failedCtx->getErrCode(), QvfsStatus::toCoreCode(30018)) << msg(failedCtx);
  EXPECT_FALSE(failed.getResponse()->getResult());
  EXPECT_EQ(last().parameters, (Params{{"clientName", "client-2"}}));
  EXPECT_TRUE(capture.contains("] Failed to NS META RenewLease clientName client-2 from bucket bucket, errorCode: "))
      << capture.text();
}

TEST_F(CallFixture, RenewWithoutAStoreContext) {
  auto c = ctx();
  QvfsRenewLeaseCall call(options());
  call.execute(c);
  EXPECT_EQ(c->getErrCode(), QvfsStatus::toCoreCode(30002)) << msg(c);
  EXPECT_NE(msg(c).find("Invalid Wyke Store Context"), std::string::npos) << msg(c);
  EXPECT_FALSE(call.getResponse()->getResult());
  EXPECT_EQ(sent(), 0u);
}

TEST_F(CallFixture, RecoverTheLeaseOfAFileLeftOpen) {
  ns.putDirectory("bucket", "/d");
  auto c = ctx();
  QvfsCreateFileCall create(options());
  create.setPath(str("/d/f"));
  create.setClientName(str("dead-writer"));
  create.setBlockSize(1024);
  create.setFlag(1);
  create.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  ASSERT_EQ(ns.leaseHolder("bucket", "/d/f"), "dead-writer");

  LogCapture capture;
  Verbosity v(3);
  QvfsIsFileClosedInnerCall open(options());
  open.setPath(str("/d//f/"));
  open.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_FALSE(open.getResult());
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"}}));  // sent as checked
  EXPECT_TRUE(capture.contains("] Successfully isFileClosed /d/f from bucket bucket dur ")) << capture.text();

  QvfsRecoveryLeaseCall recover(options());
  recover.setPath(str("/d/f"));
  recover.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(recover.getResult());
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"}, {"clientName", "client-1"}}));
  EXPECT_EQ(ns.leaseHolder("bucket", "/d/f"), "");
  EXPECT_TRUE(capture.contains("RecoveryLease for /d/f clientName client-1 from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully RecoveryLease /d/f clientName client-1 from bucket bucket dur "))
      << capture.text();

  QvfsIsFileClosedInnerCall closed(options());
  closed.setPath(str("/d/f"));
  closed.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(closed.getResult());
}

TEST_F(CallFixture, LeaseQueriesOnAMissingFileFailWithFalse) {
  LogCapture capture;
  Verbosity v(3);
  auto c = ctx();
  QvfsIsFileClosedInnerCall closed(options());
  closed.setPath(str("/none"));
  closed.execute(c);
  EXPECT_EQ(c->getErrCode(), 3001) << msg(c);
  EXPECT_FALSE(closed.getResult());
  EXPECT_TRUE(capture.contains("] Failed to isFileClosed /none from bucket bucket, errorCode: 3001")) << capture.text();

  QvfsRecoveryLeaseCall recover(options());
  recover.setPath(str("/none"));
  recover.setClientName(str("other"));
  recover.execute(c);
  EXPECT_EQ(c->getErrCode(), 3001) << msg(c);
  EXPECT_FALSE(recover.getResult());
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fnone"}, {"clientName", "other"}}));
  EXPECT_TRUE(
      capture.contains("] Failed to NS META RecoveryLease for /none clientName other from bucket bucket, errorCode: "))
      << capture.text();
}

}  // namespace nsleasecalls
