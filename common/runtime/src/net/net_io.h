// The I/O thread of the RPC layer: one io_context served by one thread, made on first use and
// kept until the process ends (connections in process-wide pools are bound to it).
#pragma once

#include <google/protobuf/stubs/callback.h>

#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <mutex>

namespace qvrt::net::detail {

boost::asio::io_context& netIo();
bool onNetIoThread();

// The completion of a synchronous call: the caller waits until it has run.
struct SyncDone : google::protobuf::Closure {
  std::mutex mu;
  std::condition_variable cv;
  bool ran = false;
  void Run() override {
    std::lock_guard<std::mutex> lock(mu);
    ran = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [this] { return ran; });
  }
};

}  // namespace qvrt::net::detail
