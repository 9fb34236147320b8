/*
 * Turns listing pages into text, so that two pages can be compared as plain strings. describeRead
 * prints the raw members and leaves out those at their starting values, while describePage goes
 * through the getters and prints each entry field whatever it holds. Both rely on show to keep
 * null, empty and unprintable values apart. readRaw supplies pages for this by running the reader
 * on a body it stores beside the page, and it reports a parse error as text instead of throwing
 * it.
 */
#include "helpers/listing_test_support.h"

#include <cstdio>

#include "core/object/response/qvdc_listing_reader.h"

namespace listing_test {

// Escaping the quote and the backslash keeps the result unambiguous: a, quote, newline becomes
// 'a\x27\x0A'. The unsigned cast keeps bytes from 0x80 up at two hex digits where char is signed.
std::string show(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '\\' || c == '\'') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Null comes out without quotes, so it differs from the text null, which is shown as 'null'.
std::string show(const QvoSharedString& s) { return s ? show(std::string_view(*s)) : std::string("null"); }

namespace {

void field(std::string& out, const char* name, const std::string& value) {
  // No space at the very start or just inside a bracket. Shown values end in a quote, so a brace
  // within a value cannot suppress the separator.
  if (out.size() > 0 && out.back() != '{' && out.back() != '(') out += ' ';
  out += name;
  out += '=';
  out += value;
}

void textField(std::string& out, const char* name, const QvoSharedString& s) {
  if (s) field(out, name, show(s));
}

void viewField(std::string& out, const char* name, std::string_view v) {
  // An empty view that points somewhere is printed as ''; only one with no data pointer counts as
  // unset.
  if (v.data() != nullptr || !v.empty()) field(out, name, show(v));
}

std::string readEntry(const QvoObjectSummary& e) {
  std::string out = "{";
  textField(out, "Key", e.Key);
  textField(out, "ETag", e.ETag);
  textField(out, "StorageClass", e.StorageClass);
  textField(out, "VersionId", e.VersionId);
  viewField(out, "RestoreInfo", e.RestoreInfo);
  // A Size of 0 is left out, so an entry that states 0 reads the same as one without the element.
  if (e.Size != 0) field(out, "Size", std::to_string(e.Size));
  viewField(out, "LastModified", e.LastModified);
  if (!e.IsLatest) field(out, "IsLatest", "false");
  textField(out, "Type", e.Type);
  if (e.Owner) field(out, "Owner", "(" + show(e.Owner->ID) + "," + show(e.Owner->DisplayName) + ")");
  return out + "}";
}

template <typename List>
std::string readList(const List& list) {
  std::string out = "[";
  for (const auto& e : *list) out += readEntry(*e);
  return out + "]";
}

std::string pageEntry(const QvoObjectSummary& e) {
  std::string out = "{";
  field(out, "key", show(e.getKey()));
  field(out, "etag", show(e.getEtag()));
  field(out, "class", show(e.getStorageClass()));
  field(out, "version", show(e.getVersionId()));
  field(out, "size", std::to_string(e.getSize()));
  field(out, "latest", e.isLatest() ? "1" : "0");
  field(out, "type", show(e.getType()));
  field(out, "mtime", std::to_string(e.getLastModified()));
  field(out, "restore", std::to_string(e.getRestoreStatus()));
  field(out, "expires", show(e.getRestoreExpires()));
  field(out, "owner", show(e.getOwnerId()));
  field(out, "ownerName", show(e.getOwnerDisplayName()));
  field(out, "deleteMarker", e.isDeleteMarker() ? "1" : "0");
  return out + "}\n";
}

template <typename List>
std::string pageList(const char* name, const List& list) {
  if (!list) return std::string(name) + "=null\n";
  std::string out = std::string(name) + "[" + std::to_string(list->size()) + "]\n";
  for (const auto& e : *list) out += pageEntry(*e);
  return out;
}

}  // namespace

std::string describeRead(const QvdcListObjectsInnerResponse& p) {
  std::string out;
  textField(out, "Name", p.Name);
  textField(out, "Prefix", p.Prefix);
  textField(out, "Marker", p.Marker);
  if (p.MaxKeys != 0) field(out, "MaxKeys", std::to_string(p.MaxKeys));
  textField(out, "Delimiter", p.Delimiter);
  if (p.IsTruncated) field(out, "IsTruncated", "true");
  textField(out, "NextMarker", p.NextMarker);
  if (!p.Contents->empty()) field(out, "Contents", readList(p.Contents));
  if (p.Version) field(out, "Version", readList(p.Version));
  if (p.DeleteMarker) field(out, "DeleteMarker", readList(p.DeleteMarker));
  if (!p.CommonPrefixes.empty()) {
    std::string cps = "[";
    // cps starts as the opening bracket alone, so its size is 1 for the first prefix and the comma
    // appears from the second on: ['a/','b/'].
    for (const auto& cp : p.CommonPrefixes) cps += (cps.size() > 1 ? "," : "") + show(cp.Prefix);
    field(out, "CommonPrefixes", cps + "]");
  }
  return out;
}

std::string describePage(QvdcListObjectsInnerResponse& p) {
  std::string out;
  out += "bucket=" + show(p.getBucket()) + " prefix=" + show(p.getPrefix()) + " marker=" + show(p.getMarker()) +
         " maxKeys=" + std::to_string(p.getMaxKeys()) + " delimiter=" + show(p.getDelimiter()) +
         " truncated=" + (p.isTruncated() ? "1" : "0") + " next=" + show(p.getNextMarker()) +
         " size=" + std::to_string(p.getSize()) + "\n";
  out += pageList("objects", p.getObjectList());
  out += pageList("versions", p.Version);
  out += pageList("deleteMarkers", p.DeleteMarker);
  out += "prefixes=[";
  for (const auto& s : *p.getCommonPrefix()) out += show(s) + ",";
  return out + "]\n";
}

// The qualified name calls the base class's getStatus even if the page class has its own.
int32_t statusCode(QvdcListObjectsInnerResponse& page) { return page.QvoHttpResponse::getStatus()->code(); }

std::string statusText(QvdcListObjectsInnerResponse& page) {
  return page.QvoHttpResponse::getStatus()->toString();
}

RawRead readRaw(std::string_view body) {
  RawRead r;
  // The reader gets pointers into this stored copy, not into the caller's view, which may end
  // sooner. After a ParseError the page stays in the result with whatever was set before it; other
  // exceptions pass through to the caller.
  r.body = std::make_shared<const std::string>(body);
  r.page = std::make_unique<QvdcListObjectsInnerResponse>();
  try {
    qvdc_listing::readPage(*r.page, r.body->data(), r.body->data() + r.body->size());
  } catch (const qvdc_listing::ParseError& e) {
    r.error = e.what();
  }
  return r;
}

}  // namespace listing_test
