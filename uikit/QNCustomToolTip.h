#pragma once
// The tooltip interface the rest of the program uses.
#include <QFont>
#include <QRect>
#include <cstdint>
#include <string>

class QEvent;
class QWidget;

class CQNCustomToolTip {
public:
    virtual ~CQNCustomToolTip() = default;
    virtual bool Create(QWidget* owner) = 0;
    // One event of a registered window (registered windows relay by themselves).
    virtual void RelayEvent(QWidget* window, QEvent* event) = 0;
    virtual void Enable(bool on) = 0;
    // position 0 below the tool, 1 above it; value is kept, not used.
    virtual bool AddTool(QWidget* window, const char* text, int position, uint32_t value) = 0;
    virtual bool AddTool(QWidget* window, const wchar_t* text, int position, uint32_t value) = 0;
    virtual void RemoveTool(QWidget* window) = 0;
    virtual void RemoveAllTools() = 0;
    // nullptr gives the process-wide tooltip font.
    virtual void SetFont(const QFont* font) = 0;
    virtual void SetColors(uint32_t text, uint32_t background, uint32_t frame) = 0;
    virtual void SetRTL(bool on) = 0;
    virtual void UpdateToolText(QWidget* window, const char* text) = 0;
    virtual void UpdateToolText(QWidget* window, const wchar_t* text) = 0;
    // Shows the balloon for a screen rectangle; the auto-hide timer id, 0 for an empty text.
    virtual int ShowAt(const QRect& tool, const char* text, int position) = 0;
    virtual int ShowAt(const QRect& tool, const wchar_t* text, int position) = 0;
    virtual void Hide() = 0;
};
