// Reading a service's XML reply with RapidXML, whose parser descends one call level per nested
// element: a reply nesting elements a million deep runs the stack out. The nesting is measured
// first, by a scan that splits the text into markup exactly as RapidXML's parse<0> does, so that
// no spelling the parser reads as an element can hide from it.
#pragma once

#include <cstdint>

#include <rapidxml/rapidxml.hpp>

class QvcomXmlReply {
 public:
  // Deepest element nesting a reply may have; replies nest well below ten.
  static constexpr int32_t kMaxDepth = 128;

  // False when elements of the zero-terminated text nest deeper than `limit` as parse<0> reads
  // them (an element counts from its opening tag on, a self-closed one not at all). The scan
  // stops where the parser would fail, so a text the parser refuses may give either answer.
  static bool nestingWithin(const char* text, int32_t limit);

  // parse<0> of the text once its nesting is within `limit`; a deeper text throws
  // rapidxml::parse_error as a malformed one does.
  static void parse(rapidxml::xml_document<char>& doc, char* text, int32_t limit = kMaxDepth) {
    if (!nestingWithin(text, limit)) throw rapidxml::parse_error("elements nest too deep", text);
    doc.parse<0>(text);
  }
};
