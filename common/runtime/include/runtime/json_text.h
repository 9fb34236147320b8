// JSON string literals for hand-written JSON output.
#pragma once

#include <string>
#include <string_view>

namespace qvrt {

// Appends `text` to `out` as a quoted JSON string: quote, backslash and control characters escaped.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace qvrt
