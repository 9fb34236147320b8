// Bounded cache that evicts the entry inserted (or last replaced) longest ago; reads do not
// change the order.
#pragma once

#include "core/qvcom_bounded_cache.h"

template <typename K, typename V, typename Hash = std::hash<K>>
using QvcomFifoCache = qvcom_detail::QvcomBoundedCache<K, V, Hash, false>;
