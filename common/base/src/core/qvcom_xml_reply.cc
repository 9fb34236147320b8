#include "core/qvcom_xml_reply.h"

#include <cstring>

// The scan follows rapidxml::xml_document::parse<0> step by step (parse_node, parse_element,
// parse_node_contents and the skips they call), reading the text where the parser also writes
// into it only behind its position. Where the parser would throw, the scan stops.
namespace {

bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A character of an element name: anything but blanks, '/', '>', '?' and the end.
bool nameChar(char c) { return c != '\0' && !blank(c) && c != '/' && c != '>' && c != '?'; }

// A character of an attribute name: a name character other than '<', '=' and '!'.
bool attributeNameChar(char c) { return nameChar(c) && c != '<' && c != '=' && c != '!'; }

void skipBlanks(const char*& p) {
  while (blank(*p)) ++p;
}

// Moves p past the first `end` from p on; false when the text ends first.
bool skipPast(const char*& p, const char* end) {
  const char* at = std::strstr(p, end);
  if (at == nullptr) return false;
  p = at + std::strlen(end);
  return true;
}

// A document type after "<!DOCTYPE" and its blank: up to the first '>' outside a bracketed part,
// where brackets nest.
bool skipDoctype(const char*& p) {
  while (*p != '>') {
    if (*p == '\0') return false;
    if (*p != '[') {
      ++p;
      continue;
    }
    ++p;
    for (int64_t brackets = 1; brackets > 0; ++p) {
      if (*p == '[') ++brackets;
      if (*p == ']') --brackets;
      if (*p == '\0') return false;
    }
  }
  ++p;
  return true;
}

enum class Node { kPassed, kOpened, kFailed };

// One node from the character after its '<': markup passed over (a declaration, processing
// instruction, comment, CDATA section, document type, any other "<!...>", a self-closed element)
// or an element whose contents follow.
Node readNode(const char*& p) {
  if (p[0] == '?') {
    ++p;
    if ((p[0] == 'x' || p[0] == 'X') && (p[1] == 'm' || p[1] == 'M') && (p[2] == 'l' || p[2] == 'L') && blank(p[3])) {
      p += 4;
    }
    return skipPast(p, "?>") ? Node::kPassed : Node::kFailed;
  }
  if (p[0] == '!') {
    bool closed;
    if (p[1] == '-' && p[2] == '-') {
      p += 3;
      closed = skipPast(p, "-->");
    } else if (std::strncmp(p + 1, "[CDATA[", 7) == 0) {
      p += 8;
      closed = skipPast(p, "]]>");
    } else if (std::strncmp(p + 1, "DOCTYPE", 7) == 0 && blank(p[8])) {
      p += 9;
      closed = skipDoctype(p);
    } else {
      ++p;
      closed = skipPast(p, ">");
    }
    return closed ? Node::kPassed : Node::kFailed;
  }
  const char* name = p;
  while (nameChar(*p)) ++p;
  if (p == name) return Node::kFailed;
  skipBlanks(p);
  while (attributeNameChar(*p)) {
    while (attributeNameChar(*p)) ++p;
    skipBlanks(p);
    if (*p != '=') return Node::kFailed;
    ++p;
    skipBlanks(p);
    const char quote = *p;
    if (quote != '\'' && quote != '"') return Node::kFailed;
    const char* close = std::strchr(p + 1, quote);
    if (close == nullptr) return Node::kFailed;
    p = close + 1;
    skipBlanks(p);
  }
  if (p[0] == '>') {
    ++p;
    return Node::kOpened;
  }
  if (p[0] == '/' && p[1] == '>') {
    p += 2;
    return Node::kPassed;
  }
  return Node::kFailed;
}

}  // namespace

bool QvcomXmlReply::nestingWithin(const char* text, int32_t limit) {
  if (text == nullptr) return true;
  const char* p = text;
  if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
      static_cast<unsigned char>(p[2]) == 0xBF) {
    p += 3;
  }
  int32_t depth = 0;  // elements whose contents are being read
  while (true) {
    skipBlanks(p);
    if (*p == '\0') return true;
    if (*p != '<') {
      if (depth == 0) return true;  // text outside the root: the parser stops there
      while (*p != '<' && *p != '\0') ++p;
      continue;
    }
    if (depth > 0 && p[1] == '/') {
      p += 2;
      while (nameChar(*p)) ++p;
      skipBlanks(p);
      if (*p != '>') return true;
      ++p;
      --depth;
      continue;
    }
    ++p;
    switch (readNode(p)) {
      case Node::kFailed:
        return true;
      case Node::kOpened:
        if (++depth > limit) return false;
        break;
      case Node::kPassed:
        break;
    }
  }
}
