// ACL and lock exports: the host's lists and lock descriptions are shared with the call, results
// come back as new record handles, and a lock call is never built without a lock description.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capi_meta_fixture.h"
#include "core/qvo_acl.h"
#include "core/qvo_acl_operation.h"
#include "core/qvo_lock.h"
#include "core/qvo_permission.h"

namespace {

using namespace capimeta;
using AclLockExportTest = CapiMetaTest;

// Checks what crosses the C boundary for ACLs and locks, in both directions. Host handles go in,
// and the options recorded by the fake backend show whether the call holds the same record; canned
// answers come out as handles the host must free. Async variants are built with options that carry
// a callback and a context, then performed and waited for, so the capture is filled before it is
// read. The helper here takes over returned text, frees it and turns null into "<null>", so that a
// missing string can't pass for an empty one.
std::string take(char* text) {
  std::string out = text == nullptr ? std::string("<null>") : std::string(text);
  qvo_free(text);
  return out;
}

TEST_F(AclLockExportTest, AclSpecExportsShareTheHostsList) {
  // Each row pairs an export with a reader that casts the recorded options to that operation's own
  // type. The three types are separate, so one shared reader would not do.
  struct Case {
    const char* op;
    std::function<bool(qvo_acl_entry_list_t)> run;
    std::function<QvoAclEntryListPtr(const std::shared_ptr<QvoOperationOptions>&)> spec;
  } cases[] = {
      {"setAcl", [&](qvo_acl_entry_list_t l) { return qvo_setAcl(ctx, "local:///d", l, nullptr); },
       [](auto& o) { return std::dynamic_pointer_cast<QvoSetAclOptions>(o)->getAclSpec(); }},
      {"modifyAclEntries", [&](qvo_acl_entry_list_t l) { return qvo_modifyAclEntries(ctx, "local:///d", l, nullptr); },
       [](auto& o) { return std::dynamic_pointer_cast<QvoModifyAclEntriesOptions>(o)->getAclSpec(); }},
      {"removeAclEntries", [&](qvo_acl_entry_list_t l) { return qvo_removeAclEntries(ctx, "local:///d", l, nullptr); },
       [](auto& o) { return std::dynamic_pointer_cast<QvoRemoveAclEntriesOptions>(o)->getAclSpec(); }},
  };
  qvo_acl_entry_list_t list = qvo_createAclEntryList();
  qvo_acl_entry_t entry = qvo_createAclEntry();
  qvo_setAclEntryType(entry, 0);
  qvo_setAclEntryName(entry, "bob");
  qvo_setAclEntryPermission(entry, 5);
  qvo_appendAclEntryList(list, entry);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_TRUE(c.run(list));
    EXPECT_EQ(code(), 0);
    // Each operation name occurs in one row only, so exactly one run is on record at this point.
    // The null-list call further down adds the second, which is why that check looks at the last
    // run.
    auto runs = backend->performed(c.op);
    ASSERT_EQ(runs.size(), 1u);
    auto spec = c.spec(runs[0].options);
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(spec->size(), 1u);
    // The very record the host built, not a copy.
    qvo_setAclEntryPermission(entry, 7);
    EXPECT_EQ((*spec)[0]->getPermission(), 7);
    // Puts back 5 so that the next row starts from a different value than the 7 it will check.
    // Without this, an export that copied the entry would copy a 7 and pass the sharing check by
    // accident.
    qvo_setAclEntryPermission(entry, 5);

    // A null list still runs the call, with the entry list absent.
    EXPECT_TRUE(c.run(nullptr));
    EXPECT_EQ(c.spec(backend->performed(c.op).back().options), nullptr);
  }
  qvo_freeAclEntry(entry);
  qvo_freeAclEntryList(list);
}

