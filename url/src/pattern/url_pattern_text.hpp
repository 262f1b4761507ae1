#pragma once

// Text helpers of the URL pattern matcher: UTF-8 <-> code points, percent-encode
// sets, identifier code points, simple case folding.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace url::pattern_detail {

// Decodes UTF-8; invalid sequences become U+FFFD (one per maximal invalid subpart).
std::u32string to_u32(std::string_view utf8);
// Decodes like to_u32 and also records, for each code point, its byte offset in
// the input; offsets.back() == utf8.size().
std::u32string to_u32(std::string_view utf8, std::vector<std::size_t>& offsets);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);
// The input with invalid UTF-8 replaced by U+FFFD.
std::string sanitize_utf8(std::string_view utf8);

// The URL Standard's percent-encode sets.
enum class EncodeSet : std::uint8_t { c0_control, fragment, query, path, userinfo };
bool in_encode_set(char32_t c, EncodeSet set);
// UTF-8 percent-encodes every code point of `utf8` that is in `set`.
std::string percent_encode(std::string_view utf8, EncodeSet set);
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// The input without ASCII tab or newline (as the URL parser removes them).
std::string remove_tab_and_newline(std::string_view text);

// ECMAScript IdentifierStart / IdentifierPart code points.
bool is_identifier_start(char32_t c);
bool is_identifier_part(char32_t c);

// Unicode simple case folding (CaseFolding.txt, statuses C and S): ECMAScript's
// Canonicalize for the "u" and "v" flags with ignoreCase.
char32_t simple_fold(char32_t c);
// Every code point whose simple case folding differs from itself, paired with
// its folding, sorted by code point.
const std::vector<std::pair<char32_t, char32_t>>& folding_pairs();

}  // namespace url::pattern_detail
