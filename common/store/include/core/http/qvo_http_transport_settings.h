// Process-wide settings that both HTTP backends (coroutine and curl) apply to the connections
// they open from then on.
#pragma once

#include <string>
#include <vector>

class QvoHttpTransportSettings {
 public:
  // A PEM file of certificate authorities trusted besides the system's ("" for none). Chain and
  // host-name verification always stay on.
  static void setTrustedCaFile(const std::string& path);

  // Connect-to rules in curl's form "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" (an empty PORT
  // matches any port, an empty CONNECT-TO-PORT keeps the port). Host header, TLS server name and
  // certificate checks still use HOST. Meant for tests that reach virtual-host names on the
  // loopback interface without DNS. Returns false, changing nothing, for a malformed rule.
  static bool setConnectTo(const std::vector<std::string>& rules);
};
