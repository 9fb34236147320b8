// Store lifecycle, handle contexts and their status, and the process-ending checks on missing
// handles, all through the exported functions.
#ifndef SPDLOG_COMPILED_LIB
#define SPDLOG_COMPILED_LIB
#endif
#ifndef SPDLOG_FMT_EXTERNAL
#define SPDLOG_FMT_EXTERNAL
#endif
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capi/qvo_capi_frame.h"
#include "capi_test_support.h"
#include "helpers/n_unified_fixture.h"
#include "core/qvo_meta_options.h"
#include "core/qvo_store_cap_set.h"

namespace {

using CapiFrameTest = CapiStoreTest;

// Drives the C exports the way a host would: options make a store, the store makes a context, init
// readies the store, and each operation leaves a code and message in the context it was given. The
// fixture supplies a ready store, a context and a fake backend whose records show what really ran.
// Handles are released by hand, contexts before their store except where the death test wants a
// context without one. Free and create calls accept null quietly, while operations on a null
// context or a released store log an error and end the process.
TEST(CapiHandleTest, NullHandlesAreIgnoredOrGiveNull) {
  EXPECT_EQ(qvo_createHandleCtx1(nullptr), nullptr);
  EXPECT_EQ(qvo_createHandleCtx2(nullptr, nullptr), nullptr);
  qvo_freeStore(nullptr);
  qvo_freeHandleCtx(nullptr);
  qvo_free(nullptr);
  qvo_freeOptions(nullptr);
  qvo_freeOperationCall(nullptr);
  qvo_freeLoginUser(nullptr);
  qvo_freeStoreType(nullptr);
}

// A context starts at code 0 with a null message, not an empty string, so a host can take a null
// pointer to mean that there is no error text.
TEST_F(CapiFrameTest, NewContextReportsSuccessWithoutMessage) {
  qvo_handle_ctx_t fresh = qvo_createHandleCtx1(store);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(fresh), 0);
  EXPECT_EQ(qvo_getHandleCtxErrorMsg(fresh), nullptr);
  qvo_freeHandleCtx(fresh);
}

// The message getter lends text held by the context, so nothing is freed here. The text is copied
// first because the pointer is only good until a later export changes the status.
TEST_F(CapiFrameTest, FailureLeavesCodeAndMessageUntilTheNextExportSucceeds) {
  // The parent directories don't exist and the flag is false, so the call has to fail with 3001
  // rather than create them.
  EXPECT_FALSE(qvo_mkdir(ctx, path("no/such/parent").c_str(), false, 0755, nullptr));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 3001);
  const char* message = qvo_getHandleCtxErrorMsg(ctx);
  ASSERT_NE(message, nullptr);
  const std::string copy = message;
  EXPECT_NE(copy.find("no parent"), std::string::npos) << copy;
  // Reading the status again does not move the text.
  EXPECT_EQ(qvo_getHandleCtxErrorMsg(ctx), message);
  // Pointer equality alone would miss a buffer rewritten in place, so the content is compared with
  // the earlier copy as well.
  EXPECT_STREQ(message, copy.c_str());

  // A successful mkdir clears the old failure, code and message both. From here on the borrowed
  // pointer must not be read again.
  EXPECT_TRUE(qvo_mkdir(ctx, path("made").c_str(), false, 0755, nullptr));
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  EXPECT_EQ(qvo_getHandleCtxErrorMsg(ctx), nullptr);
}

// Status belongs to the context, not to the store: the failed remove sets 3001 on one context
// while its sibling stays at 0. Hosts can therefore give each thread or task its own context
// without mixing up errors.
TEST_F(CapiFrameTest, ContextsOfOneStoreKeepTheirOwnStatus) {
  qvo_handle_ctx_t other = qvo_createHandleCtx1(store);
  EXPECT_FALSE(qvo_remove(ctx, path("missing").c_str(), false, nullptr));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 3001);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(other), 0);
  qvo_freeHandleCtx(other);
}

