// A cache path taken apart once: scheme, bucket, path and its components, and the internal path
// under which the cache's namespace keeps it (scheme and bucket folded into the first component).
// Values never change after construction; parents, ancestors and roots are new values.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QvfsxPath;

class QvfsxResolvedPathInfo {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using StrList = std::vector<StrPtr>;

  static constexpr std::size_t kMaxLastComponentBytes = 999;

  QvfsxResolvedPathInfo() = default;
  explicit QvfsxResolvedPathInfo(const std::string& uri);
  QvfsxResolvedPathInfo(const QvfsxResolvedPathInfo& other) = default;

  bool isValid() const { return _valid; }
  const StrPtr& getUri() const { return _uri; }
  const StrPtr& getScheme() const { return _scheme; }
  const StrPtr& getBucket() const { return _bucket; }
  const StrPtr& getPath() const { return _path; }
  const StrPtr& getInternalPath() const { return _internalPath; }
  const std::shared_ptr<StrList>& getComponents() const { return _components; }
  const std::shared_ptr<StrList>& getInternalComponents() const { return _internalComponents; }

  StrPtr getLastComponent() const;
  QvfsxResolvedPathInfo getParent();
  // The ancestor `depth` levels up; depth must not exceed the number of components.
  QvfsxResolvedPathInfo getAncestor(int depth) const;
  QvfsxResolvedPathInfo getRoot() const;
  bool isRoot() const;
  std::string toString();

 private:
  void splitPath();
  void makeInternalPath();

  std::shared_ptr<QvfsxPath> _parsed;
  StrPtr _uri;
  StrPtr _scheme;
  StrPtr _bucket;
  StrPtr _path;
  StrPtr _internalPath;
  bool _valid = false;
  std::shared_ptr<StrList> _components;
  std::shared_ptr<StrList> _internalComponents;
};

// Whether a rename must be atomic, carried from the client's rename call to the backend.
class QvfsxRenameOpContext {
 public:
  explicit QvfsxRenameOpContext(bool atomicRename) : _atomicRename(atomicRename) {}
  bool isAtomicRename() const { return _atomicRename; }

 private:
  bool _atomicRename;
};
