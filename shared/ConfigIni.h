// The settings of a portable installation: when the program folder is on a removable drive, the
// update library keeps its settings values in "config.ini" there instead of the machine's
// registry. Each bar-delimited value is spread over the keys of an INI section of the same name,
// so that the file stays readable; values without a mapping go to section "General" as they are.
// The update library and the user programs' product store both keep their values here, so that
// what the console stores is what the update library reads.
#pragma once

#include <string>

namespace dw::update {

// A portable installation: the folder (a path beginning with its drive letter) lies on a
// removable drive.
bool IsOnRemovableDrive(const std::wstring& folder);

class TConfigINI {
 public:
  // Opens programFolder + "config.ini" when `portable`; the file is created with "General" keys
  // "Language" = "en-us" and "SectionsCount" = 1 when it does not exist. Without `portable` the
  // object holds nothing and every call does nothing.
  TConfigINI(const std::wstring& programFolder, bool portable);
  // Brings "SectionsCount" up to date.
  ~TConfigINI();
  TConfigINI(const TConfigINI&) = delete;
  TConfigINI& operator=(const TConfigINI&) = delete;

  bool Active() const { return !file_.empty(); }
  const std::wstring& File() const { return file_; }

  // Stores a settings value; true when the file took it (the caller then leaves the registry
  // alone), false when not portable or when the file refused a write (read-only).
  bool Write(const std::wstring& name, const std::wstring& value);
  // The settings value rebuilt as a bar-delimited list, or empty.
  std::wstring Read(const std::wstring& name) const;

 private:
  std::wstring file_;
};

}  // namespace dw::update
