// Component names as window properties holding a local atom of the name. Atoms are reference
// counted per name, so naming many windows alike costs one table entry.
#include "ComponentName.h"

namespace dw::ui {
namespace {

constexpr wchar_t kNameProperty[] = L"DialWard.ComponentName";
constexpr size_t kMaxAtomName = 255;

struct Search {
  std::wstring_view name;
  HWND found = nullptr;
};

BOOL CALLBACK MatchChild(HWND child, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  if (ComponentName(child) == search->name) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void SetComponentName(HWND control, std::wstring_view name) {
  if (!control || name.empty() || name.size() > kMaxAtomName) return;
  // A name like "#12" would make an integer atom without a name; such names are not used.
  if (name.front() == L'#') return;
  const std::wstring text(name);
  // One reference per name is enough: the names of a program's components are few and fixed.
  ATOM atom = FindAtomW(text.c_str());
  if (!atom) atom = AddAtomW(text.c_str());
  if (atom) SetPropW(control, kNameProperty, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(atom)));
}

std::wstring ComponentName(HWND control) {
  const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(GetPropW(control, kNameProperty)));
  if (!atom) return {};
  wchar_t name[kMaxAtomName + 1] = {};
  const UINT length = GetAtomNameW(atom, name, kMaxAtomName + 1);
  return std::wstring(name, length);
}

HWND FindComponent(HWND form, std::wstring_view name) {
  if (!form || name.empty()) return nullptr;
  Search search{name};
  EnumChildWindows(form, MatchChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace dw::ui
