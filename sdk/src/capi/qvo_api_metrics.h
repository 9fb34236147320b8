// The rendering behind qvo_dumpMetrics, over a given metrics service.
#pragma once

#include <memory>
#include <string>

class QvoHandleCtx;
class QvoMetricsService;
class QvoOptions;

namespace qvocapi {

// Builds the filter from the option keys of `options` (may be null; a rejected expression leaves
// 1001 in ctx and is left out), clamps the dumper type to 0..5 (others become 5) and renders.
// A service that is absent or was never started has no metrics: the text is empty ("[]" for
// JSON) and ctx gets 4001 rather than a success that would pass for "no metric matched".
std::string dumpMetricsOf(QvoMetricsService* service, const std::shared_ptr<QvoHandleCtx>& ctx,
                          signed char dumperType, bool prometheus, const QvoOptions* options);

}  // namespace qvocapi
