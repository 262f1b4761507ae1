#include "page_events.hpp"

#include "framework/json.hpp"
#include "framework/page_api.hpp"

namespace fw {

std::string page_event_script(std::string_view event, const std::set<std::uint64_t>& handlers,
                              std::string_view payload) {
  const Json ids(handlers);
  std::string script = "window.";
  script += page_api_global;
  script += "&&window.";
  script += page_api_global;
  script += ".__dispatch(";
  script += Json(event).dump(-1, ' ', false, Json::error_handler_t::replace);
  script += ",";
  script += ids.dump();
  script += ",";
  script += payload;
  script += ");";
  return script;
}

}  // namespace fw
