/*
 * Hands the process-wide language's font substitutes and reading direction to Qt, the fonts first.
 */
#include "uikit/LanguageSetup.h"

#include <QFont>
#include <QGuiApplication>
#include <QStringList>
#include <mutex>

#include "language/FontSubstitutes.h"
#include "language/Language.h"

namespace kyl {

void InstallFontSubstitutes() {
    // The table is read on the first call only; later changes to it have no effect.
    static std::once_flag once;
    std::call_once(once, [] {
        for (const KYLFONTSUBSTITUTE& s : GetFontSubstitutes()) {
            QStringList faces;
            for (const std::string& f : s.substitutes) faces << QString::fromStdString(f);
            QFont::insertSubstitutions(QString::fromStdString(s.faceName), faces);
        }
    });
}

void ApplyLanguageToApplication() {
    InstallFontSubstitutes();
    // Unlike the fonts, the direction is set again on every call.
    QGuiApplication::setLayoutDirection(IsAppRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
}

}  // namespace kyl
