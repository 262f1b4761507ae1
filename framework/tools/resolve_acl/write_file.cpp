#include "write_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fw::acl_tool {

Result<void> write_file(const std::string& path, const std::string& contents) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(temporary + ": cannot write: " + std::strerror(errno));
    out << contents;
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      return std::unexpected(temporary + ": cannot write");
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::remove(temporary.c_str());
    return std::unexpected(path + ": cannot replace: " + error.message());
  }
  return {};
}

}  // namespace fw::acl_tool
