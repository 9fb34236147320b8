// The options record: option map, callback context and the 25 callback slots.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvo_api.h"

namespace {

TEST(CapiOptionsTest, OptionMapKeepsTheLastValueAndGivesTheDefaultPointerForAbsentKeys) {
  qvo_options_t o = qvo_createOptions();
  const char* def = "fallback";
  EXPECT_EQ(qvo_getOption(o, "k", def), def);

  qvo_setOption(o, "k", "first");
  qvo_setOption(o, "k", "second");
  std::string value = "third";
  qvo_setOption(o, "other", value.c_str());
  value = "changed";  // the record keeps its own copy

  const char* got = qvo_getOption(o, "k", def);
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got, "second");
  EXPECT_STREQ(qvo_getOption(o, "other", def), "third");
  // The text belongs to the record and stays put while the key is not set again.
  qvo_setOption(o, "unrelated", "x");
  EXPECT_STREQ(got, "second");
  qvo_freeOptions(o);
}

TEST(CapiOptionsTest, NullHandleIsIgnoredBySettersAndGivesNullFromGetters) {
  qvo_setOption(nullptr, "k", "v");
  EXPECT_EQ(qvo_getOption(nullptr, "k", "default"), nullptr);
  qvo_setCallbackContext(nullptr, reinterpret_cast<void*>(1));
  EXPECT_EQ(qvo_getCallbackContext(nullptr), nullptr);
  qvo_setBoolCallback(nullptr, [](qvo_handle_ctx_t, bool, void*) {});
  EXPECT_EQ(qvo_getBoolCallback(nullptr), nullptr);
  EXPECT_EQ(qvo_getCopyObjectCallback(nullptr), nullptr);
}

// Every slot is set and read through its own pair of exports. All slots are filled with distinct
// values first, so a pair wired to another pair's slot shows.
struct SlotPair {
  const char* name;
  void (*set)(qvo_options_t, void (*)(void));
  void (*(*get)(qvo_options_t))(void);
};

template <typename Fn>
void (*erase(Fn fn))(void) {
  return reinterpret_cast<void (*)(void)>(fn);
}

#define CAPI_SLOT(Name)                                                                      \
  SlotPair {                                                                                 \
#Name, [](qvo_options_t o, void (*f)(void)) {                                            \
      qvo_set##Name##Callback(o, reinterpret_cast<decltype(qvo_get##Name##Callback(o))>(f)); \
    },                                                                                       \
        [](qvo_options_t o) { return erase(qvo_get##Name##Callback(o)); }                    \
  }

const std::vector<SlotPair>& slots() {
  static const std::vector<SlotPair> table = {
      CAPI_SLOT(Bool), CAPI_SLOT(Int64), CAPI_SLOT(String), CAPI_SLOT(FileStatus), CAPI_SLOT(ListDirResult),
      CAPI_SLOT(ContentSummary), CAPI_SLOT(LockInfo), CAPI_SLOT(XAttrList), CAPI_SLOT(AclStatus),
      CAPI_SLOT(FileChecksum), CAPI_SLOT(ServerDefaults), CAPI_SLOT(SnapshotDiffReport),
      CAPI_SLOT(GetListingCorruptFileBlocks), CAPI_SLOT(IOContext), CAPI_SLOT(PutObject),
      CAPI_SLOT(InitiateMultipartUploadResult), CAPI_SLOT(UploadPart), CAPI_SLOT(CompleteMultipartUpload),
      CAPI_SLOT(AbortMultipartUpload), CAPI_SLOT(GetObject), CAPI_SLOT(GetObjectWithMeta), CAPI_SLOT(GetObjectMeta),
      CAPI_SLOT(ListObjects), CAPI_SLOT(DeleteObject), CAPI_SLOT(CopyObject)};
  return table;
}

// Distinct function addresses to store (never called).
template <int N>
void marker() {}

template <int... I>
std::vector<void (*)(void)> markers(std::integer_sequence<int, I...>) {
  return {&marker<I>...};
}

TEST(CapiOptionsTest, EverySlotHasItsOwnSetterAndGetter) {
  ASSERT_EQ(slots().size(), 25u);
  const auto values = markers(std::make_integer_sequence<int, 25>());
  qvo_options_t o = qvo_createOptions();
  for (const SlotPair& s : slots()) EXPECT_EQ(s.get(o), nullptr) << s.name;
  EXPECT_EQ(qvo_getCallbackContext(o), nullptr);

  for (size_t i = 0; i < slots().size(); ++i) slots()[i].set(o, values[i]);
  for (size_t i = 0; i < slots().size(); ++i) EXPECT_EQ(slots()[i].get(o), values[i]) << slots()[i].name;

  // A null pointer empties only its own slot.
  slots()[3].set(o, nullptr);
  for (size_t i = 0; i < slots().size(); ++i) {
    EXPECT_EQ(slots()[i].get(o), i == 3 ? nullptr : values[i]) << slots()[i].name;
  }

  int context = 0;
  qvo_setCallbackContext(o, &context);
  EXPECT_EQ(qvo_getCallbackContext(o), &context);
  qvo_setCallbackContext(o, nullptr);
  EXPECT_EQ(qvo_getCallbackContext(o), nullptr);
  qvo_freeOptions(o);
}

}  // namespace
