#pragma once
// The menu interface the rest of the program uses: one process-wide skinned menu object in which
// a caller creates a pop-up, appends items, tracks it and destroys the pop-up again.
#include <QFont>
#include <QRect>
#include <cstdint>
#include <string>

#include "uikit/SkinColors.h"

class QMenu;
class QWidget;

namespace kyl {
// Item flags (the familiar menu flag values).
constexpr uint32_t MF_STRING = 0x0;
constexpr uint32_t MF_BYCOMMAND = 0x0;
constexpr uint32_t MF_ENABLED = 0x0;
constexpr uint32_t MF_UNCHECKED = 0x0;
constexpr uint32_t MF_GRAYED = 0x1;
constexpr uint32_t MF_DISABLED = 0x2;
constexpr uint32_t MF_CHECKED = 0x8;
constexpr uint32_t MF_POPUP = 0x10;
constexpr uint32_t MF_BYPOSITION = 0x400;
constexpr uint32_t MF_SEPARATOR = 0x800;
// Tracking flags.
constexpr uint32_t TPM_NONOTIFY = 0x80;
constexpr uint32_t TPM_RETURNCMD = 0x100;
// Previous-state result of CheckMenuItem and EnableMenuItem for an item that does not exist.
constexpr uint32_t kNoMenuItem = 0xFFFFFFFF;
}  // namespace kyl

class CQNCustomMenu {
public:
    virtual ~CQNCustomMenu() = default;
    virtual QMenu* GetMenuHandle() = 0;
    // Menu resources do not exist on this platform: always false.
    virtual bool LoadMenu(unsigned resourceId, int position) = 0;
    virtual bool CreatePopupMenu() = 0;
    virtual bool DestroyMenu() = 0;
    virtual int SetImages(const std::string& checkPath, const std::string& arrowPath) = 0;
    virtual QMenu* Detach() = 0;
    virtual int CopyMenu(QMenu* source) = 0;
    virtual bool AppendMenu(uint32_t flags, int id, const std::string& text) = 0;
    virtual bool DeleteMenu(int position, uint32_t flags) = 0;
    virtual bool InsertMenu(int position, uint32_t flags, int id, const std::string& text) = 0;
    virtual CQNCustomMenu* AppendSubMenu(const std::string& text) = 0;
    virtual int RemoveSubMenu(CQNCustomMenu* child, int position) = 0;
    virtual CQNCustomMenu* GetSubMenu(int position) = 0;
    // With TPM_RETURNCMD the chosen item's id (0 for none); otherwise 1 when an item was chosen.
    virtual int TrackPopupMenu(uint32_t flags, int x, int y, QWidget* owner,
                               const QRect* exclude = nullptr) = 0;
    // nullptr gives the process-wide menu font.
    virtual void SetFont(const QFont* font) = 0;
    virtual void SetColors(kyl::COLORREF32 text, kyl::COLORREF32 highlight, kyl::COLORREF32 background,
                           kyl::COLORREF32 line, kyl::COLORREF32 grayedText) = 0;
    virtual uint32_t CheckMenuItem(int item, uint32_t flags) = 0;
    virtual uint32_t EnableMenuItem(int item, uint32_t flags) = 0;
};
