// Test support for the Configuration page end to end: its tab control, the rules list of the
// "Allowed dialers" tab, the ruleset form and the proxy dialog, reached the way automation clients
// reach them (window texts, window messages, list view and tab texts through the console's memory).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "ConsoleDriver.h"
#include "ProductRegistry.h"
#include "RulesHelper.h"

namespace consoletest {

inline constexpr wchar_t kRulesetFormClass[] = L"TRulesetForm";
inline constexpr wchar_t kProxyDialogClass[] = L"TaProxySettings";
inline constexpr wchar_t kSheetClass[] = L"DwConsolePanel";

inline std::vector<std::wstring> TabCaptions(HWND tabs, DWORD processId) {
  std::vector<std::wstring> captions;
  constexpr int kTextChars = 256;
  RemoteBuffer buffer(processId, sizeof(TCITEMW) + kTextChars * sizeof(wchar_t));
  const LRESULT count = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer.Address()) + sizeof(TCITEMW));
    item.cchTextMax = kTextChars;
    wchar_t text[kTextChars] = {};
    if (buffer.Write(&item, sizeof(item)) && buffer.Write(text, sizeof(text), sizeof(TCITEMW)) &&
        SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(buffer.Address()))) {
      buffer.Read(text, sizeof(text) - sizeof(wchar_t), sizeof(TCITEMW));
    }
    captions.push_back(text);
  }
  return captions;
}

// A press on the tab, as the mouse gives it.
inline void ClickTab(HWND tabs, DWORD processId, int index) {
  RemoteBuffer buffer(processId, sizeof(RECT));
  RECT place{};
  if (!SendMessageW(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(buffer.Address())) ||
      !buffer.Read(&place, sizeof(place))) {
    return;
  }
  const LPARAM point = MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2);
  PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageW(tabs, WM_LBUTTONUP, 0, point);
}

struct RuleRow {
  std::wstring path;
  std::wstring mode;
  int image;
};

inline std::wstring ItemText(HWND list, DWORD processId, int row, int column) {
  constexpr size_t kTextChars = 1024;
  RemoteBuffer buffer(processId, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
  LVITEMW request{};
  request.iSubItem = column;
  request.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer.Address()) + sizeof(LVITEMW));
  request.cchTextMax = kTextChars;
  if (!buffer.Write(&request, sizeof(request))) return {};
  const LRESULT length =
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.Address()));
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) buffer.Read(text.data(), text.size() * sizeof(wchar_t), sizeof(LVITEMW));
  return text;
}

inline std::vector<RuleRow> RuleRows(HWND list, DWORD processId) {
  std::vector<RuleRow> rows;
  RemoteBuffer buffer(processId, sizeof(LVITEMW));
  const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  for (int row = 0; row < count; ++row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = -1;
    if (!buffer.Write(&item, sizeof(item)) || !SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(buffer.Address())) ||
        !buffer.Read(&item, sizeof(item))) {
      item.iImage = -1;
    }
    rows.push_back({ItemText(list, processId, row, 1), ItemText(list, processId, row, 2), item.iImage});
  }
  return rows;
}

inline int SelectedRow(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

inline bool SelectRow(HWND list, DWORD processId, int row) {
  RemoteBuffer buffer(processId, sizeof(LVITEMW));
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  return buffer.Write(&state, sizeof(state)) &&
         SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.Address()));
}

// A double click on the row's middle.
inline void DoubleClickRow(HWND list, DWORD processId, int row) {
  RemoteBuffer buffer(processId, sizeof(RECT));
  RECT place{LVIR_BOUNDS, 0, 0, 0};
  if (!buffer.Write(&place, sizeof(place)) ||
      !SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.Address())) ||
      !buffer.Read(&place, sizeof(place))) {
    return;
  }
  PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(place.left + 60, (place.top + place.bottom) / 2));
}

inline HWND FirstOfClass(HWND parent, const wchar_t* className) {
  for (const Control& control : Controls(parent)) {
    if (_wcsicmp(control.className.c_str(), className) == 0) return control.window;
  }
  return nullptr;
}

// The field that follows its label.
inline HWND FieldAfter(HWND form, const std::wstring& label) {
  const HWND caption = FindControl(form, L"Static", label);
  return caption ? GetWindow(caption, GW_HWNDNEXT) : nullptr;
}

inline bool Checked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The console's window with its Configuration page open.
struct ConfigurationPage {
  HWND window = nullptr;
  HWND tabs = nullptr;
  HWND rulesSheet = nullptr;
  HWND rules = nullptr;
};

