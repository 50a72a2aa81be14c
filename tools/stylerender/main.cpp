// kyl-stylerender: renders a style folder's SVG sources into the images the program reads.
//   kyl-stylerender --style <assets/StyleN> --out <data folder>/StyleN [--preview sheet.png]
//                   [--stamp <file written last, for the build>]
#include "tools/stylerender/StylePreview.h"
#include "tools/stylerender/StyleRender.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: kyl-stylerender --style <style source folder> --out <output folder>\n"
                 "                       [--preview <png>] [--stamp <file>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QString styleDir, outDir, preview, stamp;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") return Usage(), 0;
        if (i + 1 >= argc) return Usage();
        const QString v = QString::fromLocal8Bit(argv[++i]);
        if (a == "--style")
            styleDir = v;
        else if (a == "--out")
            outDir = v;
        else if (a == "--preview")
            preview = v;
        else if (a == "--stamp")
            stamp = v;
        else
            return Usage();
    }
    if (styleDir.isEmpty() || outDir.isEmpty()) return Usage();

    // Rendering needs no display; the preview's labels need fonts, which offscreen has.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Build machines often run without a session; a private runtime folder keeps Qt quiet.
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
        QFile::setPermissions(runtimeDir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    }
    QGuiApplication app(argc, argv);

    std::vector<kylstyle::RenderedImage> rendered;
    QString error;
    if (!kylstyle::RenderStyle(styleDir, outDir, rendered, error)) {
        std::fprintf(stderr, "kyl-stylerender: %s\n", qPrintable(error));
        return 1;
    }
    if (!preview.isEmpty() &&
        !kylstyle::BuildPreview(rendered, QDir(styleDir).filePath("Skin.ini")).save(preview, "PNG")) {
        std::fprintf(stderr, "kyl-stylerender: cannot write %s\n", qPrintable(preview));
        return 1;
    }
    if (!stamp.isEmpty()) {
        QSaveFile file(stamp);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray::number(qint64(rendered.size())) + "\n") < 0 || !file.commit()) {
            std::fprintf(stderr, "kyl-stylerender: cannot write %s\n", qPrintable(stamp));
            return 1;
        }
    }
    std::printf("kyl-stylerender: %zu images in %s\n", rendered.size(),
                qPrintable(QDir(outDir).absolutePath()));
    return 0;
}
