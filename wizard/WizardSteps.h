// The wizard's pages in their order and how each shows in the step indicator: the step label that
// is lit, the width of the progress bar under the labels and the picture beside the help panel.
#pragma once

#include <windows.h>

#include "Skin.h"

namespace dw::wizard {

enum class WizardPage { Welcome, SettingsUpdater, Downloading, Scan, DialerPrevention, Finished };
inline constexpr int kPageCount = 6;

enum class Step { Update, CleanComputer, DialerPrevention, Finished };
inline constexpr int kStepCount = 4;

inline constexpr COLORREF kStepLitColour = 1864191;
inline constexpr COLORREF kStepDoneColour = 8487297;
inline constexpr COLORREF kStepLaterColour = 7237230;

struct PageLook {
  Step step;
  int barWidth;  // pixels
  ui::MenuPicture picture;
  int helpPanel;  // 1 to 6: helpBox<n>Caption and helpBox<n>Text
};

PageLook LookOf(WizardPage page);

// The colour of a step label while `current` is the lit step.
COLORREF StepColour(Step label, Step current);

}  // namespace dw::wizard
