// Deciding whether a program is a dialer and of which kind; see DialerClassifier.h.
#include "DialerClassifier.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "DialingRules.h"
#include "PeExports.h"
#include "PeImports.h"

namespace dw::engine {
namespace {

// How a program reaches a dial function, from the plainest; the plainer names a detection.
enum class Technique { Import, DelayLoad, Ordinal, Dynamic, Hidden };

struct DialEvidence {
  int32_t Category = kCategoryNone;
  Technique How = Technique::Import;

  // Lower categories first (RAS, then TAPI, then CAPI), then the plainer technique.
  bool BetterThan(const DialEvidence& other) const {
    if (other.Category == kCategoryNone) return Category != kCategoryNone;
    if (Category != other.Category) return Category < other.Category;
    return How < other.How;
  }
};

std::string DetectionName(const DialEvidence& evidence) {
  std::string name = evidence.Category == kCategoryRas    ? "Heuristic.Dialer.RAS"
                     : evidence.Category == kCategoryTapi ? "Heuristic.Dialer.TAPI"
                                                          : "Heuristic.Dialer.CAPI";
  switch (evidence.How) {
    case Technique::Import: break;
    case Technique::DelayLoad: name += ".DelayLoad"; break;
    case Technique::Ordinal: name += ".Ordinal"; break;
    case Technique::Dynamic: name += ".Dynamic"; break;
    case Technique::Hidden: name += ".Hidden"; break;
  }
  return name;
}

// What one file shows: its imports and the names it carries, weighed against the rules.
class FileEvidence {
 public:
  FileEvidence(std::span<const uint8_t> bytes, const DialingRules& rules) : bytes_(bytes), rules_(rules) {
    ReadWrapped();
    ReadImportTables();
    if (loader_ && resolver_) ReadBoundNames();
  }

  const DialEvidence& Dial() const { return best_; }
  bool Weak() const { return weak_ || rules_.HasWeakText(bytes_); }

 private:
  // A library that exports a dial function wraps or forwards it.
  void ReadWrapped() {
    const auto exports = ReadExports(bytes_, [&](std::string_view name) {
      return rules_.IsDialFamily(FunctionFamily(std::string(name)));
    });
    library_ = exports.Library;
    if (!library_) return;
    for (const auto& name : exports.Names) wrappedFamilies_.insert(FunctionFamily(name));
    for (const auto& dial : rules_.Dials()) {
      if (wrappedFamilies_.count(FunctionFamily(dial.Name)) != 0) wrappedLibraries_.insert(dial.Library);
    }
  }

  bool Wrapped(const DialingRules::Function& dial) const {
    return wrappedFamilies_.count(FunctionFamily(dial.Name)) != 0;
  }

  void Consider(uint32_t library, Technique how) {
    const DialEvidence evidence{rules_.Libraries()[library].Category, how};
    if (evidence.BetterThan(best_)) best_ = evidence;
  }

  void ReadImportTables() {
    // The dialing libraries first, then those that bind at run time: no decoy tables spending the
    // walk's budget ahead of them can hide what a file imports from them.
    const std::vector<std::function<bool(const std::string&)>> readFirst = {
        [&](const std::string& library) { return rules_.FindLibrary(library).has_value(); },
        [&](const std::string& library) { return rules_.IsBindingLibrary(library); },
    };
    bool exhausted = false;
    const auto imports = ReadImports(bytes_, readFirst, &exhausted);
    // Tables beyond what any real program imports may hide the binding functions: assume them.
    if (exhausted) loader_ = resolver_ = true;
    for (const auto& import : imports) {
      if (import.Function.empty()) {
        ConsiderOrdinal(import);
        continue;
      }
      if (rules_.IsLoader(import.Function)) loader_ = true;
      if (rules_.IsResolver(import.Function)) resolver_ = true;
      if (library_ && rules_.IsInterceptor(import.Function)) interceptor_ = true;
      if (rules_.IsWeakImport(import.Library, import.Function)) weak_ = true;
      const auto dial = rules_.FindDial(import.Library, import.Function);
      if (dial && !Wrapped(rules_.Dials()[*dial])) {
        Consider(rules_.Dials()[*dial].Library, import.Delayed ? Technique::DelayLoad : Technique::Import);
      }
    }
  }

  void ConsiderOrdinal(const ImportedFunction& import) {
    const auto library = rules_.FindLibrary(import.Library);
    if (!library || wrappedLibraries_.count(*library) != 0) return;
    for (const auto& rule : rules_.Ordinals()) {
      if (rule.Library == *library && (!rule.Number || *rule.Number == import.Ordinal)) {
        Consider(*library, Technique::Ordinal);
        return;
      }
    }
  }

  // A dial function bound at run time: its name and its library's name both carried.
  void ReadBoundNames() {
    const auto found = rules_.Names().Find(bytes_);
    const auto libraryForm = [&](uint32_t library) {
      return std::max(found[2 * library], found[2 * library + 1]);
    };
    for (uint32_t library = 0; library < rules_.Libraries().size(); ++library) {
      // A dialing library loaded at run time prepares a call, whatever it then finds in it.
      if (libraryForm(library) != HiddenNames::Form::Absent && wrappedLibraries_.count(library) == 0) weak_ = true;
    }
    const auto& dials = rules_.Dials();
    for (size_t i = 0; i < dials.size(); ++i) {
      const auto function = found[rules_.DialNameNumber(i)];
      const auto library = libraryForm(dials[i].Library);
      if (function == HiddenNames::Form::Absent || library == HiddenNames::Form::Absent || Wrapped(dials[i])) continue;
      if (interceptor_) {
        weak_ = true;
        continue;
      }
      const bool plain = function == HiddenNames::Form::Plain && library == HiddenNames::Form::Plain;
      Consider(dials[i].Library, plain ? Technique::Dynamic : Technique::Hidden);
    }
  }

  std::span<const uint8_t> bytes_;
  const DialingRules& rules_;
  std::unordered_set<std::string> wrappedFamilies_;
  std::unordered_set<uint32_t> wrappedLibraries_;
  DialEvidence best_;
  bool library_ = false;
  bool interceptor_ = false;  // a library that patches code: it binds to intercept
  bool loader_ = false;
  bool resolver_ = false;
  bool weak_ = false;
};

}  // namespace

Detection ClassifyImage(std::span<const uint8_t> bytes, const SignatureDatabase& signatures) {
  if (!IsPeImage(bytes)) return {};
  const auto signature = signatures.Find(bytes);
  if (signature && signature->Category == kCategoryCompany) return {kCategoryCompany, signature->Name};
  const FileEvidence evidence(bytes, signatures.Rules());
  if (evidence.Dial().Category != kCategoryNone) return {evidence.Dial().Category, DetectionName(evidence.Dial())};
  // Dial strings and premium-rate numbers only support other evidence: alone they are found in
  // phone books, help texts and telephony software as well.
  if (signature && evidence.Weak()) return {signature->Category, signature->Name};
  return {};
}

}  // namespace dw::engine
