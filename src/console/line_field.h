// The text field that a typed line holds: leading blanks and tabs skipped,
// then either a quoted field (up to the next double quote, or the end) or a
// plain one (up to the first comma, trailing blanks dropped). A line with
// anything after its field is rejected so that the player types it again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// The field of line, or nothing when the line must be typed again.
std::optional<std::string> ReadField(std::string_view line);

}  // namespace kelvo
