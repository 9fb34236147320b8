// At metrics level 1 the REST calls write their level-1 counters only: no latency, no bucket
// series (level 2), no process-wide listing latency (level 3). A process of its own: the level is
// set once per process.
#include <gtest/gtest.h>

#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "helpers/rest_test_support.h"

using namespace rest_test;
using qvo::testing::FakeObjectStore;

TEST(RestMetricsLevel, LevelOneWritesTheCountersOnly) {
  QvoStoreCore::getInstance().getMetricsService()->init(1, false, 15, "/nonexistent", "/nonexistent", 2097152, 100000,
                                                        false, 16, false, false, false, 600, true);
  RestStore rs(QvdcObjectType::Vos);
  rs.fake().rewriteResponses("PUT", "/", FakeObjectStore::setHeader("x-vos-qos-delay-time", "0"));
  auto ctx = newCtx();
  QvdcPutObjectInnerCall put(rs.options());
  put.setBucket(s("bkt"));
  put.setObject(s("k"));
  put.setBody(s("12345"));
  put.execute(ctx);
  ASSERT_TRUE(ctx->isOk());
  QvdcGetObjectInnerCall get(rs.options());
  get.setBucket(s("bkt"));
  get.setObject(s("k"));
  get.execute(ctx);
  ASSERT_TRUE(ctx->isOk());
  QvdcListObjectsInnerCall list(rs.options());
  list.setBucket(s("bkt"));
  list.execute(ctx);
  ASSERT_TRUE(ctx->isOk());

  EXPECT_EQ(metricValue("tarvosdk_putObject_count"), 1);
  EXPECT_EQ(metricValue("tarvosdk_upload_bytes"), 5);
  EXPECT_EQ(metricValue("tarvosdk_getObject_count"), 1);
  EXPECT_EQ(metricValue("tarvosdk_download_bytes"), 5);
  EXPECT_EQ(metricValue("tarvosdk_getObject_request_size"), 1);  // one sample
  EXPECT_EQ(metricValue("tarvosdk_listObjects_count"), 1);
  // The QoS bucket series need level 2.
  EXPECT_EQ(metricValue("tarvosdk_bucket_qos_delay_count", "bkt"), 0);
  for (const char* name : {"tarvosdk_putObject_latency", "tarvosdk_getObject_latency", "tarvosdk_listObjects_latency"})
    EXPECT_EQ(metricValue(name), 0) << name;
  for (const char* name : {"tarvosdk_bucket_putObject_count", "tarvosdk_bucket_getObject_count",
                           "tarvosdk_bucket_listObjects_count", "tarvosdk_bucket_listObjects_latency"})
    EXPECT_EQ(metricValue(name, "bkt"), 0) << name;
}
