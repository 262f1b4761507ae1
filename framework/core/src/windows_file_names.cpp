#include "framework/windows_file_names.hpp"

#include "framework/backend/utf16.hpp"
#include "url/ascii.hpp"
#include "url/utf8.hpp"

namespace fw {
namespace {

constexpr std::size_t max_component_units = 255;

// Windows opens the device instead of the file when a component is named like one,
// whatever extension follows. Its check stops at the first dot and ignores trailing
// spaces before it ("con.tar.gz", "con .txt"), so this one does too.
bool is_device_name(std::u16string_view component) {
  std::u16string_view base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  for (const std::u16string_view name : {u"AUX", u"NUL", u"PRN", u"CON"}) {
    if (url::equals_ignoring_ascii_case(base, name)) return true;
  }
  if (base.size() == 4 && base[3] >= u'1' && base[3] <= u'9') {
    const std::u16string_view stem = base.substr(0, 3);
    return url::equals_ignoring_ascii_case(stem, u"COM") || url::equals_ignoring_ascii_case(stem, u"LPT");
  }
  return false;
}

// C1 controls are allowed by the file systems but are as invisible as C0 ones.
bool is_forbidden_in_name(char16_t c) {
  const bool is_control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
  return is_control || std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos;
}

}  // namespace

bool is_plain_windows_name(std::u16string_view component) {
  if (component.empty() || component.size() > max_component_units) return false;
  if (component.back() == u' ' || component.back() == u'.') return false;
  for (const char16_t c : component) {
    if (is_forbidden_in_name(c)) return false;
  }
  return !is_device_name(component);
}

bool is_plain_windows_name(std::string_view component) {
  return url::is_valid_utf8(component) && is_plain_windows_name(utf8_to_utf16(component));
}

}  // namespace fw
