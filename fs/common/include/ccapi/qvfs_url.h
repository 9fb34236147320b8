// Service URLs of the namespace service and the path operations used wherever a path enters the
// client; block access tokens.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/qvo_path.h"

class QvoHandleCtx;
class QvoStoreHandleCtx;

class QvfsUrl : public QvoPath {
 public:
  using StringPtr = std::shared_ptr<std::string>;
  using Strings = std::vector<StringPtr>;

  explicit QvfsUrl(StringPtr text);
  ~QvfsUrl() override;

  // Parses and checks the URL; failures are status 4112 on the context (the last one stays).
  void init(const std::shared_ptr<QvoHandleCtx>& ctx) override;

  const StringPtr& getRawPathCopy() const { return _rawPath; }
  const StringPtr& getVosPath() const { return _vosPath; }
  const StringPtr& getUserInfoPart1() const { return _userInfoPart1; }
  const StringPtr& getUserInfoPart2() const { return _userInfoPart2; }
  const StringPtr& getUserInfoPart3() const { return _userInfoPart3; }

  // "" for "/", without the leading "/" otherwise.
  static StringPtr pathToVosPath(const StringPtr& path);
  // The non-empty, space-trimmed components of the object-key form.
  static std::shared_ptr<Strings> getComponents(const StringPtr& path);
  // Pieces between separators, untrimmed, empty pieces left out.
  static void splitStringWithSpace(const StringPtr& text, const char* separator, Strings& out);
  // The canonical absolute path ("." and ".." resolved, "/" collapsed); absent when a component
  // holds ":".
  static StringPtr CanonicalizePath(const StringPtr& path);
  static StringPtr GetAbsPath(const StringPtr& dir, const StringPtr& name);
  // The canonical form of an absolute request path, checked for UTF-8; status 30004 on the
  // context and an absent result when there is none. Other paths come back unchanged.
  static StringPtr getStandardPath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const StringPtr& path);
  static StringPtr getPathFromUrl(const StringPtr& url);

 private:
  StringPtr _rawPath;
  StringPtr _vosPath;
  StringPtr _userInfoPart1;
  StringPtr _userInfoPart2;
  StringPtr _userInfoPart3;
};

// The block access token as the service sent it.
class QvfsToken {
 public:
  using StringPtr = std::shared_ptr<std::string>;

  QvfsToken(StringPtr identifier, StringPtr password, StringPtr kind, StringPtr service)
      : _identifier(std::move(identifier)),
        _password(std::move(password)),
        _kind(std::move(kind)),
        _service(std::move(service)) {}

  const StringPtr& getIdentifier() const { return _identifier; }
  const StringPtr& getPassword() const { return _password; }
  const StringPtr& getKind() const { return _kind; }
  const StringPtr& getService() const { return _service; }

 private:
  StringPtr _identifier;
  StringPtr _password;
  StringPtr _kind;
  StringPtr _service;
};
