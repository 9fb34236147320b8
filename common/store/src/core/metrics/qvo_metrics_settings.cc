/*
 * Reads the metrics settings from the options and passes them to the service's init. A field keeps
 * its present value as the fallback for its option, and reading stops at the first error in the
 * context.
 */
#include "core/qvo_metrics_settings.h"

#include <unistd.h>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_options.h"

// The effective user id keeps users apart: id 1000 gives /tmp/metrics-1000.
std::string QvoMetricsSettings::defaultFileDir() { return "/tmp/metrics-" + std::to_string(::geteuid()); }

std::string QvoMetricsSettings::defaultFileMappingDir() {
  return "/tmp/metrics-conf-" + std::to_string(::geteuid());
}

void QvoMetricsSettings::load(const std::shared_ptr<QvoHandleCtx>& ctx, const QvoOptions& options) {
  // A null context counts as good, so then every option is read.
  auto ok = [&] { return ctx == nullptr || ctx->isOk(); };
  // Read without a check, so the level is looked up even if the context already holds an error;
  // the fields below then stay unchanged.
  level = options.getInt32(ctx, kLevel, level);
  if (ok()) fileEnable = options.getBool(ctx, kFileEnable, fileEnable);
  if (ok()) interval = options.getInt32(ctx, kInterval, interval);
  if (ok()) fileDir = options.getString(ctx, kFileDir, fileDir);
  if (ok()) fileMappingDir = options.getString(ctx, kFileMappingDir, fileMappingDir);
  if (ok()) maxJsonSize = options.getInt64(ctx, kMaxJsonSize, maxJsonSize);
  if (ok()) maxLabelSize = options.getInt64(ctx, kMaxLabelSize, maxLabelSize);
  if (ok()) cleanEnable = options.getBool(ctx, kCleanEnable, cleanEnable);
  if (ok()) maxFileCount = options.getInt32(ctx, kMaxFileCount, maxFileCount);
  if (ok()) pidEnable = options.getBool(ctx, kPidEnable, pidEnable);
  if (ok()) pidAppendEnable = options.getBool(ctx, kPidAppendEnable, pidAppendEnable);
  if (ok()) logEnable = options.getBool(ctx, kLogEnable, logEnable);
  if (ok()) summaryMaxAge = options.getInt64(ctx, kSummaryMaxAge, summaryMaxAge);
  if (ok()) summaryEnable = options.getBool(ctx, kSummaryEnable, summaryEnable);
}

void QvoMetricsSettings::applyTo(QvoMetricsService& service) const {
  service.init(level, fileEnable, interval, fileDir, fileMappingDir, maxJsonSize, maxLabelSize, cleanEnable,
               maxFileCount, pidEnable, pidAppendEnable, logEnable, summaryMaxAge, summaryEnable);
}