// The same operation runs once with the option and once without. If per-call options were merged
// into the store or the context, the second run would also see "one" instead of the fallback
// "absent".
TEST_F(CapiFrameTest, PerCallOptionReachesOnlyItsOwnCall) {
  qvo_options_t perCall = qvo_createOptions();
  qvo_setOption(perCall, "QVO_TEST_KEY", "one");
  EXPECT_TRUE(qvo_mkdir(ctx, path("a").c_str(), false, 0755, perCall));
  EXPECT_TRUE(qvo_mkdir(ctx, path("b").c_str(), false, 0755, nullptr));
  qvo_freeOptions(perCall);

  // Runs are recorded in call order, so index 0 is the mkdir of "a" with the option and index 1 is
  // the mkdir of "b" without it.
  auto runs = meta->performed("mkdir");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].options->getString("QVO_TEST_KEY", "absent"), "one");
  EXPECT_EQ(runs[1].options->getString("QVO_TEST_KEY", "absent"), "absent");
}

TEST_F(CapiFrameTest, StoreKeepsTheOptionsItWasCreatedWith) {
  qvo_options_t options = qvo_createOptions();
  qvo_setOption(options, "fs.test.key", "before");
  qvo_store_t second = qvo_createStore(options, kRoot);
  // The change comes after the store is created but before init and the first operation. A store
  // that only kept a reference to the options, or read them late, would hand "after" to its
  // backend.
  qvo_setOption(options, "fs.test.key", "after");
  qvo_handle_ctx_t c = qvo_createHandleCtx1(second);
  qvo_init(c, "tester");
  ASSERT_EQ(qvo_getHandleCtxErrorCode(c), 0) << capiStatusOf(c).message;
  EXPECT_TRUE(qvo_mkdir(c, path("x").c_str(), false, 0755, nullptr));

  auto made = fakes.created(UnifiedBackendFactory::kLocalStore);
  ASSERT_FALSE(made.empty());
  // The last local backend created is the one made for the second store, so its configuration is
  // the one to inspect.
  EXPECT_EQ(made.back()->config()->getString("fs.test.key", "absent"), "before");
  qvo_freeHandleCtx(c);
  qvo_freeStore(second);
  qvo_freeOptions(options);
}

// Creating a store checks neither the URI nor the user. Both problems surface through the context
// at init, so a host has to read the status after init and not rely on a non-null store handle.
TEST_F(CapiFrameTest, StoreWithoutUriOrUserReportsOnlyAtInit) {
  qvo_options_t options = qvo_createOptions();
  qvo_store_t noUri = qvo_createStore(options, nullptr);
  ASSERT_NE(noUri, nullptr);
  qvo_handle_ctx_t c = qvo_createHandleCtx1(noUri);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(c), 0);
  qvo_init(c, "tester");
  EXPECT_NE(qvo_getHandleCtxErrorCode(c), 0);
  qvo_freeHandleCtx(c);
  qvo_freeStore(noUri);

  qvo_store_t noUser = qvo_createStore(options, kRoot);
  c = qvo_createHandleCtx1(noUser);
  // The root is valid this time, which leaves the null login user as the only cause of 4120.
  qvo_init2(c, nullptr);
  EXPECT_EQ(capiStatusOf(c).code, 4120);
  EXPECT_EQ(capiStatusOf(c).message, "loginUser is empty");
  // An uninitialised store offers no operation: the export reports it instead of running.
  EXPECT_FALSE(qvo_mkdir(c, path("x").c_str(), false, 0755, nullptr));
  EXPECT_EQ(capiStatusOf(c).code, 1001);
  // The async form fails while the call is being built: it returns a null call, so there is
  // nothing to perform, wait for or free.
  EXPECT_EQ(qvo_mkdirAsync(c, path("x").c_str(), false, 0755, nullptr), nullptr);
  EXPECT_EQ(capiStatusOf(c).code, 1001);
  // With no operation name given, this covers every recorded run, so neither mkdir form reached
  // the backend.
  EXPECT_TRUE(meta->performed().empty());
  qvo_freeHandleCtx(c);
  qvo_freeStore(noUser);
  qvo_freeOptions(options);
}

// A user handle made from a null name is still a user. Only a null handle is refused with 4120, as
// the test above shows.
TEST_F(CapiFrameTest, LoginUserWithoutNameIsAccepted) {
  qvo_store_t second = qvo_createStore(storeOptions, kRoot);
  qvo_handle_ctx_t c = qvo_createHandleCtx1(second);
  qvo_login_user_t user = qvo_createLoginUser(nullptr);
  ASSERT_NE(user, nullptr);
  qvo_init2(c, user);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(c), 0) << capiStatusOf(c).message;
  // The user handle is released right after init, while the store and the context are still in
  // use.
  qvo_freeLoginUser(user);
  qvo_freeHandleCtx(c);
  qvo_freeStore(second);
}

