#include "net/net_io.h"

#include <boost/asio/executor_work_guard.hpp>
#include <thread>

namespace qvrt::net::detail {
namespace {

thread_local bool tl_on_net_io = false;

struct NetIo {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread;
  NetIo() {
    thread = std::thread([this] {
      tl_on_net_io = true;
      io.run();
    });
    // Never joined: pooled connections and probes may be in use until the very end.
    thread.detach();
  }
};

}  // namespace

boost::asio::io_context& netIo() {
  // Deliberately never destroyed (see above).
  static NetIo* io = new NetIo();
  return io->io;
}

bool onNetIoThread() { return tl_on_net_io; }

}  // namespace qvrt::net::detail
