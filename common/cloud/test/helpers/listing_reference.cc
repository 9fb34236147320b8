// A reference reading of listing bodies through RapidXML's document tree, written apart from the
// reader: it judges the reader's results on bodies both can read.

#include <rapidxml/rapidxml.hpp>

#include <charconv>
#include <cstring>
#include <vector>

#include "core/object/response/qvdc_listing_reader.h"
#include "helpers/listing_test_support.h"

namespace listing_test {
namespace {

using Node = rapidxml::xml_node<char>;

// Raised by the helpers below and turned into nullopt by referencePage, so one such element takes
// the whole body out of the comparison.
struct Unjudgeable {};

std::string_view nameOf(const Node* n) { return {n->name(), n->name_size()}; }

// The text of a value element under the reader's rules: leading bytes up to 0x20 and trailing
// spaces dropped. Elements holding anything but one run of text are left to the reader alone.
std::string valueOf(const Node* n) {
  const Node* child = n->first_node();
  // Child elements and CDATA fail the type test; text with a comment in its middle arrives as two
  // data nodes and fails the sibling test. No child at all gives an empty string.
  if (child != nullptr && (child->type() != rapidxml::node_data || child->next_sibling() != nullptr)) {
    throw Unjudgeable{};
  }
  // The ends follow different rules: a newline in front is dropped, but a value ending in a space
  // and a newline keeps both, because the second loop stops at a last byte that is not a space.
  std::string_view v(n->value(), n->value_size());
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return std::string(v);
}

// An empty element gives a pointer to an empty string, not null, so it stays distinct from an
// absent one.
QvoSharedString textOf(const Node* n) { return std::make_shared<std::string>(valueOf(n)); }

// Integers and flags are refused by the reader when malformed: the reference does not guess.
int64_t integerOf(const Node* n) {
  const std::string v = valueOf(n);
  int64_t out = 0;
  // from_chars skips no whitespace and takes no plus sign. An empty text or a number past the
  // int64_t range sets ec; 12x parses as 12 but leaves end at the x, which the second test
  // catches.
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size()) throw Unjudgeable{};
  return out;
}

bool flagOf(const Node* n) {
  const std::string v = valueOf(n);
  if (v == "true") return true;
  if (v == "false") return false;
  throw Unjudgeable{};
}

// The reader ends a start tag at its first '>', quoted or not; a tree reading does not.
bool hasQuotedGt(const Node* n) {
  for (const auto* a = n->first_attribute(); a != nullptr; a = a->next_attribute()) {
    // Values are seen after character references are expanded, so a '>' written as an entity
    // counts too; that only leaves more bodies unjudged.
    if (std::memchr(a->value(), '>', a->value_size()) != nullptr) return true;
  }
  for (const Node* c = n->first_node(); c != nullptr; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element && hasQuotedGt(c)) return true;
  }
  return false;
}

bool hasElements(const Node* n) {
  for (const Node* c = n->first_node(); c != nullptr; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element) return true;
  }
  return false;
}

// Pieces of text between occurrences of delim: trimmed of spaces unless made only of them,
// empty pieces dropped.
std::vector<std::string> splitPieces(const std::string& text, const std::string& delim) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (;;) {
    // delim must not be empty, or from would never advance and the loop would not end.
    const size_t at = text.find(delim, from);
    std::string piece = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
    const size_t first = piece.find_first_not_of(' ');
    if (first != std::string::npos) piece = piece.substr(first, piece.find_last_not_of(' ') - first + 1);
    if (!piece.empty()) pieces.push_back(piece);
    if (at == std::string::npos) return pieces;
    from = at + delim.size();
  }
}

// normalise: the entry as the page hands it out after normalisation; otherwise as read.
void readEntry(const Node* n, QvoObjectSummary& e, bool normalise) {
  for (const Node* c = n->first_node(); c != nullptr; c = c->next_sibling()) {
    if (c->type() != rapidxml::node_element) continue;
    const std::string_view name = nameOf(c);
    if (name == "Key") {
      e.setKey(textOf(c));
    } else if (name == "ETag") {
      std::string etag = valueOf(c);
      // Only the opening quote is tested, and the last byte goes with it: "abc" in quotes becomes
      // abc, while a bare pair of quotes has size 2 and is kept.
      if (normalise && etag.size() > 2 && etag.front() == '"') etag = etag.substr(1, etag.size() - 2);
      e.setEtag(std::make_shared<std::string>(etag));
    } else if (name == "StorageClass") {
      e.setStorageClass(textOf(c));
    } else if (name == "VersionId") {
      e.setVersionId(textOf(c));
    } else if (name == "Size") {
      e.setSize(integerOf(c));
    } else if (name == "IsLatest") {
      e.setIsLatest(flagOf(c));
    } else if (name == "Type") {
      e.setType(textOf(c));
    } else if (name == "LastModified") {
      const std::string stamp = valueOf(c);
      if (normalise) e.setLastModified(qvdc_listing::parseTimestamp(stamp).second * 1000);
    } else if (name == "RestoreInfo") {
      const std::string info = valueOf(c);
      if (!normalise) continue;
      // Reset first, so that a repeated RestoreInfo, even an empty one, replaces what an earlier
      // one set. Text with neither word leaves the status at 0; with both, true wins.
      e.setRestoreStatus(0);
      e.setRestoreExpires(nullptr);
      if (info.empty()) continue;
      if (info.find("true") != std::string::npos) {
        e.setRestoreStatus(1);
      } else if (info.find("false") != std::string::npos) {
        e.setRestoreStatus(2);
      }
      // For ongoing-request="false", expiry-date="Fri" the second piece is "Fri" and the expiry
      // becomes Fri without quotes. Text that starts with expiry-date= loses its empty first
      // piece, so only one is left and the expiry stays null.
      const std::vector<std::string> pieces = splitPieces(info, "expiry-date=");
      if (pieces.size() == 2) {
        std::string expiry = pieces[1];
        if (expiry.size() > 2 && expiry.front() == '"') expiry = expiry.substr(1, expiry.size() - 2);
        e.setRestoreExpires(std::make_shared<std::string>(expiry));
      }
    } else if (name == "Owner") {
      if (!hasElements(c) && c->value_size() == 0) throw Unjudgeable{};  // <Owner/> and <Owner /> differ
      std::string id, display;
      for (const Node* o = c->first_node(); o != nullptr; o = o->next_sibling()) {
        if (o->type() != rapidxml::node_element) continue;
        if (nameOf(o) == "ID") id = valueOf(o);
        if (nameOf(o) == "DisplayName") display = valueOf(o);
      }
      if (!normalise) continue;
      e.setOwnerId(std::make_shared<std::string>(id));
      e.setOwnerDisplayName(std::make_shared<std::string>(display));
    }
  }
}

