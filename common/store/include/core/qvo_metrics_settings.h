// The "fs.qvo.metrics." settings of a store's option map, read with their defaults, and the
// metrics service started from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoHandleCtx;
class QvoOptions;
class QvoMetricsService;

struct QvoMetricsSettings {
  static constexpr const char* kLevel = "fs.qvo.metrics.level";
  static constexpr const char* kFileEnable = "fs.qvo.metrics.file.enable";
  static constexpr const char* kInterval = "fs.qvo.metrics.file.interval.sec";
  static constexpr const char* kFileDir = "fs.qvo.metrics.file.dir";
  static constexpr const char* kFileMappingDir = "fs.qvo.metrics.file.conf.dir";
  static constexpr const char* kMaxJsonSize = "fs.qvo.metrics.file.json.size";
  static constexpr const char* kMaxLabelSize = "fs.qvo.metrics.dynamic.label.size";
  static constexpr const char* kCleanEnable = "fs.qvo.metrics.file.clean.enable";
  static constexpr const char* kMaxFileCount = "fs.qvo.metrics.file.number";
  static constexpr const char* kPidEnable = "fs.qvo.metrics.file.pid.enable";
  static constexpr const char* kPidAppendEnable = "fs.qvo.metrics.file.pid.append.enable";
  static constexpr const char* kLogEnable = "fs.qvo.metrics.vlog.enable";
  static constexpr const char* kSummaryMaxAge = "fs.qvo.metrics.summary.window.seconds";
  static constexpr const char* kSummaryEnable = "fs.qvo.metrics.summary.enable";

  int32_t level = 1;
  bool fileEnable = false;
  int32_t interval = 15;
  // Defaults are private to the user: "/tmp/metrics-<euid>" and "/tmp/metrics-conf-<euid>".
  std::string fileDir = defaultFileDir();
  std::string fileMappingDir = defaultFileMappingDir();
  int64_t maxJsonSize = 2097152;
  int64_t maxLabelSize = 100000;
  bool cleanEnable = false;
  int32_t maxFileCount = 16;
  bool pidEnable = false;
  bool pidAppendEnable = false;
  bool logEnable = false;
  int64_t summaryMaxAge = 60;
  bool summaryEnable = true;

  static std::string defaultFileDir();
  static std::string defaultFileMappingDir();

  // Reads every key present in `options` (typed; a malformed value leaves 1008 in ctx).
  void load(const std::shared_ptr<QvoHandleCtx>& ctx, const QvoOptions& options);
  // service->init with these values.
  void applyTo(QvoMetricsService& service) const;
};
