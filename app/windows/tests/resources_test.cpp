// The identity resources of quillmap.exe, read back the way Windows reads them: the
// version block through the version API and as its raw tree, the icon group and its
// images through the resource API, and the manifest's text.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app_identity.hpp"

namespace {

// quillmap.exe is built beside this test.
std::wstring executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"quillmap.exe";
}

std::string narrow(std::wstring_view text) {
  std::string out;
  for (const wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

struct ModuleCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

Module load_resources() {
  return Module(LoadLibraryExW(executable_path().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

std::span<const std::uint8_t> resource_bytes(HMODULE module, const wchar_t* name, const wchar_t* type) {
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
  return {data, SizeofResource(module, found)};
}

template <typename T>
T read_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// One node of a VS_VERSIONINFO tree: wLength, wValueLength, wType, the key, padding
// to 32 bits, the value, padding, the children.
struct VersionNode {
  std::wstring key;
  bool is_text = false;
  std::vector<std::uint8_t> value;  // as stored; text in UTF-16 including any NUL
  std::vector<VersionNode> children;

  std::wstring text() const {
    std::wstring out(value.size() / 2, L'\0');
    std::memcpy(out.data(), value.data(), out.size() * 2);
    return out.substr(0, out.find(L'\0'));
  }
  const VersionNode* child(std::wstring_view name) const {
    const auto it = std::ranges::find(children, name, &VersionNode::key);
    return it == children.end() ? nullptr : &*it;
  }
};

std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// Parses the node at `offset` of `block`; offsets are from the block's start, which
// the 32-bit alignment refers to. Fails the test on a malformed tree.
VersionNode parse_version_node(std::span<const std::uint8_t> block, std::size_t offset) {
  VersionNode node;
  const auto length = read_at<std::uint16_t>(block, offset);
  const auto value_length = read_at<std::uint16_t>(block, offset + 2);
  node.is_text = read_at<std::uint16_t>(block, offset + 4) == 1;
  const std::size_t end = offset + length;
  if (length < 6 || end > block.size()) {
    ADD_FAILURE() << "a version node at " << offset << " runs past its block";
    return node;
  }
  std::size_t at = offset + 6;
  for (wchar_t c; at + 2 <= end && (c = read_at<wchar_t>(block, at)) != L'\0'; at += 2) node.key.push_back(c);
  at = align4(at + 2);
  const std::size_t value_bytes = node.is_text ? std::size_t{value_length} * 2 : value_length;
  if (at + value_bytes > end) {
    ADD_FAILURE() << "the value of " << narrow(node.key) << " runs past its node";
    return node;
  }
  node.value.assign(block.begin() + static_cast<std::ptrdiff_t>(at),
                    block.begin() + static_cast<std::ptrdiff_t>(at + value_bytes));
  for (at = align4(at + value_bytes); at < end; at = align4(at + read_at<std::uint16_t>(block, at))) {
    if (read_at<std::uint16_t>(block, at) == 0) break;
    node.children.push_back(parse_version_node(block, at));
  }
  return node;
}

std::vector<std::uint8_t> file_version_info() {
  const std::wstring path = executable_path();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<std::uint8_t> block(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) block.clear();
  return block;
}

TEST(WindowsResources, VersionBlockFixedPartAndOneNeutralStringTable) {
  const std::vector<std::uint8_t> block = file_version_info();
  ASSERT_FALSE(block.empty()) << "quillmap.exe has no version block";

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  ASSERT_EQ(fixed_size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDU);
  // major.minor.patch as the identity file states it; the fourth part is 0.
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(std::string(qm::app_version).c_str(), "%u.%u.%u", &major, &minor, &patch), 3);
  EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor) << "file version " << qm::app_version;
  EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0U);
  EXPECT_EQ(fixed->dwFileOS, 0x40004U) << "VOS_NT_WINDOWS32";
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileSubtype, 0U);

  // The strings as a program asks for them.
  struct Expected {
    const wchar_t* name;
    std::optional<std::string_view> value;  // nullopt: any non-empty text
  };
  const std::array expected{
      Expected{L"CompanyName", qm::app_publisher},  Expected{L"FileDescription", qm::product_name},
      Expected{L"FileVersion", qm::app_version},    Expected{L"LegalCopyright", std::nullopt},
      Expected{L"ProductName", qm::product_name},   Expected{L"ProductVersion", qm::app_version},
  };
  for (const Expected& entry : expected) {
    SCOPED_TRACE(narrow(entry.name));
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + entry.name;
    wchar_t* value = nullptr;
    UINT value_length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &value_length));
    const std::wstring text(value, wcsnlen(value, value_length));
    if (entry.value) {
      EXPECT_EQ(narrow(text), *entry.value);
    } else {
      EXPECT_FALSE(text.empty());
    }
  }

  DWORD* translation = nullptr;
  UINT translation_size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &translation_size));
  ASSERT_EQ(translation_size, 4U) << "exactly one translation";
  EXPECT_EQ(LOWORD(*translation), 0x0000) << "language neutral";
  EXPECT_EQ(HIWORD(*translation), 0x04b0) << "Unicode";

  // Nothing else: the raw tree holds one string table with exactly these strings.
  const VersionNode root = parse_version_node(block, 0);
  EXPECT_EQ(narrow(root.key), "VS_VERSION_INFO");
  const VersionNode* strings = root.child(L"StringFileInfo");
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(strings->children.size(), 1U) << "one string table";
  EXPECT_EQ(narrow(strings->children[0].key), "000004b0");
  std::set<std::string> names;
  for (const VersionNode& value : strings->children[0].children) {
    EXPECT_TRUE(value.is_text) << narrow(value.key);
    names.insert(narrow(value.key));
  }
  EXPECT_EQ(names, (std::set<std::string>{"CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                                          "ProductName", "ProductVersion"}));
  const VersionNode* variables = root.child(L"VarFileInfo");
  ASSERT_NE(variables, nullptr);
  ASSERT_EQ(variables->children.size(), 1U);
  EXPECT_EQ(narrow(variables->children[0].key), "Translation");
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width;  // 0 means 256
  BYTE height;
  BYTE color_count;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes_in_resource;
  WORD id;
};
#pragma pack(pop)
static_assert(sizeof(GroupIconEntry) == 14);

TEST(WindowsResources, IconGroup32512HoldsSixImagesLargestFirst) {
  const Module module = load_resources();
  ASSERT_TRUE(module) << "cannot open quillmap.exe: error " << GetLastError();
  const auto group = resource_bytes(module.get(), MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
  ASSERT_GE(group.size(), 6U) << "no icon group 32512";
  EXPECT_EQ(read_at<std::uint16_t>(group, 0), 0) << "reserved";
  EXPECT_EQ(read_at<std::uint16_t>(group, 2), 1) << "an icon, not a cursor";
  constexpr std::array<int, 6> sizes{256, 64, 48, 32, 24, 16};
  ASSERT_EQ(read_at<std::uint16_t>(group, 4), sizes.size());
  ASSERT_EQ(group.size(), 6 + sizes.size() * sizeof(GroupIconEntry));

  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int size = sizes[i];
    SCOPED_TRACE("image " + std::to_string(i) + ", " + std::to_string(size) + " px");
    const auto entry = read_at<GroupIconEntry>(group, 6 + i * sizeof(GroupIconEntry));
    EXPECT_EQ(entry.width, size % 256);
    EXPECT_EQ(entry.height, size % 256);
    EXPECT_EQ(entry.planes, 1);
    EXPECT_EQ(entry.bit_count, 32);

    const auto image = resource_bytes(module.get(), MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3) /* RT_ICON */);
    ASSERT_EQ(image.size(), entry.bytes_in_resource);
    if (size == 256) {
      constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      ASSERT_GT(image.size(), 33U);
      EXPECT_TRUE(std::equal(png_signature.begin(), png_signature.end(), image.begin())) << "stored as PNG";
      EXPECT_EQ(std::string(image.begin() + 12, image.begin() + 16), "IHDR");
      EXPECT_EQ(_byteswap_ulong(read_at<std::uint32_t>(image, 16)), 256U) << "width";
      EXPECT_EQ(_byteswap_ulong(read_at<std::uint32_t>(image, 20)), 256U) << "height";
      EXPECT_EQ(image[24], 8) << "8 bits per channel";
      EXPECT_EQ(image[25], 6) << "RGBA";
    } else {
      const auto header = read_at<BITMAPINFOHEADER>(image, 0);
      EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
      EXPECT_EQ(header.biWidth, size);
      EXPECT_EQ(header.biHeight, 2 * size) << "colour rows, then the mask's";
      EXPECT_EQ(header.biBitCount, 32);
      const std::size_t mask_row = ((static_cast<std::size_t>(size) + 31) / 32) * 4;
      EXPECT_EQ(image.size(), sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(size) * size * 4 + mask_row * size);
    }

    // The system picks this image when asked for its size, and can make an icon of it.
    const int picked = LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group.data()), TRUE, size, size, LR_DEFAULTCOLOR);
    EXPECT_EQ(picked, entry.id);
    HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(image.data()), static_cast<DWORD>(image.size()), TRUE,
                                          0x00030000, size, size, LR_DEFAULTCOLOR);
    EXPECT_NE(icon, nullptr);
    if (icon != nullptr) DestroyIcon(icon);
  }
}

