// Test support for the listing reader: page descriptions, raw reads, a reference reader.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/object/response/qvdc_list_objects_inner_response.h"

namespace listing_test {

// Text of a value for messages and descriptions: null, or quoted with control and non-ASCII
// bytes as \xNN.
std::string show(const QvoSharedString& s);
std::string show(std::string_view s);

// Everything the reader set on a page, before normalisation: only members that differ from a new
// page (lists are shown when non-empty, or when they exist at all for Version and DeleteMarker),
// views included. Compact, for tables.
std::string describeRead(const QvdcListObjectsInnerResponse& page);

// What users of a read page see: the getters and every normalised entry field, the version and
// delete-marker lists, the common prefixes.
std::string describePage(QvdcListObjectsInnerResponse& page);

// The page's status as the page reader left it: code, and message without the response's
// additions (request id and the like); "null" when there is none.
int32_t statusCode(QvdcListObjectsInnerResponse& page);
std::string statusText(QvdcListObjectsInnerResponse& page);

// One raw read through the reader: the body is kept alive with the page so the views stay valid.
struct RawRead {
  std::shared_ptr<const std::string> body;
  std::unique_ptr<QvdcListObjectsInnerResponse> page;
  std::string error;  // the reader's message, empty when the read succeeded
};
RawRead readRaw(std::string_view body);

// The page that a DOM reading of the body (RapidXML) gives under the reader's value rules,
// described as describePage does; "failed" when the page is truncated with nothing to go on from;
// nullopt when the body is outside what the reference can judge (RapidXML refuses it, or it
// holds constructs the two readers take differently).
std::optional<std::string> referencePage(std::string_view body, bool versions);

}  // namespace listing_test
