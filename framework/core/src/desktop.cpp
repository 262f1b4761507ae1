#include "framework/desktop.hpp"

namespace fw {

std::expected<void, Error> Desktop::reveal_item_in_dir(const std::filesystem::path& path) {
  if (path.empty()) return std::unexpected(Error("cannot reveal an empty path"));
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(Error("cannot make `" + path.string() + "` absolute", ErrorDomain::posix, ec.value()));
  if (!files().exists(absolute)) return std::unexpected(Error("nothing exists at `" + absolute.string() + "`"));
  return reveal(absolute);
}

}  // namespace fw