// Both exports reach the backend under the same operation name, "removeAcl", so only the flag in
// the options tells them apart. Mixing it up would delete the wrong set of entries without any
// error.
TEST_F(AclLockExportTest, RemoveAclAndRemoveDefaultAclDifferOnlyInTheFlag) {
  EXPECT_TRUE(qvo_removeAcl(ctx, "local:///d", nullptr));
  EXPECT_FALSE(lastRecord<QvoRemoveAclOptions>("removeAcl")->isDefault());
  EXPECT_TRUE(qvo_removeDefaultAcl(ctx, "local:///d", nullptr));
  EXPECT_TRUE(lastRecord<QvoRemoveAclOptions>("removeAcl")->isDefault());

  for (bool defaultAcl : {false, true}) {
    SCOPED_TRACE(defaultAcl);
    // A fresh capture for each round keeps the expected call count at 1. The options hold its
    // address, so it has to outlive the wait.
    MetaCapture capture;
    qvo_options_t options = qvo_createOptions();
    qvo_setBoolCallback(options, &MetaCapture::onBool);
    qvo_setCallbackContext(options, &capture);
    performAndWait(defaultAcl ? qvo_removeDefaultAclAsync(ctx, "local:///d", options)
                              : qvo_removeAclAsync(ctx, "local:///d", options));
    EXPECT_EQ(capture.calls, 1);
    EXPECT_TRUE(capture.flag);
    EXPECT_EQ(lastRecord<QvoRemoveAclOptions>("removeAcl")->isDefault(), defaultAcl);
    qvo_freeOptions(options);
  }
}

