// Rendering of metric snapshots as Prometheus text exposition format (version 0.0.4) or JSON.
//
// JSON: an array with one object per metric that has series:
//   {"name": ..., "help": ..., "type": "counter"|"gauge"|"summary"|"histogram",
//    "metrics": [{"labels": {name: value, ...}, ...}]}
// where a counter or gauge series has "value", a summary series "quantiles" (an array of
// {"quantile": q, "value": v}, v null when the window is empty), "count" and "sum", and a
// histogram series "buckets" (an array of {"le": bound, "count": n}, the last bound "+Inf"),
// "count" and "sum". "labels" is left out for a static metric.
#pragma once

#include <string>
#include <vector>

#include "runtime/metric/metric.h"

namespace qvrt::metric {

void appendPrometheus(std::string& out, const MetricSnapshot& metric);
std::string renderPrometheus(const std::vector<MetricSnapshot>& metrics);
std::string renderJson(const std::vector<MetricSnapshot>& metrics);

// Label value escaped for the text format: backslash, double quote and line feed.
std::string escapeLabelValue(const std::string& value);
// A number in the text format: shortest round-trip form, "NaN", "+Inf", "-Inf".
std::string formatNumber(double value);

}  // namespace qvrt::metric
