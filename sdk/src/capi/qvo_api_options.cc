// Options record: option map, callback context and typed completion callbacks.
#include <memory>
#include <string>

#include "capi/qvo_capi_frame.h"
#include "qvo_api.h"

extern "C" {

qvo_options_t qvo_createOptions(void) {
  return qvocapi::newHandle<qvo_options_t>(std::make_shared<QvoOptionsWithCallback>());
}

void qvo_freeOptions(qvo_options_t options) { qvocapi::freeHandle<QvoOptionsWithCallback>(options); }

void qvo_setOption(qvo_options_t options, const char* key, const char* value) {
  auto record = qvocapi::optionsOf(options);
  if (record == nullptr || record->options == nullptr) return;
  record->options->setString(key == nullptr ? std::string() : std::string(key),
                             value == nullptr ? std::string() : std::string(value));
}

const char* qvo_getOption(qvo_options_t options, const char* key, const char* defaultValue) {
  auto record = qvocapi::optionsOf(options);
  if (record == nullptr || record->options == nullptr) return nullptr;
  const auto& entries = record->options->getAll();
  auto it = entries.find(key == nullptr ? std::string() : std::string(key));
  return it == entries.end() ? defaultValue : it->second.c_str();
}

void qvo_setCallbackContext(qvo_options_t options, void* context) {
  if (auto record = qvocapi::optionsOf(options)) record->callbackContext = context;
}

void* qvo_getCallbackContext(qvo_options_t options) {
  auto record = qvocapi::optionsOf(options);
  return record == nullptr ? nullptr : record->callbackContext;
}

#define QVO_CAPI_SLOT_ACCESSORS(Name, member, Type)                  \
  void qvo_set##Name##Callback(qvo_options_t options, Type callback) { \
    if (auto record = qvocapi::optionsOf(options)) record->member = callback; \
  }                                                                  \
  Type qvo_get##Name##Callback(qvo_options_t options) {              \
    auto record = qvocapi::optionsOf(options);                       \
    return record == nullptr ? nullptr : record->member;             \
  }
QVO_CAPI_CALLBACK_SLOTS(QVO_CAPI_SLOT_ACCESSORS)
#undef QVO_CAPI_SLOT_ACCESSORS

}  // extern "C"
