/*
 * Reads one page of an object or version listing into the response and makes its entries
 * independent of the reply text. The listing reader first fills the members, some of them as views
 * into the body; the entries are then normalised, versions and delete markers are merged into
 * Contents, and prefixes are copied. URL decoding follows, and the views are dropped last, so the
 * body has to stay alive until readPage returns. A reused object needs clear() between pages,
 * since the later steps go over whole lists and not just the new entries.
 */
#include "core/object/response/qvdc_list_objects_inner_response.h"

#include <exception>
#include <string>

#include "core/object/response/qvdc_listing_reader.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"

namespace {

// Longest reader message carried into the parse status.
constexpr size_t kMaxReasonLength = 256;

QvoSharedString decodedCopy(std::string_view text) {
  auto copy = std::make_shared<std::string>();
  qvdc_listing::appendDecoded(text, *copy);
  return copy;
}

void normaliseEntry(QvoObjectSummary& entry) {
  // The ETag loses its quotes in place: only the first character is tested.
  if (const QvoSharedString& etag = entry.ETag; etag && etag->size() > 2 && etag->front() == '"') {
    etag->erase(0, 1);
    etag->pop_back();
  }

  // The reader gives seconds and the entry wants milliseconds. A fraction is ignored, so one
  // second and a half after the epoch becomes 1000; a timestamp that is rejected becomes 0.
  entry.setLastModified(qvdc_listing::parseTimestamp(entry.LastModified).second * 1000);

  if (!entry.RestoreInfo.empty()) {
    if (entry.RestoreInfo.find("true") != std::string_view::npos) {
      entry.setRestoreStatus(QVO_RESTORE_ONGOING);
    } else if (entry.RestoreInfo.find("false") != std::string_view::npos) {
      entry.setRestoreStatus(QVO_RESTORE_COMPLETED);
    }
    std::string info;
    // References are decoded before the split because quotes may arrive as &quot;, and the test
    // for an opening quote below looks for the real character.
    qvdc_listing::appendDecoded(entry.RestoreInfo, info);
    const QvoStringsPtr pieces = QvoStrUtil::splitString(info, "expiry-date=");
    if (pieces->size() == 2 && !QvoStrUtil::isEmpty((*pieces)[1])) {
      const QvoSharedString& expiry = (*pieces)[1];
      if (expiry->size() > 2 && expiry->front() == '"') {
        entry.setRestoreExpires(QvoStrUtil::toPtr(std::string_view(*expiry).substr(1, expiry->size() - 2)));
      } else {
        entry.setRestoreExpires(expiry);
      }
    }
  }

  if (entry.Owner) {
    entry.setOwnerId(decodedCopy(entry.Owner->ID));
    // Owner holds views into the body, so both texts are copied before dropEntryViews empties
    // them.
    entry.setOwnerDisplayName(decodedCopy(entry.Owner->DisplayName));
  }
}

// The reply's "EncodingType" names "url". The element is markup wherever it stands: a key or
// value holding "<" comes escaped.
bool replySaysUrl(std::string_view body) {
  // The page reader has no member for this element and skips it, so the raw body is searched. Only
  // the bare tag matches, not one with attributes.
  static constexpr std::string_view kOpen = "<EncodingType>", kClose = "</EncodingType>";
  const size_t open = body.find(kOpen);
  if (open == std::string_view::npos) return false;
  const size_t from = open + kOpen.size();
  const size_t close = body.find(kClose, from);
  if (close == std::string_view::npos) return false;
  std::string_view value = body.substr(from, close - from);
  while (!value.empty() && static_cast<unsigned char>(value.front()) <= 0x20) value.remove_prefix(1);
  while (!value.empty() && static_cast<unsigned char>(value.back()) <= 0x20) value.remove_suffix(1);
  // Surrounding blanks are already trimmed and case is ignored, so " URL " counts as well.
  return QvoStrUtil::equalsIgnoreCase(std::string(value), std::string("url"));
}

// Decodes in place; a text that does not decode stays as sent.
void urlDecodeInPlace(QvoSharedString& text) {
  QvoSharedString decoded;
  if (text != nullptr && QvdcUtils::urlDecode(text, decoded) == 0) text = std::move(decoded);
}

void dropEntryViews(QvoObjectSummary& entry) {
  entry.RestoreInfo = {};
  entry.LastModified = {};
  if (entry.Owner) *entry.Owner = Owner_t{};
}

template <typename List>
void dropListViews(const List& list) {
  // The version and delete marker lists may be null, as the reader creates them only when it meets
  // such an element.
  if (!list) return;
  for (const auto& entry : *list) dropEntryViews(*entry);
}

// Moves the entries of from behind those of to, leaving from empty.
template <typename List>
void moveEntries(List& from, QvoObjectSummaryList& to, bool deleteMarkers) {
  to.reserve(to.size() + from->size());
  for (auto& entry : *from) {
    if (deleteMarkers) entry->setIsDeleteMarker(true);
    to.push_back(std::move(entry));
  }
  // The moved entries are null pointers now. Without this clear, dropBodyViews would dereference
  // them.
  from->clear();
}

}  // namespace

