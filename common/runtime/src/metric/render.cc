/*
 * Writes metric snapshots as Prometheus text or as JSON. Both renderers skip metrics without
 * series and let the metric type decide which fields of a series are written. They share
 * formatNumber(), but JSON has no literal for NaN or infinity, so there such values become null,
 * or a string when they are bucket bounds.
 */
#include "runtime/metric/render.h"

#include "runtime/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qvrt::metric {

std::string formatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), value);
  if (ec != std::errc()) return "NaN";
  return std::string(buf, end);
}

// Each input character is looked at once, so an added backslash is not escaped again. A raw quote
// would end the label value early and a raw newline would end the sample line.
std::string escapeLabelValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// Help text is not enclosed in quotes, so unlike label values it keeps double quotes as they are.
std::string escapeHelp(const std::string& help) {
  std::string out;
  for (char c : help) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Writes nothing when there are no labels and no extra pair. Otherwise the extra pair goes last:
// name path with value /a plus le 5 gives {path="/a",le="5"}. The extra value is not escaped, so
// callers must pass text that needs none; here they pass formatted numbers.
void appendLabels(std::string& out, const std::vector<std::string>& names, const std::vector<std::string>& values,
                  const char* extraName = nullptr, const std::string& extraValue = std::string()) {
  if (names.empty() && extraName == nullptr) return;
  out += '{';
  bool first = true;
  // Stops at the shorter list, so a name without a value is left out rather than read out of
  // range.
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (!first) out += ',';
    first = false;
    out += names[i];
    out += "=\"";
    out += escapeLabelValue(values[i]);
    out += '"';
  }
  if (extraName != nullptr) {
    if (!first) out += ',';
    out += extraName;
    out += "=\"";
    out += extraValue;
    out += '"';
  }
  out += '}';
}

std::string sampleValue(const SeriesSnapshot& s) {
  // Integers are printed from intValue because a double cannot represent every integer above 2^53
  // exactly.
  return s.isInteger ? std::to_string(s.intValue) : formatNumber(s.value);
}

}  // namespace

// Appends to out, so several metrics can share one buffer. The HELP and TYPE lines come once per
// metric, ahead of its series.
void appendPrometheus(std::string& out, const MetricSnapshot& m) {
  if (m.series.empty()) return;
  out += "# HELP " + m.name + ' ' + escapeHelp(m.help) + '\n';
  out += "# TYPE " + m.name + ' ' + metricTypeName(m.type) + '\n';
  for (const SeriesSnapshot& s : m.series) {
    switch (m.type) {
      case MetricType::kCounter:
      case MetricType::kGauge:
        out += m.name;
        appendLabels(out, m.labelNames, s.labelValues);
        out += ' ' + sampleValue(s) + '\n';
        break;
      case MetricType::kSummary:
        // Each quantile becomes its own sample line under the plain metric name. An empty time
        // window shows up here as NaN, which the text format allows.
        for (const auto& [q, v] : s.quantiles) {
          out += m.name;
          appendLabels(out, m.labelNames, s.labelValues, "quantile", formatNumber(q));
          out += ' ' + formatNumber(v) + '\n';
        }
        out += m.name + "_sum";
        appendLabels(out, m.labelNames, s.labelValues);
        out += ' ' + formatNumber(s.sum) + '\n';
        out += m.name + "_count";
        appendLabels(out, m.labelNames, s.labelValues);
        out += ' ' + std::to_string(s.count) + '\n';
        break;
      case MetricType::kHistogram:
        // Counts are written exactly as the snapshot holds them. The format expects cumulative
        // buckets ending in +Inf, so whoever fills the snapshot must supply them in that form.
        for (const auto& [le, n] : s.buckets) {
          out += m.name + "_bucket";
          appendLabels(out, m.labelNames, s.labelValues, "le", formatNumber(le));
          out += ' ' + std::to_string(n) + '\n';
        }
        out += m.name + "_sum";
        appendLabels(out, m.labelNames, s.labelValues);
        out += ' ' + formatNumber(s.sum) + '\n';
        out += m.name + "_count";
        appendLabels(out, m.labelNames, s.labelValues);
        out += ' ' + std::to_string(s.count) + '\n';
        break;
    }
  }
}

std::string renderPrometheus(const std::vector<MetricSnapshot>& metrics) {
  std::string out;
  for (const MetricSnapshot& m : metrics) appendPrometheus(out, m);
  return out;
}

namespace {

void appendJsonNumber(std::string& out, double value) {
  if (std::isfinite(value)) {
    out += formatNumber(value);
  } else {
    out += "null";
  }
}

}  // namespace

std::string renderJson(const std::vector<MetricSnapshot>& metrics) {
  std::string out = "[";
  bool firstMetric = true;
  for (const MetricSnapshot& m : metrics) {
    // Skipping comes before the comma logic, so an omitted metric leaves no stray separator.
    if (m.series.empty()) continue;
    if (!firstMetric) out += ',';
    firstMetric = false;
    out += "{\"name\":";
    appendJsonString(out, m.name);
    out += ",\"help\":";
    appendJsonString(out, m.help);
    out += ",\"type\":\"";
    out += metricTypeName(m.type);
    out += "\",\"metrics\":[";
    bool firstSeries = true;
    for (const SeriesSnapshot& s : m.series) {
      if (!firstSeries) out += ',';
      firstSeries = false;
      out += '{';
      if (!m.labelNames.empty()) {
        out += "\"labels\":{";
        for (size_t i = 0; i < m.labelNames.size() && i < s.labelValues.size(); ++i) {
          if (i > 0) out += ',';
          appendJsonString(out, m.labelNames[i]);
          out += ':';
          appendJsonString(out, s.labelValues[i]);
        }
        // The trailing comma is valid because each metric type below writes at least one more
        // member.
        out += "},";
      }
      switch (m.type) {
        case MetricType::kCounter:
        case MetricType::kGauge:
          out += "\"value\":";
          if (s.isInteger) {
            out += std::to_string(s.intValue);
          } else {
            appendJsonNumber(out, s.value);
          }
          break;
        case MetricType::kSummary:
          out += "\"quantiles\":[";
          for (size_t i = 0; i < s.quantiles.size(); ++i) {
            if (i > 0) out += ',';
            out += "{\"quantile\":";
            appendJsonNumber(out, s.quantiles[i].first);
            out += ",\"value\":";
            appendJsonNumber(out, s.quantiles[i].second);
            out += '}';
          }
          out += "],\"count\":" + std::to_string(s.count) + ",\"sum\":";
          appendJsonNumber(out, s.sum);
          break;
        case MetricType::kHistogram:
          out += "\"buckets\":[";
          for (size_t i = 0; i < s.buckets.size(); ++i) {
            if (i > 0) out += ',';
            out += "{\"le\":";
            // An infinite bound is kept as a string, since null would hide which bucket is the
            // open-ended one.
            if (std::isinf(s.buckets[i].first)) {
              out += "\"+Inf\"";
            } else {
              appendJsonNumber(out, s.buckets[i].first);
            }
            out += ",\"count\":" + std::to_string(s.buckets[i].second) + '}';
          }
          out += "],\"count\":" + std::to_string(s.count) + ",\"sum\":";
          appendJsonNumber(out, s.sum);
          break;
      }
      out += '}';
    }
    out += "]}";
  }
  out += ']';
  return out;
}

}  // namespace qvrt::metric
