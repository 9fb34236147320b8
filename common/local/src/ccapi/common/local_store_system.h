// The store class lives in the library's public headers; included here for the store's calls.
#pragma once

#include "local/local_store_config.h"
#include "local/local_store_system.h"
