#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace url::testing {

// Loads one of the Web Platform Tests data files from the test data directory.
// Escaped lone surrogates ("\uD800") are read as U+FFFD, as a browser's USVString
// conversion does before the URL parser sees them.
nlohmann::json load_wpt_json(const std::string& file_name);

}  // namespace url::testing
