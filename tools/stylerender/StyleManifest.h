#pragma once
// The image manifest of a style folder ("images.txt"): one block per output file saying
// which SVG sources fill its cells, the cell size, the frame count and the file format.
//
//   [TreeImgList.bmp]
//   format = bmp24            ; bmp24, bmp32, png or gif
//   cell = 24x24
//   frames = 26               ; cells the sources must fill, checked when rendering
//   mask = #FF00FF            ; bmp24: colour of the transparent pixels (image lists)
//   matte = @GroupTree.1      ; colour that antialiased edges are blended with
//   background = @Dlg1_TitleBkgnd  ; opaque fill under every cell instead of a mask
//   delay = 8                 ; gif: hundredths of a second per frame
//   frame = host.svg+badge_up.svg   ; one line per source, in cell order
//
// A frame line names one SVG (optionally "#elementId"), several drawn over each other
// with "+", or "-" for an empty cell; ":dim" after a source draws it faded to grey. A
// source whose view box is n cells wide fills n cells. Colours are "#RRGGBB", or "@Key"
// (a colour of section "Color" of the style's Skin.ini) or "@Key.N" (the N-th value of a
// colour group, from 1), so images drawn on a skin colour follow it.
#include <QColor>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace kylstyle {

enum class ImageFormat { None, Bmp24, Bmp32, Png, Gif };

struct LayerRef {
    QString file;       // relative to the style's "src" folder
    QString elementId;  // empty: the whole document
    bool dim = false;
};

struct FrameRef {
    std::vector<LayerRef> layers;  // empty: an empty cell
};

struct ImageSpec {
    QString file;
    int line = 0;  // line of the block header, for messages
    ImageFormat format = ImageFormat::None;
    QSize cell;
    int frames = 0;
    std::vector<FrameRef> sources;
    std::optional<QColor> background;
    std::optional<QColor> mask;
    std::optional<QColor> matte;
    int delayCs = 10;
    int loopCount = 0;
};

// "#RRGGBB", "@Key" or "@Key.N" read from skinPath. Empty result and a message in error when
// the text is none of these or the key is missing or does not parse.
std::optional<QColor> ResolveColour(const QString& text, const QString& skinPath, QString& error);

// A skin colour value (0x00BBGGRR as hexadecimal text without prefix) as a colour.
std::optional<QColor> ColourFromSkinValue(const QString& text);

// Parses the manifest text; colours are resolved against skinPath. False with "line N: ..."
// in error on the first fault.
bool ParseManifest(const QString& text, const QString& skinPath, std::vector<ImageSpec>& images,
                   QString& error);

}  // namespace kylstyle
