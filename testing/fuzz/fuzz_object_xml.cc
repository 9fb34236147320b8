// Object-store replies of both dialects as the object client reads them: every XML body reader
// (listings, versions, parts and uploads, multipart, delete-multiple, copy, tagging, bucket info,
// archive direct read, batch copy, error documents) and the header readers of GET, HEAD and the
// vendor's symbolic links and file metadata, with GetObject's Content-Range check.
//
// Each reading is held to what the bytes say:
//  - the document readers (RapidXML) to expat's reading of the same body (fuzz_xml_tree.h),
//    under their rules: the first child of a name counts, an absent one gives an empty text,
//    numbers as strtoll reads them, the document refused when it nests deeper than 128 or its
//    root is an Error document;
//  - the listing reader, which reads the body by lexical rules of its own, to expat's tree under
//    those rules (its contract, qvdc_listing_reader.h): where the rules and XML part ways in a
//    way the rules fix (a name carrying a line break, a self-closed member, markup inside a
//    value, text inside a record, a CDATA section holding ']') the reader must refuse or pass
//    over as they say; where they part in a way that leaves the reading to chance (a '>' inside a
//    quoted attribute, a comment opening with '>', a nested element of a skipped one's name) the
//    body is not judged;
//  - the header readers to the header values as given, the error header to its Base64 bytes.
// A reply read otherwise, or refused where the rules accept it (or the reverse), aborts.
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/object/qvdc_object_http_response.h"
#include "core/object/response/qvdc_copy_delete_response.h"
#include "core/object/response/qvdc_get_object_response.h"
#include "core/object/response/qvdc_list_multipart_response.h"
#include "core/object/response/qvdc_list_objects_inner_response.h"
#include "core/object/response/qvdc_list_objects_response.h"
#include "core/object/response/qvdc_multipart_response.h"
#include "core/object/response/qvdc_vos_bucket_response.h"
#include "fuzz_fields.h"
#include "fuzz_input.h"
#include "fuzz_text_rules.h"
#include "fuzz_xml_tree.h"

namespace {

using qvo::fuzz::Fields;
using qvo::fuzz::got;
using qvo::fuzz::putText;
using qvo::fuzz::sameFields;
using Doc = qvo::fuzz::xml::Document;
using XNode = qvo::fuzz::xml::Node;
using Text = std::optional<std::string>;

// ---- Value rules shared by the readers


using qvo::fuzz::cText;
using qvo::fuzz::isoMillis;
using qvo::fuzz::leadingInteger;
using qvo::fuzz::stripQuotes;

// Percent-decoding of a C string's text.
std::optional<std::string> urlDecoded(const std::string& t) { return qvo::fuzz::percentDecoded(cText(t)); }

// Keeps three cases apart: an absent text stays absent, a text that decodes is replaced, and one
// that does not decode is kept exactly as it was sent instead of being dropped.
Text urlDecodedOr(const Text& t) {
  if (!t) return t;
  auto d = urlDecoded(*t);
  return d ? d : t;
}

// The HTTP date of Last-Modified: the weekday and its comma go, the rest is read.
int64_t headerMillis(const std::string& text) {
  std::string input = text;
  const std::size_t comma = text.find(',');
  // With "Tue, 01 Jan 2030 00:00:00 GMT" the comma stands at 3, so " 01 Jan 2030 00:00:00 GMT" is
  // read. A comma at the very start or the very end cuts nothing, and the whole text goes to the
  // date reader.
  if (comma != std::string::npos && comma != 0 && comma + 1 != text.size()) input = text.substr(comma + 1);
  return qvo::fuzz::cctzSeconds("%d %h %Y %H:%M:%S GMT", input) * 1000;
}

// Pieces of text between occurrences of delim, each trimmed of spaces unless made only of them,
// empty pieces dropped.
std::vector<std::string> pieces(const std::string& text, const std::string& delim) {
  // delim must not be empty: find would then match at from itself, from would never move, and the
  // loop would not end.
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t at = text.find(delim, from);
    std::string piece = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
    const std::size_t first = piece.find_first_not_of(' ');
    // A piece of spaces only has no first non-space, so it skips the trim, is not empty and is
    // kept. It therefore counts toward the number of pieces that callers test.
    if (first != std::string::npos) piece = piece.substr(first, piece.find_last_not_of(' ') - first + 1);
    if (!piece.empty()) out.push_back(piece);
    // No further delimiter means the piece just taken was the rest of the text. Stopping here also
    // keeps npos out of the sum below.
    if (at == std::string::npos) break;
    from = at + delim.size();
  }
  return out;
}

// A restore text: status 1 when it holds "true", else 2 when it holds "false"; the expiry after
// "expiry-date=" when that cuts it in two, without its quotes.
void restoreOf(const std::string& info, int32_t& status, Text& expires) {
  // "true" is looked for first, so a text that holds both words gives 1. With neither word the
  // caller's status is left as it was.
  if (info.find("true") != std::string::npos) {
    status = 1;
  } else if (info.find("false") != std::string::npos) {
    status = 2;
  }
  const auto p = pieces(info, "expiry-date=");
  // Exactly two pieces are needed. A text that starts with "expiry-date=" loses its empty first
  // piece and gives one, and a text that holds the mark twice can give three; neither sets an
  // expiry. 'ongoing-request="false", expiry-date="X"' gives two, and expires becomes X.
  if (p.size() == 2 && !p[1].empty()) expires = stripQuotes(p[1]);
}

// ---- The object summary, as both sides write it

struct Entry {
  // nullopt stands for a member that was not set, which is another result than a member set to an
  // empty text. The rules below choose between the two for each reader.
  Text key, etag, storageClass, versionId, type, restoreExpires, ownerId, ownerName;
  int64_t size = 0, lastModified = 0;
  // These defaults are the expected result when the reply says nothing: a record without IsLatest
  // counts as the latest version.
  bool isLatest = true, deleteMarker = false;
  int32_t restoreStatus = 0;
};

// Expected and actual entries both pass through here, so their field names cannot differ. A new
// member has to be added to Entry, here and in gotEntry, and then to the rules that fill the
// expected side.
void putEntry(Fields& f, const std::string& at, const Entry& e) {
  putText(f, at + ".key", e.key);
  putText(f, at + ".etag", e.etag);
  putText(f, at + ".storageClass", e.storageClass);
  putText(f, at + ".versionId", e.versionId);
  putText(f, at + ".type", e.type);
  f.number(at + ".size", e.size);
  f.number(at + ".lastModified", e.lastModified);
  f.flag(at + ".isLatest", e.isLatest);
  f.flag(at + ".deleteMarker", e.deleteMarker);
  f.number(at + ".restoreStatus", e.restoreStatus);
  putText(f, at + ".restoreExpires", e.restoreExpires);
  putText(f, at + ".ownerId", e.ownerId);
  putText(f, at + ".ownerName", e.ownerName);
}


// Copies the library's summary into the form the rules produce, after which the two sides differ
// only in where their values came from.
Entry gotEntry(const QvoObjectSummary& s) {
  Entry e;
  e.key = got(s.getKey());
  e.etag = got(s.getEtag());
  e.storageClass = got(s.getStorageClass());
  e.versionId = got(s.getVersionId());
  e.type = got(s.getType());
  e.size = s.getSize();
  e.lastModified = s.getLastModified();
  e.isLatest = s.isLatest();
  e.deleteMarker = s.isDeleteMarker();
  e.restoreStatus = s.getRestoreStatus();
  e.restoreExpires = got(s.getRestoreExpires());
  e.ownerId = got(s.getOwnerId());
  e.ownerName = got(s.getOwnerDisplayName());
  return e;
}

// The library's list, written under the same names as the overload for expected entries: the count
// first, then the entries as at[0], at[1] and so on. A change to the naming has to be made in both
// overloads.
void putEntries(Fields& f, const std::string& at, const QvoObjectSummaryList& list) {
  f.number(at + ".count", static_cast<int64_t>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) putEntry(f, at + "[" + std::to_string(i) + "]", gotEntry(*list[i]));
}

void putEntries(Fields& f, const std::string& at, const std::vector<Entry>& list) {
  f.number(at + ".count", static_cast<int64_t>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) putEntry(f, at + "[" + std::to_string(i) + "]", list[i]);
}

void putStrings(Fields& f, const std::string& at, const QvoStringsPtr& list) {
  // A null list is written with the count -1. The overload for expected strings writes a vector's
  // size, which is 0 or more, so a null list never passes for an empty one.
  f.number(at + ".count", list ? static_cast<int64_t>(list->size()) : -1);
  if (!list) return;
  for (std::size_t i = 0; i < list->size(); ++i) f.text(at + "[" + std::to_string(i) + "]", (*list)[i]);
}

void putStrings(Fields& f, const std::string& at, const std::vector<std::string>& list) {
  f.number(at + ".count", static_cast<int64_t>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) f.text(at + "[" + std::to_string(i) + "]", std::string_view(list[i]));
}

// ---- The document readers (RapidXML parse<0>) over expat's tree

enum class Verdict { kUnjudged, kRefused, kRead };

