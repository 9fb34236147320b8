// Metrics dump: a service that was never started, dumper types, output forms, the filter given as
// option keys, and real figures after local I/O.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <string>

#include "capi/qvo_api_metrics.h"
#include "capi_test_support.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_metrics_settings.h"
#include "core/qvo_options.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"

namespace {

using CapiMetricsTest = CapiStoreTest;

// Starts the process's metrics service as a store would (the first start wins).
void startProcessMetrics() { QvoMetricsSettings{}.applyTo(*QvoStoreCore::getInstance().getMetricsService()); }

// Copies the text into a std::string before qvo_free, since the caller owns the returned buffer. A
// null result records a failure but does not stop the test: it turns into "<null>", so later
// comparisons fail instead of reading a null pointer.
std::string dump(qvo_handle_ctx_t ctx, signed char type, signed char prometheus, qvo_options_t o) {
  char* text = qvo_dumpMetrics(ctx, type, prometheus, o);
  EXPECT_NE(text, nullptr);
  std::string out = text == nullptr ? "<null>" : text;
  qvo_free(text);
  return out;
}

// Counter values by name in a JSON dump.
std::map<std::string, int64_t> countersIn(const std::string& json) {
  // Expects an array of objects, each with a "name" and a non-empty "metrics" array.
  rapidjson::Document doc;
  doc.Parse(json.c_str());
  EXPECT_FALSE(doc.HasParseError()) << json;
  std::map<std::string, int64_t> values;
  // GetArray needs a parsed array, so a parse error, already reported above, ends here with an
  // empty map.
  if (doc.HasParseError()) return values;
  for (const auto& m : doc.GetArray()) {
    const auto& first = m["metrics"][0];
    // Reads the first series of each metric only, and skips values that are not integers. For a
    // counter with several label sets, the map therefore holds the figure of the first one, not a
    // sum.
    if (first.HasMember("value") && first["value"].IsInt64()) values[m["name"].GetString()] = first["value"].GetInt64();
  }
  return values;
}

TEST(CapiMetricsDumpTest, AServiceThatWasNeverStartedAnswersWithAFailure) {
  QvoMetricsService idle;
  // The cast gives both list elements one type; a plain nullptr beside &idle would leave the
  // loop's list type undeducible.
  for (QvoMetricsService* service : {&idle, static_cast<QvoMetricsService*>(nullptr)}) {
    auto ctx = std::make_shared<QvoHandleCtx>();
    // Each output form has its own empty answer: JSON stays a parsable array, while the Prometheus
    // text is empty. The failure itself shows only in the context, as code 4001.
    EXPECT_EQ(qvocapi::dumpMetricsOf(service, ctx, 5, false, nullptr), "[]");
    EXPECT_EQ(ctx->getErrCode(), 4001);
    EXPECT_NE(std::string(QvoStrUtil::toPrint(ctx->getErrMsg())).find("metrics are off"), std::string::npos);
    auto prom = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(qvocapi::dumpMetricsOf(service, prom, 1, true, nullptr), "");
    EXPECT_EQ(prom->getErrCode(), 4001);
  }
}

// One STATIC and one DYNAMIC counter make the dumper types distinguishable: type 5 must show both,
// type 2 only the DYNAMIC one.
TEST(CapiMetricsDumpTest, OutOfRangeDumperTypesRenderAsTheFullSet) {
  QvoMetricsService service;
  QvoMetricsSettings{}.applyTo(service);
  service.incCounter(QvoMetricsType::STATIC, "tarvosdk_upload_bytes", {}, 10);
  service.incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_bucket_putObject_count", {"b"}, 1);
  QvoOptions options;  // leaves out the process metrics, which change between two dumps
  options.setString("QVO_METRICS_FILTER_OPTIONS_NAME_REGREX", "^tarvosdk_(upload|bucket)_");
  auto ctx = std::make_shared<QvoHandleCtx>();
  for (bool prometheus : {false, true}) {
    const std::string all = qvocapi::dumpMetricsOf(&service, ctx, 5, prometheus, &options);
    EXPECT_NE(all.find("tarvosdk_bucket_putObject_count"), std::string::npos) << all;
    EXPECT_NE(all.find("tarvosdk_upload_bytes"), std::string::npos) << all;
    // The whole texts are compared, so -1 and 6 must render exactly what 5 does. This works only
    // because the filter shuts out figures that move between calls.
    EXPECT_EQ(qvocapi::dumpMetricsOf(&service, ctx, -1, prometheus, &options), all);
    EXPECT_EQ(qvocapi::dumpMetricsOf(&service, ctx, 6, prometheus, &options), all);
    EXPECT_EQ(qvocapi::dumpMetricsOf(&service, ctx, 2, prometheus, &options).find("tarvosdk_upload_bytes"),
              std::string::npos);
  }
  // One context serves all eight dumps, four for each output form, so this single check covers
  // every one of them provided a later success leaves an earlier failure in place.
  EXPECT_TRUE(ctx->isOk());
}

// Two series share a name and differ only in the bucket value. With the flag at "false" the
// expression excludes what it matches: "drop" matches ^drop$ and goes, "keep" does not match and
// stays.
TEST(CapiMetricsDumpTest, WhiteListFlagDropsTheMatchingSeries) {
  QvoMetricsService service;
  QvoMetricsSettings{}.applyTo(service);
  service.incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_bucket_putObject_count", {"keep"}, 1);
  service.incCounter(QvoMetricsType::DYNAMIC, "tarvosdk_bucket_putObject_count", {"drop"}, 1);
  QvoOptions options;
  options.setString("QVO_METRICS_FILTER_OPTION_LABEL_VALUE_REGEX", "^drop$");
  options.setString("QVO_METRICS_FILTER_OPTION_LABEL_IS_WHITE", "false");
  auto ctx = std::make_shared<QvoHandleCtx>();
  const std::string text = qvocapi::dumpMetricsOf(&service, ctx, 2, true, &options);
  // Comparing the full text also shows that no other series of type 2 slips in, and that the
  // header lines appear once.
  EXPECT_EQ(text,
            "# HELP tarvosdk_bucket_putObject_count putObject with bucket\n"
            "# TYPE tarvosdk_bucket_putObject_count counter\n"
            "tarvosdk_bucket_putObject_count{bucket=\"keep\"} 1\n");
}

TEST_F(CapiMetricsTest, EveryDumpIsANewHeapCopy) {
  startProcessMetrics();
  char* one = qvo_dumpMetrics(ctx, 0, 1, nullptr);
  char* two = qvo_dumpMetrics(ctx, 0, 1, nullptr);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // Both copies must still be alive here. If the first were freed before the second dump, the
  // allocator could hand out the same address again.
  EXPECT_NE(one, two);
  EXPECT_NE(std::string(one).find("tarvosdk_process_pid"), std::string::npos) << one;
  qvo_free(one);
  qvo_free(two);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0);
}

