/*
 * Registers one RPC handler that answers with a fixed payload, or with an error while fail_with is
 * non-zero.
 */
#include "testing/scripted_rpc_server.h"

#include <utility>

namespace qvtest {

ScriptedRpcServer::ScriptedRpcServer(std::string n, const std::string& service, const std::string& method,
                                     std::string reply)
    : name(std::move(n)), payload(std::move(reply)) {
  // The handler captures this, so the object must stay at its address while the server can call
  // it.
  server.handle(service, method, [this](const RpcRequest&) {
    RpcReply r;
    r.error_code = fail_with.load();
    if (r.error_code != 0) {
      r.error_text = name + " refuses";
    } else {
      r.payload = payload;
    }
    return r;
  });
}

}  // namespace qvtest