TEST(WindowsResources, ManifestDependsOnCommonControlsSixAndNothingElse) {
  const Module module = load_resources();
  ASSERT_TRUE(module);
  const auto bytes = resource_bytes(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  ASSERT_FALSE(bytes.empty()) << "no manifest with identifier 1";
  const std::string manifest(bytes.begin(), bytes.end());

  // Every element start tag, in order.
  std::vector<std::string> elements;
  for (std::size_t at = manifest.find('<'); at != std::string::npos; at = manifest.find('<', at + 1)) {
    if (manifest[at + 1] == '/' || manifest[at + 1] == '?' || manifest[at + 1] == '!') continue;
    const std::size_t end = manifest.find_first_of(" \t\r\n/>", at + 1);
    elements.push_back(manifest.substr(at + 1, end - at - 1));
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"assembly", "dependency", "dependentAssembly", "assemblyIdentity"}));

  const std::size_t identity = manifest.find("<assemblyIdentity");
  ASSERT_NE(identity, std::string::npos);
  const std::string attributes = manifest.substr(identity, manifest.find('>', identity) - identity);
  for (const char* attribute :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "processorArchitecture=\"*\"",
        "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
    EXPECT_NE(attributes.find(attribute), std::string::npos) << attribute << " in " << attributes;
  }
}

