#include "page_events.hpp"

#include "framework/json.hpp"
#include "framework/backend/page_api.hpp"

namespace fw {

std::string page_event_script(std::string_view document, std::string_view event,
                              const std::set<std::uint64_t>& handlers, std::string_view payload) {
  const Json ids(handlers);
  std::string script = "window.";
  script += page_api_global;
  script += "&&window.";
  script += page_api_global;
  script += ".__dispatch(";
  script += Json(document).dump(-1, ' ', false, Json::error_handler_t::replace);
  script += ",";
  script += Json(event).dump(-1, ' ', false, Json::error_handler_t::replace);
  script += ",";
  script += ids.dump();
  // The payload is built only when the document calls for it, after it has checked
  // that the event is its own.
  script += ",()=>(";
  script += payload;
  script += "));";
  return script;
}

}  // namespace fw
