// Test support for the namespace messages: requests set up as their call objects leave them, the
// document each must write, and replies fed through the response's reader.
#pragma once

#include <memory>
#include <string>

#include "core/http/qvfs_http_request.h"
#include "core/qvo_auth_credentials.h"
#include "namespace_wire.h"

namespace nsmsg {

using nswire::str;

// Endpoint, bucket "b", user "alice", the path and the client name set.
template <class Request>
std::shared_ptr<Request> made(const std::string& path = "/dir/a b") {
  auto r = std::make_shared<Request>();
  r->setEndpoint(str("ns.example"));
  r->setBucket(str("b"));
  r->setRequestUser(str("alice"));
  r->setPath(str(path));
  r->setClientName(str("DFSClient_1"));
  r->setAuthCredentials(std::make_shared<QvoAuthCredentials>(str("AK"), str("SK"), str("")));
  return r;
}

// The whole document of a request made by made(), holding these parameter elements.
inline std::string document(const std::string& type, const std::string& parameters) {
  return "<?xml version=\"1.0\"?><request><clientVersion>6.13.4</clientVersion><instanceName>b</instanceName>"
         "<requestType>" +
         type + "</requestType><user>alice</user>" +
         (parameters.empty() ? "<parameters/>" : "<parameters>" + parameters + "</parameters>") + "</request>";
}

inline std::string reply(const std::string& children) {
  return "<?xml version=\"1.0\"?><response>" + children + "</response>";
}

// The service-error check, then the response's own reading, as the transport runs them.
template <class Response>
QvfsStatusPtr parse(Response& response, const std::string& body) {
  auto st = response.parseErrorXml(str(body));
  if (!st->isOk()) return st;
  return response.parseXml();
}

}  // namespace nsmsg
