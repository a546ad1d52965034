// TaSelectFolder: the scan-set dialog. It lists what a scan covers (every fixed drive at first),
// adds folders through the system's folder browser, removes the selected entries, and holds the
// three scan options. Created once with the main window and shown modally for every scan; nothing
// of it is stored.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Language.h"

namespace dw::console {

inline constexpr wchar_t kSelectFolderClass[] = L"TaSelectFolder";

struct ScanSet {
  std::vector<std::wstring> objects;
  bool memory = true;
  bool archives = true;
  bool alternateStreams = true;
};

class TaSelectFolder {
 public:
  explicit TaSelectFolder(ui::TLanguage& language);
  ~TaSelectFolder();
  TaSelectFolder(const TaSelectFolder&) = delete;
  TaSelectFolder& operator=(const TaSelectFolder&) = delete;

  // Modal to owner; true when "OK" confirmed the scan set, which is then in Result().
  bool ShowModal(HWND owner);
  const ScanSet& Result() const { return set_; }
  // The language's texts for the dialog's captions.
  void Localise();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool Create(HWND owner);
  void AddFolder();
  void RemoveSelected();
  void Close(bool confirmed);

  ui::TLanguage& language_;
  HWND window_ = nullptr;
  HWND list_ = nullptr;
  HWND memory_ = nullptr;
  HWND archives_ = nullptr;
  HWND streams_ = nullptr;
  ScanSet set_;
  bool done_ = false;
  bool confirmed_ = false;
};

// Every fixed drive A: to Z: as "X:\".
std::vector<std::wstring> FixedDrives();

}  // namespace dw::console
