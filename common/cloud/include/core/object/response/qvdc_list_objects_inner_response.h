// One page of an object listing, read from the XML body of a listing reply.
//
// The page reader walks the body once, in place, matching every child element of the root by name
// to a member below (the members carry the element names). Entries, owners and common prefixes
// hold views into the body while it is read; before a page reader returns, everything the page
// keeps is copied out and those views are emptied, so no entry points into a freed body.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_object_summary.h"

// Entry of a version listing; the same members as a plain entry.
class QvoObjectSummaryVersion : public QvoObjectSummary {};
// Delete marker of a version listing; the same members as a plain entry.
class QvoObjectSummaryDeleteMarker : public QvoObjectSummary {};

using QvoObjectSummaryVersionList = std::vector<std::shared_ptr<QvoObjectSummaryVersion>>;
using QvoObjectSummaryVersionListPtr = std::shared_ptr<QvoObjectSummaryVersionList>;
using QvoObjectSummaryDeleteMarkerList = std::vector<std::shared_ptr<QvoObjectSummaryDeleteMarker>>;
using QvoObjectSummaryDeleteMarkerListPtr = std::shared_ptr<QvoObjectSummaryDeleteMarkerList>;

// One common prefix as read: a view into the reply body.
struct CommonPrefixes_t {
  std::string_view Prefix;
};

class QvdcListObjectsInnerResponse : public QvdcObjectHttpResponse {
 public:
  QvdcListObjectsInnerResponse();
  ~QvdcListObjectsInnerResponse() override;

  // Read an object listing body: the entries of `Contents` are normalised and the common prefixes
  // copied. When the body cannot be read, or the page is truncated but names neither a next
  // marker nor any entry to go on from, one line is logged, the status becomes IO_ERROR with the
  // reason and false is returned; a body that was not read is left unnormalised and gives no
  // common prefixes.
  bool parseXml(std::string_view body);
  // Read a version listing body: versions, then delete markers (marked as such), are normalised
  // and appended to the object list. Failures as for parseXml.
  bool parseVersionsXml(std::string_view body);

  // Normalises the entries of one list in place: ETag unquoted, time in milliseconds, restore
  // state and expiry, owner id and display name. Reads the body views, so it runs while the body
  // lives. The list must not be null.
  template <typename Entry>
  void setSummary(std::shared_ptr<std::vector<std::shared_ptr<Entry>>>& list);
  // Appends the read common prefixes, references decoded, to the common-prefix list.
  void setCommonPrefixes();

  // Keys, common prefixes, the prefix, the delimiter and both markers come percent-encoded when
  // the request asked for "url" encoding or the reply's "EncodingType" says "url": the readers
  // then decode them (a text that does not decode stays as sent), so the next marker goes out
  // encoded once, by the request.
  void setUrlEncodingRequested(bool requested) { urlEncodingRequested_ = requested; }

  void setNextMarker(QvoSharedString marker) { NextMarker = std::move(marker); }
  QvoSharedString getNextMarker() { return NextMarker; }
  bool isTruncated() { return IsTruncated; }
  int64_t getMaxKeys() { return MaxKeys; }
  QvoSharedString getBucket() const { return Name; }
  QvoSharedString getPrefix() const { return Prefix; }
  QvoSharedString getMarker() const { return Marker; }
  QvoSharedString getDelimiter() const { return Delimiter; }
  QvoSharedString getEncodingType() const { return encodingType; }
  // The page's own lists, never null.
  QvoObjectSummaryListPtr getObjectList() { return Contents; }
  QvoStringsPtr getCommonPrefix() { return commonPrefixList; }
  // Entries plus common prefixes.
  int64_t getSize();
  // Empties the object list, the common prefixes (both forms) in place; the next marker becomes
  // an empty string. Everything else stays.
  void clear();

  // Members filled by the reader, named after their elements, in reading order.
  QvoSharedString Name;
  QvoSharedString Prefix;
  QvoSharedString Marker;
  int64_t MaxKeys = 0;
  QvoSharedString Delimiter;
  bool IsTruncated = false;
  QvoSharedString NextMarker;
  QvoObjectSummaryListPtr Contents;
  QvoObjectSummaryVersionListPtr Version;
  QvoObjectSummaryDeleteMarkerListPtr DeleteMarker;
  std::vector<CommonPrefixes_t> CommonPrefixes;

 private:
  bool readPage(std::string_view body, bool versions, const char* reader);
  // Empties every view into the body that the entries and the raw prefixes hold.
  void dropBodyViews();

  // Decodes the page's keys, prefixes and markers read so far.
  void decodeUrlEncoding();

  QvoSharedString encodingType;
  QvoStringsPtr commonPrefixList;
  bool urlEncodingRequested_ = false;
};
