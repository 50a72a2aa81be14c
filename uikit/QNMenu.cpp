/*
 * Implements the menu interface on QMenu, as a tree in which every object owns one pop-up, its
 * skin and style, and its sub-menu objects. CreatePopupMenu has to come first, because the item
 * calls fail or do nothing without a pop-up. Items are QActions that carry their id as data, which
 * is how later calls find them again. Fonts and colours set on a menu are passed down to its
 * existing children. TrackPopupMenu blocks until the user chooses or cancels and turns the action
 * into a number.
 */
#include "uikit/QNMenu.h"

#include <QApplication>
#include <algorithm>
#include <optional>

#include "uikit/MenuLayout.h"
#include "uikit/Skin.h"

namespace {

std::optional<QFont> g_menuFont;  // window thread only
bool g_tracking = false;          // window thread only: one menu tracked at a time

// Qt knows a single disabled state; this property remembers whether an item was grayed or merely
// disabled, so the earlier state can be reported.
constexpr const char* kGrayedProperty = "qnGrayed";

}  // namespace

// Creates the shared font once and returns false if it exists. Menus copy it when constructed or
// on SetFont(nullptr), so those made earlier keep their old font.
bool CQNMenu::PrepareMenuFont() {
    if (g_menuFont) return false;
    QFont f = QApplication::font("QMenu");
    f.setPointSize(10);
    g_menuFont = f;
    return true;
}

void CQNMenu::DeleteMenuFont() { g_menuFont.reset(); }

bool CQNMenu::IsTracking() { return g_tracking; }

// The style gets the address of m_skin rather than a copy, so a change of skin needs only
// ApplySkin and no new style.
CQNMenu::CQNMenu() : m_style(std::make_unique<CQNMenuStyle>(&m_skin)) {
    m_skin.background = kyl::ColorFromRef(0xEBEBEB);
    m_skin.text = kyl::ColorFromRef(0x141414);
    m_skin.highlight = kyl::ColorFromRef(0xEEBA8A);
    m_skin.grayedText = kyl::ColorFromRef(0x646464);
    m_skin.line = kyl::ColorFromRef(0x969696);
    m_skin.font = g_menuFont ? *g_menuFont : QApplication::font("QMenu");
}

CQNMenu::~CQNMenu() = default;

void CQNMenu::ApplySkin() {
    if (!m_menu) return;
    m_menu->setFont(m_skin.font);
    m_menu->update();
}

bool CQNMenu::LoadMenu(unsigned, int) { return false; }

bool CQNMenu::CreatePopupMenu() {
    // An existing pop-up is never replaced; DestroyMenu or Detach has to come first.
    if (m_menu) return false;
    m_menu = std::make_unique<QMenu>();
    // QWidget::setStyle does not take ownership; the style stays with this object.
    m_menu->setStyle(m_style.get());
    m_menu->setObjectName("CQNMenu");
    ApplySkin();
    return true;
}

bool CQNMenu::DestroyMenu() {
    // Children go first: each one's pop-up takes its entry out of this menu while the menu still
    // exists.
    m_children.clear();
    const bool had = m_menu != nullptr;
    m_menu.reset();
    return had;
}

int CQNMenu::SetImages(const std::string& checkPath, const std::string& arrowPath) {
    // Paths are kept whole: a long style folder must not cut them.
    m_checkPath = checkPath;
    m_arrowPath = arrowPath;
    // The images are loaded in turn and 0 is returned at the first failure. A missing arrow
    // therefore leaves the new check image in place, and a missing check image leaves both old
    // ones. Existing sub-menus are not changed; those appended later copy what is set here.
    QImage check(QString::fromStdString(checkPath));
    if (check.isNull()) return 0;
    m_skin.check = check.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage arrow(QString::fromStdString(arrowPath));
    if (arrow.isNull()) return 0;
    m_skin.arrow = arrow.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return 1;
}

QMenu* CQNMenu::Detach() {
    m_children.clear();
    // The caller owns the pop-up from here on. Its sub-menus are already gone, and this object can
    // create a new pop-up.
    return m_menu.release();
}

QAction* CQNMenu::MakeAction(uint32_t flags, int id, const std::string& text) {
    // The text after a tab is never shown; the action keeps what is.
    auto* a = new QAction(QString::fromStdString(kyl::MenuItemShownText(text)), m_menu.get());
    a->setData(id);
    // Qt ignores setChecked on an action that is not checkable, so every item is made checkable,
    // checked or not.
    a->setCheckable(true);
    a->setChecked((flags & kyl::MF_CHECKED) != 0);
    a->setEnabled((flags & (kyl::MF_GRAYED | kyl::MF_DISABLED)) == 0);
    a->setProperty(kGrayedProperty, (flags & kyl::MF_GRAYED) != 0);
    return a;
}

