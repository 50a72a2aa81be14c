// The faces the program picks for each language of the shipped language file: the table's
// Windows face names land on installed faces, the UI font rule still sets size and weight,
// and no text of the file meets a missing glyph. Right-to-left languages mirror every window.
#include <QFontInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QRawFont>
#include <QTest>
#include <map>
#include <pugixml.hpp>

#include "language/FontSubstitutes.h"
#include "language/Language.h"
#include "uikit/LanguageSetup.h"
#include "uikit/Skin.h"

namespace {

const char* const kCodes[] = {"EN",  "TC",  "SC",  "ARB", "CZH", "DAN", "GEM", "SPN", "FRA", "HEB",
                              "HUN", "ITA", "JPN", "NLD", "POL", "PTU", "RUS", "SRL", "TAI", "PRS"};

// Characters that are drawn as nothing: spaces and format marks (the Persian zero-width
// non-joiner between the parts of a word).
bool DrawsNothing(char32_t c) {
    const QChar::Category cat = QChar::category(c);
    return QChar::isSpace(c) || cat == QChar::Other_Format || cat == QChar::Other_Control;
}

}  // namespace

class LanguageFontsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kyl::InstallFontSubstitutes(); }

    // The first substitute of each face is installed and is what Qt picks; the size and the
    // weight come from the font rule.
    void tableFacesLandOnInstalledFaces() {
        for (const char* code : kCodes) {
            const KYLFONTDESC desc = CLanguage::FontForCode(code);
            const QFont font = kyl::FontFromDesc(desc);
            const std::vector<std::string> subs = FontSubstitutesFor(desc.faceName);
            QVERIFY2(!subs.empty(), code);
            const QFontInfo info(font);
            QVERIFY2(info.family() == QString::fromStdString(subs.front()),
                     qPrintable(QString("%1: %2 picked %3").arg(code, QString::fromStdString(desc.faceName), info.family())));
            QCOMPARE(info.pixelSize(), 12);
            QCOMPARE(font.weight(), static_cast<QFont::Weight>(desc.weight));
        }
        // The Chinese faces are also known by their Latin names.
        QCOMPARE(QFontInfo(QFont("SimSun")).family(), QString("WenQuanYi Micro Hei"));
        QCOMPARE(QFontInfo(QFont("PMingLiU")).family(), QString("WenQuanYi Micro Hei"));
    }

    // Every character of every text of the file, in the font of its language, is drawn by
    // the face the program picks or by one of that face's substitutes, never by an empty box.
    void everyTextOfTheFileDrawsInItsLanguageFont() {
        pugi::xml_document doc;
        QVERIFY(doc.load_file(KYL_SHIPPED_LANGUAGE_FILE));
        std::map<QString, QRawFont> raw;  // by family
        auto rawFont = [&raw](const QString& family) -> const QRawFont& {
            auto it = raw.find(family);
            if (it == raw.end()) {
                QFont f(family);
                f.setPixelSize(12);
                it = raw.emplace(family, QRawFont::fromFont(f)).first;
            }
            return it->second;
        };
        int checked = 0;
        for (const char* code : kCodes) {
            const KYLFONTDESC desc = CLanguage::FontForCode(code);
            const QFont font = kyl::FontFromDesc(desc);
            QStringList chain = {QFontInfo(font).family()};
            chain += QFont::substitutes(QString::fromStdString(desc.faceName));
            QStringList missing;
            for (pugi::xml_node key = doc.document_element().first_child(); key; key = key.next_sibling()) {
                const QString text = QString::fromUtf8(key.child_value(code));
                for (char32_t c : text.toUcs4()) {
                    if (DrawsNothing(c)) continue;
                    bool drawn = false;
                    for (const QString& family : chain) drawn = drawn || rawFont(family).supportsCharacter(c);
                    if (!drawn) missing << QString("%1 U+%2").arg(key.name()).arg(uint(c), 4, 16, QChar('0'));
                    ++checked;
                }
            }
            QVERIFY2(missing.isEmpty(), qPrintable(QString("%1: %2").arg(code, missing.join(", "))));
        }
        QVERIFY(checked > 10000);
    }

    // With Arabic, Hebrew or Persian every window the application makes reads right to left,
    // menus and message boxes included; the other languages stay left to right.
    void rightToLeftLanguagesMirrorTheApplication() {
        for (const auto& [langId, rtl] : {std::pair<uint16_t, bool>{0x0401, true},
                                          {0x040D, true},
                                          {0x0429, true},
                                          {0x0407, false},
                                          {0x0411, false}}) {
            auto language = std::make_shared<CLanguage>(langId, std::string("/nonexistent/"));
            QVERIFY(language->Load(KYL_SHIPPED_LANGUAGE_FILE));
            SetAppLanguage(language);
            kyl::ApplyLanguageToApplication();
            const Qt::LayoutDirection want = rtl ? Qt::RightToLeft : Qt::LeftToRight;
            QCOMPARE(QGuiApplication::layoutDirection(), want);
            QMenu menu;
            QCOMPARE(menu.layoutDirection(), want);
            QWidget window;
            QCOMPARE(window.layoutDirection(), want);
        }
        SetAppLanguage(nullptr);
        kyl::ApplyLanguageToApplication();
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    }
};

QTEST_MAIN(LanguageFontsTest)
#include "LanguageFonts_test.moc"
