// Transport tests: a new fake server may listen on a port that an earlier test left marked down
// (the brpc backend's channels fail fast there); wait for the probe that revives it.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "runtime/net/endpoint_health.h"
#include "testing/fake_http_server.h"

inline void waitUntilUp(const qvo::testing::FakeHttpServer& server) {
  const std::string ep = "127.0.0.1:" + std::to_string(server.port());
  for (int i = 0; i < 6000 && qvrt::net::EndpointHealth::isDown(ep); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
