// A baidu_std test server that answers every call of one method with a fixed reply message, or
// with the error code the test scripts (the error text names the server). For tests that need to
// tell which of several servers answered.
#pragma once

#include <atomic>
#include <string>

#include "testing/baidu_std_server.h"

namespace qvtest {

struct ScriptedRpcServer {
  // `payload`: the serialized reply message, e.g. one that carries `name`.
  ScriptedRpcServer(std::string name, const std::string& service, const std::string& method, std::string payload);

  const std::string name;
  const std::string payload;
  std::atomic<int> fail_with{0};  // 0: answer with the payload
  BaiduStdServer server;
};

}  // namespace qvtest
