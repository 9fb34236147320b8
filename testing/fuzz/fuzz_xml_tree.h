// expat's reading of a reply body, the independent reading the XML targets hold the library's
// readers to. It keeps the tree RapidXML's parse<0> builds from the same bytes: elements with
// their names and element children, and as each element's value the text of its first data run
// (a stretch of text between two pieces of markup that is not all blanks in the body). Where
// expat refuses the bytes nothing is compared.
//
// expat decides what is well-formed, where each element, run and piece of markup lies and that
// every reference is sound; a run's text is then taken from the body itself (decoded(): the
// predefined entities and character references decoded, a reference to any other entity kept as
// written, as RapidXML keeps it, line ends as they stand, where expat would report CR LF as LF).
// Declared entities are never expanded. The raw places of every tag, comment and CDATA section
// are kept for readers with lexical rules of their own (the object listing reader).
#pragma once

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvo::fuzz::xml {

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct Node {
  std::string name;
  std::string value;   // the first data run, decoded; empty when there is none
  bool hasValue = false;
  Range valueAt;       // that run in the body
  int parent = -1;
  std::vector<int> children;  // element children, in document order
  Range startTag;             // "<name ...>" or "<name .../>"
  Range endTag;               // "</name>"; empty, at startTag.end, for an empty-element tag
  bool selfClosed = false;
  bool markup = false;  // holds a comment, processing instruction or CDATA section
  bool text = false;    // holds a data run
};

struct Document {
  bool wellFormed = false;
  bool doctype = false;         // a document type declaration stands before the root
  Range doctypeAt;              // its place
  bool doctypeAsRapidXml = true;  // RapidXML's pass over it ends where it ends
  int depth = 0;                // deepest nesting of elements that are not self-closed
  std::vector<Node> nodes;      // nodes[0] is the root of a well-formed document
  std::vector<Range> comments;  // "<!--...-->", anywhere
  std::vector<Range> cdata;     // "<![CDATA[...]]>"
  std::vector<Range> pis;       // processing instructions and the XML declaration

  const Node* root() const { return wellFormed && !nodes.empty() ? &nodes[0] : nullptr; }
  const Node& at(int i) const { return nodes[static_cast<std::size_t>(i)]; }
  // The first element child named exactly name, or null.
  const Node* child(const Node* n, std::string_view name) const {
    if (n == nullptr) return nullptr;
    for (int c : n->children) {
      if (at(c).name == name) return &at(c);
    }
    return nullptr;
  }
  std::vector<const Node*> children(const Node* n, std::string_view name) const {
    std::vector<const Node*> out;
    if (n == nullptr) return out;
    for (int c : n->children) {
      if (at(c).name == name) out.push_back(&at(c));
    }
    return out;
  }
  // The value of the first child named name: "" when there is none, as RapidXML's value() of an
  // element without data.
  std::string valueOf(const Node* n, std::string_view name) const {
    const Node* c = child(n, name);
    return c == nullptr ? std::string() : c->value;
  }
};

inline void appendUtf8(unsigned long code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Text of a body that expat accepted, its references decoded as XML defines them (expat has
// checked each is complete and names a legal character or an entity); a reference to an entity
// other than the five predefined ones stays as written.
inline std::string decoded(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::size_t semi = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
    if (semi == std::string_view::npos) {
      out.push_back(raw[i]);
      continue;
    }
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "amp") {
      out.push_back('&');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name == "quot") {
      out.push_back('"');
    } else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      unsigned long code = 0;
      for (char c : name.substr(hex ? 2 : 1)) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
      }
      appendUtf8(code, out);
    } else {
      out.append(raw.substr(i, semi - i + 1));
    }
    i = semi;
  }
  return out;
}

inline bool xmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

namespace detail {

struct Builder {
  XML_Parser parser = nullptr;
  std::string_view bytes;
  Document* doc = nullptr;
  std::vector<int> open;  // elements whose contents are being read
  int openNotSelfClosed = 0;
  std::size_t runStart = 0;  // where the text after the last piece of markup begins
  bool inCdata = false;
  std::size_t prologEnd = 0;  // end of the last markup before the document type

