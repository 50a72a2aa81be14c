#pragma once
// Contact sheets for looking at a rendered style; not read by the program.
#include "tools/stylerender/StyleRender.h"

#include <QImage>
#include <QString>

#include <vector>

namespace kylstyle {

// Each image at its own size, four times enlarged in colour and in grey-scale side by side,
// and image lists also scaled to 16-pixel cells. With skinPath, a mock of the device tree
// follows: rows drawn as the tree draws them, from the rendered lists and the skin's tree
// colours, in colour and in grey-scale.
QImage BuildPreview(const std::vector<RenderedImage>& rendered, const QString& skinPath = QString());

}  // namespace kylstyle
