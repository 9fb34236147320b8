// Content-summary record accessors.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_namespace_records.h"
#include "qvo_api.h"

namespace {

template <int64_t (QvoContentSummary::*Get)() const>
int64_t field(qvo_content_summary_t summary) {
  auto record = qvocapi::object<QvoContentSummary>(summary);
  return record == nullptr ? 0 : ((*record).*Get)();
}

}  // namespace

extern "C" {

qvo_content_summary_t qvo_createContentSummary(void) {
  return qvocapi::newHandle<qvo_content_summary_t>(std::make_shared<QvoContentSummary>());
}

void qvo_freeContentSummary(qvo_content_summary_t summary) { qvocapi::freeHandle<QvoContentSummary>(summary); }

int64_t qvo_getContentSummaryFileSize(qvo_content_summary_t summary) {
  return field<&QvoContentSummary::getFileSize>(summary);
}

int64_t qvo_getContentSummaryFileCount(qvo_content_summary_t summary) {
  return field<&QvoContentSummary::getFileCount>(summary);
}

int64_t qvo_getContentSummaryDirectoryCount(qvo_content_summary_t summary) {
  return field<&QvoContentSummary::getDirectoryCount>(summary);
}

}  // extern "C"
