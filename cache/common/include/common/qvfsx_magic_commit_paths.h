// Recognises staged data files of the magic commit layout (<out>/__magic.../__base/<rel>) and
// maps them to their final path <out>/<rel>. Elements are percent-decoded; a staged path with an
// element that decodes to ".", ".." or holds "/" is not taken as a magic-commit path, so the
// destination never leaves the output directory. One object per call and thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QvfsxMagicCommitPaths {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  explicit QvfsxMagicCommitPaths(StrPtr path);
  virtual ~QvfsxMagicCommitPaths() = default;

  bool isMagicCommitPath();
  bool isMagicFile() const;
  bool isMagicPath() const;
  bool isCommitMetadataFile() const;
  void splitPathToElements();
  static bool isAbsolutePath(const StrPtr& path);
  // The destination of a staged data file; otherwise the path itself (the same pointer).
  StrPtr getDestinationPath();

 private:
  bool hasUnsafeElement() const;

  StrPtr _path;
  bool _splitDone = false;
  std::vector<StrPtr> _elements;
  bool _unsafe = false;
  const std::string _pendingSuffix = ".pending";
  const std::string _pendingSetSuffix = ".pendingset";
  const std::string _magicPrefix = "__magic";
  const std::string _baseMarker = "__base";
};
