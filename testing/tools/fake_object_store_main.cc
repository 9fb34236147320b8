// Runs the fake object store as a process for demos, benchmarks and programs in other languages.
//
//   qvo_fake_object_store [--port N] [--dialect s3|vos] [--tls] [--endpoint NAME]
//                         [--key AK:SECRET[:TOKEN]]... [--bucket NAME[:versioned]]...
//                         [--region R] [--no-skew-check] [--min-part-size BYTES]
//                         [--delay METHOD:PATH_PREFIX:MS:COUNT]... [--object BUCKET/KEY:BYTES]...
//
// --delay holds the next COUNT requests of METHOD ("*" any) under the path prefix for MS
// milliseconds before answering them. --object stores an object of BYTES bytes ('x') under KEY in
// BUCKET (one of the --bucket ones) before the store starts serving. GET /_fake/journal answers the requests served so far, one
// line each: method, target, status and the response body bytes sent.
//
// SigV4 requests must name the region --region gives (default: an empty region, what the library
// signs for a loopback endpoint; clients such as the aws command line need --region us-east-1).
//
// Prints one line "port=<N> base_url=<URL> ca=<PEM file or ->" once it listens, then serves until
// SIGINT or SIGTERM. It listens on 127.0.0.1 only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "testing/fake_object_store.h"
#include "termination_signals.h"

namespace {

[[noreturn]] void usage(const char* why) {
  std::cerr << "qvo_fake_object_store: " << why << "\n"
            << "usage: qvo_fake_object_store [--port N] [--dialect s3|vos] [--tls] [--endpoint NAME]\n"
               "       [--key AK:SECRET[:TOKEN]]... [--bucket NAME[:versioned]]... [--region R]\n"
               "       [--no-skew-check] [--min-part-size BYTES] [--delay METHOD:PATH_PREFIX:MS:COUNT]...\n"
               "       [--object BUCKET/KEY:BYTES]...\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  using qvo::testing::FakeObjectStore;
  FakeObjectStore::Options options;
  std::vector<std::pair<std::string, bool>> buckets;
  struct Delay {
    std::string method, prefix;
    long ms = 0, count = 0;
  };
  std::vector<Delay> delays;
  struct Object {
    std::string bucket, key;
    std::size_t bytes = 0;
  };
  std::vector<Object> objects;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value for " + a).c_str());
      return argv[++i];
    };
    if (a == "--port") {
      options.port = static_cast<std::uint16_t>(std::stoi(value()));
    } else if (a == "--dialect") {
      std::string d = value();
      if (d == "s3") options.dialect = qvo::testing::ObjectDialect::kS3;
      else if (d == "vos") options.dialect = qvo::testing::ObjectDialect::kVos;
      else usage("dialect must be s3 or vos");
    } else if (a == "--tls") {
      options.tls = true;
    } else if (a == "--endpoint") {
      options.endpoint = value();
    } else if (a == "--region") {
      options.region = value();
    } else if (a == "--no-skew-check") {
      options.checkClockSkew = false;
    } else if (a == "--min-part-size") {
      options.minPartSize = std::stoull(value());
    } else if (a == "--key") {
      std::string k = value();
      std::size_t c1 = k.find(':');
      if (c1 == std::string::npos) usage("--key takes AK:SECRET[:TOKEN]");
      std::size_t c2 = k.find(':', c1 + 1);
      qvo::testing::ObjectCredential cred;
      cred.accessKeyId = k.substr(0, c1);
      cred.secret = k.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
      if (c2 != std::string::npos) cred.securityToken = k.substr(c2 + 1);
      options.credentials.push_back(cred);
    } else if (a == "--bucket") {
      std::string b = value();
      bool versioned = false;
      if (b.size() > 10 && b.compare(b.size() - 10, 10, ":versioned") == 0) {
        versioned = true;
        b.resize(b.size() - 10);
      }
      buckets.emplace_back(b, versioned);
    } else if (a == "--delay") {
      std::string d = value();
      std::size_t c1 = d.find(':');
      std::size_t c3 = d.rfind(':');
      std::size_t c2 = c3 == std::string::npos || c3 == 0 ? std::string::npos : d.rfind(':', c3 - 1);
      if (c1 == std::string::npos || c2 == std::string::npos || c2 <= c1) usage("--delay takes METHOD:PATH_PREFIX:MS:COUNT");
      delays.push_back({d.substr(0, c1), d.substr(c1 + 1, c2 - c1 - 1), std::stol(d.substr(c2 + 1, c3 - c2 - 1)),
                        std::stol(d.substr(c3 + 1))});
    } else if (a == "--object") {
      const std::string o = value();
      const std::size_t slash = o.find('/');
      const std::size_t colon = o.rfind(':');
      if (slash == std::string::npos || slash == 0 || colon == std::string::npos || colon <= slash + 1 ||
          colon + 1 == o.size() || o.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
        usage("--object takes BUCKET/KEY:BYTES");
      }
      const std::size_t bytes = std::stoull(o.substr(colon + 1));
      if (bytes > (std::size_t{1} << 30)) usage("--object holds at most 1 GiB");
      objects.push_back({o.substr(0, slash), o.substr(slash + 1, colon - slash - 1), bytes});
    } else {
      usage(("unknown argument " + a).c_str());
    }
  }

  const qvtest::TerminationSignals signals;  // before any thread starts

  try {
    FakeObjectStore store(options);
    for (const auto& [name, versioned] : buckets) store.createBucket(name, versioned);
    for (const Object& o : objects) store.putObject(o.bucket, o.key, std::string(o.bytes, 'x'));
    for (const Delay& d : delays) {
      store.server().addFaults(d.method, d.prefix,
                               std::vector<qvo::testing::FakeFault>(static_cast<std::size_t>(d.count),
                                                                    qvo::testing::FakeFault::delayed(std::chrono::milliseconds(d.ms))));
    }
    store.serveJournal();
    std::cout << "port=" << store.server().port() << " base_url=" << store.baseUrl()
              << " ca=" << (options.tls ? store.server().certificates().caCertFile() : "-") << std::endl;
    signals.wait();
  } catch (const std::exception& e) {
    std::cerr << "qvo_fake_object_store: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
