// "...\" elision of paths.
#include "ElidedPath.h"

#include <vector>

namespace dw::ui {
namespace {

constexpr wchar_t kEllipsis[] = L"...";
constexpr wchar_t kElision[] = L"...\\";

int TextWidth(HDC dc, std::wstring_view text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

}  // namespace

std::wstring ElidePath(HDC dc, std::wstring_view path, int width) {
  if (TextWidth(dc, path) <= width) return std::wstring(path);

  // Components split at backslashes; a "\\server\share" start counts as one root.
  size_t rootEnd = 0;
  if (path.substr(0, 2) == L"\\\\") {
    const size_t server = path.find(L'\\', 2);
    const size_t share = server == std::wstring_view::npos ? server : path.find(L'\\', server + 1);
    rootEnd = share == std::wstring_view::npos ? path.size() : share;
  } else {
    const size_t first = path.find(L'\\');
    rootEnd = first == std::wstring_view::npos ? 0 : first;
  }
  const std::wstring_view root = path.substr(0, rootEnd);
  std::vector<std::wstring_view> parts;
  for (size_t start = rootEnd < path.size() ? rootEnd + 1 : path.size(); start < path.size();) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) parts.push_back(path);
  const std::wstring_view name = parts.back();

  // Drive and the last k components, dropping folders from the front.
  if (!root.empty()) {
    for (size_t keep = parts.size() - 1; keep >= 1; --keep) {
      std::wstring candidate = std::wstring(root) + L"\\" + kElision;
      for (size_t i = parts.size() - keep; i < parts.size(); ++i) {
        candidate += parts[i];
        if (i + 1 < parts.size()) candidate += L'\\';
      }
      if (TextWidth(dc, candidate) <= width) return candidate;
    }
  }
  std::wstring candidate = std::wstring(kElision) + std::wstring(name);
  if (TextWidth(dc, candidate) <= width) return candidate;

  // The file name alone is too wide: keep the longest start of it that fits, and mark the cut.
  auto cut = [&](size_t length) { return std::wstring(kElision) + std::wstring(name.substr(0, length)) + kEllipsis; };
  size_t low = 0, high = name.size();  // cut(low) fits, cut(high) does not
  if (TextWidth(dc, cut(0)) > width) {
    return TextWidth(dc, kEllipsis) <= width ? std::wstring(kEllipsis) : std::wstring();
  }
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    if (TextWidth(dc, cut(middle)) <= width) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return cut(low);
}

}  // namespace dw::ui
