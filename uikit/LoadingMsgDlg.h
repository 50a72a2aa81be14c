#pragma once
// Animated loading indicator shown over a window while it connects: the style's "Loader.gif",
// centred on its parent and raised above its siblings when shown.
#include <QWidget>
#include <string>

class CGifImage;

class CLoadingMsgDlg : public QWidget {
    Q_OBJECT

public:
    static constexpr int kControlId = 106;

    explicit CLoadingMsgDlg(QWidget* parent = nullptr);

    // Creates the picture from styleFolder + "Loader.gif" inside rect of the parent (hidden);
    // the window then takes the picture's size (0 x 0 when the file is missing).
    bool Create(QWidget* parent, const QRect& rect, const std::string& styleFolder);

    CGifImage* Gif() const { return m_gif; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    CGifImage* m_gif = nullptr;
};