TEST_F(CapiMetricsTest, RejectedExpressionsAreReportedAndTheDumpGoesOn) {
  startProcessMetrics();
  struct Case {
    const char* key;
    const char* prefix;
  };
  for (const Case& c : {Case{"QVO_METRICS_FILTER_OPTIONS_NAME_REGREX", "invalid name regex: ("},
                        Case{"QVO_METRICS_FILTER_OPTION_LABEL_REGREX", "invalid label regex: ("},
                        Case{"QVO_METRICS_FILTER_OPTION_LABEL_VALUE_REGEX", "invalid label value regex: ("}}) {
    // A fresh context for each expression, because a status left by the previous case would
    // otherwise still be there.
    qvo_handle_ctx_t own = qvo_createHandleCtx1(store);
    qvo_options_t o = qvo_createOptions();
    qvo_setOption(o, c.key, "(");
    // A rejected expression is left out of the filter, so the result equals the unfiltered dump.
    // The two calls may run in either order: the successful one does not clear the status that the
    // other leaves.
    EXPECT_EQ(dump(own, 1, 1, o), dump(own, 1, 1, nullptr));
    CapiStatus s = capiStatusOf(own);
    EXPECT_EQ(s.code, 1001) << c.key;
    // rfind with start position 0 finds the text at the very beginning or not at all, so this is a
    // "starts with" test.
    EXPECT_EQ(s.message.rfind(std::string(c.prefix) + ", error message: ", 0), 0u) << s.message;
    // The separator ", error message: " is 17 characters long, so anything beyond that is the
    // description. Its wording belongs to the regex library and is not compared.
    EXPECT_GT(s.message.size(), std::string(c.prefix).size() + 17) << "no compiler description: " << s.message;
    qvo_freeOptions(o);
    qvo_freeHandleCtx(own);
  }
}