// parseReplyDocument: an empty body, a body RapidXML cannot parse (here: nesting past 128) and an
// Error document are refused; the root is the first element.
Verdict documentVerdict(const Doc& d, const std::string& body) {
  // Tested before expat's result is looked at, because an empty body is to be refused whatever
  // expat makes of it.
  if (body.empty()) return Verdict::kRefused;
  // This has to come before the depth and root tests, which are meant for a tree read to its end.
  // The reader has already run on such a body by then; only the comparison is dropped.
  if (!d.wellFormed || (d.doctype && !d.doctypeAsRapidXml)) return Verdict::kUnjudged;
  // A depth of exactly 128 is still read, and 129 is the first one refused.
  if (d.depth > 128) return Verdict::kRefused;
  // Only the root's name counts. Error elements below another root are ordinary content, which
  // deleteMultiple reads as results for single keys.
  if (d.root()->name == "Error") return Verdict::kRefused;
  return Verdict::kRead;
}

// The value of the first child named name, "" without one; present tells whether it is there.
struct Child {
  // Refers to the document without owning it, so a Child must not outlive the Document that its
  // node came from.
  const Doc& d;
  const XNode* n;
  const XNode* get(const char* name) const { return d.child(n, name); }
  std::string value(const char* name) const { return d.valueOf(n, name); }
  // Unlike value, this tells a missing child (nullopt) from an empty one (an empty text). Readers
  // that leave a member unset use this one, and readers that set it to an empty text use value.
  Text text(const char* name) const {
    const XNode* c = get(name);
    return c ? Text(c->value) : std::nullopt;
  }
};

// QvdcUtils::parseObjectSummaryCommonElements: only children that are there set a member; the
// restore text is read only beside an Owner.
Entry domEntry(const Doc& d, const XNode* n, bool deleteMarker) {
  Child c{d, n};
  Entry e;
  e.key = c.text("Key");
  // VersionId opens the way to IsLatest: a record with IsLatest "false" but no VersionId keeps the
  // default, true.
  if (c.get("VersionId")) {
    e.versionId = c.value("VersionId");
    // Only the exact text "true" gives true here. domTruncated goes the other way and takes any
    // text but "false" as true.
    if (c.get("IsLatest")) e.isLatest = c.value("IsLatest") == "true";
  }
  e.type = c.text("Type");
  if (c.get("ETag")) e.etag = stripQuotes(c.value("ETag"));
  if (c.get("LastModified")) e.lastModified = isoMillis(c.value("LastModified"));
  // A Size that is there but holds no number gives 0, the same as a missing one.
  if (c.get("Size")) e.size = leadingInteger(c.value("Size")).value_or(0);
  e.storageClass = c.text("StorageClass");
  if (const XNode* owner = c.get("Owner")) {
    Child o{d, owner};
    e.ownerId = o.text("ID");
    e.ownerName = o.text("DisplayName");
    if (c.get("RestoreInfo")) restoreOf(c.value("RestoreInfo"), e.restoreStatus, e.restoreExpires);
  }
  e.deleteMarker = deleteMarker;
  return e;
}

// Takes the first Prefix of each CommonPrefixes. An element without a Prefix adds nothing, so the
// result can be shorter than the number of CommonPrefixes; the listing reader's rules count such
// an element as an empty prefix.
std::vector<std::string> domPrefixes(const Doc& d, const XNode* root) {
  std::vector<std::string> out;
  for (const XNode* common : d.children(root, "CommonPrefixes")) {
    if (const XNode* p = d.child(common, "Prefix")) out.push_back(p->value);
  }
  return out;
}

// The element has to be there, and then any text but "false" counts as truncated, an empty text,
// "0" and "False" included.
bool domTruncated(const Child& c) { return c.get("IsTruncated") != nullptr && c.value("IsTruncated") != "false"; }

// Takes just these four spellings; "tRUE" or a text with a blank around it is false.
bool isTrue(const std::string& t) { return t == "true" || t == "1" || t == "TRUE" || t == "True"; }

// Case does not matter, so "URL" counts too. Without an EncodingType the value is an empty text,
// which does not match.
bool urlNamed(const Child& c) { return ::strcasecmp(cText(c.value("EncodingType")).c_str(), "url") == 0; }

// The counterpart of urlDecodedOr for members that are never absent: a text that does not decode
// is kept as sent.
std::string decodedOr(const std::string& t) { return urlDecoded(t).value_or(t); }

// Runs one document reader: the library's fields against those the rules give for expat's tree.
// want() fills the expected fields and says whether the reader should report a failure after
// reading them.
template <class Response, class Want, class Got>
void judgeDocument(const std::string& body, const char* reader, Want want, Got gotFields) {
  // The library reads first and its result is judged afterwards, so a body left unjudged has still
  // been run through the reader.
  Response response;
  // The reader gets a string of its own. RapidXML's parse writes into the buffer it is given, and
  // expat has to see the bytes as they arrived.
  response.parseXml(std::make_shared<std::string>(body));
  const bool ok = response.getStatus()->isOk();
  const Doc d = qvo::fuzz::xml::read(body);
  const Verdict verdict = documentVerdict(d, body);
  if (verdict == Verdict::kUnjudged) return;
  Fields w, g;
  // Holds when the verdict is a refusal: want is then not run, both field lists stay empty, and
  // the one thing expected is that the reader reports a failure.
  bool failed = true;
  if (verdict == Verdict::kRead) {
    failed = want(d, Child{d, d.root()}, w);
    gotFields(response, g);
  }
  Fields ws, gs;
  ws.flag("refused", failed);
  gs.flag("refused", !ok);
  // The refusal is compared before the fields, so a body wrongly taken or wrongly refused is
  // reported as that and not as a difference in some field.
  sameFields(ws, gs, reader);
  // Runs even when want expects a failure: a truncated page without a token must be reported as
  // failed and must still carry the fields it was read with.
  sameFields(w, g, reader);
}

void listObjectsV2(const std::string& body) {
  judgeDocument<QvdcListObjectsV2InnerResponse>(
      body, "ListObjectsV2",
      [](const Doc& d, const Child& c, Fields& f) {
        // Here the reply alone decides on decoding. Prefix, Delimiter, the object keys and the
        // common prefixes are decoded; the bucket and both tokens stay as sent.
        const bool url = urlNamed(c);
        f.text("bucket", c.value("Name"));
        f.text("prefix", url ? decodedOr(c.value("Prefix")) : c.value("Prefix"));
        f.text("delimiter", url ? decodedOr(c.value("Delimiter")) : c.value("Delimiter"));
        f.number("maxKeys", leadingInteger(c.value("MaxKeys")).value_or(0));
        f.number("keyCount", leadingInteger(c.value("KeyCount")).value_or(0));
        const bool truncated = domTruncated(c);
        f.flag("truncated", truncated);
        f.text("continuationToken", c.value("ContinuationToken"));
        f.text("nextContinuationToken", c.value("NextContinuationToken"));
        std::vector<Entry> entries;
        for (const XNode* n : d.children(c.n, "Contents")) entries.push_back(domEntry(d, n, false));
        std::vector<std::string> prefixes = domPrefixes(d, c.n);
        // Decoding runs over the finished lists, so domEntry and domPrefixes stay the same for
        // replies with and without an encoding.
        if (url) {
          for (Entry& e : entries) e.key = urlDecodedOr(e.key);
          for (std::string& p : prefixes) p = decodedOr(p);
        }
        putEntries(f, "objects", entries);
        putStrings(f, "prefixes", prefixes);
        // A page that says more follows but gives no token to ask for it counts as a failed reply,
        // though everything in it was read.
        return truncated && c.value("NextContinuationToken").empty();
      },
      [](QvdcListObjectsV2InnerResponse& r, Fields& f) {
        f.text("bucket", r.getBucket());
        f.text("prefix", r.getPrefix());
        f.text("delimiter", r.getDelimiter());
        f.number("maxKeys", r.getMaxKeys());
        f.number("keyCount", r.getKeyCount());
        f.flag("truncated", r.isTruncated());
        f.text("continuationToken", r.getContinuationToken());
        f.text("nextContinuationToken", r.getNextContinuationToken());
        // getObjectList is dereferenced without a test. This runs for a body the rules accept, and
        // such a body must leave a list behind even when it has no objects.
        putEntries(f, "objects", *r.getObjectList());
        putStrings(f, "prefixes", r.getCommonPrefix());
      });
}

void listObjectVersions(const std::string& body) {
  judgeDocument<QvdcListObjectVersionsInnerResponse>(
      body, "ListObjectVersions",
      [](const Doc& d, const Child& c, Fields& f) {
        const bool url = urlNamed(c);
        const bool truncated = domTruncated(c);
        f.flag("truncated", truncated);
        f.text("nextVersionIdMarker", c.value("NextVersionIdMarker"));
        // The key marker is decoded together with the keys, while NextVersionIdMarker above is
        // taken as sent in either case.
        f.text("nextKeyMarker", url ? decodedOr(c.value("NextKeyMarker")) : c.value("NextKeyMarker"));
        std::vector<Entry> entries;
        for (const XNode* n : d.children(c.n, "Version")) entries.push_back(domEntry(d, n, false));
        // Delete markers follow all versions whatever their order in the body: a DeleteMarker for
        // a, then a Version for b, gives b as objects[0] and a as objects[1].
        for (const XNode* n : d.children(c.n, "DeleteMarker")) entries.push_back(domEntry(d, n, true));
        std::vector<std::string> prefixes = domPrefixes(d, c.n);
        if (url) {
          for (Entry& e : entries) e.key = urlDecodedOr(e.key);
          for (std::string& p : prefixes) p = decodedOr(p);
        }
        putEntries(f, "objects", entries);
        putStrings(f, "prefixes", prefixes);
        // Only the key marker is needed to go on; a truncated page without NextVersionIdMarker is
        // still a good reply.
        return truncated && c.value("NextKeyMarker").empty();
      },
      [](QvdcListObjectVersionsInnerResponse& r, Fields& f) {
        f.flag("truncated", r.isTruncated());
        f.text("nextVersionIdMarker", r.getNextVersionIdMarker());
        f.text("nextKeyMarker", r.getNextKeyMarker());
        putEntries(f, "objects", *r.getObjectList());
        putStrings(f, "prefixes", r.getCommonPrefix());
      });
}

