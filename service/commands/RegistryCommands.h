// Commands 1 to 6: registry values on behalf of clients. Below the running edition's product key
// reads run with the service's rights, and so do writes of an administrator client (that is where
// the suite keeps its rules and folders); anything else runs as the client, so that no client can
// change through the service what it could not change itself.
//
// Key paths are taken in canonical form (RegistryBounds.h) before anything is decided, and only
// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS and HKEY_CLASSES_ROOT are served.
//
// Error contract: as the other command groups (CommandGroups.h): a refusal is the reply "0" or the
// empty text, and only a malformed argument throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CommandContext.h"

namespace dw::service {

std::optional<std::wstring> RunRegistryCommand(uint8_t code, TCommandContext& context, const Arguments& arguments);

// Whether a key below HKLM is the product key (or its `subkey`) or lies below it (letter case
// ignored, both paths taken in canonical form).
bool IsProductKeyPath(const std::wstring& keyPath, const std::wstring& subkey = {});

// Whether a client may write a key under the product key with the service's rights. Rules and
// settings decide what the suite allows, so only the suite's own programs (in the program folder,
// which only administrators change) and administrators write them; the folders decide where the
// service writes, so only administrators write those.
bool MayWriteProductKey(bool administrator, bool suiteProgram, const std::wstring& key);

}  // namespace dw::service
