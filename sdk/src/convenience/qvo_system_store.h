// The C store handle a QvoSystem holds; released when the system and every call that holds it
// have let it go.
#pragma once

#include "qvo_system.h"

struct QvoSystem::Store {
  void* handle = nullptr;
  explicit Store(void* h) : handle(h) {}
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
};
