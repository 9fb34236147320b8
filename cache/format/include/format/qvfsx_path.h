// The URL parser of the cache client: <scheme>://<host>[:<port>][/<path>][?<query>], the host of
// an object-store URL read as <bucket>[.<endpoint>]. One forward scan; never throws. A text that
// breaks a rule gives a path whose isValid() is false and whose gated readers give empty texts
// (port -1).
//
// User information ("user:secret@" before the host) is never split off. It never reaches a log
// line: logged input texts show it as "***". An object-store URL that carries it is invalid, so
// no part of a credential becomes a bucket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsxPath {
 public:
  explicit QvfsxPath(const std::shared_ptr<std::string>& text);
  virtual ~QvfsxPath() = default;

  bool isValid() const { return _valid; }
  std::string getScheme() const { return gated(_scheme); }
  std::string getHost() const { return gated(_host); }
  std::string getBucket() const { return gated(_bucket); }
  std::string getQuery() const { return gated(_query); }
  std::string getHdfsUrl() const { return gated(_hdfsUrl); }
  int32_t getPort() const { return _valid ? _port : -1; }
  std::string getRawPath() const { return gated(_path); }
  // The path with one trailing "/" removed; "/" stays "/".
  std::string getPath() const;
  // The object key: empty for "/", else the path without its leading "/". Not gated.
  std::string getKey() const;
  // Endpoint, then ":" and the port when there is one.
  std::string getEndpoint() const;
  // scheme "://" host, then ":" and the port when there is one.
  std::string getRoot() const;
  // getRoot() followed by the raw path.
  std::string toString() const;

  bool isVosPath() const { return _vos; }
  bool isWykePath() const { return _wyke; }
  bool isS3Path() const { return _s3; }
  bool isHdfsPath() const { return _hdfs; }
  bool isLocalPath() const { return _local; }
  // Vendor object-store or S3 path; a data-lake storage path is not one.
  bool isObjectPath() const { return _vos || _s3; }

  // Each replaces one field; nothing is parsed or derived again.
  void setScheme(const std::string& v) { _scheme = v; }
  void setHost(const std::string& v) { _host = v; }
  void setPort(int32_t v) { _port = v; }
  void setPath(const std::string& v) { _path = v; }
  void setQurey(const std::string& v) { _query = v; }
  void setWykePathFlag() {
    _wyke = true;
    _vos = false;
  }

  // The input text with any user information replaced by "***", for log lines.
  static std::string maskUserInfo(const std::string& text);

 protected:
  void parseUrl(const std::string& text);
  void parseFileStorePath();
  // Ends the host at a trailing ":<digits>" of [begin, end) and sets port; gives the host's end.
  static const char* SplitHostAndPort(const char* begin, const char* end, int32_t& port);
  static bool isAllSpaces(const char* s);
  bool isObjectScheme() const;

 private:
  std::string gated(const std::string& v) const { return _valid ? v : std::string(); }

  bool _valid = true;
  std::string _input;
  std::string _scheme;
  std::string _host;
  int32_t _port = -1;
  std::string _path;
  std::string _query;
  std::string _bucket;
  std::string _endpoint;
  bool _vos = false;
  bool _wyke = false;
  bool _s3 = false;
  bool _hdfs = false;
  bool _local = false;
  std::string _hdfsUrl;
};