// Resource identifiers by type; a name that is text rather than a number counts as 0,
// which no expected identifier is.
using ResourceIds = std::map<std::uintptr_t, std::vector<std::uintptr_t>>;

BOOL CALLBACK collect_name(HMODULE, LPCWSTR type, LPWSTR name, LONG_PTR context) {
  const auto id = IS_INTRESOURCE(name) ? reinterpret_cast<std::uintptr_t>(name) : 0;
  (*reinterpret_cast<ResourceIds*>(context))[reinterpret_cast<std::uintptr_t>(type)].push_back(id);
  return TRUE;
}

BOOL CALLBACK collect_type(HMODULE module, LPWSTR type, LONG_PTR context) {
  if (!IS_INTRESOURCE(type)) {
    (*reinterpret_cast<ResourceIds*>(context))[0].push_back(0);
    return TRUE;
  }
  EnumResourceNamesW(module, type, collect_name, context);
  return TRUE;
}

// The icons, the version block and the manifest are all the executable carries.
TEST(WindowsResources, NoOtherResources) {
  const Module module = load_resources();
  ASSERT_TRUE(module);
  ResourceIds ids;
  ASSERT_TRUE(EnumResourceTypesW(module.get(), collect_type, reinterpret_cast<LONG_PTR>(&ids)));

  constexpr std::uintptr_t kIcon = 3, kGroupIcon = 14, kVersion = 16, kManifest = 24;
  std::set<std::uintptr_t> types;
  for (const auto& [type, names] : ids) types.insert(type);
  EXPECT_EQ(types, (std::set<std::uintptr_t>{kIcon, kGroupIcon, kVersion, kManifest}));
  EXPECT_EQ(ids[kGroupIcon], std::vector<std::uintptr_t>{32512});
  EXPECT_EQ(ids[kVersion], std::vector<std::uintptr_t>{1});
  EXPECT_EQ(ids[kManifest], std::vector<std::uintptr_t>{1});
  EXPECT_EQ(ids[kIcon].size(), 6U);
}

TEST(WindowsExecutable, IsAGuiSubsystemProgramForX64) {
  std::ifstream file(std::filesystem::path(executable_path()), std::ios::binary);
  ASSERT_TRUE(file);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto dos = read_at<IMAGE_DOS_HEADER>(bytes, 0);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  const auto nt = read_at<IMAGE_NT_HEADERS64>(bytes, static_cast<std::size_t>(dos.e_lfanew));
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI) << "a console program would open a console";
}

}  // namespace