TEST_F(AclLockExportTest, AclStatusComesBackAsANewHandle) {
  auto entries = std::make_shared<QvoAclEntryList>();
  entries->push_back(std::make_shared<QvoAclEntry>(1, std::make_shared<std::string>("staff"), 6, 1));
  // The group is left null on purpose, to show that an absent field comes back as null and not as
  // an empty string. The permission is octal: 0750 is 488 in decimal and fits the 16-bit type.
  backend->answer("getAclStatus") =
      SAnswer{.result = std::make_shared<QvoAclStatus>(std::make_shared<std::string>("alice"), nullptr, true, entries,
                                                       std::make_shared<QvoFilePermission>(int16_t{0750}))};
  qvo_acl_status_t status = qvo_getAclStatus(ctx, "local:///d", nullptr);
  ASSERT_NE(status, nullptr) << message();
  // Text getters return heap copies, so the result goes through the helper, which frees it.
  EXPECT_EQ(take(qvo_getAclStatusOwner(status)), "alice");
  EXPECT_EQ(qvo_getAclStatusGroup(status), nullptr);
  EXPECT_TRUE(qvo_isAclStatusStickyBit(status));
  EXPECT_EQ(qvo_getAclStatusPermission(status), 0750);
  qvo_acl_entry_t entry = qvo_getAclStatusAclEntry(status, 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(qvo_getAclEntryType(entry), 1);
  EXPECT_EQ(qvo_getAclEntryScope(entry), 1);
  EXPECT_EQ(take(qvo_getAclEntryName(entry)), "staff");
  // The list holds one entry, so index 1 is just past the end and gives null. A host can walk the
  // entries until it meets null.
  EXPECT_EQ(qvo_getAclStatusAclEntry(status, 1), nullptr);
  qvo_freeAclStatus(status);

  // Asynchronously: the same record through the ACL-status slot; a failure hands over null.
  backend->answer("getAclStatus", "local:///gone") = SAnswer{.code = 3001, .message = "gone"};
  MetaCapture capture;
  qvo_options_t options = qvo_createOptions();
  qvo_setAclStatusCallback(options, &metaOnHandle<qvo_acl_status_t>);
  qvo_setCallbackContext(options, &capture);
  performAndWait(qvo_getAclStatusAsync(ctx, "local:///d", options));
  // A handle given to the callback belongs to the host. It stays valid after the call has finished
  // and is freed here.
  ASSERT_NE(capture.handle, nullptr);
  EXPECT_EQ(qvo_getAclStatusPermission(static_cast<qvo_acl_status_t>(capture.handle)), 0750);
  qvo_freeAclStatus(static_cast<qvo_acl_status_t>(capture.handle));
  // The same options and capture serve a second call. The handle still holds the freed address
  // from the first one, so finding null proves that the callback ran again and overwrote it.
  performAndWait(qvo_getAclStatusAsync(ctx, "local:///gone", options));
  EXPECT_EQ(capture.handle, nullptr);
  EXPECT_EQ(capture.code, 3001);
  EXPECT_EQ(capture.message, "gone");

  // The synchronous form reports the same failure through the null result and the context's code,
  // as no callback is involved.
  EXPECT_EQ(qvo_getAclStatus(ctx, "local:///gone", nullptr), nullptr);
  EXPECT_EQ(code(), 3001);
  qvo_freeOptions(options);
}

// The failing call comes last so that the flag has to change from true to false. Were it first, a
// callback that wasn't run at all could leave the flag at its starting value and go unnoticed.
TEST_F(AclLockExportTest, AsyncAclSpecExportsCallTheBoolSlot) {
  backend->answer("modifyAclEntries") = SAnswer{.code = 4001, .message = "no acl here"};
  MetaCapture capture;
  qvo_options_t options = qvo_createOptions();
  qvo_setBoolCallback(options, &MetaCapture::onBool);
  qvo_setCallbackContext(options, &capture);
  performAndWait(qvo_setAclAsync(ctx, "local:///d", nullptr, options));
  EXPECT_TRUE(capture.flag);
  performAndWait(qvo_removeAclEntriesAsync(ctx, "local:///d", nullptr, options));
  EXPECT_TRUE(capture.flag);
  performAndWait(qvo_modifyAclEntriesAsync(ctx, "local:///d", nullptr, options));
  EXPECT_FALSE(capture.flag);
  EXPECT_EQ(capture.code, 4001);
  EXPECT_EQ(capture.message, "no acl here");
  // The second call would find the flag already true from the first, so the count is what proves
  // that each of the three calls reported once.
  EXPECT_EQ(capture.calls, 3);
  qvo_freeOptions(options);
}

// ---- locks ----------------------------------------------------------------------------------------

TEST_F(AclLockExportTest, LockCallsShareTheHostsDescription) {
  qvo_lock_info_t lock = qvo_createLockInfo();
  qvo_setLockInfoOffset(lock, 4096);
  // The negative length and the largest unsigned 64-bit owner would expose a narrowed or wrongly
  // signed field on the way through.
  qvo_setLockInfoLength(lock, -1);
  qvo_setLockInfoType(lock, 2);
  qvo_setLockInfoPid(lock, 77);
  qvo_setLockInfoOwner(lock, UINT64_MAX);
  EXPECT_TRUE(qvo_setLock(ctx, "local:///d/f", lock, nullptr));
  // This shared pointer keeps the record alive on its own, so it can still be compared after later
  // calls.
  auto sent = lastRecord<QvoSetLockOptions>("setLock")->getLockInfo();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->getOffset(), 4096);
  EXPECT_EQ(sent->getLength(), -1);
  EXPECT_EQ(sent->getType(), 2);
  EXPECT_EQ(sent->getPid(), 77);
  EXPECT_EQ(sent->getOwner(), UINT64_MAX);
  qvo_setLockInfoPid(lock, 78);  // shared, not copied
  EXPECT_EQ(sent->getPid(), 78);

  auto reported = std::make_shared<QvoLockInfo>();
  reported->setPid(99);
  backend->answer("getLock") = SAnswer{.result = reported};
  qvo_lock_info_t answer = qvo_getLock(ctx, "local:///d/f", lock, nullptr);
  ASSERT_NE(answer, nullptr) << message();
  // The answer must be a separate handle, since the host frees both it and the description it
  // passed in.
  EXPECT_NE(answer, lock);
  // setLock and getLock were given the same handle, so both calls must hold the very same record,
  // compared here by pointer.
  EXPECT_EQ(lastRecord<QvoGetLockOptions>("getLock")->getLockInfo(), sent);
  // The description is freed before the answer is read, to show that the answer doesn't depend on
  // it. Its pid of 99, rather than the 78 set above, shows that it came from the backend.
  qvo_freeLockInfo(lock);
  EXPECT_EQ(qvo_getLockInfoPid(answer), 99);
  qvo_freeLockInfo(answer);
}

