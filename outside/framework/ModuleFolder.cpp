// vtframe.dll: the library's folder; see ModuleFolder.h.
#include "ModuleFolder.h"

#include "FileSystem.h"

namespace dw::framework {

std::wstring LibraryFolder() { return ModuleFolderOf(reinterpret_cast<const void*>(&LibraryFolder)); }

}  // namespace dw::framework
