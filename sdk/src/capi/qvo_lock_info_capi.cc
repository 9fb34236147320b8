// Lock-info record accessors; values are stored unchecked.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_lock.h"
#include "qvo_api.h"

// The five fields: FIELD(Name, C type).
#define QVO_LOCK_INFO_FIELDS(FIELD) \
  FIELD(Offset, int64_t)            \
  FIELD(Length, int64_t)            \
  FIELD(Type, short)                \
  FIELD(Pid, int64_t)               \
  FIELD(Owner, uint64_t)

extern "C" {

qvo_lock_info_t qvo_createLockInfo(void) { return qvocapi::newHandle<qvo_lock_info_t>(std::make_shared<QvoLockInfo>()); }

void qvo_freeLockInfo(qvo_lock_info_t lockInfo) { qvocapi::freeHandle<QvoLockInfo>(lockInfo); }

#define QVO_LOCK_INFO_ACCESSORS(Name, Type)                                \
  void qvo_setLockInfo##Name(qvo_lock_info_t lockInfo, Type value) {       \
    if (auto record = qvocapi::object<QvoLockInfo>(lockInfo)) record->set##Name(value); \
  }                                                                        \
  Type qvo_getLockInfo##Name(qvo_lock_info_t lockInfo) {                   \
    auto record = qvocapi::object<QvoLockInfo>(lockInfo);                  \
    return record == nullptr ? Type{0} : static_cast<Type>(record->get##Name()); \
  }
QVO_LOCK_INFO_FIELDS(QVO_LOCK_INFO_ACCESSORS)
#undef QVO_LOCK_INFO_ACCESSORS

}  // extern "C"
