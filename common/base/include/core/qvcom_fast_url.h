// Single-pass parser of scheme://[userinfo@]host[:port][/path][?query] locations that also
// splits the host into bucket and endpoint. An unparsable text gives an invalid value whose
// getters return empty results.
//
// Every getter and composed text keeps the user info as given, password included: the values
// are what back ends receive. Texts meant for log lines and status messages go through
// QvcomUri::redact first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class QvcomFastUrl {
 public:
  explicit QvcomFastUrl(const std::string& url);
  virtual ~QvcomFastUrl() = default;

  bool isValid() const { return _valid; }

  std::string getScheme() const;
  std::string getUserInfo() const;
  std::string getHost() const;
  int32_t getPort() const;
  // The path as parsed (never empty on a valid value).
  std::string getRawPath() const;
  // The path without one trailing "/"; "/" stays "/".
  std::string getPath() const;
  std::string getQuery() const;
  std::string getBucket() const;
  std::string getEndpoint() const;

  // scheme://[userinfo@]host[:port]
  std::string getRoot() const;
  // getRoot() followed by the raw path; the query is left out.
  std::string toString() const;
  // [userinfo@]host:port, where a missing port prints as -1.
  std::string getAuthority() const;

  // Each setter replaces one part only: bucket, endpoint and validity are not recomputed.
  void setScheme(const std::string& scheme) { _scheme = scheme; }
  void setUserInfo(const std::string& userInfo) { _userInfo = userInfo; }
  void setHost(const std::string& host) { _host = host; }
  void setPort(int32_t port) { _port = port; }
  void setPath(const std::string& path) { _path = path; }
  void setQurey(const std::string& query) { _query = query; }

  // True when the text holds only blanks (" "), also when it is empty.
  static bool isAllSpaces(std::string_view text);
  // Splits [first, last) into host and port: returns the end of the host and stores the port
  // (-1 when there is none, 0 for a colon without digits).
  static const char* SplitHostAndPort(const char* first, const char* last, int32_t* port);

 private:
  void parseUrl();

  bool _valid = true;
  std::string _text;
  std::string _scheme;
  std::string _userInfo;
  std::string _host;
  int32_t _port = -1;
  std::string _path;
  std::string _query;
  std::string _bucket;
  std::string _endpoint;
};