void listParts(const std::string& body) {
  judgeDocument<QvdcListPartsInnerResponse>(
      body, "ListParts",
      [](const Doc& d, const Child& c, Fields& f) {
        auto int32Of = [](const std::string& t) -> std::optional<int32_t> {
          auto v = leadingInteger(t);
          // A number outside 32 bits counts as no number instead of being cut down: 4294967297
          // gives the caller's -1, where a plain cast would give part 1.
          if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
          return static_cast<int32_t>(*v);
        };
        f.text("bucket", c.value("Bucket"));
        f.text("object", c.value("Key"));
        f.text("uploadId", c.value("UploadId"));
        f.number("maxParts", int32Of(c.value("MaxParts")).value_or(-1));
        const int32_t next = int32Of(c.value("NextPartNumberMarker")).value_or(-1);
        f.number("nextPartNumberMarker", next);
        // Uses isTrue, not domTruncated as the other listings do: a text such as "yes" means not
        // truncated here and truncated there.
        const bool truncated = isTrue(c.value("IsTruncated"));
        f.flag("truncated", truncated);
        const auto parts = d.children(c.n, "Part");
        f.number("parts.count", static_cast<int64_t>(parts.size()));
        for (std::size_t i = 0; i < parts.size(); ++i) {
          Child p{d, parts[i]};
          const std::string at = "parts[" + std::to_string(i) + "]";
          // A missing PartNumber leaves the 0 that the part starts with, and one that is there but
          // holds no 32-bit number gives -1. Size below follows the same rule with 64 bits.
          f.number(at + ".number", p.get("PartNumber") ? int32Of(p.value("PartNumber")).value_or(-1) : 0);
          putText(f, at + ".etag", p.get("ETag") ? Text(stripQuotes(p.value("ETag"))) : std::nullopt);
          f.number(at + ".size", p.get("Size") ? leadingInteger(p.value("Size")).value_or(-1) : 0);
        }
        // Any negative marker fails a truncated page: the -1 that stands for an unreadable one,
        // and equally a negative number sent as such.
        return truncated && next < 0;
      },
      [](QvdcListPartsInnerResponse& r, Fields& f) {
        f.text("bucket", r.getBucket());
        f.text("object", r.getObject());
        f.text("uploadId", r.getUploadId());
        f.number("maxParts", r.getMaxParts());
        f.number("nextPartNumberMarker", r.getNextPartNumberMarker());
        f.flag("truncated", r.isTruncated());
        const auto& parts = *r.getPartList();
        f.number("parts.count", static_cast<int64_t>(parts.size()));
        for (std::size_t i = 0; i < parts.size(); ++i) {
          const std::string at = "parts[" + std::to_string(i) + "]";
          f.number(at + ".number", parts[i]->getPartNum());
          f.text(at + ".etag", parts[i]->getPartEtag());
          f.number(at + ".size", parts[i]->getPartSize());
        }
      });
}

void listUploads(const std::string& body) {
  judgeDocument<QvdcListMultipartUploadsInnerResponse>(
      body, "ListMultipartUploads",
      [](const Doc& d, const Child& c, Fields& f) {
        // The names serve both as elements to look up and as field names, so the library's side
        // below has to spell them in the same way, capitals included. Nothing is decoded for this
        // reply, whatever EncodingType it names.
        for (const char* name : {"Bucket", "KeyMarker", "UploadIdMarker", "NextKeyMarker", "NextUploadIdMarker",
                                 "Delimiter", "Prefix"}) {
          f.text(name, c.value(name));
        }
        f.number("maxUploads", leadingInteger(c.value("MaxUploads")).value_or(0));
        const bool truncated = domTruncated(c);
        f.flag("truncated", truncated);
        const auto uploads = d.children(c.n, "Upload");
        f.number("uploads.count", static_cast<int64_t>(uploads.size()));
        for (std::size_t i = 0; i < uploads.size(); ++i) {
          Child u{d, uploads[i]};
          const std::string at = "uploads[" + std::to_string(i) + "]";
          putText(f, at + ".key", u.text("Key"));
          // The upload id loses its quotes here, while InitiateMultipartUpload takes it as sent.
          // The absent case is kept apart so that stripQuotes does not turn it into an empty text.
          putText(f, at + ".uploadId", u.get("UploadId") ? Text(stripQuotes(u.value("UploadId"))) : std::nullopt);
          putText(f, at + ".initiated", u.text("Initiated"));
          putText(f, at + ".storageClass", u.text("StorageClass"));
        }
        putStrings(f, "prefixes", domPrefixes(d, c.n));
        return truncated && c.value("NextKeyMarker").empty();
      },
      [](QvdcListMultipartUploadsInnerResponse& r, Fields& f) {
        f.text("Bucket", r.getBucket());
        f.text("KeyMarker", r.getKeyMarker());
        f.text("UploadIdMarker", r.getUploadIdMarker());
        f.text("NextKeyMarker", r.getNextKeyMarker());
        f.text("NextUploadIdMarker", r.getNextUploadIdMarker());
        f.text("Delimiter", r.getDelimiter());
        f.text("Prefix", r.getPrefix());
        f.number("maxUploads", r.getMaxUploads());
        f.flag("truncated", r.isTruncated());
        const auto& uploads = *r.getUploadList();
        f.number("uploads.count", static_cast<int64_t>(uploads.size()));
        for (std::size_t i = 0; i < uploads.size(); ++i) {
          const std::string at = "uploads[" + std::to_string(i) + "]";
          f.text(at + ".key", uploads[i]->getKey());
          f.text(at + ".uploadId", uploads[i]->getUploadId());
          f.text(at + ".initiated", uploads[i]->getInitiated());
          f.text(at + ".storageClass", uploads[i]->getStorageClass());
        }
        putStrings(f, "prefixes", r.getCommonPrefix());
      });
}

void initiateUpload(const std::string& body) {
  judgeDocument<QvdcInitiateMultipartUploadInnerResponse>(
      body, "InitiateMultipartUpload",
      [](const Doc&, const Child& c, Fields& f) {
        f.text("bucket", c.value("Bucket"));
        f.text("object", c.value("Key"));
        f.text("uploadId", c.value("UploadId"));
        // Without an upload id no part could be sent, so the reply counts as failed. An empty
        // bucket or key does not fail it.
        return c.value("UploadId").empty();
      },
      [](QvdcInitiateMultipartUploadInnerResponse& r, Fields& f) {
        f.text("bucket", r.getBucket());
        f.text("object", r.getObject());
        f.text("uploadId", r.getUploadId());
      });
}

// The vendor's result unquotes the ETag and names a location; S3's keeps both as sent.
template <class Response>
void completeUpload(const std::string& body, bool vendor) {
  judgeDocument<Response>(
      body, "CompleteMultipartUpload",
      [vendor](const Doc&, const Child& c, Fields& f) {
        f.text("bucket", c.value("Bucket"));
        f.text("object", c.value("Key"));
        const std::string etag = vendor ? stripQuotes(c.value("ETag")) : c.value("ETag");
        f.text("etag", etag);
        // For S3 the location is expected to be empty even when the body has a Location element.
        f.text("location", vendor ? c.value("Location") : std::string());
        // Tested on the ETag as it stands after the unquoting above, so both dialects fail on the
        // value the caller would be given.
        return etag.empty();
      },
      [](Response& r, Fields& f) {
        f.text("bucket", r.getBucket());
        f.text("object", r.getObject());
        f.text("etag", r.getEtag());
        f.text("location", r.getLocation());
      });
}

void uploadPartCopy(const std::string& body) {
  judgeDocument<QvdcUploadPartCopyInnerResponse>(
      body, "UploadPartCopy",
      [](const Doc&, const Child& c, Fields& f) {
        f.number("lastModified", isoMillis(c.value("LastModified")));
        const std::string etag = stripQuotes(c.value("ETag"));
        f.text("etag", etag);
        // Only the ETag decides on failure. LastModified is compared but may be missing, in which
        // case the empty text goes through isoMillis.
        return etag.empty();
      },
      [](QvdcUploadPartCopyInnerResponse& r, Fields& f) {
        f.number("lastModified", r.getLastModifyTime());
        f.text("etag", r.getEtag());
      });
}

