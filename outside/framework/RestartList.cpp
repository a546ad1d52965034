// vtframe.dll: restart list and update status; see RestartList.h.
#include "RestartList.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string_view>

#include "Handle.h"
#include "TextCompare.h"

namespace dw::framework {
namespace {

// A file of exactly 65536 bytes is still read; a larger one yields no text, so RestartList falls
// back to its default.
constexpr DWORD kMaxListBytes = 64 * 1024;
constexpr const wchar_t* kServiceModules[] = {L"vthost.exe",     L"core.dll",      L"engine.dll",
                                              L"quarantine.dll", L"vtrefresh.dll", L"unrar.dll"};

std::string ReadSmallFile(const std::wstring& path) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxListBytes) return {};
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() && !ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return {};
  // Cuts the buffer to what was really read, as the file may have shrunk since its size was taken.
  bytes.resize(read);
  return bytes;
}

std::wstring DecodeText(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // The division drops an odd last byte: 9 bytes less the 2-byte mark leave 7, which make 3
    // units.
    std::wstring text((bytes.size() - 2) / 2, L'\0');
    if (!text.empty()) memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(wchar_t));
    return text;
  }
  if (bytes.empty()) return {};
  // The first call only measures and the second converts. The byte count is passed explicitly, so
  // no terminator is needed in the input or added to the text.
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(length > 0 ? length : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return text;
}

std::wstring Trimmed(std::wstring_view text) {
  const auto blank = [](wchar_t unit) { return std::iswspace(unit) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::wstring(text);
}

bool IsPlainRelativeName(const std::wstring& name) {
  if (name.empty() || name.find_first_of(L":|\"<>*?") != std::wstring::npos) return false;
  if (name.front() == L'\\' || name.front() == L'/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    // For "sub\b.exe" the steps are "sub" (0 to 3) and "b.exe" (4 to 9); start then becomes 10 and
    // the loop ends. A trailing separator leaves start equal to the size, which gives one more,
    // empty step and rejects the name.
    const size_t end = std::min(name.find_first_of(L"\\/", start), name.size());
    const std::wstring_view step(name.data() + start, end - start);
    if (step.empty() || step == L"." || step == L"..") return false;
    start = end + 1;
  }
  return true;
}

bool IsServiceModule(const std::wstring& name) {
  return std::any_of(std::begin(kServiceModules), std::end(kServiceModules), [&](const wchar_t* module) {
    // Case is ignored because Windows file names keep whatever case they were created with.
    return SameTextIgnoringCase(name, module);
  });
}

}  // namespace

std::wstring RestartList(const std::wstring& folder) {
  const std::wstring text = DecodeText(ReadSmallFile(folder + kRestartListFile));
  std::wstring list;
  size_t start = 0;
  while (start < text.size()) {
    // Splitting at either character makes "\r\n" produce an extra empty line, which
    // IsPlainRelativeName then refuses.
    size_t end = text.find_first_of(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring name = Trimmed(std::wstring_view(text).substr(start, end - start));
    if (IsPlainRelativeName(name)) list += L"|" + name;
    start = end + 1;
  }
  // Each name brought its own leading bar, so one closing bar completes the list: "|a.exe" becomes
  // "|a.exe|".
  return list.empty() ? std::wstring(kDefaultRestartList) : list + L"|";
}

int UpdateStatus(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  ScopedFindHandle find(FindFirstFileW((folder + L"*.old").c_str(), &found));
  if (!find) return 0;
  int status = 0;
  do {
    // In a do-while loop, continue still evaluates the condition, so the search moves on to the
    // next file.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::wstring module = found.cFileName;
    if (module.size() <= 4) continue;
    // Removes ".old": "vthost.exe.old" becomes "vthost.exe", a service module, giving 2. The
    // maximum keeps that 2 when later files would only give 1.
    module.resize(module.size() - 4);
    status = std::max(status, IsServiceModule(module) ? 2 : 1);
  } while (FindNextFileW(find.Get(), &found));
  return status;
}

}  // namespace dw::framework
