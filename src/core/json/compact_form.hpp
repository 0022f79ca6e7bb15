#pragma once
// Recognises JSON text that is already in the value writer's compact form, so that a stored
// document can be passed on as it is instead of being parsed and written again.
#include <cstddef>
#include <string_view>

namespace pm::json {

// Whether `text` is one JSON document that to_compact(parse(text)) gives back byte for byte: no
// blanks, no key repeated in an object, integers of at most 18 digits (no "-0", no fraction or
// exponent), strings of well-formed UTF-8 with only the writer's own escapes (\" \\ \b \f \n \r \t,
// \u00xx in lower case for the other control characters), at most `max_depth` levels. False
// says nothing: the text may still parse, and may even be in that form (a float, say).
bool is_compact_form(std::string_view text, std::size_t max_depth = 128);

}  // namespace pm::json
