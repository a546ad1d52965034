// Export lists of the suite's libraries. Each library's public header names every export once, in
// an X-macro of rows X(Name, Result, (Parameters)). From that one list come the typed function
// pointers, the table a caller binds from a loaded module, the declarations the library's own
// definitions are compiled against, and the names the build compares with the library's .def file
// (cmake/CheckExportList.cmake): an export added to one and not the other fails the build.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "BindProc.h"

namespace dw {

// Whether `names` holds `name`; lets a table that names exports be checked against a list at
// compile time.
template <size_t N>
constexpr bool ListsExport(const char* const (&names)[N], std::string_view name) {
  for (const char* listed : names) {
    if (name == listed) return true;
  }
  return false;
}

}  // namespace dw

#define DW_EXPORT_POINTER_TYPE(name, result, parameters) using name##Fn = result(WINAPI*) parameters;
#define DW_EXPORT_DECLARATION(name, result, parameters) result WINAPI name parameters;
#define DW_EXPORT_TABLE_MEMBER(name, result, parameters) name##Fn name = nullptr;
#define DW_EXPORT_TABLE_NAME(name, result, parameters) #name,
#define DW_EXPORT_TABLE_BIND(name, result, parameters)                   \
  name = ::dw::BindProc<name##Fn>(module, #name);                      \
  if (name == nullptr) missing += (missing.empty() ? "" : " ") + std::string(#name);

// DW_EXPORT_TABLE(Table, LIST): a pointer type NameFn per export of LIST, and `Table` with one
// member per export, the list's names in kNames, and Bind, which fills the members from a loaded
// module and answers the names it did not find (space-separated; empty when it found them all).
#define DW_EXPORT_TABLE(Table, LIST)                                     \
  LIST(DW_EXPORT_POINTER_TYPE)                                           \
  struct Table {                                                         \
    LIST(DW_EXPORT_TABLE_MEMBER)                                         \
    static constexpr const char* kNames[] = {LIST(DW_EXPORT_TABLE_NAME)}; \
    std::string Bind(HMODULE module) {                                   \
      std::string missing;                                               \
      LIST(DW_EXPORT_TABLE_BIND)                                         \
      return missing;                                                    \
    }                                                                    \
  };
