// The object store for the convenience-class tests: the fake run as a process in either dialect,
// a system and a store of the C interface on it with the same options, and the fake's journal.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "convenience_fixture.h"

inline constexpr const char* kConvBucket = "conv";

// "<scheme>://conv/<name>".
inline std::string convObjectUri(const std::string& scheme, const std::string& name) {
  return scheme + "://" + kConvBucket + "/" + name;
}

// The fake's journal: one "METHOD TARGET STATUS" line per request served.
inline std::string convFakeJournal(const std::string& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "";
  }
  std::string request = "GET /_fake/journal HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) < 0) {
    ::close(fd);
    return "";
  }
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  size_t body = reply.find("\r\n\r\n");
  return body == std::string::npos ? "" : reply.substr(body + 4);
}

inline size_t convCountLines(const std::string& journal, const std::string& needle) {
  size_t n = 0;
  for (size_t at = journal.find(needle); at != std::string::npos; at = journal.find(needle, at + 1)) ++n;
  return n;
}

// A system initialised on the bucket of the fake at `port`.
inline std::shared_ptr<QvoSystem> convObjectSystem(const std::string& scheme, const std::string& port) {
  auto system = std::make_shared<QvoSystem>(convObjectStoreOptions(scheme, port));
  QvoStatusPtr s = system->init(convStr(convObjectUri(scheme, "")), std::make_shared<QvoLoginUser>(convStr("tester")));
  EXPECT_EQ(s->getErrCode(), 0) << *s->getErrMsg();
  return system;
}

// A store of the C interface on the same fake, with the same options.
struct CObjectStore {
  void* options = qvo_createOptions();
  void* store = nullptr;
  CObjectStore(const std::string& scheme, const std::string& port) {
    std::shared_ptr<QvoOptions> settings = convObjectStoreOptions(scheme, port);
    for (const auto& [k, v] : settings->getAll()) qvo_setOption(options, k.c_str(), v.c_str());
    store = qvo_createStore(options, convObjectUri(scheme, "").c_str());
    void* ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    qvo_freeHandleCtx(ctx);
  }
  ~CObjectStore() {
    qvo_freeStore(store);
    qvo_freeOptions(options);
  }
  CObjectStore(const CObjectStore&) = delete;
  CObjectStore& operator=(const CObjectStore&) = delete;
  // `fn(ctx)` on a fresh handle context; its code, message and the result `fn` described.
  template <typename Fn>
  ConvOutcome run(Fn&& fn) {
    void* ctx = qvo_createHandleCtx1(store);
    std::string result = fn(ctx);
    ConvOutcome out = convOutcomeOfCtx(ctx, result);
    qvo_freeHandleCtx(ctx);
    return out;
  }
};
