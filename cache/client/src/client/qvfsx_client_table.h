// Tables of RPC clients by address: the client of an address is made and started on its first
// request, under the table's lock, so concurrent first requests make one client. A client that
// got no RPC client (the RPC layer refused the address or its options) is handed out but not
// kept, so that a later request tries again instead of failing for the table's whole life.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

template <typename Client, typename Make>
std::shared_ptr<Client> qvfsxClientFor(std::mutex& lock, std::unordered_map<std::string, std::shared_ptr<Client>>& table,
                                       const std::shared_ptr<std::string>& address, Make make) {
  if (!address) return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  auto found = table.find(*address);
  if (found != table.end()) return found->second;
  auto client = make();
  client->start();
  if (client->getRpcClient()) table.emplace(*address, client);
  return client;
}
