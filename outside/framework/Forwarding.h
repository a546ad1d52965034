// vtframe.dll: one forwarded export = one request and its reply read in the export's result form.
//
// Each form has the value the export returns when no service answers or the reply is not of that
// form; exports pass the failure value the engine itself uses for that export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Protocol.h"

namespace dw::framework {

using Arguments = std::vector<std::wstring>;

int32_t SignedCall(Command code, const Arguments& arguments, int32_t failure);
uint32_t UnsignedCall(Command code, const Arguments& arguments, uint32_t failure = 0);
// TRUE or FALSE from the "-1"/"0" reply.
int32_t BooleanCall(Command code, const Arguments& arguments);
// A released text (NewCallerText); empty text when no service answers.
wchar_t* FreedTextCall(Command code, const Arguments& arguments);
// A text in the calling thread's buffer; empty when no service answers.
const wchar_t* ThreadTextCall(Command code, const Arguments& arguments);
// Whether the request was carried (for replies that are always empty).
bool CarriedCall(Command code, const Arguments& arguments);
// A detection name reply into the caller's 256-byte buffer as ANSI text; TRUE when a name came.
int32_t NameCall(Command code, const Arguments& arguments, char* buffer);

inline constexpr size_t kNameBufferBytes = 256;

}  // namespace dw::framework
