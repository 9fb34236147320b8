// Extended-attribute operations over a fake local back end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capi/qvo_capi_frame.h"
#include "capi_test_support.h"
#include "core/qvo_xattr.h"

namespace {

// Runs the set, remove, get and list calls for extended attributes through the C exports and
// checks both ends: what the caller receives, and which options the fake back end was given. The
// fixture supplies one attribute handle, "user.tag" with the value "blue", on top of the store
// opened by its base. Tests script the fake's answers by operation name and read its past runs
// back by the same name. Asynchronous calls are created, performed, waited for and freed in that
// order, and their results arrive through callbacks.
class CapiXAttrTest : public CapiStoreTest {
 protected:
  void SetUp() override {
    CapiStoreTest::SetUp();
    xattr = qvo_createXAttr();
    qvo_setXAttrName(xattr, "user.tag");
    qvo_setXAttrValue(xattr, "blue");
  }
  void TearDown() override {
    // The attribute goes first and the store last, the reverse of SetUp.
    qvo_freeXAttr(xattr);
    CapiStoreTest::TearDown();
  }

  // Returns the options the fake got on run `index` of `op`, counting from 0. The expectation on
  // the count does not stop the test, so the bound is checked again before indexing. Null means
  // that there was no such run or that its options have another type.
  template <typename Options>
  std::shared_ptr<Options> record(const std::string& op, size_t index = 0) {
    auto runs = meta->performed(op);
    EXPECT_GT(runs.size(), index) << op;
    return runs.size() > index ? std::dynamic_pointer_cast<Options>(runs[index].options) : nullptr;
  }

  qvo_xattr_t xattr = nullptr;
};

TEST_F(CapiXAttrTest, SetAndRemoveShareTheCallersRecord) {
  EXPECT_TRUE(qvo_setXAttr(ctx, path("f").c_str(), xattr, 3, nullptr));
  auto set = record<QvoSetXAttrOptions>("setXAttr");
  ASSERT_NE(set, nullptr);
  // Shared pointers compare by address, so an equal copy of the attribute would fail here.
  EXPECT_EQ(set->getXAttr(), qvocapi::object<QvoXAttr>(xattr));
  EXPECT_EQ(set->getFlag(), 3);

  EXPECT_TRUE(qvo_removeXAttr(ctx, path("f").c_str(), xattr, nullptr));
  auto removed = record<QvoRemoveXAttrOptions>("removeXAttr");
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->getXAttr(), qvocapi::object<QvoXAttr>(xattr));

  // A null record still runs the call, with the attribute absent; the store's answer is reported.
  meta->answer("setXAttr") = SAnswer{.code = 4120, .message = "xattr is null"};
  EXPECT_FALSE(qvo_setXAttr(ctx, path("f").c_str(), nullptr, 0, nullptr));
  EXPECT_EQ(capiStatusOf(ctx).code, 4120);
  EXPECT_EQ(capiStatusOf(ctx).message, "xattr is null");
  // Index 1, because the successful call at the top of the test was run 0.
  auto unset = record<QvoSetXAttrOptions>("setXAttr", 1);
  ASSERT_NE(unset, nullptr);
  EXPECT_EQ(unset->getXAttr(), nullptr);
}