// The successful lookup has to come first, because one failure leaves this context unable to give
// a path even for good input. That differs from mkdir, which clears an earlier failure when it
// succeeds.
TEST_F(CapiFrameTest, ResolvePathGivesAHeapCopyOnlyOnACleanContext) {
  char* resolved = qvo_resolvePath(ctx, path("dir/file").c_str());
  ASSERT_NE(resolved, nullptr) << capiStatusOf(ctx).message;
  EXPECT_STREQ(resolved, path("dir/file").c_str());
  // Unlike the error message, the resolved path belongs to the caller and has to go back through
  // qvo_free.
  qvo_free(resolved);

  EXPECT_EQ(qvo_resolvePath(ctx, ""), nullptr);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 4112);
  // The store writes into the caller's context without resetting it: the earlier failure stays.
  EXPECT_EQ(qvo_resolvePath(ctx, path("dir/file").c_str()), nullptr);
}

// Three outcomes look alike but differ: a served path gives a named type, a refused path gives a
// handle whose name is null, and a freshly created type has an empty name. A host must check the
// name or the status, because a non-null handle doesn't prove success.
TEST_F(CapiFrameTest, StoreTypeOfAServedPathAndOfARefusedOne) {
  qvo_store_type_t served = qvo_getStoreType(ctx, path("x").c_str());
  ASSERT_NE(served, nullptr);
  ASSERT_NE(qvo_getStoreTypeName(served), nullptr);
  EXPECT_STREQ(qvo_getStoreTypeName(served), NFakeBackends::typeNameOf(UnifiedBackendFactory::kLocalStore).c_str());
  EXPECT_FALSE(qvo_isStoreTypeXengineEnabled(served));
  qvo_freeStoreType(served);

  qvo_store_type_t refused = qvo_getStoreType(ctx, "");
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(qvo_getHandleCtxErrorCode(ctx), 0);
  EXPECT_EQ(qvo_getStoreTypeName(refused), nullptr);
  EXPECT_FALSE(qvo_isStoreTypeXengineEnabled(refused));
  // The handle for a refused path is still a real allocation and is freed like any other.
  qvo_freeStoreType(refused);

  qvo_store_type_t made = qvo_createStoreType();
  ASSERT_NE(qvo_getStoreTypeName(made), nullptr);
  EXPECT_STREQ(qvo_getStoreTypeName(made), "");
  EXPECT_FALSE(qvo_isStoreTypeXengineEnabled(made));
  qvo_freeStoreType(made);
  EXPECT_EQ(qvo_getStoreTypeName(nullptr), nullptr);
  EXPECT_FALSE(qvo_isStoreTypeXengineEnabled(nullptr));
}

TEST_F(CapiFrameTest, CapabilityOutsideTheFamiliesIsRefused) {
  // Shifted right by 16 bits, the ids give 0, 6 and 0x7FFF. A failure prints the id in decimal, so
  // 0x60001 shows up as 393217.
  for (int32_t id : {0x00001, 0x60001, 0x7FFF0001}) EXPECT_FALSE(qvo_hasCapOf(ctx, "", id)) << id;
}