QvdcListObjectsInnerResponse::QvdcListObjectsInnerResponse()
    : Contents(std::make_shared<QvoObjectSummaryList>()), commonPrefixList(QvoStrUtil::makeStrings()) {}

QvdcListObjectsInnerResponse::~QvdcListObjectsInnerResponse() = default;

bool QvdcListObjectsInnerResponse::parseXml(std::string_view body) { return readPage(body, false, "parseXml"); }

bool QvdcListObjectsInnerResponse::parseVersionsXml(std::string_view body) {
  return readPage(body, true, "parseVersionsXml");
}

bool QvdcListObjectsInnerResponse::readPage(std::string_view body, bool versions, const char* reader) {
  try {
    qvdc_listing::readPage(*this, body.data(), body.data() + body.size());
  } catch (const std::exception& e) {
    LOG(INFO) << reader << " cannot parse list result";
    // Entries read before the failure stay in the lists, so their views must go here too.
    dropBodyViews();
    std::string reason(reader);
    reason.append(" cannot parse list result: ");
    // The reader's message can quote a tag name from the body, so it is cut to 256 bytes and then
    // has its control characters escaped.
    reason.append(escapeControl(std::string_view(e.what()).substr(0, kMaxReasonLength)));
    setStatus(QvoStatusCode::IO_ERROR, QvoStrUtil::moveToPtr(std::move(reason)));
    return false;
  }

  if (versions) {
    // Versions come first and delete markers after them, so the order in which the reply mixed the
    // two is not kept. Each list is normalised before its entries move.
    if (Version) {
      setSummary(Version);
      moveEntries(Version, *Contents, false);
    }
    if (DeleteMarker) {
      setSummary(DeleteMarker);
      moveEntries(DeleteMarker, *Contents, true);
    }
  } else {
    setSummary(Contents);
  }
  setCommonPrefixes();
  // Runs after setCommonPrefixes, because it decodes the copied prefixes, and after the XML
  // references are resolved. A key sent as a%2Fb becomes a/b.
  if (urlEncodingRequested_ || replySaysUrl(body)) decodeUrlEncoding();
  dropBodyViews();

  // A truncated page must give the next request somewhere to start; without a marker and without
  // an entry the next page would be the first one again.
  if (IsTruncated && QvoStrUtil::isEmpty(NextMarker) && Contents->empty()) {
    LOG(INFO) << reader << " truncated list result without next marker or entries";
    std::string reason(reader);
    reason.append(" truncated list result without next marker or entries");
    setStatus(QvoStatusCode::IO_ERROR, QvoStrUtil::moveToPtr(std::move(reason)));
    return false;
  }
  return true;
}

void QvdcListObjectsInnerResponse::decodeUrlEncoding() {
  for (auto& entry : *Contents) {
    auto key = entry->getKey();
    urlDecodeInPlace(key);
    entry->setKey(key);
  }
  for (auto& prefix : *commonPrefixList) urlDecodeInPlace(prefix);
  urlDecodeInPlace(Prefix);
  urlDecodeInPlace(Delimiter);
  urlDecodeInPlace(Marker);
  urlDecodeInPlace(NextMarker);
}

template <typename Entry>
void QvdcListObjectsInnerResponse::setSummary(std::shared_ptr<std::vector<std::shared_ptr<Entry>>>& list) {
  for (const auto& entry : *list) normaliseEntry(*entry);
}

// The template body is visible only in this source file, so each list type that it is used with
// needs an instantiation here.
template void QvdcListObjectsInnerResponse::setSummary(QvoObjectSummaryListPtr&);
template void QvdcListObjectsInnerResponse::setSummary(QvoObjectSummaryVersionListPtr&);
template void QvdcListObjectsInnerResponse::setSummary(QvoObjectSummaryDeleteMarkerListPtr&);

void QvdcListObjectsInnerResponse::setCommonPrefixes() {
  for (const CommonPrefixes_t& cp : CommonPrefixes) commonPrefixList->push_back(decodedCopy(cp.Prefix));
}

void QvdcListObjectsInnerResponse::dropBodyViews() {
  dropListViews(Contents);
  dropListViews(Version);
  dropListViews(DeleteMarker);
  CommonPrefixes.clear();
}

int64_t QvdcListObjectsInnerResponse::getSize() {
  // Prefixes count like objects: 3 objects and 2 prefixes give 5.
  return static_cast<int64_t>(Contents->size() + commonPrefixList->size());
}

void QvdcListObjectsInnerResponse::clear() {
  Contents->clear();
  commonPrefixList->clear();
  // An old marker left here would let a truncated page without one pass the check in readPage.
  // Other fields, such as IsTruncated and Prefix, keep their values until a reply names them
  // again.
  NextMarker = QvoStrUtil::toPtr();
  CommonPrefixes.clear();
}
