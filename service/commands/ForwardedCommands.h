// Commands that call one export of a loaded library: the form of a command table row that names
// the export, how each argument is converted and how the result becomes the reply.
//
// Error contract: a malformed argument throws (the client is ended, whether or not the export is
// there); a command whose export no client has loaded, or that the client may not run, replies
// with the empty text.
#pragma once

#include <string>
#include <string_view>

#include "CommandContext.h"
#include "EngineApi.h"
#include "ExportList.h"
#include "QuarantineApi.h"
#include "VtRefreshApi.h"
#include "libraries/LibraryHub.h"

namespace dw::service {

// How the result becomes the reply: a signed or unsigned number, a boolean (its low byte), a text
// (given back to the library that made it, by the quarantine or the update library's release), the
// detection name written into the name buffer, or nothing.
enum class Reply { Signed, Unsigned, Bool, Text, QuarantineText, UpdateText, Name, Empty };

// Who may run a forwarded command. Every one runs with the client's rights, so that the paths it
// names are opened as the client; those that change what every client shares (folders, white
// list, scan settings, the quarantine and the logs) are for administrators only.
enum class Access { Client, Administrator };

// One forwarded command. Argument kinds, one letter each: T text, I integer (64-bit, passed as its
// low 32 bits), B boolean (0 or 1), S submit flag (true -1, false 0), N the 256-byte name buffer.
struct Forwarded {
  const char* Export = nullptr;
  const char* Arguments = "";
  Reply Form = Reply::Empty;
  Access Who = Access::Client;
};

// Whether a forwarded row may name the export: a row of the engine's, the quarantine library's or
// the update library's public list, or the slot no library fills.
constexpr bool IsForwardableExport(std::string_view name) {
  return ListsExport(engine::Exports::kNames, name) || ListsExport(quarantine::Exports::kNames, name) ||
         ListsExport(update::Exports::kNames, name) || name == kSlotNoLibraryFills;
}

// Whether every letter of the row's argument kinds is one of the kinds above.
constexpr bool HasKnownArgumentKinds(std::string_view kinds) {
  return kinds.find_first_not_of("TIBSN") == std::string_view::npos;
}

// The reply of a forwarded command for the client of `context`.
std::wstring RunForwardedCommand(const Forwarded& command, const TCommandContext& context, const Arguments& arguments);

}  // namespace dw::service
