// The I/O thread of the RPC layer: one io_context served by one thread, made on first use and
// kept until the process ends (connections in process-wide pools are bound to it).
#pragma once

#include <boost/asio/io_context.hpp>

namespace qvrt::net::detail {

boost::asio::io_context& netIo();
bool onNetIoThread();

}  // namespace qvrt::net::detail