// Rebuilds the source's items in this menu and leaves the source unchanged. Sub-menus are copied
// recursively into new children, and empty ones are left out. The result is 1 in every case, even
// without a source or a pop-up.
int CQNMenu::CopyMenu(QMenu* source) {
    if (!source || !m_menu) return 1;
    for (QAction* a : source->actions()) {
        const std::string text = a->text().toStdString();
        if (a->isSeparator()) {
            m_menu->addSeparator();
        } else if (QMenu* sub = a->menu()) {
            if (sub->actions().isEmpty()) continue;
            if (CQNCustomMenu* child = AppendSubMenu(text)) child->CopyMenu(sub);
        } else {
            uint32_t flags = a->isChecked() ? kyl::MF_CHECKED : 0;
            // An action made elsewhere lacks the property, which then reads as false, so it is
            // copied as disabled rather than grayed.
            if (!a->isEnabled())
                flags |= a->property(kGrayedProperty).toBool() ? kyl::MF_GRAYED : kyl::MF_DISABLED;
            AppendMenu(flags, a->data().toInt(), text);
        }
    }
    return 1;
}

bool CQNMenu::AppendMenu(uint32_t flags, int id, const std::string& text) {
    if (!m_menu) return false;
    if (flags & kyl::MF_SEPARATOR) {
        m_menu->addSeparator();
        return true;
    }
    if (flags & kyl::MF_POPUP) return false;  // sub-menus come from AppendSubMenu
    m_menu->addAction(MakeAction(flags, id, text));
    return true;
}

// By position, separators and sub-menus count and only this level is searched. By id, this level
// comes first and then each child in depth, and the first match wins. Separators and sub-menu
// entries are skipped there because their empty data would read as id 0.
QAction* CQNMenu::FindItem(int item, uint32_t flags) const {
    if (!m_menu) return nullptr;
    const QList<QAction*> actions = m_menu->actions();
    if (flags & kyl::MF_BYPOSITION) return item >= 0 && item < actions.size() ? actions[item] : nullptr;
    for (QAction* a : actions) {
        if (!a->isSeparator() && !a->menu() && a->data().toInt() == item) return a;
    }
    for (const auto& child : m_children) {
        if (QAction* a = child->FindItem(item, flags)) return a;
    }
    return nullptr;
}

CQNMenu* CQNMenu::ChildForMenu(QMenu* menu) const {
    for (const auto& child : m_children) {
        if (child->m_menu.get() == menu) return child.get();
    }
    return nullptr;
}

bool CQNMenu::DeleteMenu(int position, uint32_t flags) {
    QAction* a = FindItem(position, flags);
    // A search by id may find an item inside a sub-menu; only items of this level are deleted.
    if (!a || !m_menu->actions().contains(a)) return false;
    if (CQNMenu* child = ChildForMenu(a->menu())) {
        std::erase_if(m_children, [child](const auto& c) { return c.get() == child; });
        return true;  // the child's pop-up took its item with it
    }
    m_menu->removeAction(a);
    delete a;
    return true;
}

bool CQNMenu::InsertMenu(int position, uint32_t flags, int id, const std::string& text) {
    if (!m_menu) return false;
    // The same flags say how to read position and what the new item is like. In a menu of three
    // items, position 2 with MF_BYPOSITION puts the new one before the last; position 3 finds
    // nothing, and a null place means append.
    QAction* before = FindItem(position, flags);
    if (flags & kyl::MF_SEPARATOR) {
        if (before)
            m_menu->insertSeparator(before);
        else
            m_menu->addSeparator();
        return true;
    }
    if (flags & kyl::MF_POPUP) return false;
    m_menu->insertAction(before, MakeAction(flags, id, text));
    return true;
}

