// Splits a location with one of a fixed set of schemes into scheme, namespace and path.
#pragma once

#include <string>

class QvcomUri {
 public:
  // Matches the text at once; an unmatched text gives an invalid value and one WARNING line.
  explicit QvcomUri(const std::string& uri);
  virtual ~QvcomUri() = default;

  bool isValid() const { return _valid; }
  const std::string& getUri() const { return _uri; }
  const std::string& getScheme() const { return _scheme; }
  // Empty when invalid.
  std::string getNs() const;
  // Without trailing "/" ("/" for an empty path); empty when invalid.
  std::string getPath() const;
  // scheme://namespace/ (user info as given). Empty when invalid.
  std::string getRoot() const;
  // scheme://namespace + parent of the path (user info as given). Empty when invalid.
  std::string getParent() const;

  // User info as printed: the user name as given, a password after ':' as "***".
  static std::string maskUserInfo(const std::string& userInfo);
  // The text with the password of its authority's user info masked, for log lines and status
  // messages.
  static std::string redact(const std::string& text);
  // A credential-provider endpoint for log lines and status messages: any user info as "***" and
  // the query, whose parameters may carry keys, as "?***".
  static std::string printableEndpoint(const std::string& endpoint);

 private:
  std::string _uri;
  bool _valid = true;
  std::string _scheme;
  std::string _ns;
  std::string _path;
};
