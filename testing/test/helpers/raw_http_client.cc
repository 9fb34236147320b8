#include "helpers/raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace qvo::testing {

RawHttpConnection::RawHttpConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot connect to 127.0.0.1");
}

RawHttpConnection::~RawHttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawHttpConnection::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool RawHttpConnection::fill() {
  char buf[65536];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, 60000);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      lastError_ = ETIMEDOUT;
      return false;
    }
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      lastError_ = errno;
      return false;
    }
    if (n == 0) {
      lastError_ = 0;
      return false;
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
}

std::string RawHttpConnection::Response::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (::strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

RawHttpConnection::Response RawHttpConnection::readResponse(bool forHead) {
  Response r;
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return r;
  std::string head = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);
  std::size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  if (statusLine.size() >= 12) r.status = std::stoi(statusLine.substr(9, 3));
  std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    std::size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string line = head.substr(pos, next - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = next + 2;
  }
  if (r.status >= 100 && r.status < 200) return readResponse(forHead);
  if (forHead) {
    r.complete = true;
    return r;
  }
  std::string length = r.header("Content-Length");
  if (::strcasecmp(r.header("Transfer-Encoding").c_str(), "chunked") == 0) {
    for (;;) {
      std::size_t le;
      while ((le = buffer_.find("\r\n")) == std::string::npos)
        if (!fill()) return r;
      std::size_t size = std::stoul(buffer_.substr(0, le), nullptr, 16);
      while (buffer_.size() < le + 2 + size + 2)
        if (!fill()) return r;
      r.body.append(buffer_, le + 2, size);
      buffer_.erase(0, le + 2 + size + 2);
      if (size == 0) break;
    }
    r.complete = true;
  } else if (!length.empty()) {
    std::size_t want = std::stoull(length);
    while (buffer_.size() < want)
      if (!fill()) break;
    std::size_t take = std::min(want, buffer_.size());
    r.body = buffer_.substr(0, take);
    buffer_.erase(0, take);
    r.complete = take == want;
  } else if (r.status == 204 || r.status == 304) {
    r.complete = true;
  } else {
    while (fill()) {
    }
    r.body = std::move(buffer_);
    buffer_.clear();
    r.complete = lastError_ == 0;
  }
  return r;
}

std::string RawHttpConnection::readUntil(const std::string& marker) {
  std::size_t at;
  while ((at = buffer_.find(marker)) == std::string::npos)
    if (!fill()) return {};
  std::string out = buffer_.substr(0, at + marker.size());
  buffer_.erase(0, at + marker.size());
  return out;
}

std::string RawHttpConnection::readToEnd(int* error) {
  while (fill()) {
  }
  if (error != nullptr) *error = lastError_;
  std::string out = std::move(buffer_);
  buffer_.clear();
  return out;
}

bool RawHttpConnection::peerClosed() {
  if (!buffer_.empty()) return false;
  return !fill() && lastError_ != ETIMEDOUT;
}

std::string requestText(const std::string& method, const std::string& target, const std::string& host,
                        const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  if (!body.empty() || method == "PUT" || method == "POST")
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return req + "\r\n" + body;
}

std::string chunkFrames(const std::string& data, std::size_t piece, const std::string& extension) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const std::string part = data.substr(at, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx", part.size());
    out += size + extension + "\r\n" + part + "\r\n";
  }
  return out + "0" + extension + "\r\n";
}

}  // namespace qvo::testing
