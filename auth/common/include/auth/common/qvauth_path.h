// A storage URI as the authorization client reads it: scheme, host and port, path, query, and the
// host split into bucket and endpoint at its first dot. Parsing never fails: an unusable text
// clears the valid flag and every getter then gives an empty value (the port -1).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvauthPath {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  explicit QvauthPath(const StrPtr& text);
  virtual ~QvauthPath() = default;

  void parseUrl(const std::string& text);
  // Scheme rules: an object-store scheme needs a bucket, "hdfs" gets a placeholder endpoint, and
  // only "tarvo" and "local" may have an empty host.
  void parseFileStorePath();
  // Walks back from `end` over digits, never looking at `first`: at a ':' the digits after it are
  // the port (none: 0) and the host ends there; otherwise the port stays -1. Returns where the
  // host ends.
  static std::string::size_type SplitHostAndPort(const std::string& text, std::string::size_type first,
                                                 std::string::size_type end, int32_t* port);
  static bool isAllSpaces(const char* s);
  bool isObjectScheme() const;

  std::string getScheme() const;
  std::string getHost() const;
  int32_t getPort() const;
  std::string getBucket() const;
  // The endpoint, followed by ":" and the port when one is set.
  std::string getEndpoint() const;
  std::string getRawPath() const;
  // The path without one trailing "/" unless it is just "/".
  std::string getPath() const;
  std::string getQuery() const;
  std::string toString() const;
  // The object key: empty for "/", else the path without its leading "/". No validity test.
  std::string getKey() const;
  bool isValid() const { return valid; }

  void setScheme(std::string v) { scheme = std::move(v); }
  void setHost(std::string v) { host = std::move(v); }
  void setPort(int32_t v) { port = v; }
  void setPath(std::string v) { path = std::move(v); }
  void setQurey(std::string v) { query = std::move(v); }

 private:
  bool valid = true;
  std::string raw;
  std::string scheme;
  std::string host;
  int32_t port = -1;
  std::string path;
  std::string query;
  std::string bucket;
  std::string endpoint;
};
