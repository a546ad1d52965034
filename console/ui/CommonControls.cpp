// The common controls library, loaded on first use; see CommonControls.h.
#include "CommonControls.h"

#include <mutex>

namespace dw::ui {
namespace {

// Binds four library functions at run time and wraps them, so callers need no import of the
// library. Each wrapper goes through Library(), whose first call loads the module, fills this
// table and registers the window classes. An entry that stays null means the function is
// unavailable, and the wrappers test for that before calling.
struct Entries {
  BOOL(WINAPI* initialize)(const INITCOMMONCONTROLSEX*) = nullptr;
  BOOL(WINAPI* setSubclass)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR) = nullptr;
  BOOL(WINAPI* removeSubclass)(HWND, SUBCLASSPROC, UINT_PTR) = nullptr;
  LRESULT(WINAPI* defSubclass)(HWND, UINT, WPARAM, LPARAM) = nullptr;
};

template <typename Function>
void Resolve(HMODULE library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// Loaded once and kept for the process's life: windows of its classes may exist until the end.
const Entries& Library() {
  static Entries entries;
  static std::once_flag once;
  // Concurrent first callers wait here until the table is filled, so none sees it half done.
  std::call_once(once, [] {
    const HMODULE library = LoadLibraryW(L"comctl32.dll");
    // This return still completes the call_once, so a failed load is not tried again.
    if (library == nullptr) return;
    Resolve(library, "InitCommonControlsEx", entries.initialize);
    Resolve(library, "SetWindowSubclass", entries.setSubclass);
    Resolve(library, "RemoveWindowSubclass", entries.removeSubclass);
    Resolve(library, "DefSubclassProc", entries.defSubclass);
    if (entries.initialize != nullptr) {
      const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
      entries.initialize(&classes);
    }
  });
  return entries;
}

}  // namespace

bool LoadCommonControls() { return Library().initialize != nullptr; }

bool SetSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data) {
  const auto function = Library().setSubclass;
  return function != nullptr && function(window, procedure, id, data) != FALSE;
}

bool RemoveSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id) {
  const auto function = Library().removeSubclass;
  return function != nullptr && function(window, procedure, id) != FALSE;
}

LRESULT DefSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto function = Library().defSubclass;
  // Without the library, messages still get default handling, so a window procedure can call this
  // unconditionally.
  return function != nullptr ? function(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace dw::ui
