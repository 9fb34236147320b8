// Store-type record; a handle from qvo_getStoreType may hold no record.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_store_config.h"
#include "qvo_api.h"

extern "C" {

qvo_store_type_t qvo_createStoreType(void) {
  return qvocapi::newHandle<qvo_store_type_t>(std::make_shared<QvoStoreType>(qvocapi::text(""), false));
}

void qvo_freeStoreType(qvo_store_type_t storeType) { qvocapi::freeHandle<QvoStoreType>(storeType); }

bool qvo_isStoreTypeXengineEnabled(qvo_store_type_t storeType) {
  auto record = qvocapi::object<QvoStoreType>(storeType);
  return record != nullptr && record->isXengineEnabled();
}

const char* qvo_getStoreTypeName(qvo_store_type_t storeType) {
  auto record = qvocapi::object<QvoStoreType>(storeType);
  return record == nullptr ? nullptr : qvocapi::recordText(record->getName());
}

}  // extern "C"
