// A path of a catalog volume: wyke://<catalog id>/volume/<volume id>[/<path inside the volume>].
//
// init parses it with the URI parser of the base record and then checks the scheme and splits
// the components; a failure clears the valid flag and sets 4112 with the reason. Components "."
// and "..", and a '*' in any component but the last, are refused: the path inside the volume
// names an object under the volume's storage location, and such components would name another
// one.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_path.h"
#include "core/qvo_str_util.h"

class MarskVolumePath : public QvoPath {
 public:
  explicit MarskVolumePath(StrPtr text) : QvoPath(std::move(text)) {}
  ~MarskVolumePath() override = default;

  void init(const std::shared_ptr<QvoHandleCtx>& ctx) override;
  // The base parser's verdict and this path's own checks.
  bool isVolumePathValid() const { return _volumeValid && isValid(); }

  const StrPtr& getMarskCatalogId() const { return _catalogId; }
  const StrPtr& getMarskVolumeId() const { return _volumeId; }
  // Empty for the volume's root, otherwise "/" and the components after the volume id.
  const StrPtr& getMarskVolumePath() const { return _volumePath; }

  // The components of a path text (empty pieces dropped, each trimmed of spaces).
  static QvoStringsPtr getComponents(const StrPtr& path);
  // "" for "/", the text without its first character when it starts with '/', else a copy.
  static StrPtr pathToVolumePath(const StrPtr& path);
  // "" for an absent or empty text, else the text ending in '/'.
  static StrPtr maybeAddTrailingSlash(const StrPtr& text);

 private:
  bool _volumeValid = true;
  StrPtr _volumePath;
  StrPtr _catalogId;
  StrPtr _volumeId;
};
