// Table-driven reader of the catalog's JSON replies. Private to the library: RapidJSON stays in
// the reader's unit.
#pragma once

#include <string>

class MarskHttpResponse;
class MarskInitVolumeInnerResponse;
class MarskGetVolumeFileInfoInnerResponse;
class MarskListVolumeFilesInnerResponse;
class MarskListVolumeFilesBatchInnerResponse;

class MarskJsonReader {
 public:
  // Each reads `body` into the reply's members; false at a fault, after which the members read
  // before it keep their values. Never throws.
  static bool read(std::string& body, MarskInitVolumeInnerResponse& reply);
  static bool read(std::string& body, MarskGetVolumeFileInfoInnerResponse& reply);
  static bool read(std::string& body, MarskListVolumeFilesInnerResponse& reply);
  static bool read(std::string& body, MarskListVolumeFilesBatchInnerResponse& reply);
};