// Both dialects answer in the same form, so one set of rules serves both response types, which
// need only the same getters.
template <class Response>
void deleteMultiple(const std::string& body) {
  judgeDocument<Response>(
      body, "DeleteMultipleObjects",
      [](const Doc& d, const Child& c, Fields& f) {
        const auto deleted = d.children(c.n, "Deleted");
        f.number("deleted.count", static_cast<int64_t>(deleted.size()));
        for (std::size_t i = 0; i < deleted.size(); ++i) {
          Child e{d, deleted[i]};
          const std::string at = "deleted[" + std::to_string(i) + "]";
          putText(f, at + ".key", e.text("Key"));
          // As with IsTruncated, an element that is there with any text but "false" counts as
          // true; a missing one gives false.
          f.flag(at + ".deleteMarker", e.get("DeleteMarker") && e.value("DeleteMarker") != "false");
          putText(f, at + ".deleteMarkerVersionId", e.text("DeleteMarkerVersionId"));
        }
        const auto errors = d.children(c.n, "Error");
        f.number("errors.count", static_cast<int64_t>(errors.size()));
        for (std::size_t i = 0; i < errors.size(); ++i) {
          Child e{d, errors[i]};
          const std::string at = "errors[" + std::to_string(i) + "]";
          for (const char* name : {"Key", "VersionId", "Code", "Message"}) putText(f, at + "." + name, e.text(name));
        }
        // Keys that could not be deleted do not fail the reply. They are handed over in the error
        // list, and the caller has to look there.
        return false;
      },
      [](Response& r, Fields& f) {
        const auto& deleted = *r.getDeleteResults();
        f.number("deleted.count", static_cast<int64_t>(deleted.size()));
        for (std::size_t i = 0; i < deleted.size(); ++i) {
          const std::string at = "deleted[" + std::to_string(i) + "]";
          f.text(at + ".key", deleted[i]->getKey());
          f.flag(at + ".deleteMarker", deleted[i]->isDeleteMarker());
          f.text(at + ".deleteMarkerVersionId", deleted[i]->getDeleteMarkerVersionId());
        }
        const auto& errors = r.getDeleteErrors();
        f.number("errors.count", static_cast<int64_t>(errors.size()));
        for (std::size_t i = 0; i < errors.size(); ++i) {
          const std::string at = "errors[" + std::to_string(i) + "]";
          f.text(at + ".Key", errors[i].key);
          f.text(at + ".VersionId", errors[i].versionId);
          f.text(at + ".Code", errors[i].code);
          f.text(at + ".Message", errors[i].message);
        }
      });
}

void tagging(const std::string& body) {
  judgeDocument<QvdcVosGetObjectTaggingResponse>(
      body, "GetObjectTagging",
      [](const Doc& d, const Child& c, Fields& f) {
        // Tags whose key and value both decode, the first of a key kept.
        std::vector<std::pair<std::string, std::string>> tags;
        for (const XNode* tag : d.children(c.get("TagSet"), "Tag")) {
          Child t{d, tag};
          // Both children must be there, but either may be empty: a tag with an empty Value is
          // kept with an empty text.
          if (!t.get("Key") || !t.get("Value")) continue;
          auto key = urlDecoded(t.value("Key"));
          auto value = urlDecoded(t.value("Value"));
          if (!key || !value) continue;
          bool seen = false;
          // Keys are compared after decoding, so "a%62" and "ab" are the same key and the later
          // one is dropped.
          for (const auto& kv : tags) seen = seen || kv.first == *key;
          if (!seen) tags.emplace_back(*key, *value);
        }
        // Both sides are sorted, so the order in which the library's container gives its tags has
        // no part in the comparison.
        std::sort(tags.begin(), tags.end());
        f.number("tags.count", static_cast<int64_t>(tags.size()));
        // The key is part of the field's name, so a wrong key shows up as one name missing and
        // another one added.
        for (const auto& [k, v] : tags) f.text("tag '" + k + "'", std::string_view(v));
        return false;
      },
      [](QvdcVosGetObjectTaggingResponse& r, Fields& f) {
        std::vector<std::pair<std::string, std::string>> tags;
        if (r.getTagPair()) {
          for (const auto& [k, v] : *r.getTagPair()) tags.emplace_back(k ? *k : "(null)", v ? *v : "(null)");
        }
        std::sort(tags.begin(), tags.end());
        // A null container is written as -1, which the expected size can never be, so a body
        // without tags must still give an empty container.
        f.number("tags.count", r.getTagPair() ? static_cast<int64_t>(tags.size()) : -1);
        for (const auto& [k, v] : tags) f.text("tag '" + k + "'", std::string_view(v));
      });
}

void bucketInfo(const std::string& body) {
  judgeDocument<QvdcVosGetBucketInfoResponse>(
      body, "GetBucketInfo",
      [](const Doc& d, const Child& c, Fields& f) {
        // BucketInfo must be the root; its first Bucket holds the values.
        const XNode* bucket = c.n->name == "BucketInfo" ? d.child(c.n, "Bucket") : nullptr;
        // bucket may be null here, which is why the reads below test it first and fall back to an
        // empty text.
        Child b{d, bucket};
        const std::string created = bucket ? b.value("CreationDate") : std::string();
        // -1 stands for a date that is missing or empty. Any other text goes to isoMillis, so an
        // unreadable date gives whatever that returns and not this -1.
        f.number("createTime", created.empty() ? -1 : isoMillis(created));
        for (const char* name :
             {"Versioning", "ExtranetEndpoint", "IntranetEndpoint", "DataLakeStorage", "Location", "StorageClass"}) {
          f.text(name, bucket ? b.value(name) : std::string());
        }
        // The algorithm stands one level deeper than the other values: the first
        // ServerSideEncryptionRule of the bucket, then its first SSEAlgorithm.
        f.text("SSEAlgorithm", d.valueOf(b.get("ServerSideEncryptionRule"), "SSEAlgorithm"));
        return false;
      },
      [](QvdcVosGetBucketInfoResponse& r, Fields& f) {
        f.number("createTime", r.getCreateTime());
        f.text("Versioning", r.getVersioning());
        f.text("ExtranetEndpoint", r.getExEndpoint());
        f.text("IntranetEndpoint", r.getInEndpoint());
        f.text("DataLakeStorage", r.getDataLakeStorage());
        f.text("Location", r.getLocation());
        f.text("StorageClass", r.getStorageClass());
        f.text("SSEAlgorithm", r.getSSEAlgorithm());
      });
}

void archiveDirectRead(const std::string& body) {
  judgeDocument<QvdcVosGetArchiveDirectReadResponse>(
      body, "GetArchiveDirectRead",
      [](const Doc&, const Child& c, Fields& f) {
        // A missing Enabled gives an empty text, which isTrue takes as false, so the reply is read
        // as switched off and not as failed.
        f.flag("enabled", isTrue(c.value("Enabled")));
        return false;
      },
      [](QvdcVosGetArchiveDirectReadResponse& r, Fields& f) { f.flag("enabled", r.getArchiveDirectRead()); });
}

void batchCopy(const std::string& body) {
  judgeDocument<QvdcVosBatchCopyResponse>(
      body, "BatchCopy",
      [](const Doc& d, const Child& c, Fields& f) {
        for (const char* list : {"Success", "Failed"}) {
          // The first letter is enough to tell the two list names apart.
          const bool success = list[0] == 'S';
          const auto objects = d.children(c.get(list), "Object");
          f.number(std::string(list) + ".count", static_cast<int64_t>(objects.size()));
          for (std::size_t i = 0; i < objects.size(); ++i) {
            Child o{d, objects[i]};
            const std::string at = std::string(list) + "[" + std::to_string(i) + "]";
            putText(f, at + ".source", o.text("SourceKey"));
            putText(f, at + ".target", o.text("TargetKey"));
            // Each list has its own last member: an ErrorStatus inside Success and an ETag inside
            // Failed are passed over, and the library must leave those members unset.
            putText(f, at + ".etag", success && o.get("ETag") ? Text(stripQuotes(o.value("ETag"))) : std::nullopt);
            putText(f, at + ".error", success ? std::nullopt : o.text("ErrorStatus"));
          }
        }
        return false;
      },
      [](QvdcVosBatchCopyResponse& r, Fields& f) {
        for (const auto& [list, entries] : {std::pair{"Success", r.getCopySuccessResult()}, std::pair{"Failed", r.getCopyFailedResult()}}) {
          // -1 marks a null list, which the expected counts never contain, so the reader must make
          // both lists even when the reply names neither.
          f.number(std::string(list) + ".count", entries ? static_cast<int64_t>(entries->size()) : -1);
          if (!entries) continue;
          for (std::size_t i = 0; i < entries->size(); ++i) {
            const std::string at = std::string(list) + "[" + std::to_string(i) + "]";
            f.text(at + ".source", (*entries)[i]->getSourceKey());
            f.text(at + ".target", (*entries)[i]->getTargetKey());
            f.text(at + ".etag", (*entries)[i]->getETag());
            f.text(at + ".error", (*entries)[i]->getErrorStatus());
          }
        }
      });
}

// ---- The listing reader's rules over expat's tree

struct Unjudged {};  // the rules and XML part ways where the rules do not fix the outcome
struct Refused {};   // the rules make the reader fail here

// What the reader takes from the body, before the steps after the read.
struct RawEntry {
  // These are decoded while the body is read; the members below stay as raw bytes until
  // listingEntry works on them.
  Text key, etag, storageClass, versionId, type;
  std::string restoreInfo, lastModified;  // views, raw
  int64_t size = 0;
  bool isLatest = true;
  // Tells an Owner without any children from no Owner at all: the first gives an empty id and
  // name, the second leaves both absent.
  bool owner = false;
  std::string ownerId, ownerName;  // views, raw
};

struct RawPage {
  Text name, prefix, marker, delimiter, nextMarker;
  int64_t maxKeys = 0;
  bool truncated = false;
  std::vector<RawEntry> contents;
  // Made when the first such element is met, so nullopt means the body had none. A list that
  // exists holds at least one entry.
  std::optional<std::vector<RawEntry>> version, deleteMarker;
  std::vector<std::string> prefixes;  // views, raw
};

