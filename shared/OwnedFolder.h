// Folders the service works in for its clients: it alone (with the administrators) may change
// them, so nothing a user plants can redirect what the service creates, opens or deletes there.
//
// An owned folder has an explicit, protected access list (SYSTEM and Administrators full control,
// Users read and run, nothing inherited from above) that the files created in it inherit. No level
// of its path is a link. A folder found at the place already is used only when its owner is
// trusted (SYSTEM, Administrators, the installer account, or the account this process runs as);
// a folder a user made there beforehand may hold handles, links and hard links of that user's, so
// it is not re-owned but moved aside under a new name (its contents stay that user's, untouched)
// and a fresh folder is made. A link at the place is removed as a link and a fresh folder made;
// where the link cannot be removed by itself, the place is refused.
#pragma once

#include <string>

#include <windows.h>

namespace dw {

// The access list of every folder the suite keeps to itself (owned folders, and the program and
// data folders the setup protects): SYSTEM and Administrators full control, Users read and run
// (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE); inherited by every file and folder below; protected
// ("P") from what the folder above grants.
inline constexpr wchar_t kSuiteFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Makes or checks the owned folder at the full path and sets its access list; the path with a
// trailing backslash, or empty when the place cannot be made safe (the caller then does not use it).
std::wstring EnsureOwnedFolder(const std::wstring& folder);

// Whether an owner may keep its folder as an owned folder.
bool IsTrustedOwner(PSID owner);

// Whether no existing level of the path (from its drive or share down, the last part included) is
// a link; false for a path that is not a full one.
bool HasNoLinkOnPath(const std::wstring& path);

}  // namespace dw