TEST_F(CapiMetricsTest, LastRejectedExpressionWinsAndASuccessKeepsAnEarlierFailure) {
  startProcessMetrics();
  qvo_options_t o = qvo_createOptions();
  qvo_setOption(o, "QVO_METRICS_FILTER_OPTIONS_NAME_REGREX", "[");
  qvo_setOption(o, "QVO_METRICS_FILTER_OPTION_LABEL_VALUE_REGEX", "(");
  qvo_setOption(o, "QVO_METRICS_FILTER_OPTION_LABEL_IS_WHITE", "no");
  dump(ctx, 2, 0, o);
  // Both expressions are invalid, and the label value message replaces the name message: a context
  // holds one status, not a list.
  EXPECT_EQ(capiStatusOf(ctx).message.rfind("invalid label value regex: (", 0), 0u) << capiStatusOf(ctx).message;

  qvo_options_t good = qvo_createOptions();
  qvo_setOption(good, "QVO_METRICS_FILTER_OPTIONS_NAME_REGEX", "^tarvosdk_.*");
  dump(ctx, 2, 0, good);
  // The second dump leaves the old 1001 in place, so a host that wants the outcome of one
  // particular dump needs a context of its own for it.
  EXPECT_EQ(capiStatusOf(ctx).code, 1001);
  qvo_freeOptions(good);
  qvo_freeOptions(o);

  qvo_handle_ctx_t clean = qvo_createHandleCtx1(store);
  qvo_options_t valid = qvo_createOptions();
  qvo_setOption(valid, "QVO_METRICS_FILTER_OPTIONS_NAME_REGREX", "^tarvosdk_(read|write)$");
  qvo_setOption(valid, "QVO_METRICS_FILTER_OPTION_LABEL_REGREX", "bucket");
  // The name expression is anchored at both ends, so tarvosdk_read_stream_open_count, for one,
  // does not pass. An empty result is a success with code 0.
  EXPECT_EQ(dump(clean, 3, 1, valid), "") << "nothing matches both expressions";
  EXPECT_EQ(qvo_getHandleCtxErrorCode(clean), 0);
  qvo_freeOptions(valid);
  qvo_freeHandleCtx(clean);
}

using CapiMetricsLocalTest = CapiLocalStoreTest;

TEST_F(CapiMetricsLocalTest, DumpAfterLocalIoShowsRealFigures) {
  // Writes and reads back one small file, opening and closing one write stream and one read
  // stream. The ASSERT lines leave only this lambda; the test goes on and the counter differences
  // then come out wrong.
  auto roundTrip = [&](const std::string& name) {
    qvo_io_context_t out =
        qvo_open(ctx, uri(name).c_str(), QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0600, nullptr);
    ASSERT_NE(out, nullptr) << capiStatusOf(ctx).message;
    qvo_handle_ctx_t w = qvo_createHandleCtx2(store, out);
    // The handle context keeps what it needs from the opened file, so the I/O context can be
    // released before the write.
    qvo_freeIOContext(out);
    EXPECT_EQ(qvo_write(w, "metrics", 7, nullptr), 7);
    EXPECT_TRUE(qvo_close(w, nullptr));
    qvo_freeHandleCtx(w);
    qvo_io_context_t in = qvo_open(ctx, uri(name).c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
    ASSERT_NE(in, nullptr) << capiStatusOf(ctx).message;
    qvo_handle_ctx_t r = qvo_createHandleCtx2(store, in);
    qvo_freeIOContext(in);
    char buf[8];
    EXPECT_EQ(qvo_read(r, buf, 7, nullptr), 7);
    EXPECT_TRUE(qvo_close(r, nullptr));
    qvo_freeHandleCtx(r);
  };
  roundTrip("warm-up");  // the local store starts the process's metrics (level 1 by default)
  qvo_options_t filter = qvo_createOptions();
  qvo_setOption(filter, "QVO_METRICS_FILTER_OPTIONS_NAME_REGREX", "_stream_(open|close)_count$");
  // The counters belong to the whole process and may already hold figures from other tests, so
  // only the growth from here on is checked.
  const auto before = countersIn(dump(ctx, 1, 0, filter));
  roundTrip("data");
  roundTrip("more");
  const auto after = countersIn(dump(ctx, 1, 0, filter));
  for (const char* name : {"tarvosdk_write_stream_open_count", "tarvosdk_write_stream_close_count",
                           "tarvosdk_read_stream_open_count", "tarvosdk_read_stream_close_count"}) {
    ASSERT_TRUE(after.count(name)) << name;
    // Two round trips add 2 to each counter: a count of 1 after the warm-up would read 3 now. A
    // name missing from the first dump counts as 0.
    EXPECT_EQ(after.at(name) - (before.count(name) ? before.at(name) : 0), 2) << name;
  }
  const std::string text = dump(ctx, 3, 1, nullptr);
  EXPECT_NE(text.find("# TYPE tarvosdk_read_stream_open_count counter\n"), std::string::npos) << text;
  EXPECT_NE(text.find("tarvosdk_process_resident_memory_bytes "), std::string::npos) << text;
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << capiStatusOf(ctx).message;
  qvo_freeOptions(filter);
}

}  // namespace