  std::size_t index() const { return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser)); }
  std::size_t count() const { return static_cast<std::size_t>(XML_GetCurrentByteCount(parser)); }

  // Ends the text run that markup at `at` closes.
  void flush(std::size_t at) {
    if (!open.empty() && !inCdata && runStart < at && at <= bytes.size()) {
      const std::string_view raw = bytes.substr(runStart, at - runStart);
      if (std::any_of(raw.begin(), raw.end(), [](char c) { return !xmlBlank(c); })) {
        Node& n = doc->nodes[static_cast<std::size_t>(open.back())];
        n.text = true;
        if (!n.hasValue) {
          n.value = decoded(raw);
          n.hasValue = true;
          n.valueAt = {runStart, at};
        }
      }
    }
  }
  void markupAt(Range r) {
    if (!open.empty()) doc->nodes[static_cast<std::size_t>(open.back())].markup = true;
    runStart = r.end;
    if (open.empty() && doc->nodes.empty()) prologEnd = r.end;
  }
  Range here() const { return {index(), index() + count()}; }

  static void start(void* self, const char* name, const char**) {
    auto* b = static_cast<Builder*>(self);
    const Range r = b->here();
    b->flush(r.begin);
    Node n;
    n.name = name;
    n.startTag = r;
    n.parent = b->open.empty() ? -1 : b->open.back();
    n.selfClosed = r.end >= 2 && r.end <= b->bytes.size() && b->bytes[r.end - 2] == '/';
    const int id = static_cast<int>(b->doc->nodes.size());
    if (n.parent >= 0) b->doc->nodes[static_cast<std::size_t>(n.parent)].children.push_back(id);
    if (!n.selfClosed) b->doc->depth = std::max(b->doc->depth, ++b->openNotSelfClosed);
    b->doc->nodes.push_back(std::move(n));
    b->open.push_back(id);
    b->runStart = r.end;
  }
  static void end(void* self, const char*) {
    auto* b = static_cast<Builder*>(self);
    const Range r = b->here();
    b->flush(r.begin);
    Node& n = b->doc->nodes[static_cast<std::size_t>(b->open.back())];
    n.endTag = r.end > r.begin ? r : Range{n.startTag.end, n.startTag.end};
    if (!n.selfClosed) --b->openNotSelfClosed;
    b->open.pop_back();
    b->runStart = r.end;
  }
  // Text is taken from the body when its run ends; references to declared entities come to the
  // default handler (set so that expat does not expand them) and stay as written.
  static void ignored(void*, const char*, int) {}
  static void comment(void* self, const char*) {
    auto* b = static_cast<Builder*>(self);
    const Range r = b->here();
    b->flush(r.begin);
    b->doc->comments.push_back(r);
    b->markupAt(r);
  }
  static void pi(void* self, const char*, const char*) {
    auto* b = static_cast<Builder*>(self);
    const Range r = b->here();
    b->flush(r.begin);
    b->doc->pis.push_back(r);
    b->markupAt(r);
  }
  static void decl(void* self, const XML_Char*, const XML_Char*, int) {
    auto* b = static_cast<Builder*>(self);
    const Range r = b->here();
    b->doc->pis.push_back(r);
    b->prologEnd = r.end;
  }
  static void cdataStart(void* self) {
    auto* b = static_cast<Builder*>(self);
    const Range r = b->here();
    b->flush(r.begin);
    b->inCdata = true;
    b->doc->cdata.push_back({r.begin, r.begin});
    b->markupAt(r);
  }
  static void cdataEnd(void* self) {
    auto* b = static_cast<Builder*>(self);
    const Range r = b->here();
    b->inCdata = false;
    b->doc->cdata.back().end = r.end;
    b->runStart = r.end;
  }
  static void doctypeStart(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* b = static_cast<Builder*>(self);
    b->doc->doctype = true;
    const std::size_t at = b->bytes.find('<', b->prologEnd);
    b->doc->doctypeAt.begin = at == std::string_view::npos ? b->bytes.size() : at;
  }
  static void doctypeEnd(void* self) {
    auto* b = static_cast<Builder*>(self);
    b->doc->doctypeAt.end = b->here().end;
  }
};

// Where RapidXML's pass over "<!DOCTYPE" ends (after its '>'), brackets nesting; npos when the
// text ends first.
inline std::size_t rapidXmlDoctypeEnd(std::string_view bytes, std::size_t at) {
  std::size_t p = at + 9;  // "<!DOCTYPE" and the blank after it
  while (p < bytes.size() && bytes[p] != '>') {
    if (bytes[p] == '\0') return std::string_view::npos;
    if (bytes[p] != '[') {
      ++p;
      continue;
    }
    ++p;
    for (int depth = 1; depth > 0; ++p) {
      if (p >= bytes.size() || bytes[p] == '\0') return std::string_view::npos;
      if (bytes[p] == '[') ++depth;
      if (bytes[p] == ']') --depth;
    }
  }
  return p < bytes.size() ? p + 1 : std::string_view::npos;
}

}  // namespace detail

// The body read as UTF-8 whatever it declares, as RapidXML reads bytes.
inline Document read(std::string_view bytes) {
  Document doc;
  detail::Builder b;
  b.bytes = bytes;
  b.doc = &doc;
  b.parser = XML_ParserCreate("UTF-8");
  if (b.parser == nullptr) return doc;
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, detail::Builder::start, detail::Builder::end);
  XML_SetCharacterDataHandler(b.parser, detail::Builder::ignored);
  XML_SetDefaultHandler(b.parser, detail::Builder::ignored);  // and no expansion of declared entities
  XML_SetCommentHandler(b.parser, detail::Builder::comment);
  XML_SetProcessingInstructionHandler(b.parser, detail::Builder::pi);
  XML_SetXmlDeclHandler(b.parser, detail::Builder::decl);
  XML_SetCdataSectionHandler(b.parser, detail::Builder::cdataStart, detail::Builder::cdataEnd);
  XML_SetDoctypeDeclHandler(b.parser, detail::Builder::doctypeStart, detail::Builder::doctypeEnd);
  doc.wellFormed = XML_Parse(b.parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(b.parser);
  if (doc.nodes.empty()) doc.wellFormed = false;
  if (doc.doctype) {
    doc.doctypeAsRapidXml = bytes.compare(doc.doctypeAt.begin, 9, "<!DOCTYPE") == 0 &&
                            detail::rapidXmlDoctypeEnd(bytes, doc.doctypeAt.begin) == doc.doctypeAt.end;
  }
  return doc;
}

}  // namespace qvo::fuzz::xml
