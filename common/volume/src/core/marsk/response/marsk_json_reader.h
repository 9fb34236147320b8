// Table-driven reader of the catalog's JSON replies. Private to the library: RapidJSON stays in
// the reader's unit.
#pragma once

#include <string>
#include <string_view>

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
  // The text of a raw JSON string (without its quotes) with its escapes decoded; the raw text
  // itself when it is not a valid JSON string.
  static std::string decodeText(std::string_view raw);
};
