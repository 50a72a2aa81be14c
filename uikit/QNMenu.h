#pragma once
// The skinned menu: every item of the pop-up and of its sub-menus drawn in the skin's five
// colours with the check and arrow images.
#include <QMenu>
#include <memory>
#include <vector>

#include "uikit/QNCustomMenu.h"
#include "uikit/QNMenuStyle.h"

class CQNMenu : public CQNCustomMenu {
public:
    CQNMenu();
    ~CQNMenu() override;
    CQNMenu(const CQNMenu&) = delete;
    CQNMenu& operator=(const CQNMenu&) = delete;

    QMenu* GetMenuHandle() override { return m_menu.get(); }
    bool LoadMenu(unsigned resourceId, int position) override;
    bool CreatePopupMenu() override;
    bool DestroyMenu() override;
    int SetImages(const std::string& checkPath, const std::string& arrowPath) override;
    QMenu* Detach() override;
    int CopyMenu(QMenu* source) override;
    bool AppendMenu(uint32_t flags, int id, const std::string& text) override;
    bool DeleteMenu(int position, uint32_t flags) override;
    bool InsertMenu(int position, uint32_t flags, int id, const std::string& text) override;
    CQNCustomMenu* AppendSubMenu(const std::string& text) override;
    int RemoveSubMenu(CQNCustomMenu* child, int position) override;
    CQNCustomMenu* GetSubMenu(int position) override;
    int TrackPopupMenu(uint32_t flags, int x, int y, QWidget* owner, const QRect* exclude = nullptr) override;
    void SetFont(const QFont* font) override;
    void SetColors(kyl::COLORREF32 text, kyl::COLORREF32 highlight, kyl::COLORREF32 background,
                   kyl::COLORREF32 line, kyl::COLORREF32 grayedText) override;
    uint32_t CheckMenuItem(int item, uint32_t flags) override;
    uint32_t EnableMenuItem(int item, uint32_t flags) override;

    const QNMENUSKIN& Skin() const { return m_skin; }
    const std::string& CheckImagePath() const { return m_checkPath; }
    const std::string& ArrowImagePath() const { return m_arrowPath; }
    static bool IsTracking();

    // The process-wide menu font: the application's menu font at 10 points. False when it
    // already exists.
    static bool PrepareMenuFont();
    static void DeleteMenuFont();

private:
    QAction* FindItem(int item, uint32_t flags) const;
    QAction* MakeAction(uint32_t flags, int id, const std::string& text);
    CQNMenu* ChildForMenu(QMenu* menu) const;
    void ApplySkin();

    QNMENUSKIN m_skin;
    std::unique_ptr<CQNMenuStyle> m_style;  // outlives the pop-up that uses it
    std::unique_ptr<QMenu> m_menu;
    std::vector<std::unique_ptr<CQNMenu>> m_children;  // destroyed before the pop-up
    std::string m_checkPath;
    std::string m_arrowPath;
};
