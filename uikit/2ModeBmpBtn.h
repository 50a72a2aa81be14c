#pragma once
// Bitmap strip button with a second strip its owner swaps in (maximise/restore, open/close).
#include "uikit/BmpBtn.h"

class C2ModeBmpBtn : public CBmpBtn {
    Q_OBJECT

public:
    explicit C2ModeBmpBtn(QWidget* parent = nullptr);

    // Both files must exist and read; the first is shown, the second kept as the alternate.
    bool LoadImageFiles(const std::string& first, const std::string& second);
    // Exchanges the shown and the alternate strip and repaints.
    void SwapImages();
    bool ShowsAlternate() const { return m_showsAlternate; }

private:
    QImage m_altImage;
    int m_altFrameWidth = 0;
    bool m_showsAlternate = false;
};
