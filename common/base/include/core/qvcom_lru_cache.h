// Bounded cache that evicts the least recently used entry; reads and writes both count as use.
#pragma once

#include "core/qvcom_bounded_cache.h"

template <typename K, typename V, typename Hash = std::hash<K>>
using QvcomLruCache = qvcom_detail::QvcomBoundedCache<K, V, Hash, true>;