template <typename Entry, typename List>
void readEntries(const Node* n, List& list, bool normalise) {
  if (!list) list = std::make_shared<typename List::element_type>();
  auto e = std::make_shared<Entry>();
  readEntry(n, *e, normalise);
  list->push_back(e);
}

}  // namespace

std::optional<std::string> referencePage(std::string_view body, bool versions) {
  // RapidXML parses in place: it writes into the buffer and its nodes point there. Hence a
  // writable, zero-terminated copy, declared before doc so that it outlives it.
  std::vector<char> text(body.begin(), body.end());
  text.push_back('\0');
  // The parser would take an inner zero byte as the end of the text and ignore the rest.
  if (std::memchr(body.data(), '\0', body.size()) != nullptr) return std::nullopt;
  rapidxml::xml_document<char> doc;
  try {
    // Without this flag RapidXML accepts a closing tag whose name does not match the opening one.
    doc.parse<rapidxml::parse_validate_closing_tags>(text.data());
  } catch (const rapidxml::parse_error&) {
    return std::nullopt;
  }
  const Node* root = doc.first_node();
  if (root == nullptr || hasQuotedGt(root)) return std::nullopt;

  QvdcListObjectsInnerResponse page;
  std::vector<std::string> prefixes;
  try {
    for (const Node* c = root->first_node(); c != nullptr; c = c->next_sibling()) {
      if (c->type() == rapidxml::node_data) {
        for (size_t i = 0; i < c->value_size(); ++i) {
          if (static_cast<unsigned char>(c->value()[i]) > 0x20) throw Unjudgeable{};  // the reader refuses text here
        }
      }
      if (c->type() != rapidxml::node_element) continue;
      const std::string_view name = nameOf(c);
      if (name == "Name") {
        page.Name = textOf(c);
      } else if (name == "Prefix") {
        page.Prefix = textOf(c);
      } else if (name == "Marker") {
        page.Marker = textOf(c);
      } else if (name == "MaxKeys") {
        page.MaxKeys = integerOf(c);
      } else if (name == "Delimiter") {
        page.Delimiter = textOf(c);
      } else if (name == "IsTruncated") {
        page.IsTruncated = flagOf(c);
      } else if (name == "NextMarker") {
        page.NextMarker = textOf(c);
      } else if (name == "Contents") {
        // Only entries that belong to the kind of listing asked for are normalised: Contents in a
        // plain one, Version and DeleteMarker in a version listing.
        readEntries<QvoObjectSummary>(c, page.Contents, !versions);
      } else if (name == "Version") {
        readEntries<QvoObjectSummaryVersion>(c, page.Version, versions);
      } else if (name == "DeleteMarker") {
        readEntries<QvoObjectSummaryDeleteMarker>(c, page.DeleteMarker, versions);
      } else if (name == "CommonPrefixes") {
        std::string prefix;
        for (const Node* p = c->first_node(); p != nullptr; p = p->next_sibling()) {
          if (p->type() == rapidxml::node_element && nameOf(p) == "Prefix") prefix = valueOf(p);
        }
        prefixes.push_back(prefix);
      }
    }
  } catch (const Unjudgeable&) {
    return std::nullopt;
  }

  // Versions go ahead of delete markers whatever their order in the body. The lists are cleared,
  // not set to null, so describePage prints versions[0] where the element occurred and
  // versions=null where it did not.
  if (versions) {
    if (page.Version) {
      for (auto& v : *page.Version) page.Contents->push_back(v);
      page.Version->clear();
    }
    if (page.DeleteMarker) {
      for (auto& d : *page.DeleteMarker) {
        d->setIsDeleteMarker(true);
        page.Contents->push_back(d);
      }
      page.DeleteMarker->clear();
    }
  }
  for (const auto& p : prefixes) page.getCommonPrefix()->push_back(std::make_shared<std::string>(p));
  // Must follow the merge above, so that versions and delete markers count as entries. Common
  // prefixes do not count: a truncated page with no next marker that holds only those fails as
  // well.
  if (page.IsTruncated && QvoStrUtil::isEmpty(page.NextMarker) && page.Contents->empty()) return "failed";
  return describePage(page);
}

}  // namespace listing_test
