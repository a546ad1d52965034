// The product store's two backends (ProductStore.h): the registry itself, with this process's own
// rights, and the framework library's registry operations, which the service carries out.
#pragma once

#include <windows.h>

#include <memory>

#include "ProductStore.h"

namespace dw {

std::unique_ptr<StoreBackend> MakeRegistryBackend();
// Over the framework library `module` (vtframe.dll); operations it lacks fail.
std::unique_ptr<StoreBackend> MakeFrameworkBackend(HMODULE module);

}  // namespace dw
