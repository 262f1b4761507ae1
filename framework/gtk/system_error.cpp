#include "system_error.hpp"

#include <gio/gio.h>

#include <string>

namespace fw::gtk {

Error from_gerror(const GError* error, std::string_view fallback) {
  if (error == nullptr) return Error(std::string(fallback));
  std::string message = error->message != nullptr ? error->message : std::string(fallback);
  // GIO's codes are the ones worth naming; another library's code means nothing without
  // its domain, which the message already speaks for.
  if (error->domain != G_IO_ERROR) return Error(std::move(message));
  return Error(std::move(message), ErrorDomain::gio, error->code);
}

}  // namespace fw::gtk
