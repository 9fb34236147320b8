// The path grammar of the magic committer. A path with an element beginning with "__magic" (that
// is not the committer's own ".pending"/".pendingset" file) is a magic path; its data belongs at
// the destination: the elements before the magic element, then those after a "__base" element.
// Without a "__base" element the file name (the last element) follows the elements before the
// magic element, so that the files of one magic directory keep distinct destinations. The
// destination path is plain text, as every object path is: its key is the one a plain writer of
// that path writes; the final URI is its percent-encoded form.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QvdcMagicCommitPaths {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  explicit QvdcMagicCommitPaths(StrPtr uri) : _uri(std::move(uri)) {}
  virtual ~QvdcMagicCommitPaths() = default;

  bool isMagicCommitPath();
  StrPtr getDestinationPath();
  // The path component percent-encoded ("%" included).
  static StrPtr getFinalUri(const StrPtr& path);

  void splitPathToElements();
  bool isMagicPath() const;
  bool isCommitMetadataFile() const;
  bool isMagicFile() const { return isMagicPath() && !isCommitMetadataFile(); }
  const std::vector<StrPtr>& getElements() const { return _elements; }

 private:
  StrPtr _uri;
  bool _elementsSplit = false;
  std::vector<StrPtr> _elements;
};