// A null second argument is accepted, and the resulting context runs ordinary operations like one
// from qvo_createHandleCtx1.
TEST_F(CapiFrameTest, ContextWithIOContextHandleIsMadeForAnyStore) {
  qvo_handle_ctx_t c = qvo_createHandleCtx2(store, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(qvo_mkdir(c, path("via2").c_str(), false, 0755, nullptr));
  qvo_freeHandleCtx(c);
}

// ---- process-ending checks ----------------------------------------------------------------------

void logToStderr() {
  // Death tests match what the child writes to stderr, so the default logger is pointed there. The
  // pattern puts the level name before the text, giving lines such as "error ctx is NULL".
  auto logger = std::make_shared<spdlog::logger>("capi_death", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  logger->set_pattern("%l %v");
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

// One row of the death table. run is a std::function because some rows capture the call handle,
// which a plain function pointer couldn't do. text is what follows the level name in the log.
struct DeathCase {
  const char* name;
  std::function<void(qvo_store_t store, qvo_handle_ctx_t orphan)> run;
  const char* text;
};

using CapiDeathTest = CapiStoreTest;

TEST_F(CapiDeathTest, MissingHandlesEndTheProcessWithTheirText) {
  // The threadsafe style starts the test binary again for each death check and reruns this test up
  // to that statement, so the handles below are built afresh in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A context whose store has been released.
  qvo_options_t o = qvo_createOptions();
  qvo_store_t gone = qvo_createStore(o, kRoot);
  qvo_handle_ctx_t orphan = qvo_createHandleCtx1(gone);
  // Only the store handle goes away. The context handle stays valid, so the orphan rows get past
  // the ctx check and stop at the storeSystem check.
  qvo_freeStore(gone);

  // A real call handle makes sure that perform, wait and cancel stop at the context or store and
  // not at a missing call. The explicit conversion wraps it as a pointer to the base class, the
  // type the handle stands for.
  qvo_operation_call_t call =
      qvocapi::newHandle<qvo_operation_call_t>(std::shared_ptr<QvoOperationCall>(std::make_shared<NGatedCall>()));

  const std::vector<DeathCase> cases = {
      {"mkdir", [](qvo_store_t, qvo_handle_ctx_t) { qvo_mkdir(nullptr, "local:///x", false, 0755, nullptr); },
       "ctx is NULL"},
      {"mkdirAsync", [](qvo_store_t, qvo_handle_ctx_t) { qvo_mkdirAsync(nullptr, "local:///x", false, 0, nullptr); },
       "ctx is NULL"},
      {"exists", [](qvo_store_t, qvo_handle_ctx_t) { qvo_exists(nullptr, "local:///x", nullptr); }, "ctx is NULL"},
      {"getXAttrs", [](qvo_store_t, qvo_handle_ctx_t) { qvo_getXAttrs(nullptr, "local:///x", nullptr); },
       "ctx is NULL"},
      {"perform", [call](qvo_store_t, qvo_handle_ctx_t) { qvo_perform(nullptr, call); }, "ctx is NULL"},
      {"wait", [call](qvo_store_t, qvo_handle_ctx_t) { qvo_wait(nullptr, call); }, "ctx is NULL"},
      {"cancel", [call](qvo_store_t, qvo_handle_ctx_t) { qvo_cancel(nullptr, call); }, "ctx is NULL"},
      {"dumpMetrics", [](qvo_store_t, qvo_handle_ctx_t) { qvo_dumpMetrics(nullptr, 5, 0, nullptr); }, "ctx is NULL"},
      {"createStore", [](qvo_store_t, qvo_handle_ctx_t) { qvo_createStore(nullptr, "local:///"); },
       "options is NULL"},
      {"createStoreJava", [](qvo_store_t, qvo_handle_ctx_t) { qvo_createStoreJava(nullptr, "local:///", nullptr); },
       "options is NULL"},
      {"init", [](qvo_store_t, qvo_handle_ctx_t orphan) { qvo_init(orphan, "tester"); }, "storeSystem is NULL"},
      {"init2", [](qvo_store_t, qvo_handle_ctx_t orphan) { qvo_init2(orphan, nullptr); }, "storeSystem is NULL"},
      {"hasCapOf", [](qvo_store_t, qvo_handle_ctx_t orphan) { qvo_hasCapOf(orphan, "", 0x10001); },
       "storeSystem is NULL"},
      {"perform/orphan", [call](qvo_store_t, qvo_handle_ctx_t orphan) { qvo_perform(orphan, call); },
       "storeSystem is NULL"},
      {"wait/orphan", [call](qvo_store_t, qvo_handle_ctx_t orphan) { qvo_wait(orphan, call); },
       "storeSystem is NULL"},
      {"cancel/orphan", [call](qvo_store_t, qvo_handle_ctx_t orphan) { qvo_cancel(orphan, call); },
       "storeSystem is NULL"},
      {"mkdir/orphan", [](qvo_store_t, qvo_handle_ctx_t orphan) { qvo_mkdir(orphan, "local:///x", 0, 0, nullptr); },
       "storeSystem is NULL"},
  };
  for (const DeathCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The block runs in the child process, so neither the logger change nor the abort touches the
    // parent. The expected text is a pattern searched for within stderr, and being a non-fatal
    // check it lets the remaining rows run.
    EXPECT_DEATH(
        {
          logToStderr();
          c.run(store, orphan);
        },
        std::string("error ") + c.text);
  }
  qvo_freeOperationCall(call);
  qvo_freeHandleCtx(orphan);
  qvo_freeOptions(o);
}

}  // namespace