// Lock services read every field of the description: without one, nothing is built or run.
TEST_F(AclLockExportTest, LockExportsRefuseAMissingDescription) {
  // A lock handle points to a heap-allocated shared pointer. This one is a valid, non-null handle
  // with no record inside, so a check for a null handle alone would let it through.
  qvo_lock_info_t empty = reinterpret_cast<qvo_lock_info_t>(new std::shared_ptr<QvoLockInfo>());
  struct Case {
    const char* name;
    std::function<bool()> failed;
  } cases[] = {
      {"setLock", [&] { return !qvo_setLock(ctx, "local:///d/f", nullptr, nullptr); }},
      {"getLock", [&] { return qvo_getLock(ctx, "local:///d/f", nullptr, nullptr) == nullptr; }},
      {"setLockAsync", [&] { return qvo_setLockAsync(ctx, "local:///d/f", nullptr, nullptr) == nullptr; }},
      {"getLockAsync", [&] { return qvo_getLockAsync(ctx, "local:///d/f", empty, nullptr) == nullptr; }},
  };
  // Every row must give the same code and message, whichever form of the export is used and
  // whether the handle is null or merely empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(qvo_mknod(ctx, "local:///d/f", 0600, nullptr));  // leaves code 0
    EXPECT_TRUE(c.failed());
    EXPECT_EQ(code(), 4120);
    EXPECT_EQ(message(), "lockInfo is null");
  }
  // Counts calls built, not calls run, so an async lock call that was created and then dropped
  // would raise the total above four.
  EXPECT_TRUE(backend->built().size() == 4u);  // the four mknod calls only
  qvo_freeLockInfo(empty);
}

TEST_F(AclLockExportTest, AsyncLockExportsUseTheirSlots) {
  // An answer tied to a path wins over the general one for the same operation, even though the
  // general one is set later. So "/gone" fails while "/d/f" gets the reported lock.
  backend->answer("getLock", "local:///gone") = SAnswer{.code = 4001, .message = "no locks"};
  auto reported = std::make_shared<QvoLockInfo>();
  reported->setOffset(12);
  backend->answer("getLock") = SAnswer{.result = reported};
  qvo_lock_info_t lock = qvo_createLockInfo();
  MetaCapture capture;
  qvo_options_t options = qvo_createOptions();
  // Both slots are filled in one options object: setLock reports through the bool slot and getLock
  // through the lock slot, so neither needs options of its own.
  qvo_setBoolCallback(options, &MetaCapture::onBool);
  qvo_setLockInfoCallback(options, &metaOnHandle<qvo_lock_info_t>);
  qvo_setCallbackContext(options, &capture);

  performAndWait(qvo_setLockAsync(ctx, "local:///d/f", lock, options));
  EXPECT_TRUE(capture.flag);
  performAndWait(qvo_getLockAsync(ctx, "local:///d/f", lock, options));
  ASSERT_NE(capture.handle, nullptr);
  EXPECT_EQ(qvo_getLockInfoOffset(static_cast<qvo_lock_info_t>(capture.handle)), 12);
  qvo_freeLockInfo(static_cast<qvo_lock_info_t>(capture.handle));
  // On failure the lock slot is still called, with a null handle and the code, so a host has to
  // test the handle before reading or freeing it.
  performAndWait(qvo_getLockAsync(ctx, "local:///gone", lock, options));
  EXPECT_EQ(capture.handle, nullptr);
  EXPECT_EQ(capture.code, 4001);
  EXPECT_EQ(capture.calls, 3);
  qvo_freeLockInfo(lock);
  qvo_freeOptions(options);
}

}  // namespace
