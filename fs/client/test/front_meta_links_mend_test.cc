// Symbolic links through the C interface on wyke://, against the fake namespace service (which
// answers a link inside a path with 4133): targets through other links, relative targets, targets
// of another namespace, missing components where the call creates its parents, and a call on a
// linked path cancelled right after it finished.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "front_fixture.h"

namespace nsfront {
namespace {

// The fixture's tree plus /l1 -> /ln/f (through the link /ln -> /d), /d/rel -> "f" (relative),
// /d/up -> "../d/f" and /d/far -> a file of another namespace.
class MendWykeLinks : public FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    ns.putSymlink(kBucket, "/l1", "/ln/f");
    ns.putSymlink(kBucket, "/d/rel", "f");
    ns.putSymlink(kBucket, "/d/up", "../d/f");
    ns.putSymlink(kBucket, "/d/far", "wyke://other/d/f");
    ns.clearLog();
  }

  // "<path> <size>" of the status of `path`, or "code <c>".
  std::string statusOf(const std::string& path) {
    qvo_file_status_t s = qvo_getFileStatus(ctx, ("wyke://ns1" + path).c_str(), nullptr);
    if (s == nullptr) return "code " + std::to_string(qvo_getHandleCtxErrorCode(ctx));
    std::string out = std::string(qvo_getFileStatusPath(s)) + " " + std::to_string(qvo_getFileStatusSize(s));
    qvo_freeFileStatus(s);
    return out;
  }
};

// Every link resolves to the file /d/f whatever its target's form; a target in another namespace
// is refused with 4131 and nothing of this namespace is asked for in its name.
TEST_F(MendWykeLinks, TargetsThroughLinksRelativeAndForeign) {
  struct Row {
    const char* path;
    std::string status;
  } rows[] = {
      {"/l1", "wyke://ns1/d/f 5"},      {"/d/rel", "wyke://ns1/d/f 5"}, {"/d/up", "wyke://ns1/d/f 5"},
      {"/ln/rel", "wyke://ns1/d/f 5"},  {"/d/far", "code 4131"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    ns.clearLog();
    EXPECT_EQ(statusOf(row.path), row.status) << message();
    for (const auto& entry : ns.log(0)) {
      for (const auto& [name, value] : entry.parameters) {
        EXPECT_EQ(decoded(value).find("other"), std::string::npos) << entry.requestType << " " << decoded(value);
      }
    }
  }
}

// Where a call creates missing parents (mkdir with create-parent), components missing below a
// linked parent are kept as written; a lookup that fails for another reason than a missing
// component is not taken as missing: the call fails with it and creates nothing.
TEST_F(MendWykeLinks, MissingParentsAreKeptOtherLookupFailuresAreNot) {
  EXPECT_TRUE(qvo_mkdir(ctx, "wyke://ns1/ln/x/y", true, 0755, nullptr)) << message();
  EXPECT_TRUE(ns.exists(kBucket, "/d/x/y"));
  EXPECT_FALSE(ns.exists(kBucket, "/ln/x"));

  // The lookup of the missing /d/p is refused.
  ns.clearLog();
  ns.setHandler("getFileLinkInfo", [](const qvo::testing::NamespaceRequestView& view)
                                       -> std::optional<qvo::testing::NamespaceScriptedReply> {
    for (const auto& [name, value] : view.parameters) {
      if (name == "path" && decoded(value) == "/d/p") {
        return qvo::testing::NamespaceScriptedReply{
            200, "<?xml version=\"1.0\"?><response><errCode>30018</errCode><errMsg>denied</errMsg></response>", {}};
      }
    }
    return std::nullopt;
  });
  EXPECT_FALSE(qvo_mkdir(ctx, "wyke://ns1/ln/p/q", true, 0755, nullptr));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 5002) << message();
  EXPECT_FALSE(ns.exists(kBucket, "/d/p"));
  EXPECT_EQ(ns.logOfType(0, "mkdirs").size(), 1u) << "created on a path through a failed lookup";
  ns.setHandler("getFileLinkInfo", {});
}

struct MendStatusSeen {
  std::mutex mutex;
  std::condition_variable done;
  bool called = false;
  std::string path;
  int code = -1;
};

// A status call on a linked path run asynchronously: its callback sees the resolved file; a cancel
// right after the call finished reports that it came too late and changes nothing.
TEST_F(MendWykeLinks, CancelRightAfterALinkedCallFinished) {
  MendStatusSeen seen;
  qvo_options_t o = qvo_createOptions();
  qvo_setCallbackContext(o, &seen);
  qvo_setFileStatusCallback(o, [](qvo_handle_ctx_t c, qvo_file_status_t s, void* context) {
    auto* out = static_cast<MendStatusSeen*>(context);
    std::lock_guard<std::mutex> lock(out->mutex);
    out->code = qvo_getHandleCtxErrorCode(c);
    out->path = s != nullptr ? qvo_getFileStatusPath(s) : "null";
    out->called = true;
    if (s != nullptr) qvo_freeFileStatus(s);
    qvo_freeHandleCtx(c);
    out->done.notify_all();
  });
  qvo_operation_call_t call = qvo_getFileStatusAsync(ctx, "wyke://ns1/l1", o);
  ASSERT_NE(call, nullptr) << message();
  qvo_perform(ctx, call);
  qvo_wait(ctx, call);
  {
    std::unique_lock<std::mutex> lock(seen.mutex);
    ASSERT_TRUE(seen.done.wait_for(lock, std::chrono::seconds(60), [&] { return seen.called; }));
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.path, "wyke://ns1/d/f");
  }
  const size_t requests = ns.log(0).size();
  qvo_cancel(ctx, call);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 1000);
  EXPECT_EQ(message(), "cancel errno " + std::to_string(EINVAL));
  EXPECT_EQ(ns.log(0).size(), requests) << "a cancelled call sent more";
  qvo_freeOperationCall(call);
  qvo_freeOptions(o);
}

}  // namespace
}  // namespace nsfront
