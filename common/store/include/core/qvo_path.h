// Parsed form of a path URI as stores see it: scheme, user info, host and port (the host split into
// bucket and endpoint at its first dot), the path and a query that directly follows the authority.
//
// Composed texts (root, normalised text, parent) keep the user info as given, password included:
// they are values that back ends receive. Log lines and status messages use toPrintable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoHandleCtx;

// The texts of one path in one block: the text to parse and the parts a parse finds in it.
struct QvoPathTexts {
  std::string text;
  std::string scheme;
  std::string userInfo;
  std::string host;
  std::string bucket;
  std::string endpoint;
  std::string path;
  std::string query;
  bool claimed = false;  // the parts belong to a parse
};

class QvoPath {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // init must be called next.
  explicit QvoPath(StrPtr text);
  // The text is texts->text; the parts are held in the same block (which may be one element of
  // storage shared by many paths, owned through the aliasing pointer).
  explicit QvoPath(std::shared_ptr<QvoPathTexts> texts);
  virtual ~QvoPath() = default;

  // Parses the text; an unusable text only clears the valid flag, the context is never changed.
  virtual void init(const std::shared_ptr<QvoHandleCtx>& ctx);
  // As init, for the many paths of one listing: a part (scheme, user info, host, bucket,
  // endpoint) equal to the parsed sibling's is held as the sibling's text, not a copy.
  void initLike(const std::shared_ptr<QvoHandleCtx>& ctx, const QvoPath& sibling);

  bool isValid() const { return _valid; }
  // True once init has run.
  bool isParsed() const { return _parsed; }

  const StrPtr& getScheme() const { return _scheme; }
  const StrPtr& getHost() const { return _host; }
  const StrPtr& getBucket() const { return _bucket; }
  const StrPtr& getEndpoint() const { return _endpoint; }
  const StrPtr& getUserInfo() const { return _userInfo; }
  const StrPtr& getRawPath() const { return _path; }
  const StrPtr& getQuery() const { return _query; }
  int32_t getPort() const { return _port; }

  // Empty when invalid; "/" stays; otherwise without one trailing "/".
  StrPtr getPath() const;
  // Empty when invalid or the path is "/"; otherwise the path without its leading "/".
  StrPtr getObjectKey() const;
  // scheme "://" [userinfo "@"] host [":" port]; empty when invalid.
  StrPtr getRoot() const;
  // Root followed by the path; the stored text becomes that value. Empty when invalid. Safe to
  // call from several threads at once.
  StrPtr toString();
  // Root followed by the path with a password in the user info shown as "***", for log lines
  // and status messages; empty when invalid or never parsed. Changes nothing.
  std::string toPrintable() const;
  // Root followed by the parent of the path; empty when invalid.
  StrPtr getParent() const;
  // When valid, makes value (with "/" put in front when missing) the path.
  void setPath(const StrPtr& value);

 protected:
  // For derived paths that split the host their own way.
  void setBucketAndEndpoint(StrPtr bucket, StrPtr endpoint) {
    _bucket = std::move(bucket);
    _endpoint = std::move(endpoint);
  }

 private:
  void parse(const QvoPath* like);
  // Points every part at its empty slot of _texts.
  void bindParts();

  std::shared_ptr<QvoPathTexts> _texts;
  bool _valid = true;
  bool _parsed = false;
  StrPtr _text;
  StrPtr _scheme;
  StrPtr _host;
  int32_t _port = 0;
  StrPtr _bucket;
  StrPtr _endpoint;
  StrPtr _userInfo;
  StrPtr _path;
  StrPtr _query;
};
