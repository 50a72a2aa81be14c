// kyl-screenshots: renders every registered window in every state off screen into PNG files and
// one contact sheet, index.png, with captions.
//
//   kyl-screenshots [style folder] [output folder]
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "language/Language.h"
#include "tools/screenshots/FallbackStyle.h"
#include "tools/screenshots/ShotRegistry.h"
#include "uikit/CustomObjects.h"
#include "uikit/Skin.h"

#ifndef KYL_DEFAULT_STYLE_DIR
// Used only when the build has not defined the macro itself. The path is relative, so it resolves
// against the working directory.
#define KYL_DEFAULT_STYLE_DIR "app/KylMgrAssistant/Style1/"
#endif

namespace {

// Lays the shots out row by row in cells of 400 by 244 pixels, picture above and caption below.
// The shots themselves stay unscaled, because each is copied before it is resized.
QImage ContactSheet(const std::vector<SHOTRESULT>& shots) {
    constexpr int kCellW = 400, kImageH = 210, kCaptionH = 34, kColumns = 4, kPad = 10;
    // Rounds up, so a partly filled last row gets its space: 9 shots give (9 + 3) / 4 = 3 rows.
    const int rows = static_cast<int>((shots.size() + kColumns - 1) / kColumns);
    // At least one row is kept, because an empty list would otherwise give a null image that can
    // be neither painted on nor saved.
    QImage sheet(kColumns * kCellW, std::max(1, rows) * (kImageH + kCaptionH), QImage::Format_RGB32);
    sheet.fill(QColor(0x9A, 0x9E, 0xA4));  // mid grey: light and dark pictures both stand out
    QPainter p(&sheet);
    QFont f = QApplication::font();
    f.setPixelSize(13);
    p.setFont(f);
    for (size_t i = 0; i < shots.size(); ++i) {
        const int col = static_cast<int>(i % kColumns), row = static_cast<int>(i / kColumns);
        const QRect cell(col * kCellW, row * (kImageH + kCaptionH), kCellW, kImageH + kCaptionH);
        QImage img = shots[i].image;
        // Small controls are shown twice their size, pixel for pixel.
        if (img.width() * 2 <= kCellW - 2 * kPad && img.height() * 2 <= kImageH - 2 * kPad) {
            // The room inside the padding is 380 by 190, so doubling applies up to 190 by 95.
            // Sizes between that and 380 by 190 match neither branch and are drawn as they are.
            img = img.scaled(img.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        } else if (img.width() > kCellW - 2 * kPad || img.height() > kImageH - 2 * kPad) {
            // The tighter side decides the scale: an 800 by 600 shot is limited by its height and
            // becomes about 253 by 190.
            img = img.scaled(kCellW - 2 * kPad, kImageH - 2 * kPad, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
        }
        p.drawImage(cell.left() + (kCellW - img.width()) / 2, cell.top() + (kImageH - img.height()) / 2, img);
        p.setPen(Qt::black);
        const QRect caption(cell.left() + 4, cell.top() + kImageH, kCellW - 8, kCaptionH);
        p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   shots[i].caption + "  [" + shots[i].file + "]");
        p.setPen(QColor(0x80, 0x84, 0x8A));
        // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it is
        // shrunk by one to keep the frame inside its own cell.
        p.drawRect(cell.adjusted(0, 0, -1, -1));
    }
    return sheet;
}

// The offscreen platform cannot raise windows or set masks; saying so for every window only
// hides the tool's own messages.
void QuietPlatformMessages(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (msg.startsWith("This plugin does not support")) return;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
    if (type == QtFatalMsg) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before QApplication exists, so that messages sent while the platform plugin loads
    // are filtered too.
    qInstallMessageHandler(QuietPlatformMessages);
    // QApplication picks its platform plugin while it is constructed, so the variable must be set
    // before that. A non-empty value from the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains("--help")) {
        std::printf("usage: kyl-screenshots [style folder] [output folder]\n");
        return 0;
    }
    QString style = args.size() > 1 ? args[1] : QString(KYL_DEFAULT_STYLE_DIR);
    const QString out = args.size() > 2 ? args[2] : QDir::current().filePath("screenshots");
    // File names are appended by plain concatenation below: without the slash, "Style1" would look
    // for "Style1Skin.ini".
    if (!style.endsWith('/')) style += '/';

    // Lives until main returns, because the destructor deletes the folder. Declared inside the
    // block below, it would vanish while style still points to it.
    std::unique_ptr<QTemporaryDir> fallback;
    if (!QFileInfo::exists(style + "Skin.ini")) {
        fallback = std::make_unique<QTemporaryDir>();
        style = fallback->path() + "/";
        if (!fallback->isValid() || !WriteFallbackStyle(style.toStdString())) {
            std::fprintf(stderr, "kyl-screenshots: cannot write a fallback style\n");
            return 1;
        }
        std::fprintf(stderr, "kyl-screenshots: no built style, using a fallback style in %s\n",
                     qPrintable(style));
    }
    // The language file sits beside the style folders when the data folder has been built.
    const QString languageFile = QDir(style).absoluteFilePath("../KylMgrAssistant.xml");
    // For "data/Style1/" this is data/KylMgrAssistant.xml. The file is optional: when it is
    // missing or does not load, no language is set and the run goes on.
    if (QFileInfo::exists(languageFile)) {
        auto language = std::make_shared<CLanguage>();
        if (language->Load(languageFile.toStdString())) SetAppLanguage(language);
    }
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "kyl-screenshots: cannot create %s\n", qPrintable(out));
        return 1;
    }
    kyl::SetSkinStyleFolder(style.toStdString());
    // A widget needs a living QApplication, so this comes after app. It is never shown; ctx holds
    // its address, so it must outlive the shots.
    QWidget owner;
    // A failure here is only reported. It does not stop the run and is not counted in
    // ctx.failures.
    if (!CreateCustomObject(style.toStdString(), &owner)) {
        std::fprintf(stderr, "kyl-screenshots: the style's menu images do not load\n");
    }

    SHOTCONTEXT ctx;
    ctx.styleFolder = style.toStdString();
    ctx.customObjectOwner = &owner;
    ctx.outDir = out;
    // Must come before the contact sheet, which is drawn from ctx.results.
    const int saved = RunAllShots(ctx);
    const QString index = QDir(out).filePath("index.png");
    if (!ContactSheet(ctx.results).save(index, "PNG")) ++ctx.failures;
    // Called while owner still exists; owner is destroyed only when main returns.
    DeleteCustomObject();
    std::printf("%d pictures, contact sheet %s\n", saved, qPrintable(QFileInfo(index).absoluteFilePath()));
    // Success needs at least one saved picture as well as no failure, so a run that produced
    // nothing also returns 1.
    return saved > 0 && ctx.failures == 0 ? 0 : 1;
}