// The rules tab's sheet is found by its caption, which a language file may change.
inline ConfigurationPage OpenConfiguration(const ConsoleProcess& console,
                                           const std::wstring& rulesCaption = L"Allowed dialers") {
  ConfigurationPage page;
  page.window = console.Window();
  if (!page.window) return page;
  Click(FindControl(page.window, L"Button", L"Configuration"));
  page.tabs = FirstOfClass(page.window, WC_TABCONTROLW);
  page.rulesSheet = FindControl(page.window, kSheetClass, rulesCaption);
  if (page.rulesSheet) page.rules = FirstOfClass(page.rulesSheet, WC_LISTVIEWW);
  return page;
}

// The rules tab brought forward by a click on its tab.
inline bool ShowRulesTab(const ConsoleProcess& console, const ConfigurationPage& page) {
  if (!page.tabs || !page.rules) return false;
  ClickTab(page.tabs, console.Id(), 1);
  return WaitFor([&] { return Visible(page.rules); }, 10000);
}

// The rule form that "Add new rule" and "Edit rule" open, and its entries.
struct RulesetForm {
  HWND form = nullptr;
  HWND path = nullptr;
  HWND trust = nullptr;
  HWND deny = nullptr;
  HWND ok = nullptr;
  bool Complete() const { return form && path && trust && deny && ok; }
};

inline RulesetForm AwaitRulesetForm(const ConsoleProcess& console) {
  RulesetForm ruleset;
  ruleset.form = TopWindow(console.Id(), kRulesetFormClass, L"Ruleset config");
  if (!ruleset.form) return ruleset;
  ruleset.path = FirstOfClass(ruleset.form, L"Edit");
  ruleset.trust = FindControl(ruleset.form, L"Button", L"Always allow this application");
  ruleset.deny = FindControl(ruleset.form, L"Button", L"Always deny this application");
  ruleset.ok = FindControl(ruleset.form, L"Button", L"OK");
  return ruleset;
}

// Waits for a modal form to go and for the console to have finished what its closing started.
inline bool AwaitClosed(HWND form, HWND window) {
  if (!WaitFor([&] { return !Visible(form); }, 20000)) return false;
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &ignored) != 0;
}

inline void StoreRule(const std::wstring& path, int mode, const std::wstring& allowed = L"",
                      const std::wstring& blocked = L"") {
  dw::TBehaviorRule rule(false);
  rule.LoadRule(path);
  rule.SetMode(mode);
  if (!allowed.empty()) rule.SetAllowedText(allowed);
  if (!blocked.empty()) rule.SetBlockedText(blocked);
  rule.SaveRule();
}

inline int StoredMode(const std::wstring& path, bool removed = false) {
  dw::TBehaviorRule rule(removed);
  rule.LoadRule(path);
  return rule.Mode;
}

// No rules, no tombstones and no connection setting: each test starts from these.
inline void ClearConfiguration() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"Rules").c_str());
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, dw::ProductSubkey(L"Settings").c_str(), L"Connection");
}

// The proxy dialog of the Preferences tab and its entries.
struct ProxyDialog {
  HWND dialog = nullptr;
  HWND useProxy = nullptr;
  HWND authentication = nullptr;
  HWND host = nullptr;
  HWND port = nullptr;
  HWND user = nullptr;
  HWND password = nullptr;
  bool Complete() const { return dialog && useProxy && authentication && host && port && user && password; }
};

inline ProxyDialog OpenProxyDialog(const ConsoleProcess& console, HWND window) {
  PostClick(FindControl(window, L"Button", L"Connection settings"));
  ProxyDialog proxy;
  proxy.dialog = TopWindow(console.Id(), kProxyDialogClass, L"Connection Settings");
  if (!proxy.dialog) return proxy;
  proxy.useProxy = FindControl(proxy.dialog, L"Button", L"Use proxy server");
  proxy.authentication = FindControl(proxy.dialog, L"Button", L"Authentication required");
  proxy.host = FieldAfter(proxy.dialog, L"Proxy server:");
  proxy.port = FieldAfter(proxy.dialog, L"Port:");
  proxy.user = FieldAfter(proxy.dialog, L"User name:");
  proxy.password = FieldAfter(proxy.dialog, L"Password:");
  return proxy;
}

inline void SetBox(HWND box, bool ticked) {
  if (Checked(box) != ticked) Click(box);
}

// The boxes as a user ticks them: the authentication box can be changed only while the proxy's is on.
inline void Enter(const ProxyDialog& proxy, bool useProxy, bool authenticate, const wchar_t* host, const wchar_t* port,
           const wchar_t* user, const wchar_t* password) {
  SetBox(proxy.useProxy, true);
  SetBox(proxy.authentication, authenticate);
  SetBox(proxy.useProxy, useProxy);
  const std::pair<HWND, const wchar_t*> fields[] = {
      {proxy.host, host}, {proxy.port, port}, {proxy.user, user}, {proxy.password, password}};
  for (const auto& [field, text] : fields) SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

}  // namespace consoletest
