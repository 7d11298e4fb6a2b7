// Percent-decoding of URLs taken from attribute values.
#pragma once

#include <string>
#include <string_view>

namespace html_decrunch {

// Replaces each '%' followed by two hexadecimal digits (either case) by the byte they encode.
// After a '%' that does not start such a triple, scanning resumes two bytes on, so the byte
// right after it is kept as written. Character references are not decoded.
std::string percentDecode(std::string_view value);
// The same into `out`, whose earlier content is replaced and whose room is reused.
void percentDecode(std::string_view value, std::string& out);

}  // namespace html_decrunch
