// Runs the fake authorization service as a process for benchmarks and programs in other languages.
//
//   qvo_fake_auth_service [--instances N] [--deny MESSAGE] [--on-io-thread] [--on-connection-thread]
//                         [--log-limit N]
//
// Every check is allowed unless --deny makes the default verdict a denial with MESSAGE.
// --on-io-thread answers each call on the server's I/O thread instead of a pooled thread of its
// own; --on-connection-thread answers each call on a thread of its connection's own, blocking on
// the socket (the fewest wake-ups per call; before --on-io-thread); --log-limit bounds the entries
// each instance's request log keeps (0: all).
//
// Prints one line "addresses=<host:port,...>" once every instance listens, then serves until
// SIGINT or SIGTERM. It listens on 127.0.0.1 only.
#include <cstdlib>
#include <iostream>
#include <string>

#include "termination_signals.h"
#include "testing/fake_auth_service.h"

namespace {

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "qvo_fake_auth_service: " << why << "\n"
            << "usage: qvo_fake_auth_service [--instances N] [--deny MESSAGE] [--on-io-thread] [--on-connection-thread]"
               " [--log-limit N]\n";
  std::exit(2);
}

std::size_t number(const std::string& text, const std::string& what) {
  try {
    std::size_t used = 0;
    const unsigned long long v = std::stoull(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
    return static_cast<std::size_t>(v);
  } catch (const std::exception&) {
    usage(what + " takes a number");
  }
}

}  // namespace

int main(int argc, char** argv) {
  qvtest::FakeAuthService::Options options;
  bool allowed = true;
  std::string message;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value for " + a);
      return argv[++i];
    };
    if (a == "--instances") {
      const std::size_t n = number(value(), a);
      if (n < 1 || n > 64) usage("--instances takes 1 to 64");
      options.instances = static_cast<int>(n);
    } else if (a == "--deny") {
      allowed = false;
      message = value();
    } else if (a == "--on-io-thread") {
      options.answerOnIoThread = true;
    } else if (a == "--on-connection-thread") {
      options.answerOnConnectionThread = true;
    } else if (a == "--log-limit") {
      options.logLimit = number(value(), a);
    } else {
      usage("unknown argument " + a);
    }
  }

  const qvtest::TerminationSignals signals;  // before any thread starts

  try {
    qvtest::FakeAuthService service(options);
    service.setDefaultVerdict(allowed, message);
    std::cout << "addresses=" << service.addresses() << std::endl;
    signals.wait();
  } catch (const std::exception& e) {
    std::cerr << "qvo_fake_auth_service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
