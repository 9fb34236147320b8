// The wide-table client's HTTP layer: checked pool settings, a bounded pool of reusable
// connections shared by all calls of one client, and one connection that sends a POST over the
// RPC framework's HTTP channel and keeps the reply for the pipeline to read. The framework's own
// retrying is off: retries are the client's business.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvane::columba {

enum HttpMethod : int32_t { GET = 0, POST = 1 };

class HttpConfig {
 public:
  HttpConfig() = default;

  void SetMaxConnections(int32_t maxConnections);
  void SetConnectTimeoutInMS(int32_t timeout);
  void SetRequestTimeoutInMS(int32_t timeout);
  void SetEnableKeepAlive(bool enable) { EnableKeepAlive = enable; }
  void setEnableHttps(bool enable) { EnableHttps = enable; }

  int32_t GetMaxConnections() const { return MaxConnections; }
  int32_t GetConnectTimeoutInMS() const { return ConnectTimeoutInMS; }
  int32_t GetRequestTimeoutInMS() const { return RequestTimeoutInMS; }
  bool GetEnableKeepAlive() const { return EnableKeepAlive; }
  bool getEnableHttps() const { return EnableHttps; }

 private:
  int32_t MaxConnections = 5000;
  int32_t ConnectTimeoutInMS = 2000;
  int32_t RequestTimeoutInMS = 10000;
  bool EnableKeepAlive = true;
  bool EnableHttps = false;
};

class HttpConnection {
 public:
  HttpConnection(int32_t connectTimeoutInMS, int32_t requestTimeoutInMS, bool enableHttps);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Clears everything of the previous call; the channel is set up again on the next send.
  void Reset();

  void SetURL(const std::string& url) { Url = url; }
  void SetRequestBody(const std::string& body) { RequestBody = body; }
  // Sets one header, replacing an earlier value of the same name.
  void AddRequestHeader(const std::string& name, const std::string& value) { RequestHeaders[name] = value; }
  // Adds the pairs whose names are not present yet.
  void SetRequestHeaders(const std::map<std::string, std::string>& headers);
  void SetHttpMethod(HttpMethod method) { Method = method; }
  HttpMethod GetHttpMethod() const { return Method; }

  // One synchronous POST. Returns 200 for any 2xx reply, the HTTP status of an error reply, or a
  // value below 200 when no status came back (minus the framework's error code; -1 when the
  // channel cannot be set up).
  int32_t SendRequest();

  const std::map<std::string, std::string>& GetRequestHeaders() const { return RequestHeaders; }
  const std::string& GetRequestBody() const { return RequestBody; }
  const std::string& GetURL() const { return Url; }
  int32_t GetResponseStatus() const { return ResponseStatus; }
  const std::map<std::string, std::string>& GetResponseHeaders() const { return ResponseHeaders; }
  const std::string& GetResponseBody() const { return ResponseBody; }
  const std::string& GetCurlMessage() const { return CurlMessage; }

  // The status of a failed exchange from the framework's error code and text: the number after
  // "HTTP/1.1 " when the text holds a status line, otherwise minus the error code.
  static int32_t ParseHttpRetCode(int errorCode, const std::string& errorText);
  // Removes leading and trailing spaces, carriage returns and line feeds in place.
  static void StringTrim(std::string* text);

 private:
  struct Transport;

  int32_t ConnectTimeoutInMS;
  int32_t RequestTimeoutInMS;
  std::unique_ptr<Transport> Net;  // channel, its options, the controller and the retry policy
  bool ChannelReady = false;
  int32_t ResponseStatus = 0;
  std::map<std::string, std::string> RequestHeaders;
  std::map<std::string, std::string> ResponseHeaders;
  std::string Url;
  std::string RequestBody;
  std::string ResponseBody;
  std::string CurlMessage;
  HttpMethod Method = POST;
  bool EnableHttps;
};

class HttpClient {
 public:
  explicit HttpClient(const HttpConfig& config) : Config(config) {}
  // Destroys the idle connections; every connection handed out must have come back.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // An idle connection (reset) or a new one; null when MaxConnections are alive. Never waits.
  HttpConnection* GetConnection();
  // Keeps the connection for reuse (or destroys it without keep-alive) and trims the idle list
  // when more than half of the live connections sit idle.
  void AddConnection(HttpConnection* connection);

  const HttpConfig& GetConfig() const { return Config; }
  int32_t GetConnectionCount() const;
  int32_t GetIdleCount() const;

 private:
  HttpConnection* NewConnection();
  void FreeConnection(HttpConnection* connection);

  const HttpConfig Config;
  mutable std::mutex Mutex;
  std::list<HttpConnection*> IdleConnections;  // front: most recently returned
  int32_t ConnectionCount = 0;
};

}  // namespace corvane::columba