// Walks expat's tree in body order: read hands the root to walk, walk offers each child to
// pageMember or entryMember, and those read values or walk further down. The result is a page, a
// Refused or an Unjudged, and the first trouble met settles which. The tree's positions are
// offsets into the body, so both must come from the same bytes and outlive the object.
class ListingRules {
 public:
  ListingRules(std::string_view body, const Doc& d) : body_(body), d_(d) {}

  RawPage read() {
    RawPage page;
    const XNode& root = *d_.root();
    // The prolog: a byte-order mark is a byte other than '<'; comments must end where XML ends
    // them; a document type is passed up to its first '>'.
    if (body_.substr(0, 3) == "\xEF\xBB\xBF") throw Refused{};
    // Only comments ahead of the root are looked at here. Those directly in a record are checked
    // by walk at their own place, and one after the root has no effect on the reading.
    for (const auto& c : d_.comments) {
      if (c.end <= root.startTag.begin) checkComment(c);
    }
    // The first '>' must be the last byte of the document type. A bare one for a root named a is
    // 12 bytes long with its '>' at 11 and passes; one with declarations inside has an earlier '>'
    // and leaves the body unjudged.
    if (d_.doctype && body_.substr(d_.doctypeAt.begin, d_.doctypeAt.end - d_.doctypeAt.begin).find('>') !=
                          d_.doctypeAt.end - d_.doctypeAt.begin - 1) {
      throw Unjudged{};
    }
    checkTag(root);
    // Comes after checkTag, so a root with a '>' inside an attribute is left unjudged before its
    // form is looked at.
    if (root.selfClosed) throw Refused{};
    const std::string rootName(libName(root));
    // The walk fills page as it goes. When it throws, the half-filled page is lost with the
    // exception and readListing keeps an empty one.
    walk(root, rootName, [&](const XNode& c, std::string_view name) { return pageMember(page, c, name); });
    return page;
  }

 private:
  // A name runs up to the first space or '>'.
  std::string_view libName(const XNode& n) const {
    // Steps over the '<'. As only a space or '>' ends the name, a self-closed Key without a blank
    // gives "Key/", which matches no member and is skipped, while one with a blank before the
    // slash gives "Key" and is read as the member. A tab does not end the name either.
    const std::size_t from = n.startTag.begin + 1;
    const std::size_t end = body_.find_first_of(" >", from);
    return body_.substr(from, end - from);
  }
  std::string_view raw(qvo::fuzz::xml::Range r) const { return body_.substr(r.begin, r.end - r.begin); }
  // The reader ends a start tag at its first '>'.
  void checkTag(const XNode& n) const {
    // In a tag named a whose attribute b holds just '>', the first '>' is at 6 of 9 bytes, not at
    // 8. The reader would take the rest of the tag for content, so nothing can be said of the
    // result.
    if (raw(n.startTag).find('>') != n.startTag.end - n.startTag.begin - 1) throw Unjudged{};
  }
  // From the first dash, up to the first '>' after two dashes (the opening ones count).
  void checkComment(qvo::fuzz::xml::Range c) const {
    // p starts on the first dash, where the two bytes before it are "<!", so the loop always looks
    // for a '>' at least once.
    std::size_t p = c.begin + 2;
    while (!(body_[p - 1] == '-' && body_[p - 2] == '-')) {
      p = body_.find('>', p + 1);
      if (p == std::string_view::npos) throw Unjudged{};
    }
    // When '>' follows the opening dashes at once, p stops at offset 4 with the opening dashes
    // just before it, while XML ends the comment later. An ordinary comment stops on its own last
    // byte, and p + 1 is its end.
    if (p + 1 != c.end) throw Unjudged{};
  }

  // Reads a record: what stands directly in it, in body order, then its end tag, "</name>"
  // exactly. member(child, name) reads a child, false when no member has its name.
  template <class Member>
  void walk(const XNode& rec, const std::string& name, Member member) {
    // One thing that stands directly in the record. Children, text, comments and CDATA come from
    // separate places in the tree and are brought together here to be put back in body order.
    struct Item {
      std::size_t at;
      int kind;  // 0 child, 1 text, 2 comment, 3 CDATA
      const XNode* child;
      qvo::fuzz::xml::Range range;
    };
    std::vector<Item> items;
    const std::size_t from = rec.startTag.end, to = rec.endTag.begin;
    for (int c : rec.children) items.push_back({d_.at(c).startTag.begin, 0, &d_.at(c), {}});
    if (rec.text) items.push_back({rec.valueAt.begin, 1, nullptr, rec.valueAt});
    // The document keeps its comments and CDATA sections in one list for the whole body. This
    // picks those inside the record but not inside a child, since a child is read or skipped by
    // its own rules.
    auto direct = [&](qvo::fuzz::xml::Range r) {
      if (r.begin < from || r.end > to) return false;
      for (int c : rec.children) {
        if (r.begin >= d_.at(c).startTag.begin && r.end <= d_.at(c).endTag.end) return false;
      }
      return true;
    };
    for (const auto& c : d_.comments) {
      if (direct(c)) items.push_back({c.begin, 2, nullptr, c});
    }
    for (const auto& c : d_.cdata) {
      if (direct(c)) items.push_back({c.begin, 3, nullptr, c});
    }
    // Order matters because the first item to throw decides the outcome: an unjudged tag ahead of
    // a stray text gives Unjudged, and the other way round gives Refused.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.at < b.at; });
    for (const Item& item : items) {
      switch (item.kind) {
        case 1: throw Refused{};  // text inside a record
        case 2: checkComment(item.range); break;
        case 3:
          // 9 is the length of the section's opening and 12 that length plus the 3 bytes that
          // close it, so only the content is searched. A section holding "a]b" is 15 bytes long, 3
          // of them content, and is refused. Without a ']' the section is passed over and adds
          // nothing to the record.
          if (raw(item.range).substr(9, item.range.end - item.range.begin - 12).find(']') != std::string_view::npos) {
            throw Refused{};
          }
          break;
        default: {
          const XNode& c = *item.child;
          checkTag(c);
          const std::string_view childName = libName(c);
          // False means that no member has this name, and the element is then passed over whole.
          if (!member(c, childName)) skip(c, childName);
        }
      }
    }
    // Checked last, as the reader comes to it last. XML allows a blank before the closing '>' of
    // an end tag, but these rules refuse it.
    if (raw(rec.endTag) != "</" + name + ">") throw Refused{};
  }

  // An element without a member: self-closed, or up to the first "</name>" after its start tag.
  void skip(const XNode& c, std::string_view name) const {
    // Nothing follows the tag, so there is no end tag to look for. This is also where members
    // self-closed without a blank end up.
    if (c.selfClosed) return;
    // The search runs on plain bytes and knows nothing of nesting, comments or CDATA: whatever
    // first looks like the end tag ends the element.
    const std::size_t end = body_.find("</" + std::string(name) + ">", c.startTag.end);
    if (end == std::string_view::npos) throw Refused{};
    // An element X holding another X is the usual case: the first end tag found is the inner one,
    // and the reader would go on in the middle of the outer element.
    if (end != c.endTag.begin || c.endTag.end - c.endTag.begin != name.size() + 3) throw Unjudged{};
  }

  // A value element's text: no markup in it, leading bytes up to 0x20 and trailing spaces gone.
  std::string_view value(const XNode& c, std::string_view name) const {
    // A self-closed element gets this far only with a blank before its slash, since libName
    // otherwise gives a name no member has.
    if (c.selfClosed || !c.children.empty() || c.markup) throw Refused{};
    // The two ends are trimmed by different rules: line breaks and tabs go at the front, but only
    // spaces go at the back. "\n 12  " becomes "12", while "12\n" keeps its line break, which
    // integer and boolean then refuse.
    std::string_view v = body_.substr(c.startTag.end, c.endTag.begin - c.startTag.end);
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (raw(c.endTag) != "</" + std::string(name) + ">") throw Refused{};
    return v;
  }
  // Decoding comes after the trimming, so a blank written as a character reference is part of the
  // value and stays.
  Text text(const XNode& c, std::string_view name) const { return qvo::fuzz::xml::decoded(value(c, name)); }
  int64_t integer(const XNode& c, std::string_view name) const {
    const std::string_view v = value(c, name);
    int64_t out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    // The whole value has to be one number that fits 64 bits. An empty value, "12a", a leading '+'
    // and an overflow are all refused, where leadingInteger on the document readers' side is
    // content with the number in front.
    if (ec != std::errc() || end != v.data() + v.size()) throw Refused{};
    return out;
  }
  bool boolean(const XNode& c, std::string_view name) const {
    const std::string_view v = value(c, name);
    // Only these two lower-case spellings are taken, and anything else fails the whole body; the
    // document readers give such a text a meaning instead.
    if (v != "true" && v != "false") throw Refused{};
    return v == "true";
  }
  // A record read from an element written self-closed with a blank before "/>" swallows what
  // follows it.
  void openRecord(const XNode& c) const {
    // Only the form with a blank before the slash comes here. Without the blank the name carries
    // the slash, matches no record, and the element is skipped.
    if (c.selfClosed) throw Unjudged{};
  }

