// A table of RPC clients by address: the client of an address is made and started on its first
// request, outside the table's lock, so that a slow creation (the transport's spaced init
// attempts) delays only the requests for the same address, which wait for it and get the same
// client. A client that got no RPC client is handed out but not kept, so that a later request
// tries again, unless its address is not host:port: that refusal cannot pass, and the client is
// kept so that later requests fail at once.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/qvfsx_host_port.h"

template <typename Client>
class QvfsxClientTable {
 public:
  // The client of `address` (null for a null address); `make` returns a new, unstarted client.
  template <typename Make>
  std::shared_ptr<Client> get(const std::shared_ptr<std::string>& address, Make make) {
    if (!address) return nullptr;
    std::promise<std::shared_ptr<Client>> made;
    uint64_t generation = 0;
    {
      std::unique_lock<std::mutex> guard(_mutex);
      auto found = _clients.find(*address);
      if (found != _clients.end()) return found->second;
      auto pending = _making.find(*address);
      if (pending != _making.end()) {
        auto other = pending->second;
        guard.unlock();
        return other.get();
      }
      _making.emplace(*address, made.get_future().share());
      generation = _generation;
    }
    std::shared_ptr<Client> client;
    try {
      client = make();
      client->start();
    } catch (...) {
      finish(*address, generation, nullptr);
      made.set_exception(std::current_exception());
      throw;
    }
    finish(*address, generation, client->getRpcClient() || !qvfsxIsHostPort(*address) ? client : nullptr);
    made.set_value(client);
    return client;
  }

  // Forgets every client; creations still running keep what they make to themselves.
  void clear() {
    std::lock_guard<std::mutex> guard(_mutex);
    _clients.clear();
    _making.clear();
    ++_generation;
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _clients.size();
  }

 private:
  void finish(const std::string& address, uint64_t generation, std::shared_ptr<Client> keep) {
    std::lock_guard<std::mutex> guard(_mutex);
    if (generation != _generation) return;
    _making.erase(address);
    if (keep) _clients.emplace(address, std::move(keep));
  }

  mutable std::mutex _mutex;
  std::unordered_map<std::string, std::shared_ptr<Client>> _clients;
  std::unordered_map<std::string, std::shared_future<std::shared_ptr<Client>>> _making;
  uint64_t _generation = 0;
};
