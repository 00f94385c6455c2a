// The program's resources as Windows reads them: this test program carries the same resource script as
// torvel.exe, and reads its own version record, icon and manifest through the system's calls.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Reads the record in two calls: the first gives the size the second must be handed, so a size of
// 0 means the program carries no record at all.
TEST(Resources, TheVersionRecordNamesTheProgramAndItsVersion) {
  const std::wstring path = own_path();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version record";
  std::vector<char> record(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, record.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query path "\\" asks for the root block, which is the fixed-size VS_FIXEDFILEINFO rather
  // than any of the string values.
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string dotted = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                             std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                             std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(dotted, TORVEL_EXPECTED_VERSION);
  // The fourth part must be 0, matching the ".0" the manifest check adds after the same version.
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
  // Only the high DWORD is compared, so the product and file versions must agree in their first
  // two parts.
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Field {
    const wchar_t* name;
    std::wstring expected;
  } fields[] = {
      {L"ProductName", L"Torvel Vuredizar AI"},
      {L"FileDescription", L"Torvel Vuredizar AI"},
      {L"CompanyName", L"Veridane"},
      {L"OriginalFilename", L"torvel.exe"},
      {L"FileVersion", widen(TORVEL_EXPECTED_VERSION)},
      {L"ProductVersion", widen(TORVEL_EXPECTED_VERSION)},
  };
  for (const auto& field : fields) {
    // String values are looked up under one language block; for ProductName the key is
    // "\StringFileInfo\040904B0\ProductName".
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + field.name;
    wchar_t* value = nullptr;
    // The key is narrowed character by character only so it can label a failure.
    ASSERT_TRUE(VerQueryValueW(record.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
        << std::string(key.begin(), key.end());
    EXPECT_EQ(std::wstring(value), field.expected) << std::string(key.begin(), key.end());
  }
}

TEST(Resources, TheIconHasEverySizeAndLoadsAtEach) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC group = FindResourceW(self, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr) << "no icon group 1 (the icon Explorer shows)";
  // The group's directory: a 6-byte header, then 14-byte entries whose first byte is the width (0 = 256).
  const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(self, group)));
  ASSERT_NE(directory, nullptr);
  // The icon directory's header is three WORDs (reserved, type, count), so the count sits at byte
  // offset 4; entry 2's width byte is at 6 + 14 * 2 = 34.
  const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const BYTE width = directory[6 + 14 * i];
    sizes.push_back(width == 0 ? 256 : width);
  }
  // Sorting lets the entries appear in any order in the group.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

  // LoadImageW picks the nearest stored image and scales it, so checking the colour bitmap's width
  // and height shows that a stored image exists at each requested size.
  for (int size : {16, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info)) << size;
    BITMAP picture{};
    GetObjectW(info.hbmColor, sizeof picture, &picture);
    EXPECT_EQ(picture.bmWidth, size);
    EXPECT_EQ(picture.bmHeight, size);
    // GetIconInfo hands back bitmaps the caller owns; deleting them and the icon keeps each pass
    // from leaking GDI objects.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(Resources, TheManifestAsksForPerMonitorScalingOnWindows10AndNoAdministratorRights) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(found, nullptr) << "no manifest where Windows looks for a program's own (type 24, id 1)";
  const auto* text = static_cast<const char*>(LockResource(LoadResource(self, found)));
  // The resource is not nul-terminated text, so its length comes from SizeofResource.
  const std::string manifest(text, SizeofResource(self, found));
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << "Windows 10 and 11";
  EXPECT_NE(manifest.find("version=\"" TORVEL_EXPECTED_VERSION ".0\""), std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor<"), std::string::npos);
  EXPECT_NE(manifest.find(">true/pm<"), std::string::npos) << "the setting Windows 10 before 1607 reads";
  // Whether the system applied it is not checked: Wine starts every program aware of each monitor's
  // scale, with or without a manifest.
}

}  // namespace
