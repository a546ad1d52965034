// The rules by which the engine recognises a program that reaches a dialing function, read from
// the rule file "dialing.rules" in the database's "Signatures" folder. The text format:
//
//   One rule a line, its fields separated by spaces or tabs; empty lines and lines that start
//   with ';' are skipped, and so is any malformed line, which cannot stop the rest from loading.
//   Library and function names are printable ASCII without spaces, library names compared
//   without regard to letter case.
//
//   library   <kind> <file>          a dialing library: kind RAS, TAPI or CAPI (categories 1, 2, 3)
//   dial      <file> <function>      a function of that library that places a call
//   ordinal   <file> <number> | *    an import by that ordinal (* any ordinal) from the library,
//                                    counted as reaching a dial function: the names are hidden
//   loader    <function>             a function that loads a library at run time (LoadLibraryA)
//   resolver  <function>             a function that finds a function by its name (GetProcAddress)
//   binding   <file>                 a library that exports loaders and resolvers; its import
//                                    tables are read right after the dialing libraries'. A file
//                                    whose tables go beyond the walk's budget is taken to bind
//   intercept <function>             a function that makes patched code take effect
//                                    (FlushInstructionCache): a library importing it intercepts
//                                    the functions it binds, as a protective hook library does
//   weak      <file> <function>      an import that prepares a call without placing one, such as
//                                    creating a phone-book entry
//   weaktext  <pattern>              a text that prepares a call (the rest of the line, in the
//                                    form of PatternMatcher: '#' any digit, letter case ignored)
//
//   A "library" line comes before the lines that name its file. Names are at most 128
//   characters; run-time binding finds names of 6 characters or more. Each kind holds at most
//   kMaxRulesPerKind rules (the rest are skipped); a file whose names or texts would make the
//   matchers too large is turned away whole, with the rest of the signature data.
//
// How the rules are weighed (DialerClassifier):
//   - a dial function imported by name from its library, listed in the delay-load table, or an
//     ordinal import the rules list: the library's category;
//   - run-time binding: a loader and a resolver imported, and both the library's name (with or
//     without ".dll") and the dial function's name carried in the file as plain ASCII, UTF-16LE,
//     reversed or XOR-ed with a single key byte (HiddenNames): the library's category;
//   - a library that imports an intercept function binds dial functions to intercept them: its
//     run-time binding is weak evidence only (its imports still count in full);
//   - a library that exports a dial function (by the function's name, with a final 'A' or 'W'
//     after a lower-case letter ignored) wraps or forwards it: its own use of that function
//     counts for nothing, and ordinal imports from a library it wraps neither;
//   - a weak import, a weaktext, or a dialing library's name carried with a loader and resolver
//     imported is weak evidence: with a dial string or premium-rate number of the signature data
//     (category 100) the file is another dialer (100); neither alone makes a dialer.
//
// Without a rule file, or when it holds no dial rule, the rules shipped with the engine (the same
// file, built into it) apply, so a database folder without it does not switch detection off.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "HiddenNames.h"
#include "PatternMatcher.h"

namespace dw::engine {

class DialingRules {
 public:
  struct Library {
    std::string File;  // lower-case, as "rasapi32.dll"
    int32_t Category = 0;
  };
  struct Function {
    uint32_t Library;  // index into Libraries()
    std::string Name;
  };
  struct Ordinal {
    uint32_t Library;
    std::optional<uint16_t> Number;  // none: any ordinal
  };

  // Most rules of each kind read from a file, far beyond what detection needs.
  static constexpr size_t kMaxRulesPerKind = 4096;

  // The rules of a text; none when the matchers would be too large for it.
  static std::optional<DialingRules> Parse(const std::string& text);
  // The rules built into the engine, parsed once.
  static std::shared_ptr<const DialingRules> Shipped();

  bool HasDialRules() const { return !dials_.empty(); }

  const std::vector<Library>& Libraries() const { return libraries_; }
  const std::vector<Function>& Dials() const { return dials_; }
  const std::vector<Ordinal>& Ordinals() const { return ordinals_; }
  const std::vector<Function>& WeakImports() const { return weakImports_; }
  bool IsLoader(const std::string& function) const { return loaders_.count(function) != 0; }
  bool IsResolver(const std::string& function) const { return resolvers_.count(function) != 0; }
  bool IsInterceptor(const std::string& function) const { return interceptors_.count(function) != 0; }
  // Whether a (lower-cased) library file name is that of a binding library.
  bool IsBindingLibrary(const std::string& file) const { return bindingLibraries_.count(file) != 0; }
  // The dial rule of a (lower-cased) library file and function name, by its index in Dials().
  std::optional<uint32_t> FindDial(const std::string& file, const std::string& function) const;
  bool IsWeakImport(const std::string& file, const std::string& function) const;
  // Whether a function's family (FunctionFamily) is that of a dial function.
  bool IsDialFamily(const std::string& family) const { return dialFamilies_.count(family) != 0; }
  // The index of a dialing library by its (lower-cased) file name.
  std::optional<uint32_t> FindLibrary(const std::string& file) const;

  // Names carried for run-time binding: number 2*i (without ".dll") and 2*i+1 (the file name) for
  // library i, then one per dial function in the order of Dials().
  const HiddenNames& Names() const { return names_; }
  uint32_t DialNameNumber(size_t dial) const { return static_cast<uint32_t>(2 * libraries_.size() + dial); }
  bool HasWeakText(std::span<const uint8_t> bytes) const;

 private:
  void AddLine(const std::string& line);

  std::vector<Library> libraries_;
  std::vector<Function> dials_;
  std::vector<Ordinal> ordinals_;
  std::vector<Function> weakImports_;
  std::unordered_map<std::string, uint32_t> libraryIndex_;  // by file name
  std::unordered_map<std::string, uint32_t> dialIndex_;     // by "<file>\n<function>"
  std::unordered_set<std::string> weakIndex_;               // "<file>\n<function>"
  std::unordered_set<std::string> dialFamilies_;
  std::unordered_set<std::string> loaders_;
  std::unordered_set<std::string> resolvers_;
  std::unordered_set<std::string> interceptors_;
  std::unordered_set<std::string> bindingLibraries_;
  PatternMatcher weakTexts_;
  HiddenNames names_;
};

// The name of a function with a final 'A' or 'W' after a lower-case letter dropped: the ANSI and
// wide forms of one function share it.
std::string FunctionFamily(const std::string& name);

}  // namespace dw::engine
