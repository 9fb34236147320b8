// Finalize-reply record of a written stream.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_io_calls.h"
#include "qvo_api.h"

namespace {

std::shared_ptr<QvoGetFinalizeReplyResult> replyOf(qvo_finalize_reply_result_t reply) {
  return qvocapi::object<QvoGetFinalizeReplyResult>(reply);
}

}  // namespace

// Text fields: (export suffix, getter); each yields null for a null handle or an absent text.
#define QVO_FINALIZE_REPLY_TEXTS(T)  \
  T(Uri, getUri)                     \
  T(UploadId, getUploadId)           \
  T(Bucket, getBucket)               \
  T(DestinationKey, getDestinationKey) \
  T(Date, getDate)                   \
  T(ClientCrc, getClientCrc64)

extern "C" {

qvo_finalize_reply_result_t qvo_createFinalizeReplyResult(void) {
  return qvocapi::newHandle<qvo_finalize_reply_result_t>(std::make_shared<QvoGetFinalizeReplyResult>());
}

void qvo_freeFinalizeReplyResult(qvo_finalize_reply_result_t reply) {
  qvocapi::freeHandle<QvoGetFinalizeReplyResult>(reply);
}

#define QVO_FINALIZE_REPLY_TEXT_GETTER(Suffix, getter)                              \
  const char* qvo_getFinalizeReplyResult##Suffix(qvo_finalize_reply_result_t reply) { \
    auto record = replyOf(reply);                                                   \
    return record == nullptr ? nullptr : qvocapi::recordText(record->getter());     \
  }
QVO_FINALIZE_REPLY_TEXTS(QVO_FINALIZE_REPLY_TEXT_GETTER)
#undef QVO_FINALIZE_REPLY_TEXT_GETTER

int64_t qvo_getFinalizeReplyResultCreated(qvo_finalize_reply_result_t reply) {
  auto record = replyOf(reply);
  return record == nullptr ? 0 : record->getCreated();
}

int64_t qvo_getFinalizeReplyResultSaved(qvo_finalize_reply_result_t reply) {
  auto record = replyOf(reply);
  return record == nullptr ? 0 : record->getSaved();
}

int64_t qvo_getFinalizeReplyResultPartSize(qvo_finalize_reply_result_t reply) {
  auto record = replyOf(reply);
  auto parts = record == nullptr ? nullptr : record->getPartList();
  return parts == nullptr ? 0 : static_cast<int64_t>(parts->size());
}

const char* qvo_getFinalizeReplyResultPart(qvo_finalize_reply_result_t reply, uint64_t index) {
  auto record = replyOf(reply);
  auto parts = record == nullptr ? nullptr : record->getPartList();
  if (parts == nullptr || index >= parts->size() || (*parts)[index] == nullptr) return nullptr;
  return qvocapi::recordText((*parts)[index]->getPartEtag());
}

}  // extern "C"
