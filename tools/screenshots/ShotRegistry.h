#pragma once
// The windows the screenshot tool renders. A window adds itself with one function:
//
//   KYL_SHOTS(MyWindow) {
//       MyWindow w;
//       ctx.Save("mywindow-normal", "My window", w);
//   }
//
// in any source file of the tool; every registered function runs once, in name order.
#include <QImage>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

struct SHOTRESULT {
    QString file;     // PNG file name in the output folder
    QString caption;  // text under the picture on the contact sheet
    QImage image;
};

struct SHOTCONTEXT {
    std::string styleFolder;               // ends in "/"
    QWidget* customObjectOwner = nullptr;  // owner of the shared menu and tooltip objects
    QString outDir;
    std::vector<SHOTRESULT> results;
    int failures = 0;

    // Renders a widget (shown off screen first) and saves it as name + ".png".
    void Save(const QString& name, const QString& caption, QWidget& widget);
    void Save(const QString& name, const QString& caption, const QImage& image);
};

using ShotFunction = void (*)(SHOTCONTEXT&);

bool RegisterShots(const char* name, ShotFunction fn);
// Runs every registered function; returns the number of pictures saved.
int RunAllShots(SHOTCONTEXT& ctx);

#define KYL_SHOTS(name)                                                          \
    static void KylShots_##name(SHOTCONTEXT& ctx);                               \
    static const bool kKylShots_##name = RegisterShots(#name, &KylShots_##name); \
    static void KylShots_##name(SHOTCONTEXT& ctx)
