// Connect-to rules added to and taken from the process's list one at a time.
#include "testing/loopback_name.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/http/client.h"

namespace qvtest {

namespace {

constexpr const char* kLoopback = "127.0.0.1";

// Serializes the read and the write of the list; never destroyed, as names may outlive statics.
std::mutex& rulesMutex() {
  static auto* m = new std::mutex;
  return *m;
}

bool isRuleOf(const qvrt::http::ConnectTo& rule, const std::string& host, std::uint16_t port) {
  return rule.host == host && rule.port == port && rule.toHost == kLoopback && rule.toPort == 0;
}

}  // namespace

LoopbackName::LoopbackName(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {
  std::lock_guard<std::mutex> lock(rulesMutex());
  std::vector<qvrt::http::ConnectTo> rules = qvrt::http::connectTo();
  // The first rule that matches a host wins: the newest name goes ahead of older ones for it.
  rules.insert(rules.begin(), qvrt::http::ConnectTo{host_, port_, kLoopback, 0});
  qvrt::http::setConnectTo(std::move(rules));
}

LoopbackName::~LoopbackName() {
  std::lock_guard<std::mutex> lock(rulesMutex());
  std::vector<qvrt::http::ConnectTo> rules = qvrt::http::connectTo();
  auto it = std::find_if(rules.begin(), rules.end(), [this](const auto& r) { return isRuleOf(r, host_, port_); });
  if (it == rules.end()) return;  // someone replaced the list meanwhile
  rules.erase(it);
  qvrt::http::setConnectTo(std::move(rules));
}

}  // namespace qvtest
