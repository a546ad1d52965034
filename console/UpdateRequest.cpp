// The console's update request; see UpdateRequest.h.
#include "UpdateRequest.h"

#include <windows.h>
#include <zlib.h>

#include <cwctype>
#include <vector>

#include "ConsoleValues.h"
#include "Handle.h"
#include "ProductStore.h"

namespace dw::console {
namespace {

constexpr wchar_t kDefaultUpdateServer[] = L"http://update.vantrel.com/";
constexpr size_t kBlockBytes = 4096;
constexpr size_t kMaxInflatedBytes = 4 * 1024 * 1024;  // a found-names list is a few lines

std::string AnsiOf(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), ansi.data(), size, nullptr, nullptr);
  return ansi;
}

std::string TrimmedAnsi(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

std::wstring Field1(const wchar_t* setting) {
  const std::vector<std::wstring> fields = BarFields(store::ReadSetting(setting));
  return fields.empty() ? std::wstring() : fields[0];
}

std::string Utf8Of(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  }
  return utf8;
}

}  // namespace

std::wstring UpdateServerAddress() {
  std::wstring base = Field1(L"UpdateServer");
  if (base.empty()) base = kDefaultUpdateServer;
  if (base.back() != L'/') base += L'/';
  return base;
}

std::wstring FormEncode(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::wstring encoded;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
      encoded += static_cast<wchar_t>(byte);
    } else if (byte == ' ') {
      encoded += L'+';
    } else {
      encoded += L'%';
      encoded += static_cast<wchar_t>(kHex[byte >> 4]);
      encoded += static_cast<wchar_t>(kHex[byte & 15]);
    }
  }
  return encoded;
}

std::wstring UpdateRequestUrl(const std::wstring& base, const UpdateQuery& query) {
  std::wstring url = base + L"checkupdatev2/?product=VTDW&user=" + FormEncode(Utf8Of(query.user)) +
                     L"&code=" + FormEncode(Utf8Of(query.code)) + L"&no=1&version=3.0&l=" +
                     FormEncode(Utf8Of(query.language)) + L"&beta=" + (query.betas ? L"1" : L"0");
  if (!query.foundMalware.empty()) url += L"&foundmalware=" + query.foundMalware;
  return url;
}

std::string FoundMalwareText(const std::string& compressed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string text;
  std::vector<unsigned char> block(kBlockBytes);
  size_t inflated = 0;
  int status = Z_OK;
  while (status == Z_OK && inflated < kMaxInflatedBytes) {
    stream.next_out = block.data();
    stream.avail_out = static_cast<uInt>(block.size());
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const size_t got = block.size() - stream.avail_out;
    inflated += got;
    text += TrimmedAnsi(AnsiOf(reinterpret_cast<const wchar_t*>(block.data()), got / sizeof(wchar_t)));
  }
  inflateEnd(&stream);
  return TrimmedAnsi(text);
}

std::string TakeFoundMalware(const std::wstring& programFolder) {
  const std::wstring path = programFolder + L"infected.txt";
  std::string compressed;
  {
    const ScopedFileHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.Get(), &size) && size.QuadPart > 0 &&
        size.QuadPart < static_cast<LONGLONG>(kMaxInflatedBytes)) {
      compressed.resize(static_cast<size_t>(size.QuadPart));
      DWORD read = 0;
      if (!ReadFile(file.Get(), compressed.data(), static_cast<DWORD>(compressed.size()), &read, nullptr)) read = 0;
      compressed.resize(read);
    }
  }
  DeleteFileW(path.c_str());
  return compressed.empty() ? std::string() : FoundMalwareText(compressed);
}

std::wstring SubmissionAddress() {
  std::wstring corporate = store::ReadSetting(L"Corporate");
  for (wchar_t& c : corporate) c = static_cast<wchar_t>(std::towupper(c));
  if (corporate.find(L"|YES|") != std::wstring::npos) {
    return Field1(L"ServerURL") + L"?type=submitfiles&";
  }
  return UpdateServerAddress() + L"submitfiles/";
}

}  // namespace dw::console