  // Returns whether the name is a member's. Each hit writes over what was there, so the last of
  // several equal children counts, where the document readers take the first.
  bool entryMember(RawEntry& e, const XNode& c, std::string_view name) {
    if (name == "Key") {
      e.key = text(c, name);
    } else if (name == "ETag") {
      e.etag = text(c, name);
    } else if (name == "StorageClass") {
      e.storageClass = text(c, name);
    } else if (name == "VersionId") {
      e.versionId = text(c, name);
    } else if (name == "RestoreInfo") {
      // Kept raw because listingEntry looks for the status in the bytes as sent and decodes them
      // only for the expiry.
      e.restoreInfo = value(c, name);
    } else if (name == "Size") {
      e.size = integer(c, name);
    } else if (name == "LastModified") {
      e.lastModified = value(c, name);
    } else if (name == "IsLatest") {
      e.isLatest = boolean(c, name);
    } else if (name == "Type") {
      e.type = text(c, name);
    } else if (name == "Owner") {
      if (c.selfClosed) return true;  // leaves the owner as it was
      e.owner = true;
      // A second Owner starts afresh: if it has only an ID, the name read from the first one must
      // not remain beside it.
      e.ownerId.clear();
      e.ownerName.clear();
      walk(c, "Owner", [&](const XNode& o, std::string_view n) {
        if (n == "ID") {
          e.ownerId = value(o, n);
        } else if (n == "DisplayName") {
          e.ownerName = value(o, n);
        } else {
          return false;
        }
        return true;
      });
    } else {
      return false;
    }
    return true;
  }

  bool entryList(std::vector<RawEntry>& list, const XNode& c, std::string_view name) {
    openRecord(c);
    // The entry is added before its children are read, so a record without any member still counts
    // as an object. list.back() stays this entry throughout the walk, since entryMember adds to no
    // list.
    list.emplace_back();
    walk(c, std::string(name), [&](const XNode& m, std::string_view n) { return entryMember(list.back(), m, n); });
    return true;
  }

  // Like entryMember, lets the last of several equal elements win, while the record kinds add to
  // their lists. EncodingType has no branch here: walk skips it, and replySaysUrl looks for it in
  // the body.
  bool pageMember(RawPage& p, const XNode& c, std::string_view name) {
    if (name == "Name") {
      p.name = text(c, name);
    } else if (name == "Prefix") {
      p.prefix = text(c, name);
    } else if (name == "Marker") {
      p.marker = text(c, name);
    } else if (name == "MaxKeys") {
      p.maxKeys = integer(c, name);
    } else if (name == "Delimiter") {
      p.delimiter = text(c, name);
    } else if (name == "IsTruncated") {
      p.truncated = boolean(c, name);
    } else if (name == "NextMarker") {
      p.nextMarker = text(c, name);
    } else if (name == "Contents") {
      return entryList(p.contents, c, name);
    } else if (name == "Version") {
      if (!p.version) p.version.emplace();
      return entryList(*p.version, c, name);
    } else if (name == "DeleteMarker") {
      if (!p.deleteMarker) p.deleteMarker.emplace();
      return entryList(*p.deleteMarker, c, name);
    } else if (name == "CommonPrefixes") {
      openRecord(c);
      // Added before the Prefix is seen, so a CommonPrefixes without one gives an empty prefix.
      // When it holds several, the last one replaces the others.
      p.prefixes.emplace_back();
      walk(c, "CommonPrefixes", [&](const XNode& m, std::string_view n) {
        if (n != "Prefix") return false;
        p.prefixes.back() = value(m, n);
        return true;
      });
    } else {
      return false;
    }
    return true;
  }

  // A view, like the reference below: readListing keeps both the body and the tree alive while the
  // rules run.
  std::string_view body_;
  const Doc& d_;
};

// "YYYY-MM-DDTHH:MM:SS[.digits]Z" in UTC, the day checked against its month; 0 otherwise.
int64_t listingSeconds(std::string_view t) {
  // Reads exactly n digits from at and fails at the end of the text or at any other byte, so a
  // sign or a blank is never taken as part of a number.
  auto digits = [&t](std::size_t at, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int y, mo, da, h, mi, s;
  // 20 is the length of the shortest form, the one without a fraction. The test comes first, and
  // so the fixed positions below and t[19] exist.
  if (t.size() < 20 || !digits(0, 4, y) || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' || !digits(8, 2, da) ||
      t[10] != 'T' || !digits(11, 2, h) || t[13] != ':' || !digits(14, 2, mi) || t[16] != ':' ||
      !digits(17, 2, s)) {
    return 0;
  }
  std::size_t i = 19;
  if (t[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    // A point needs at least one digit after it. The digits are passed over without rounding:
    // ".999" leaves the seconds as they are.
    if (i == fraction) return 0;
  }
  // The 'Z' must be the very last byte, so a text with an offset such as "+00:00" or with anything
  // after the 'Z' gives 0.
  if (i + 1 != t.size() || t[i] != 'Z') return 0;
  const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                                         std::chrono::day{static_cast<unsigned>(da)}};
  // ok() knows the months and the leap years: 2023-02-29 gives 0 and 2024-02-29 passes. A leap
  // second written as 60 gives 0 too.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return 0;
  // "1970-01-02T00:00:01Z" is 1 day and 1 second: 1 * 86400 + 1 = 86401. The caller turns this
  // into milliseconds.
  return std::chrono::sys_days{date}.time_since_epoch().count() * 86400LL + h * 3600 + mi * 60 + s;
}

// The entry as the steps after the read leave it.
Entry listingEntry(const RawEntry& r, bool normalise, bool deleteMarker) {
  Entry e;
  e.key = r.key;
  e.etag = r.etag;
  e.storageClass = r.storageClass;
  e.versionId = r.versionId;
  e.type = r.type;
  e.size = r.size;
  e.isLatest = r.isLatest;
  e.deleteMarker = deleteMarker;
  // Without the later steps the entry keeps its quoted ETag, and date, restore state and owner
  // stay at their defaults even when the record had them.
  if (!normalise) return e;
  // The first byte decides, and the last one goes with it whatever it is: '"abc"' gives abc. A
  // pair of quotes with nothing between them is only 2 bytes long and stays.
  if (e.etag && e.etag->size() > 2 && e.etag->front() == '"') e.etag = e.etag->substr(1, e.etag->size() - 2);
  e.lastModified = listingSeconds(r.lastModified) * 1000;
  if (!r.restoreInfo.empty()) {
    if (r.restoreInfo.find("true") != std::string::npos) {
      e.restoreStatus = 1;
    } else if (r.restoreInfo.find("false") != std::string::npos) {
      e.restoreStatus = 2;
    }
    // Decoded first because the quotes around the date may be sent as entities; stripQuotes has to
    // see the quotes themselves.
    const auto p = pieces(qvo::fuzz::xml::decoded(r.restoreInfo), "expiry-date=");
    if (p.size() == 2 && !p[1].empty()) e.restoreExpires = stripQuotes(p[1]);
  }
  // With an Owner both texts are set, to an empty text if need be; without one they stay absent.
  if (r.owner) {
    e.ownerId = qvo::fuzz::xml::decoded(r.ownerId);
    e.ownerName = qvo::fuzz::xml::decoded(r.ownerName);
  }
  return e;
}

// "EncodingType" found anywhere in the body, as the page reader looks for it.
bool replySaysUrl(std::string_view body) {
  // A search over plain bytes: the element counts wherever it stands, in a comment or a nested
  // record too, but only when written without attributes or blanks in its tag.
  const std::size_t open = body.find("<EncodingType>");
  if (open == std::string_view::npos) return false;
  // 14 is the length of the opening tag searched for above.
  const std::size_t from = open + 14;
  const std::size_t close = body.find("</EncodingType>", from);
  if (close == std::string_view::npos) return false;
  std::string_view v = body.substr(from, close - from);
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
  while (!v.empty() && static_cast<unsigned char>(v.back()) <= 0x20) v.remove_suffix(1);
  // Setting bit 0x20 turns an ASCII capital into its small letter ('U' 0x55 becomes 'u' 0x75), so
  // "url", "URL" and "Url" all match.
  return v.size() == 3 && (v[0] | 0x20) == 'u' && (v[1] | 0x20) == 'r' && (v[2] | 0x20) == 'l';
}

void putPage(Fields& f, const Text& name, const Text& prefix, const Text& marker, int64_t maxKeys,
             const Text& delimiter, bool truncated, const Text& nextMarker) {
  putText(f, "bucket", name);
  putText(f, "prefix", prefix);
  putText(f, "marker", marker);
  f.number("maxKeys", maxKeys);
  putText(f, "delimiter", delimiter);
  f.flag("truncated", truncated);
  putText(f, "nextMarker", nextMarker);
}

void readListing(const std::string& body, bool versions, bool urlEncoding) {
  QvdcListObjectsInnerResponse response;
  // Has to be set before the parse, since the reader decodes as part of it.
  response.setUrlEncodingRequested(urlEncoding);
  if (versions) {
    response.parseVersionsXml(body);
  } else {
    response.parseXml(body);
  }
  const bool ok = response.getStatus()->isOk();

  const Doc d = qvo::fuzz::xml::read(body);
  // The parse above has run by now, so a malformed body still exercises the reader although its
  // result is not compared.
  if (!d.wellFormed) return;
  RawPage page;
  bool refused = false;
  try {
    page = ListingRules(body, d).read();
  } catch (const Unjudged&) {
    return;
  } catch (const Refused&) {
    refused = true;
  }
  Fields w, g;
  if (!refused) {
    std::vector<Entry> contents;
    // In a versions reply, Contents entries are left as read; only Version and DeleteMarker
    // entries go through the later steps there. In an object listing it is the other way round.
    for (const RawEntry& r : page.contents) contents.push_back(listingEntry(r, !versions, false));
    if (versions) {
      if (page.version) {
        // Versions are added behind any Contents, and delete markers behind the versions, so the
        // order of the three kinds in the body is lost.
        for (const RawEntry& r : *page.version) contents.push_back(listingEntry(r, true, false));
      }
      if (page.deleteMarker) {
        for (const RawEntry& r : *page.deleteMarker) contents.push_back(listingEntry(r, true, true));
      }
    }
    std::vector<std::string> prefixes;
    for (const std::string& p : page.prefixes) prefixes.push_back(qvo::fuzz::xml::decoded(p));
    // Either side can ask for the decoding: the request flag alone is enough, even when the reply
    // names no encoding.
    if (urlEncoding || replySaysUrl(body)) {
      for (Entry& e : contents) e.key = urlDecodedOr(e.key);
      for (std::string& p : prefixes) p = decodedOr(p);
      page.prefix = urlDecodedOr(page.prefix);
      page.delimiter = urlDecodedOr(page.delimiter);
      page.marker = urlDecodedOr(page.marker);
      page.nextMarker = urlDecodedOr(page.nextMarker);
    }
    // Milder than the document readers: a truncated page without a next marker fails only when it
    // has no objects either. Common prefixes do not count as objects, while versions and delete
    // markers do in a versions reply.
    refused = page.truncated && (!page.nextMarker || page.nextMarker->empty()) && contents.empty();
    putPage(w, page.name, page.prefix, page.marker, page.maxKeys, page.delimiter, page.truncated, page.nextMarker);
    putEntries(w, "objects", contents);
    putStrings(w, "prefixes", prefixes);
    // An object listing leaves versions and delete markers in their own lists, as read.
    for (const auto* list : {&page.version, &page.deleteMarker}) {
      std::vector<Entry> raw;
      // For a versions reply both expected lists stay empty, since their entries are already among
      // the objects; rawList below leaves the library's side empty on the same condition.
      if (!versions && *list) {
        for (const RawEntry& r : **list) raw.push_back(listingEntry(r, false, false));
      }
      putEntries(w, list == &page.version ? "versions" : "deleteMarkers", raw);
    }

    // The response is only looked into when the rules accept the body, because a refused one
    // promises nothing about lists and members.
    putPage(g, got(response.getBucket()), got(response.getPrefix()), got(response.getMarker()),
            response.getMaxKeys(), got(response.getDelimiter()), response.isTruncated(),
            got(response.getNextMarker()));
    putEntries(g, "objects", *response.getObjectList());
    putStrings(g, "prefixes", response.getCommonPrefix());
    // Takes a list that may be null and writes it like an empty one, so for these two lists it
    // makes no difference whether the reader made one.
    auto rawList = [&](const auto& list, const char* name) {
      QvoObjectSummaryList raw;
      if (!versions && list) {
        for (const auto& e : *list) raw.push_back(e);
      }
      putEntries(g, name, raw);
    };
    rawList(response.Version, "versions");
    rawList(response.DeleteMarker, "deleteMarkers");
  }
  Fields ws, gs;
  ws.flag("refused", refused);
  gs.flag("refused", !ok);
  // sameFields aborts on a difference, so past this line the reader and the rules agree on whether
  // the body was refused.
  sameFields(ws, gs, versions ? "parseVersionsXml" : "parseXml");
  // Fields of a failed reading are not compared here. That covers the truncated page without
  // objects, for which both sides were filled in.
  if (ok) sameFields(w, g, versions ? "parseVersionsXml" : "parseXml");
}

// ---- Header readers

// "Name: value" lines (LF or CRLF) as the transport hands headers over; a later line of a name
// replaces an earlier one.
QvoHttpHeaderMap headersOf(const std::string& text) {
  QvoHttpHeaderMap headers;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line needs no line feed. at then becomes size + 1 at the foot of the loop, which
    // ends it.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    // A line without a colon is dropped. Of several colons the first one ends the name, so a value
    // may hold others, as a time does.
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      headers[std::string(line.substr(0, colon))] = std::make_shared<std::string>(value);
    }
    at = end + 1;
  }
  return headers;
}

