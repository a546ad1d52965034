// The step table; see WizardSteps.h.
#include "WizardSteps.h"

namespace dw::wizard {

namespace {

using ui::MenuPicture;

// In the order of WizardPage. The built-in pictures stand for the steps: a gear for the update, the
// magnifier for the scan, the lock for the prevention, the shield with its tick for the end.
constexpr PageLook kLooks[kPageCount] = {
    {Step::Update, 20, MenuPicture::Configuration, 1},          {Step::Update, 20, MenuPicture::Configuration, 2},
    {Step::Update, 20, MenuPicture::Configuration, 3},          {Step::CleanComputer, 129, MenuPicture::ScanPC, 4},
    {Step::DialerPrevention, 272, MenuPicture::Quarantine, 5}, {Step::Finished, 394, MenuPicture::Status, 6},
};

}  // namespace

PageLook LookOf(WizardPage page) { return kLooks[static_cast<int>(page)]; }

COLORREF StepColour(Step label, Step current) {
  if (label == current) return kStepLitColour;
  return static_cast<int>(label) < static_cast<int>(current) ? kStepDoneColour : kStepLaterColour;
}

}  // namespace dw::wizard
