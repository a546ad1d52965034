// Deciding whether a program is a dialer and of which kind; see DialerClassifier.h.
#include "DialerClassifier.h"

#include "PeImports.h"

namespace dw::engine {
namespace {

// The rule table is used twice: its library names tell ReadImports which libraries matter, and its
// library and function pairs then turn the imports into a category. ClassifyImage weighs that
// category against a single signature lookup, and the signature gives way to it unless it names a
// company. A verdict from imports gets a fixed heuristic name, while one from a signature carries
// the signature's own name.
struct ImportRule {
  int32_t Category;
  const char* Library;  // lower-case
  const char* Function;
};

// The functions that place a call: RAS and Internet dialling, TAPI calls and ISDN CAPI messages.
constexpr ImportRule kImportRules[] = {
    {kCategoryRas, "rasapi32.dll", "RasDialA"},
    {kCategoryRas, "rasapi32.dll", "RasDialW"},
    {kCategoryRas, "rasdlg.dll", "RasDialDlgA"},
    {kCategoryRas, "rasdlg.dll", "RasDialDlgW"},
    {kCategoryRas, "wininet.dll", "InternetDial"},
    {kCategoryRas, "wininet.dll", "InternetDialA"},
    {kCategoryRas, "wininet.dll", "InternetDialW"},
    {kCategoryRas, "wininet.dll", "InternetAutodial"},
    {kCategoryTapi, "tapi32.dll", "lineMakeCall"},
    {kCategoryTapi, "tapi32.dll", "lineMakeCallA"},
    {kCategoryTapi, "tapi32.dll", "lineMakeCallW"},
    {kCategoryTapi, "tapi32.dll", "lineDial"},
    {kCategoryTapi, "tapi32.dll", "lineDialA"},
    {kCategoryTapi, "tapi32.dll", "lineDialW"},
    {kCategoryTapi, "tapi32.dll", "tapiRequestMakeCall"},
    {kCategoryTapi, "tapi32.dll", "tapiRequestMakeCallA"},
    {kCategoryTapi, "tapi32.dll", "tapiRequestMakeCallW"},
    {kCategoryCapi, "capi2032.dll", "CAPI_PUT_MESSAGE"},
    {kCategoryCapi, "capi2032.dll", "CAPI_GET_MESSAGE"},
};

// The default branch serves CAPI, so callers must rule out kCategoryNone first.
const char* ImportDetectionName(int32_t category) {
  switch (category) {
    case kCategoryRas: return "Heuristic.Dialer.RAS";
    case kCategoryTapi: return "Heuristic.Dialer.TAPI";
    default: return "Heuristic.Dialer.CAPI";
  }
}

// The comparison is case-sensitive, so a library matches only by its lower-case name.
bool IsDialingLibrary(const std::string& library) {
  for (const auto& rule : kImportRules) {
    if (library == rule.Library) return true;
  }
  return false;
}

int32_t ImportCategory(std::span<const uint8_t> bytes) {
  int32_t best = kCategoryNone;
  for (const auto& import : ReadImports(bytes, IsDialingLibrary)) {
    for (const auto& rule : kImportRules) {
      // The lowest category wins whatever the import order: lineMakeCall followed by RasDialA
      // moves best from 2 to 1, and a later CAPI import (3) leaves it there.
      if (import.Function == rule.Function && import.Library == rule.Library &&
          (best == kCategoryNone || rule.Category < best)) {
        best = rule.Category;
      }
    }
  }
  return best;
}

}  // namespace

Detection ClassifyImage(std::span<const uint8_t> bytes, const SignatureDatabase& signatures) {
  if (!IsPeImage(bytes)) return {};
  const auto signature = signatures.Find(bytes);
  if (signature && signature->Category == kCategoryCompany) return {kCategoryCompany, signature->Name};
  if (const int32_t category = ImportCategory(bytes); category != kCategoryNone) {
    return {category, ImportDetectionName(category)};
  }
  // Reached only without a dialing import: a program with a category 100 signature that also
  // imports RasDialA is reported as 1.
  if (signature) return {signature->Category, signature->Name};
  return {};
}

}  // namespace dw::engine
