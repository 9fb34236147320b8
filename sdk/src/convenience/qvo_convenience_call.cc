#include "convenience/qvo_convenience_call.h"

#include "qvo_api.h"

namespace qvoconv {

void* newCOptions(const std::shared_ptr<QvoOptions>& options) {
  void* record = qvo_createOptions();
  if (options != nullptr) {
    const QvoOptions::Entries entries = options->getAll();
    for (const auto& [key, value] : entries) qvo_setOption(record, key.c_str(), value.c_str());
  }
  return record;
}

std::shared_ptr<QvoStatus> convertQvoCtx2Status(void* ctx) {
  auto message = std::make_shared<std::string>();
  if (const char* text = qvo_getHandleCtxErrorMsg(ctx)) message = std::make_shared<std::string>(text);
  return std::make_shared<QvoStatus>(qvo_getHandleCtxErrorCode(ctx), std::move(message));
}

const char* c_str_safe(const QvoSharedString& s) { return s == nullptr ? nullptr : s->c_str(); }

void takeText(char* text, QvoSharedString& out) {
  if (text == nullptr) return;
  out = std::make_shared<std::string>(text);
  qvo_free(text);
}

}  // namespace qvoconv

qvoconv::IoContext::~IoContext() { qvo_freeIOContext(handle); }

namespace {

std::shared_ptr<QvoStatus> copyOf(const QvoStatus& s) {
  const QvoSharedString& message = s.getErrMsg();
  return std::make_shared<QvoStatus>(s.getErrCode(),
                                     message == nullptr ? nullptr : std::make_shared<std::string>(*message));
}

}  // namespace

std::shared_ptr<QvoStatus> qvoconv::IoContext::close(void* storeHandle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ == nullptr) {
    bool ran = false;
    std::shared_ptr<QvoStatus> result = onStreamContext(storeHandle, handle, [&](void* ctx) {
      qvo_close(ctx, nullptr);
      ran = true;
    });
    if (!ran) return result;
    closed_ = std::move(result);
  }
  return copyOf(*closed_);
}

std::shared_ptr<QvoStatus> qvoconv::closedAgain(const std::shared_ptr<IoContext>& file) {
  std::shared_ptr<QvoStatus> earlier = file != nullptr ? file->closeStatus() : nullptr;
  return earlier != nullptr && earlier->getErrCode() != 0 ? earlier : std::make_shared<QvoStatus>();
}

std::shared_ptr<QvoStatus> qvoconv::IoContext::closeStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_ == nullptr ? nullptr : copyOf(*closed_);
}
