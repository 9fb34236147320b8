// The listing body reader: one forward pass over the reply bytes, in place, no document tree.
//
// Lexical rules kept exactly (callers and tests rely on them):
//  - a blank is any byte 0x00..0x20; element names end only at a space or '>';
//  - values lose leading blanks and trailing spaces (a trailing tab, CR or LF stays);
//  - owned texts decode the five named references and numeric ones; views are raw;
//  - end tags are exactly "</name>"; "/>" is recognised only on skipped elements and on Owner;
//  - skipped elements are passed from '>' to '>' up to their first exact end tag (no nesting count).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

class QvdcListObjectsInnerResponse;

namespace qvdc_listing {

// The reader's error. Its message is one of the fixed texts "Expected: ", "Expected these: ",
// "unclosed tag: " (followed by what was awaited or the element's name), "Unexpected end of
// buffer. Expected:", "Expected > or space", "Expected true or false", "Failed to parse number".
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the body [begin, end) into page. Views left in the page point into the body. The first
// fault throws ParseError; members, lists and entries read before it stay as they are.
void readPage(QvdcListObjectsInnerResponse& page, const char* begin, const char* end);

// Appends text to out with its references decoded as owned texts decode them, except that a
// character reference that is cut off or not closed by ';' is copied as it stands. Never fails.
void appendDecoded(std::string_view text, std::string& out);

// Seconds since 1970-01-01T00:00:00Z of "YYYY-MM-DDTHH:MM:SS[.digits]Z" (UTC; the fraction is
// dropped), with the day checked against its month. Any other text gives {false, 0}.
std::pair<bool, int64_t> parseTimestamp(std::string_view text);

}  // namespace qvdc_listing
