// Process-wide metrics service. Construction starts no thread; the service's work starts in its
// own initialisation.
#pragma once

#include <memory>

class QvoMetricsService : public std::enable_shared_from_this<QvoMetricsService> {
 public:
  QvoMetricsService() = default;
  QvoMetricsService(const QvoMetricsService&) = delete;
  QvoMetricsService& operator=(const QvoMetricsService&) = delete;
};
