#pragma once
// A link label whose address opens in the desktop's web browser. Only http and https
// addresses are handed on, as the one argument of the opener, never through a shell.
#include <QColor>
#include <QLabel>
#include <functional>
#include <string>

class CHyperLink : public QLabel {
    Q_OBJECT

public:
    // Result of OpenLinkAddress: greater than 32 is success.
    static constexpr int kOpenSucceeded = 33;
    static constexpr int kErrFileNotFound = 2;
    static constexpr int kErrAccessDenied = 5;

    // Called with (1, 1) before opening; non-zero stops the opening.
    using ClickListener = std::function<int(int, int)>;

    explicit CHyperLink(QWidget* parent = nullptr);

    void SetLinkAddress(const std::string& address);
    std::string LinkAddress() const { return m_address; }
    void SetClickListener(ClickListener listener) { m_clickListener = std::move(listener); }

    // Opens the stored address: visited on success; a beep and a debug line on failure.
    void OnClicked();
    // Refused addresses (not http or https, blanks, control characters) give kErrAccessDenied,
    // an opener that cannot start kErrFileNotFound.
    static int OpenLinkAddress(const std::string& address);
    // Debug text for a failure code.
    static std::string ErrorMessage(int code);

    bool IsVisited() const { return m_visited; }
    bool IsOverLink() const { return m_overLink; }
    QColor CurrentTextColor() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateLook();

    ClickListener m_clickListener;
    QColor m_linkColor;
    QColor m_visitedColor;
    QColor m_hoverColor;
    bool m_overLink = false;
    bool m_visited = false;
    std::string m_address;
};
