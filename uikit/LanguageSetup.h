#pragma once
// What the process-wide language asks of the toolkit as a whole: installed faces for the
// face names of the language font table, and the layout direction of every window.

namespace kyl {

// Hands the substitutes of the language font table to Qt; once per process, on the window
// thread. FontFromDesc calls it, so every language font finds an installed face.
void InstallFontSubstitutes();

// Font substitutes, and right-to-left layout for every window (menus, message boxes, the
// log-list module's window, input dialogs) when the language reads right to left. Call after
// the QApplication exists and the language is installed.
void ApplyLanguageToApplication();

}  // namespace kyl
