// Read-ahead metrics of one file stream: forwards each report of a block reader's read-ahead
// controller to the process-wide metrics service, labelling per-stream series with the stream's
// uuid, and drops reports above the service's level.
#pragma once

#include <memory>
#include <string>

#include "core/io/qvdc_preread_metrics.h"

class QvfsPrereadMetrics : public QvdcPrereadMetrics {
 public:
  // A null uuid reports dynamic series under an empty label value.
  explicit QvfsPrereadMetrics(std::shared_ptr<std::string> uuid)
      : QvdcPrereadMetrics(std::move(uuid), TraceStyle{"QvfsPrereadMetrics", " ", ""}) {}
};
