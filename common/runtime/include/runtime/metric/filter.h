// Selection of series for rendering: optional expressions over metric names, label names and
// label values, searched (not anchored) in the text, and a keep/drop flag.
//
// A series "matches" when every expression given matches it: the name expression its metric's
// name, the label-name expression one of its label names, the label-value expression one of its
// label values. With isWhite the matching series are kept, otherwise they are dropped and every
// other series is kept. A filter without expressions keeps everything, whatever the flag.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace qvrt::metric {

struct MetricFilterOptions {
  std::optional<std::regex> nameRegex;
  std::optional<std::regex> labelRegex;
  std::optional<std::regex> labelValueRegex;
  bool isWhite = true;

  bool hasExpression() const { return nameRegex || labelRegex || labelValueRegex; }
  // Whether the series of `metricName` with these label names and values is selected.
  bool keeps(const std::string& metricName, const std::vector<std::string>& labelNames,
             const std::vector<std::string>& labelValues) const;
};

}  // namespace qvrt::metric
