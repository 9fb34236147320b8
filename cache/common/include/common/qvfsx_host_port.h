// Addresses that come from the cache services' replies are used only when they are "host:port":
// a host name or IPv4 address (letters, digits, '.', '-', '_') or a bracketed IPv6 address, and a
// decimal port from 1 to 65535.
#pragma once

#include <string_view>

bool qvfsxIsHostPort(std::string_view address);
