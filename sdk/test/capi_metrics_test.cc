// Metrics dump: dumper types, output forms and the filter given as option keys.
#include <gtest/gtest.h>

#include <string>

#include "capi_test_support.h"

namespace {

using CapiMetricsTest = CapiStoreTest;

std::string dump(qvo_handle_ctx_t ctx, signed char type, signed char prometheus, qvo_options_t o) {
  char* text = qvo_dumpMetrics(ctx, type, prometheus, o);
  EXPECT_NE(text, nullptr);
  std::string out = text == nullptr ? "<null>" : text;
  qvo_free(text);
  return out;
}

TEST_F(CapiMetricsTest, OutOfRangeDumperTypesRenderAsTheFullSet) {
  for (signed char prometheus : {0, 1}) {
    const std::string all = dump(ctx, 5, prometheus, nullptr);
    EXPECT_EQ(dump(ctx, -1, prometheus, nullptr), all);
    EXPECT_EQ(dump(ctx, 6, prometheus, nullptr), all);
  }
  EXPECT_EQ(dump(ctx, 5, 0, nullptr), "[]");
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0);
}

TEST_F(CapiMetricsTest, EveryDumpIsANewHeapCopy) {
  char* one = qvo_dumpMetrics(ctx, 0, 1, nullptr);
  char* two = qvo_dumpMetrics(ctx, 0, 1, nullptr);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  qvo_free(one);
  qvo_free(two);
}

TEST_F(CapiMetricsTest, RejectedExpressionsAreReportedAndTheDumpGoesOn) {
  struct Case {
    const char* key;
    const char* prefix;
  };
  for (const Case& c : {Case{"QVO_METRICS_FILTER_OPTIONS_NAME_REGREX", "invalid name regex: ("},
                        Case{"QVO_METRICS_FILTER_OPTION_LABEL_REGREX", "invalid label regex: ("},
                        Case{"QVO_METRICS_FILTER_OPTION_LABEL_VALUE_REGEX", "invalid label value regex: ("}}) {
    qvo_handle_ctx_t own = qvo_createHandleCtx1(store);
    qvo_options_t o = qvo_createOptions();
    qvo_setOption(o, c.key, "(");
    EXPECT_EQ(dump(own, 5, 1, o), dump(own, 5, 1, nullptr));
    CapiStatus s = capiStatusOf(own);
    EXPECT_EQ(s.code, 1001) << c.key;
    EXPECT_EQ(s.message.rfind(std::string(c.prefix) + ", error message: ", 0), 0u) << s.message;
    EXPECT_GT(s.message.size(), std::string(c.prefix).size() + 17) << "no compiler description: " << s.message;
    qvo_freeOptions(o);
    qvo_freeHandleCtx(own);
  }
}

TEST_F(CapiMetricsTest, LastRejectedExpressionWinsAndASuccessKeepsAnEarlierFailure) {
  qvo_options_t o = qvo_createOptions();
  qvo_setOption(o, "QVO_METRICS_FILTER_OPTIONS_NAME_REGREX", "[");
  qvo_setOption(o, "QVO_METRICS_FILTER_OPTION_LABEL_VALUE_REGEX", "(");
  qvo_setOption(o, "QVO_METRICS_FILTER_OPTION_LABEL_IS_WHITE", "no");
  dump(ctx, 2, 0, o);
  EXPECT_EQ(capiStatusOf(ctx).message.rfind("invalid label value regex: (", 0), 0u) << capiStatusOf(ctx).message;

  qvo_options_t good = qvo_createOptions();
  qvo_setOption(good, "QVO_METRICS_FILTER_OPTIONS_NAME_REGEX", "^tarvosdk_.*");
  dump(ctx, 2, 0, good);
  EXPECT_EQ(capiStatusOf(ctx).code, 1001);
  qvo_freeOptions(good);
  qvo_freeOptions(o);

  qvo_handle_ctx_t clean = qvo_createHandleCtx1(store);
  qvo_options_t valid = qvo_createOptions();
  qvo_setOption(valid, "QVO_METRICS_FILTER_OPTIONS_NAME_REGREX", "^tarvosdk_(read|write)$");
  qvo_setOption(valid, "QVO_METRICS_FILTER_OPTION_LABEL_REGREX", "bucket");
  dump(clean, 3, 1, valid);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(clean), 0);
  qvo_freeOptions(valid);
  qvo_freeHandleCtx(clean);
}

}  // namespace