// A header's value as the readers take it: absent, or without the quotes around it.
struct HeaderRules {
  // A reference to the map that judgeHeaders keeps unchanged; it must outlive these rules.
  const QvoHttpHeaderMap& h;
  const std::string* find(const std::string& name) const {
    auto it = h.find(name);
    return it == h.end() ? nullptr : it->second.get();
  }
  Text str(const std::string& name, Text def = std::string()) const {
    const std::string* v = find(name);
    if (!v) return def;
    // Unquotes by the first byte alone and only above 2 bytes, as the listing does with its ETag.
    // def is used for an absent header only: one that is there but empty gives an empty text.
    return v->size() > 2 && v->front() == '"' ? v->substr(1, v->size() - 2) : *v;
  }
  int64_t int64(const std::string& name) const {
    const std::string* v = find(name);
    // Absent and unreadable both give 0, so the two cannot be told apart from the result.
    return v ? leadingInteger(*v).value_or(0) : 0;
  }
  int64_t millis(const std::string& name) const {
    const std::string* v = find(name);
    return v ? headerMillis(*v) : 0;
  }
  bool flag(const std::string& name) const {
    const std::string* v = find(name);
    return v && v->find("true") != std::string::npos;
  }
  // Restore bits: 1 while a restore runs ("true"), 2 once it is done ("false").
  int32_t restore(const std::string& name) const {
    const std::string* v = find(name);
    if (!v) return 0;
    // "true" is tested first and wins when the header holds both words.
    if (v->find("true") != std::string::npos) return 1;
    if (v->find("false") != std::string::npos) return 2;
    return 0;
  }
};

// "bytes first-last/total" ending the object with `received` bytes from `offset`, numbers as
// strtoll reads them.
bool rangeEnds(const Text& range, int64_t offset, uint64_t received) {
  if (!range || range->rfind("bytes ", 0) != 0) return false;
  // 6 is the length of "bytes " with its blank; the test above has made sure that it is there.
  const std::string bounds = range->substr(6);
  const std::size_t dash = bounds.find('-'), slash = bounds.find('/');
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
  auto first = leadingInteger(bounds.substr(0, dash));
  auto last = leadingInteger(bounds.substr(dash + 1, slash - dash - 1));
  auto total = leadingInteger(bounds.substr(slash + 1));
  // A total of "*", which HTTP allows for an unknown length, is no number, and so the range is not
  // known to end the object.
  if (!first || !last || !total) return false;
  // "bytes 5-9/10" with offset 5 and 5 bytes received holds: 9 - 5 + 1 = 5 and 9 + 1 = 10. The
  // order of first and last is tested before the difference is made unsigned, since a negative one
  // would turn into a huge count. With 0 bytes received it never holds.
  return *first == offset && *last >= *first && static_cast<uint64_t>(*last - *first) + 1 == received &&
         *last + 1 == *total;
}

template <class Response, class Want, class Got>
void judgeHeaders(const std::string& text, const char* reader, Want want, Got gotFields) {
  Response response;
  // The readers unquote values in the map they are given: the rules read a copy of their own.
  const QvoHttpHeaderMap given = headersOf(text);
  // Built from the text a second time and not copied from given: the map holds shared pointers, so
  // a copy would share its strings and the reader's unquoting would show through in the rules.
  QvoHttpHeaderMap headers = headersOf(text);
  response.getHeaders() = headers;
  response.parseXml(headers);
  Fields w, g;
  // No status is compared here: the header readers are held to their fields alone.
  want(HeaderRules{given}, w);
  gotFields(response, g);
  sameFields(w, g, reader);
}

void getObjectHeaders(const std::string& text, bool vendor) {
  // Offset and count come from the length of the text, so the same input always gives the same
  // check. A text of 100 bytes gives offset 3 and 9 bytes received.
  const int64_t offset = static_cast<int64_t>(text.size() % 97);
  const uint64_t received = text.size() % 13;
  auto want = [&](const HeaderRules& h, Fields& f) {
    f.number("size", h.int64("Content-Length"));
    putText(f, "etag", h.str("ETag"));
    // The S3 reader does not take the time over: 0 is expected even when Last-Modified is there.
    // In the same way crc64 below is expected to stay unset for S3.
    f.number("modifyTime", vendor ? h.millis("Last-Modified") : 0);
    putText(f, "versionId", h.str(vendor ? "x-vos-version-id" : "x-amz-version-id"));
    putText(f, "crc64", vendor ? h.str("x-vos-hash-crc64ecma") : std::nullopt);
    const Text range = h.str("Content-Range");
    putText(f, "contentRange", range);
    f.flag("rangeEndsObject", rangeEnds(range, offset, received));
  };
  auto gotFields = [&](auto& r, Fields& f) {
    f.number("size", r.getSize());
    f.text("etag", r.getEtag());
    f.number("modifyTime", r.getModifyTime());
    f.text("versionId", r.getVersionId());
    f.text("crc64", r.getChecksumCrc64());
    f.text("contentRange", r.getContentRange());
    // Must be asked with the same offset and count as rangeEnds above, or the two answers would
    // belong to different questions.
    f.flag("rangeEndsObject", r.rangeEndsObject(offset, received));
  };
  if (vendor) {
    judgeHeaders<QvdcVosGetObjectResponse>(text, "GetObject (vendor)", want, gotFields);
  } else {
    judgeHeaders<QvdcS3GetObjectResponse>(text, "GetObject (S3)", want, gotFields);
  }
}

