#include "convenience/qvo_system_store.h"

#include "qvo_api.h"

QvoSystem::Store::~Store() { qvo_freeStore(handle); }