TEST_F(CapiXAttrTest, GetAndListHandOutTheCallsList) {
  auto stored = std::make_shared<QvoXAttrList>();
  stored->push_back(qvocapi::object<QvoXAttr>(xattr));
  meta->answer("getXAttrs") = SAnswer{.result = stored};
  meta->answer("listXAttrs") = SAnswer{.result = stored};

  qvo_xattr_list_t names = qvo_createXAttrList();
  qvo_appendXAttrList(names, xattr);
  // A braced list is evaluated left to right, so the three get calls become runs 0, 1 and 2 of
  // "getXAttrs", the order the checks after the loop count on. The list call is recorded under its
  // own name.
  for (qvo_xattr_list_t got : {qvo_getXAttrs(ctx, path("f").c_str(), nullptr),
                               qvo_getXAttrs2(ctx, path("f").c_str(), names, nullptr),
                               qvo_getXAttrs2(ctx, path("f").c_str(), nullptr, nullptr),
                               qvo_listXAttrs(ctx, path("f").c_str(), nullptr)}) {
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(qvo_getXAttrListSize(got), 1);
    char* value = qvo_getXAttrValue(qvo_getXAttrsListIterator(got, 0));
    EXPECT_STREQ(value, "blue");
    // The value is released separately from the list it was read from.
    qvo_free(value);
    qvo_freeXAttrList(got);
  }
  // The named form shares the caller's list; without one the request is the plain form's.
  EXPECT_EQ(record<QvoGetXAttrsOptions>("getXAttrs", 0)->getXAttrs(), nullptr);
  EXPECT_EQ(record<QvoGetXAttrsOptions>("getXAttrs", 1)->getXAttrs(), qvocapi::object<QvoXAttrList>(names));
  EXPECT_EQ(record<QvoGetXAttrsOptions>("getXAttrs", 2)->getXAttrs(), nullptr);
  qvo_freeXAttrList(names);

  meta->answer("listXAttrs") = SAnswer{.code = 3001, .message = "gone"};
  // A failed call gives a null list, not an empty one, and leaves the reason in the context.
  EXPECT_EQ(qvo_listXAttrs(ctx, path("f").c_str(), nullptr), nullptr);
  EXPECT_EQ(capiStatusOf(ctx).code, 3001);
}

TEST_F(CapiXAttrTest, AsynchronousFormsUseTheBoolAndListSlots) {
  CapiCapture got;
  qvo_options_t o = qvo_createOptions();
  qvo_setCallbackContext(o, &got);
  qvo_setBoolCallback(o, &CapiCapture::onBool);
  qvo_setXAttrListCallback(o, &CapiCapture::onXAttrList);
  // The checks after a run read `got` without its lock, so they count on the wait ending after the
  // callback has recorded. A fatal assertion in here leaves only the lambda.
  auto run = [&](qvo_operation_call_t call) {
    ASSERT_NE(call, nullptr);
    qvo_perform(ctx, call);
    qvo_wait(ctx, call);
    qvo_freeOperationCall(call);
  };

  run(qvo_setXAttrAsync(ctx, path("f").c_str(), xattr, 1, o));
  EXPECT_TRUE(got.boolValue);
  run(qvo_removeXAttrAsync(ctx, path("f").c_str(), xattr, o));
  EXPECT_TRUE(got.boolValue);
  // The flag was already true after the set call, so it is the count that shows the second
  // callback arrived.
  EXPECT_EQ(got.callCount(), 2);

  auto stored = std::make_shared<QvoXAttrList>(1, qvocapi::object<QvoXAttr>(xattr));
  meta->answer("getXAttrs") = SAnswer{.result = stored};
  run(qvo_getXAttrsAsync(ctx, path("f").c_str(), o));
  ASSERT_NE(got.handle, nullptr);
  EXPECT_EQ(qvo_getXAttrListSize(static_cast<qvo_xattr_list_t>(got.handle)), 1);
  qvo_freeXAttrList(static_cast<qvo_xattr_list_t>(got.handle));

  run(qvo_listXAttrsAsync(ctx, path("f").c_str(), o));  // the fake produces no list
  // The callback overwrote the handle freed above with null, so an empty result is still
  // delivered.
  EXPECT_EQ(got.handle, nullptr);
  run(qvo_getXAttrs2Async(ctx, path("f").c_str(), nullptr, o));
  EXPECT_NE(got.handle, nullptr);
  qvo_freeXAttrList(static_cast<qvo_xattr_list_t>(got.handle));
  // Two bool callbacks and three list callbacks, the one with the null list included.
  EXPECT_EQ(got.callCount(), 5);
  qvo_freeOptions(o);
}

}  // namespace