void headVendor(const std::string& text) {
  judgeHeaders<QvdcVosHeadObjectResponse>(
      text, "HeadObject (vendor)",
      [](const HeaderRules& h, Fields& f) {
        f.number("size", h.int64("Content-Length"));
        putText(f, "etag", h.str("ETag"));
        f.number("lastModified", h.millis("Last-Modified"));
        putText(f, "versionId", h.str("x-vos-version-id"));
        putText(f, "crc64", h.str("x-vos-hash-crc64ecma"));
        f.number("restoreState", h.restore("x-vos-restore"));
        Text expires;
        // The state and the expiry come from the same header but are read apart: a header with
        // neither "true" nor "false" can still give an expiry.
        if (const std::string* v = h.find("x-vos-restore"); v && !v->empty()) {
          const auto p = pieces(*v, "expiry-date=");
          if (p.size() == 2 && !p[1].empty()) expires = stripQuotes(p[1]);
        }
        putText(f, "expires", expires);
        // An absent header means position "0", but one that is there and empty stays an empty
        // text.
        putText(f, "nextPosition", h.find("x-vos-next-append-position") ? h.str("x-vos-next-append-position") : "0");
        putText(f, "storageClass", h.str("x-vos-storage-class", "Standard"));
        putText(f, "crc32", h.str("x-vos-meta-hash-crc32ecma"));
        putText(f, "md5", h.str("Content-MD5"));
        const Text type = h.find("x-vos-object-type") ? h.str("x-vos-object-type") : "Normal";
        // An unknown type falls back to 0, the same as "Normal" and an absent header. The
        // dereference holds because str gives nullopt only when the caller passes that as its
        // default.
        f.number("objectType", *type == "Appendable" ? 1 : *type == "Multipart" ? 2 : *type == "Symlink" ? 3 : 0);
      },
      [](QvdcVosHeadObjectResponse& r, Fields& f) {
        f.number("size", r.getSize());
        f.text("etag", r.getEtag());
        f.number("lastModified", r.getLastModifyTime());
        f.text("versionId", r.getVersionId());
        f.text("crc64", r.getChecksumCrc64());
        f.number("restoreState", r.getRestoreState());
        f.text("expires", r.getExpires());
        f.text("nextPosition", r.getNextPosition());
        f.text("storageClass", r.getStorageClass());
        f.text("crc32", r.getChecksumCrc32());
        f.text("md5", r.getChecksumMd5());
        f.number("objectType", r.getObjectType());
      });
}

// Compares fewer members than the vendor's reader, and the default storage class is spelled
// "STANDARD" here and "Standard" there.
void headS3(const std::string& text) {
  judgeHeaders<QvdcS3HeadObjectResponse>(
      text, "HeadObject (S3)",
      [](const HeaderRules& h, Fields& f) {
        f.number("size", h.int64("Content-Length"));
        putText(f, "etag", h.str("ETag"));
        f.number("lastModified", h.millis("Last-Modified"));
        f.number("restoreState", h.restore("x-amz-restore"));
        putText(f, "storageClass", h.str("x-amz-storage-class", "STANDARD"));
        putText(f, "crc32", h.str("x-amz-meta-hash-crc32ecma"));
      },
      [](QvdcS3HeadObjectResponse& r, Fields& f) {
        f.number("size", r.getSize());
        f.text("etag", r.getEtag());
        f.number("lastModified", r.getLastModifyTime());
        f.number("restoreState", r.getRestoreState());
        f.text("storageClass", r.getStorageClass());
        f.text("crc32", r.getChecksumCrc32());
      });
}

void objectMeta(const std::string& text) {
  judgeHeaders<QvdcVosGetObjectMetaResponse>(
      text, "GetObjectMeta",
      [](const HeaderRules& h, Fields& f) {
        f.number("size", h.int64("Content-Length"));
        putText(f, "etag", h.str("ETag"));
        f.number("modifyTime", h.millis("Last-Modified"));
        putText(f, "versionId", h.str("x-vos-version-id"));
        // The default is for an absent header only; an empty one gives an empty class.
        putText(f, "storageClass", h.str("x-vos-storage-class", "Standard"));
        putText(f, "crc64", h.str("x-vos-hash-crc64ecma"));
      },
      [](QvdcVosGetObjectMetaResponse& r, Fields& f) {
        f.number("size", r.getSize());
        f.text("etag", r.getEtag());
        f.number("modifyTime", r.getModifyTime());
        f.text("versionId", r.getVersionId());
        f.text("storageClass", r.getStorageClass());
        f.text("crc64", r.getChecksumCrc64());
      });
}

void symlink(const std::string& text) {
  judgeHeaders<QvdcVosGetSymlinkResponse>(
      text, "GetSymlink",
      [](const HeaderRules& h, Fields& f) {
        putText(f, "etag", h.str("ETag"));
        putText(f, "versionId", h.str("x-vos-version-id"));
        // An absent header reaches urlDecoded as an empty text. A target that does not decode is
        // expected to be absent, whereas the listings keep such a text as sent.
        putText(f, "target", urlDecoded(*h.str("x-vos-symlink-target")));
        f.number("modifyTime", h.millis("Last-Modified"));
      },
      [](QvdcVosGetSymlinkResponse& r, Fields& f) {
        f.text("etag", r.getEtag());
        f.text("versionId", r.getVersionId());
        f.text("target", r.getTarget());
        f.number("modifyTime", r.getModifyTime());
      });
}

// Judges only what this response takes from its headers; no body is handed over.
void copyS3(const std::string& text) {
  judgeHeaders<QvdcS3CopyObjectResponse>(
      text, "CopyObject (S3)",
      [](const HeaderRules& h, Fields& f) {
        f.number("size", h.int64("Content-Length"));
        putText(f, "etag", h.str("ETag"));
        putText(f, "crc32", h.str("x-amz-meta-hash-crc32ecma"));
      },
      [](QvdcS3CopyObjectResponse& r, Fields& f) {
        f.number("size", r.getSize());
        f.text("etag", r.getEtag());
        f.text("crc32", r.getChecksumCrc32());
      });
}

// ---- The Base64 error header

void readErrorHeader(const std::string& text) {
  QvdcObjectHttpResponse response;
  // Both headers are set before the status, as the message read back below is expected to contain
  // what they say.
  response.setHeader("x-vos-err", text);
  // One input feeds both headers: the code is the first half of the error text, so 9 bytes give a
  // code of 4. A text of 0 or 1 bytes gives an empty code, which is how the message without [EC]
  // is reached.
  const std::string ec = text.substr(0, text.size() / 2);
  response.setHeader("x-vos-ec", ec);
  response.setStatus(3005, std::make_shared<std::string>("failed"));
  const std::string message = *response.getStatus()->getErrMsg();

  // The failure text, then the request id, the service's code and the decoded error document.
  std::string want = "failed [RequestId]: " + qvo::fuzz::escapedControls(*response.getRequestId());
  if (!ec.empty()) want += " [EC]: " + qvo::fuzz::escapedControls(ec);
  const auto decodedError = qvo::fuzz::vendorBase64(text);
  // The document is added only once: when the text so far already holds "[Error]", which the code
  // can bring in, nothing more is added. Bytes that are not valid Base64, or that decode to
  // nothing, add nothing either.
  if (want.find("[Error]") == std::string::npos && decodedError && !decodedError->empty()) {
    want += " [Error]: " + qvo::fuzz::escapedControls(*decodedError);
  }
  Fields w, g;
  w.text("message", std::string_view(want));
  g.text("message", std::string_view(message));
  sameFields(w, g, "the error header");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // 26 is the number of readers below. It has to grow together with the cases, or a new one is
  // never picked.
  const auto in = qvo::fuzz::split(data, size, 26);
  const std::string& b = in.body;
  switch (in.pick) {
    // The four listing cases cover both kinds of reply with and without the requested decoding,
    // since the flag changes the result for the same body.
    case 0: readListing(b, false, false); break;
    case 1: readListing(b, false, true); break;
    case 2: readListing(b, true, false); break;
    case 3: readListing(b, true, true); break;
    case 4: listObjectsV2(b); break;
    case 5: listObjectVersions(b); break;
    case 6: listParts(b); break;
    case 7: listUploads(b); break;
    case 8: initiateUpload(b); break;
    case 9: completeUpload<QvdcVosCompleteMultipartUploadResponse>(b, true); break;
    case 10: completeUpload<QvdcS3CompleteMultipartUploadResponse>(b, false); break;
    case 11: uploadPartCopy(b); break;
    case 12: deleteMultiple<QvdcVosDeleteMultipleObjectsResponse>(b); break;
    case 13: deleteMultiple<QvdcS3DeleteObjectsResponse>(b); break;
    case 14: tagging(b); break;
    case 15: bucketInfo(b); break;
    case 16: archiveDirectRead(b); break;
    case 17: batchCopy(b); break;
    case 18: readErrorHeader(b); break;
    case 19: getObjectHeaders(b, true); break;
    case 20: getObjectHeaders(b, false); break;
    case 21: headVendor(b); break;
    case 22: headS3(b); break;
    case 23: objectMeta(b); break;
    case 24: symlink(b); break;
    case 25: copyS3(b); break;
  }
  return 0;
}