CQNCustomMenu* CQNMenu::AppendSubMenu(const std::string& text) {
    if (!m_menu) return nullptr;
    auto child = std::make_unique<CQNMenu>();
    child->SetColors(kyl::RefFromColor(m_skin.text), kyl::RefFromColor(m_skin.highlight),
                     kyl::RefFromColor(m_skin.background), kyl::RefFromColor(m_skin.line),
                     kyl::RefFromColor(m_skin.grayedText));
    child->m_checkPath = m_checkPath;
    child->m_arrowPath = m_arrowPath;
    child->m_skin.check = m_skin.check;
    child->m_skin.arrow = m_skin.arrow;
    if (!child->CreatePopupMenu()) return nullptr;
    child->m_menu->setTitle(QString::fromStdString(kyl::MenuItemShownText(text)));
    // addMenu only adds an entry and takes no ownership; the pop-up belongs to the child object,
    // which m_children keeps.
    m_menu->addMenu(child->m_menu.get());
    m_children.push_back(std::move(child));
    // The pointer is lent to the caller and is valid until the child is removed or this menu is
    // destroyed.
    return m_children.back().get();
}

int CQNMenu::RemoveSubMenu(CQNCustomMenu* child, int) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const auto& c) { return c.get() == child; });
    // Only direct children are found; for any other pointer, null included, nothing changes.
    if (it == m_children.end()) return 0;
    m_children.erase(it);  // its pop-up goes and takes its item with it
    return 1;
}

CQNCustomMenu* CQNMenu::GetSubMenu(int position) {
    if (!m_menu) return nullptr;
    const QList<QAction*> actions = m_menu->actions();
    if (position < 0 || position >= actions.size()) return nullptr;
    // Gives nullptr for an ordinary item or separator, whose action has no menu.
    return ChildForMenu(actions[position]->menu());
}

namespace {

int ChosenResult(QAction* chosen, uint32_t flags) {
    // With TPM_RETURNCMD, choosing the item with id 42 gives 42, otherwise 1. An item with id 0
    // cannot be told from no choice.
    const int id = chosen ? chosen->data().toInt() : 0;
    if (flags & kyl::TPM_RETURNCMD) return id;
    return chosen ? 1 : 0;
}

}  // namespace

int CQNMenu::TrackPopupMenu(uint32_t flags, int x, int y, QWidget*, const QRect*) {
    if (!m_menu) return 0;
    g_tracking = true;
    kyl::FixMenuBackground(m_skin.background);
    // exec() takes screen coordinates and runs its own event loop, so other window-thread code can
    // run meanwhile and see IsTracking() as true.
    QAction* chosen = m_menu->exec(QPoint(x, y));
    g_tracking = false;
    return ChosenResult(chosen, flags);
}

void CQNMenu::SetFont(const QFont* font) {
    m_skin.font = font ? *font : (g_menuFont ? *g_menuFont : QApplication::font("QMenu"));
    ApplySkin();
    // The pointer itself is passed on, so nullptr lets each child fall back to the shared font
    // too.
    for (const auto& child : m_children) child->SetFont(font);
}

void CQNMenu::SetColors(kyl::COLORREF32 text, kyl::COLORREF32 highlight, kyl::COLORREF32 background,
                        kyl::COLORREF32 line, kyl::COLORREF32 grayedText) {
    m_skin.text = kyl::ColorFromRef(text);
    m_skin.highlight = kyl::ColorFromRef(highlight);
    m_skin.background = kyl::ColorFromRef(background);
    m_skin.line = kyl::ColorFromRef(line);
    m_skin.grayedText = kyl::ColorFromRef(grayedText);
    kyl::SetMenuFrameColor(m_skin.line);
    ApplySkin();
    for (const auto& child : m_children) child->SetColors(text, highlight, background, line, grayedText);
}

uint32_t CQNMenu::CheckMenuItem(int item, uint32_t flags) {
    QAction* a = FindItem(item, flags);
    if (!a) return kyl::kNoMenuItem;
    // The old state is read before the change. Flags without MF_CHECKED clear the mark.
    const uint32_t previous = a->isChecked() ? kyl::MF_CHECKED : kyl::MF_UNCHECKED;
    a->setChecked((flags & kyl::MF_CHECKED) != 0);
    return previous;
}

uint32_t CQNMenu::EnableMenuItem(int item, uint32_t flags) {
    QAction* a = FindItem(item, flags);
    if (!a) return kyl::kNoMenuItem;
    uint32_t previous = kyl::MF_ENABLED;
    // An item added with MF_GRAYED and then enabled gives 1 on that call and 0 on the next.
    if (!a->isEnabled()) previous = a->property(kGrayedProperty).toBool() ? kyl::MF_GRAYED : kyl::MF_DISABLED;
    a->setEnabled((flags & (kyl::MF_GRAYED | kyl::MF_DISABLED)) == 0);
    a->setProperty(kGrayedProperty, (flags & kyl::MF_GRAYED) != 0);
    return previous;
}
