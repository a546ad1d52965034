// Names of the built-in resources that dw_ui_resources() adds to a program.
#pragma once

namespace dw::ui {

// Keeps the names of embedded resources as shared wide-character constants, so that lookups in
// different source files use one spelling. A name changed here must also change where the resource
// is defined, or looking it up by this constant finds nothing.
inline constexpr wchar_t kHeaderResource[] = L"HeaderExtension";  // JPEG, raw data
inline constexpr wchar_t kAlertHeaderResource[] = L"AlertHeader";
inline constexpr wchar_t kMenuStatusResource[] = L"MenuStatus";
inline constexpr wchar_t kMenuScanPCResource[] = L"MenuScanPC";
inline constexpr wchar_t kMenuQuarantineResource[] = L"MenuQuarantine";
inline constexpr wchar_t kMenuConfigurationResource[] = L"MenuConfiguration";
inline constexpr wchar_t kMenuHelpResource[] = L"MenuHelp";
inline constexpr wchar_t kCaptionExtensionResource[] = L"CaptionExtension";
inline constexpr wchar_t kFooterExtensionResource[] = L"FooterExtension";
inline constexpr wchar_t kHandCursorResource[] = L"HANDRICH";
inline constexpr wchar_t kProgramIconResource[] = L"MAINICON";
inline constexpr wchar_t kTrayIconResource[] = L"TRAYICON";

}  // namespace dw::ui
