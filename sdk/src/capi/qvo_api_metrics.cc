// Metrics dump: the process's metrics as JSON or Prometheus text, through a filter the host gives
// as option keys.
#include "capi/qvo_api_metrics.h"

#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "qvo_api.h"
#include "runtime/metric/filter.h"

namespace {

// The keys are looked up exactly as spelled here, so their text is part of the interface to the
// host. Changing one character would make an existing filter vanish without an error, since a
// missing key reads as an empty expression.
constexpr const char* kNameRegexKey = "QVO_METRICS_FILTER_OPTIONS_NAME_REGREX";
constexpr const char* kLabelRegexKey = "QVO_METRICS_FILTER_OPTION_LABEL_REGREX";
constexpr const char* kLabelValueRegexKey = "QVO_METRICS_FILTER_OPTION_LABEL_VALUE_REGEX";
constexpr const char* kLabelIsWhiteKey = "QVO_METRICS_FILTER_OPTION_LABEL_IS_WHITE";

// Longer expressions are refused: the matcher recurses per character and the text comes from the
// host.
constexpr size_t kMaxExpressionLength = 4096;

// Also the upper bound of the valid types, so -1 and 6 both end up as 5.
constexpr signed char kAllMetrics = 5;

// Compiles `expression` into `target`; a rejected one leaves 1001 in ctx and target empty.
void compile(const std::shared_ptr<QvoHandleCtx>& ctx, const std::string& expression, const char* kind,
             std::optional<std::regex>& target) {
  // An empty expression means no filter of this kind: target stays empty and no error is set.
  if (expression.empty()) return;
  std::string error;
  if (expression.size() > kMaxExpressionLength) {
    error = "expression longer than " + std::to_string(kMaxExpressionLength) + " characters";
  } else {
    try {
      // If the constructor throws, the optional is left empty, so a rejected expression never
      // filters. One of exactly 4096 characters still gets here; 4097 is refused above.
      target.emplace(expression, std::regex::ECMAScript);
      return;
    } catch (const std::regex_error& e) {
      error = e.what();
    }
  }
  // Shared by both refusals. The function then returns normally, so the remaining expressions are
  // still compiled and the dump goes on.
  ctx->setError(QvoStatusCode::INVALID_ARGUMENT,
                std::string("invalid ") + kind + " regex: " + expression + ", error message: " + error);
}

}  // namespace

namespace qvocapi {

std::string dumpMetricsOf(QvoMetricsService* service, const std::shared_ptr<QvoHandleCtx>& ctx,
                          signed char dumperType, bool prometheus, const QvoOptions* options) {
  if (dumperType < 0 || dumperType > kAllMetrics) dumperType = kAllMetrics;
  qvrt::metric::MetricFilterOptions filter;
  if (options != nullptr) {
    compile(ctx, options->getString(kNameRegexKey, ""), "name", filter.nameRegex);
    compile(ctx, options->getString(kLabelRegexKey, ""), "label", filter.labelRegex);
    compile(ctx, options->getString(kLabelValueRegexKey, ""), "label value", filter.labelValueRegex);
    // Without the key the label filter works as a white list.
    filter.isWhite = options->getBool(kLabelIsWhiteKey, true);
  }
  if (service == nullptr || !service->isInitialized()) {
    ctx->setError(QvoStatusCode::NOT_SUPPORTED,
                  "metrics are off: the metrics service was not started (fs.qvo.metrics.level is 0, or no store "
                  "has started it yet)");
    return prometheus ? std::string() : std::string("[]");
  }
  // The cast relies on the clamp at the top of the function.
  const auto type = static_cast<QvoMetricsDumperType>(dumperType);
  return prometheus ? service->dumpPrometheus(type, filter) : service->dumpJson(type, filter);
}

}  // namespace qvocapi

extern "C" {

char* qvo_dumpMetrics(qvo_handle_ctx_t ctx, signed char dumperType, signed char prometheus, qvo_options_t options) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  auto record = qvocapi::optionsOf(options);
  // Without an options record the map is null, which gives an unfiltered dump.
  const QvoOptions* map = record != nullptr ? record->options.get() : nullptr;
  return qvocapi::guard(QVO_CAPI_HERE, ctx, static_cast<char*>(nullptr), [&] {
    const std::shared_ptr<QvoMetricsService>& service = QvoStoreCore::getInstance().getMetricsService();
    const std::string text = qvocapi::dumpMetricsOf(service.get(), caller, dumperType, prometheus != 0, map);
    // The std::string dies when the lambda returns, so the host gets a malloc'ed copy that it must
    // release.
    return ::strdup(text.c_str());
  });
}

}  // extern "C"
