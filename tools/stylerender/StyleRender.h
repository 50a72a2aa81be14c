#pragma once
// Turns the manifest entries of a style folder into the image files the program reads.
#include "tools/stylerender/StyleManifest.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace kylstyle {

// All cells of one output side by side (frames × cell width by cell height), ARGB, drawn
// from the SVG sources in srcDir. False when a source is missing or invalid, names an
// element it does not hold, or the sources do not fill exactly the stated frame count.
bool RenderCells(const ImageSpec& spec, const QString& srcDir, QImage& strip, QString& error);

// The pixels as the file stores them: a bmp24 with a mask has its mask colour where the
// cells are transparent and its edges blended with the matte colour; one with a background
// is that background under the cells; png and bmp32 keep their alpha. A mask list must have
// its mask colour in the top-left pixel (readers take the key from there) and nowhere else.
bool FinishImage(const ImageSpec& spec, const QImage& strip, QImage& image, QString& error);

bool WriteImage(const ImageSpec& spec, const QImage& image, const QString& path, QString& error);

struct RenderedImage {
    ImageSpec spec;
    QImage image;  // as written
};

// Reads "images.txt" and "Skin.ini" of styleDir, renders every entry from styleDir/src into
// outDir. inputs receives every file read (for dependency lists). False with a message
// naming the file on the first fault; files written before it stay.
bool RenderStyle(const QString& styleDir, const QString& outDir, std::vector<RenderedImage>& rendered,
                 QString& error, QStringList* inputs = nullptr);

}  // namespace kylstyle
