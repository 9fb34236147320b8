// Runs the fake namespace service as a process for demos, benchmarks and programs in other
// languages.
//
//   qvo_fake_namespace_service [--nodes N] [--port P]... [--leader I] [--tls] [--endpoint NAME]
//                              [--key AK:SECRET[:TOKEN]]... [--bucket NAME]... [--accept-unsigned]
//                              [--no-skew-check] [--region R] [--service S] [--page-size N]
//                              [--data-endpoint HOST:PORT] [--data-uri URI] [--uid UID]
//
// Prints one line per node, "node=<i> port=<P> role=leader|standby base_url=<URL>", then
// "addresses=<host:port,...> ca=<PEM file or ->" once every node listens, and serves until SIGINT
// or SIGTERM. Each --port fixes the port of the next node. It listens on 127.0.0.1 only.
// --data-endpoint and --data-uri name where block data lives in the namespaces' access information
// (an object store, e.g. the fake object store's 127.0.0.1:PORT and vos://bucket/dir/); without
// --data-endpoint the access information names no data endpoint. --uid gives
// the namespaces an account id, so that a client signs data requests with its data keys; without
// it they have none and a client uses its own keys.
#include <cstdlib>
#include <iostream>
#include <string>

#include "testing/fake_namespace_service.h"
#include "termination_signals.h"

namespace {

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "qvo_fake_namespace_service: " << why << "\n"
            << "usage: qvo_fake_namespace_service [--nodes N] [--port P]... [--leader I] [--tls]\n"
               "       [--endpoint NAME] [--key AK:SECRET[:TOKEN]]... [--bucket NAME]...\n"
               "       [--accept-unsigned] [--no-skew-check] [--region R] [--service S] [--page-size N]\n"
               "       [--data-endpoint HOST:PORT] [--data-uri URI] [--uid UID]\n";
  std::exit(2);
}

std::uint64_t number(const std::string& text, const std::string& what) {
  try {
    std::size_t used = 0;
    unsigned long long v = std::stoull(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::exception&) {
    usage(what + " takes a number");
  }
}

}  // namespace

int main(int argc, char** argv) {
  using qvo::testing::FakeNamespaceService;
  FakeNamespaceService::Options options;
  options.buckets.clear();
  std::size_t leader = 0;
  qvo::testing::NamespaceAccessInfo access;
  access.uid = "";
  access.dataEndpoint.clear();  // the namespaces name no store for their block data unless told
  bool accessGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value for " + a);
      return argv[++i];
    };
    if (a == "--nodes") {
      options.nodes = number(value(), a);
      if (options.nodes == 0 || options.nodes > 64) usage("--nodes takes 1 to 64");
    } else if (a == "--port") {
      std::uint64_t p = number(value(), a);
      if (p > 65535) usage("--port takes 0 to 65535");
      options.ports.push_back(static_cast<std::uint16_t>(p));
    } else if (a == "--leader") {
      leader = number(value(), a);
    } else if (a == "--tls") {
      options.tls = true;
    } else if (a == "--endpoint") {
      options.endpoint = value();
    } else if (a == "--region") {
      options.region = value();
    } else if (a == "--service") {
      options.service = value();
    } else if (a == "--accept-unsigned") {
      options.acceptUnsigned = true;
    } else if (a == "--no-skew-check") {
      options.checkSkew = false;
    } else if (a == "--page-size") {
      options.settings.listingPageSize = number(value(), a);
    } else if (a == "--key") {
      std::string k = value();
      std::size_t c1 = k.find(':');
      if (c1 == std::string::npos || c1 == 0) usage("--key takes AK:SECRET[:TOKEN]");
      std::size_t c2 = k.find(':', c1 + 1);
      qvo::testing::NamespaceKey key;
      key.accessKeyId = k.substr(0, c1);
      key.secret = k.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
      if (c2 != std::string::npos) key.securityToken = k.substr(c2 + 1);
      options.keys.push_back(key);
    } else if (a == "--data-endpoint") {
      access.dataEndpoint = value();
      accessGiven = true;
    } else if (a == "--data-uri") {
      access.dataUri = value();
      accessGiven = true;
    } else if (a == "--uid") {
      access.uid = value();
      if (access.uid.empty()) usage("--uid takes a non-empty account id");
      accessGiven = true;
    } else if (a == "--bucket") {
      options.buckets.push_back(value());
    } else {
      usage("unknown argument " + a);
    }
  }
  if (options.buckets.empty()) options.buckets.push_back("bucket");
  if (options.ports.size() > options.nodes) options.nodes = options.ports.size();
  if (leader >= options.nodes) usage("--leader names no node");

  const qvtest::TerminationSignals signals;  // before any thread starts

  try {
    FakeNamespaceService ns(options);
    ns.setLeader(leader);
    if (accessGiven) {
      ns.setAccessInfo(access);
    } else {
      qvo::testing::NamespaceAccessInfo defaults;
      defaults.dataEndpoint.clear();
      ns.setAccessInfo(defaults);
    }
    for (std::size_t i = 0; i < ns.nodeCount(); ++i)
      std::cout << "node=" << i << " port=" << ns.port(i) << " role=" << (i == leader ? "leader" : "standby")
                << " base_url=" << ns.baseUrl(i) << "\n";
    std::cout << "addresses=" << ns.addressList()
              << " ca=" << (ns.certificates() != nullptr ? ns.certificates()->caCertFile() : "-") << std::endl;
    signals.wait();
  } catch (const std::exception& e) {
    std::cerr << "qvo_fake_namespace_service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
