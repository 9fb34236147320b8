// Metrics dump: the process's metrics as JSON or Prometheus text, through a filter the host gives
// as option keys.
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_status.h"
#include "qvo_api.h"

namespace {

constexpr const char* kNameRegexKey = "QVO_METRICS_FILTER_OPTIONS_NAME_REGREX";
constexpr const char* kLabelRegexKey = "QVO_METRICS_FILTER_OPTION_LABEL_REGREX";
constexpr const char* kLabelValueRegexKey = "QVO_METRICS_FILTER_OPTION_LABEL_VALUE_REGEX";
constexpr const char* kLabelIsWhiteKey = "QVO_METRICS_FILTER_OPTION_LABEL_IS_WHITE";

// Longer expressions are refused: the matcher recurses per character and the text comes from the
// host.
constexpr size_t kMaxExpressionLength = 4096;

constexpr signed char kAllMetrics = 5;

struct MetricFilter {
  std::optional<std::regex> nameRegex;
  std::optional<std::regex> labelRegex;
  std::optional<std::regex> labelValueRegex;
  bool isWhite = true;
};

// Compiles `expression` into `target`; a rejected one leaves 1001 in ctx and target empty.
void compile(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::string& expression, const char* kind,
             std::optional<std::regex>& target) {
  if (expression.empty()) return;
  std::string error;
  if (expression.size() > kMaxExpressionLength) {
    error = "expression longer than " + std::to_string(kMaxExpressionLength) + " characters";
  } else {
    try {
      target.emplace(expression, std::regex::ECMAScript);
      return;
    } catch (const std::regex_error& e) {
      error = e.what();
    }
  }
  ctx->setError(QvoStatusCode::INVALID_ARGUMENT,
                std::string("invalid ") + kind + " regex: " + expression + ", error message: " + error);
}

// The rendering of the metrics service. The service keeps no metric yet, so every set renders
// empty: an empty JSON array, or Prometheus text without samples.
std::string render(signed char dumperType, bool prometheus, const MetricFilter& filter) {
  (void)dumperType;
  (void)filter;
  return prometheus ? std::string() : std::string("[]");
}

}  // namespace

extern "C" {

char* qvo_dumpMetrics(qvo_handle_ctx_t ctx, signed char dumperType, signed char prometheus, qvo_options_t options) {
  auto caller = qvocapi::requireCtx(QVO_CAPI_HERE, ctx);
  if (dumperType < 0 || dumperType > kAllMetrics) dumperType = kAllMetrics;
  MetricFilter filter;
  auto record = qvocapi::optionsOf(options);
  if (record != nullptr && record->options != nullptr) {
    const QvoOptions& map = *record->options;
    compile(caller, map.getString(kNameRegexKey, ""), "name", filter.nameRegex);
    compile(caller, map.getString(kLabelRegexKey, ""), "label", filter.labelRegex);
    compile(caller, map.getString(kLabelValueRegexKey, ""), "label value", filter.labelValueRegex);
    filter.isWhite = map.getBool(kLabelIsWhiteKey, true);
  }
  std::string text = render(dumperType, prometheus != 0, filter);
  return ::strdup(text.c_str());
}

}  // extern "C"
