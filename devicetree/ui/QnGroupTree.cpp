#include "devicetree/ui/QnGroupTree.h"

#include <QHeaderView>
#include <QPainter>
#include <algorithm>
#include <array>

#include "platform/DebugLog.h"
#include "uikit/BmpStrip.h"
#include "uikit/Skin.h"
#include "uikit/SkinColors.h"

namespace {

std::string JoinFolder(const std::string& folder, const std::string& file) {
    if (folder.empty() || folder.back() == '/') return folder + file;
    return folder + "/" + file;
}

}  // namespace

// An item whose screen-reader name and description come from the owner when they are asked
// for: they follow every state change without a row being repainted for them. Its node id,
// images and row height are plain members, and its text is the owner's when the tree has a
// text source: a thousand sites' worth of items, each with its own list of values and copy of
// the text the owner already holds, cost the window tens of megabytes.
class CQnTreeItem : public QTreeWidgetItem {
public:
    CQnTreeItem(uint64_t nodeData, int image, int selImage, int state)
        : m_nodeData(nodeData),
          m_image(static_cast<int16_t>(image)),
          m_selImage(static_cast<int16_t>(selImage)),
          m_state(static_cast<int8_t>(state)) {}
    ~CQnTreeItem() override {
        // The base class takes a deleted item out of its tree after this body, and the tree
        // reports and forgets it by its node id then: the base must hold the id by that time.
        // Its children are still whole when they are reported.
        if (treeWidget())
            QTreeWidgetItem::setData(0, CQnGroupTree::kRoleNodeData,
                                     QVariant::fromValue<qulonglong>(m_nodeData));
    }

    QVariant data(int column, int role) const override {
        if (column == 0) {
            switch (role) {
                case CQnGroupTree::kRoleNodeData: return QVariant::fromValue<qulonglong>(m_nodeData);
                case CQnGroupTree::kRoleImage: return int(m_image);
                case CQnGroupTree::kRoleSelImage: return int(m_selImage);
                case CQnGroupTree::kRoleState: return int(m_state);
                case Qt::SizeHintRole: return QSize(0, CQnGroupTree::kRowHeight);  // every row alike
                case Qt::DisplayRole:
                case Qt::EditRole:
                    if (const CQnGroupTree* tree = Tree(); tree && tree->HasItemTextSource())
                        if (const QString text = tree->SourceText(m_nodeData); !text.isNull()) return text;
                    break;
                case Qt::AccessibleTextRole:
                case Qt::AccessibleDescriptionRole:
                    if (const CQnGroupTree* tree = Tree())
                        if (const QString text =
                                tree->AccessibleText(this, role == Qt::AccessibleDescriptionRole);
                            !text.isNull())
                            return text;
                    break;
                default: break;
            }
        }
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant& value) override {
        if (column == 0) {
            switch (role) {
                case CQnGroupTree::kRoleNodeData: m_nodeData = value.toULongLong(); return;
                case CQnGroupTree::kRoleImage: m_image = static_cast<int16_t>(value.toInt()); return;
                case CQnGroupTree::kRoleSelImage: m_selImage = static_cast<int16_t>(value.toInt()); return;
                case CQnGroupTree::kRoleState: m_state = static_cast<int8_t>(value.toInt()); return;
                default: break;
            }
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    const CQnGroupTree* Tree() const { return qobject_cast<const CQnGroupTree*>(treeWidget()); }

    // Image-list indices and the state fit in less than an int: with them packed an item takes
    // the allocator's next smaller size.
    uint64_t m_nodeData = 0;
    int16_t m_image = 0;
    int16_t m_selImage = 0;
    int8_t m_state = 0;
};

QString CQnGroupTree::AccessibleText(const QTreeWidgetItem* item, bool description) const {
    return m_accessibleText ? m_accessibleText(NodeDataOf(item), description) : QString();
}

bool QnTree_LoadSkin(const std::string& styleFolder, QNGROUPTREESKIN& skin) {
    const std::string skinFile = JoinFolder(styleFolder, "Skin.ini");
    std::array<kyl::COLORREF32, 6> defaults;
    std::copy(std::begin(skin.colors), std::end(skin.colors), defaults.begin());
    const auto colors = kyl::ReadSkinColorGroup(skinFile, "GroupTree", defaults);
    std::copy(colors.begin(), colors.end(), std::begin(skin.colors));
    skin.openCloseWidth = kyl::ReadSkinSize(skinFile, "TreeOpenClose");
    skin.imageWidth = kyl::ReadSkinSize(skinFile, "ImgList1");
    skin.stateWidth = kyl::ReadSkinSize(skinFile, "ImgState");
    skin.alarmWidth = kyl::ReadSkinSize(skinFile, "AlarmList");
    return true;
}

CQnGroupTree::CQnGroupTree(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    // The owner draws indentation and expand glyphs itself; with no indentation Qt neither draws
    // nor hit-tests its own decoration, so a click anywhere on a row belongs to the row.
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);

    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parentIndex, int first, int last) {
                QTreeWidgetItem* parentItem =
                    parentIndex.isValid() ? itemFromIndex(parentIndex) : invisibleRootItem();
                if (!parentItem) return;
                for (int row = first; row <= last && row < parentItem->childCount(); ++row)
                    ForgetSubtree(parentItem->child(row));
            });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this]() {
        QTreeWidgetItem* root = invisibleRootItem();
        for (int row = 0; row < root->childCount(); ++row) ForgetSubtree(root->child(row));
    });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                if (m_callback && !m_destroying)
                    m_callback->QnTree_OnSelChanged(NodeDataOf(previous), current, NodeDataOf(current));
            });
}

CQnGroupTree::~CQnGroupTree() {
    // The base class deletes the items after this body; the owner may be half gone by then.
    m_destroying = true;
    m_callback = nullptr;
    disconnect(model(), nullptr, this, nullptr);
}

QNIMAGELIST CQnGroupTree::LoadList(const std::string& folder, const std::string& file, int cellWidth,
                                   const char* failLine) {
    QNIMAGELIST list;
    if (file.empty()) return list;
    kyl::BMPSTRIP strip;
    std::string why;
    if (!kyl::LoadBmpStripFile(JoinFolder(folder, file), strip, &why)) {
        KYL_ERR("%s", failLine);
        return list;
    }
    QImage image(strip.width, strip.height, QImage::Format_ARGB32);
    for (int y = 0; y < strip.height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        std::copy_n(strip.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(strip.width),
                    strip.width, line);
    }
    // The mask colour is whatever the top-left pixel holds, as the skin's images are drawn.
    const uint32_t mask = image.pixel(0, 0) & 0x00FFFFFFu;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0x00FFFFFFu) == mask) line[x] = 0;
    }
    list.strip = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A width of 0 in the skin means square cells, as the image list loader has it.
    list.cellWidth = cellWidth > 0 ? std::min(cellWidth, strip.width) : std::min(strip.height, strip.width);
    list.cellHeight = strip.height;
    return list;
}

bool CQnGroupTree::QnTree_Create(const std::string& styleFolder, const QNGROUPTREESKIN& skin, QWidget* parent,
                                 const QRect& rect) {
    m_skin = skin;
    if (parent && parentWidget() != parent) setParent(parent);
    setGeometry(rect);
    setObjectName(QStringLiteral("QnGroupTree"));

    QPalette pal = palette();
    const QColor background = kyl::ColorFromRef(skin.colors[0]);
    const QColor text = kyl::ColorFromRef(skin.colors[1]);
    pal.setColor(QPalette::Base, background);
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::AlternateBase, background);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::WindowText, text);
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
    setFont(skin.font);

    m_images = LoadList(styleFolder, skin.imageFile, skin.imageWidth, "Failed to load hImageList\n");
    m_state = LoadList(styleFolder, skin.stateFile, skin.stateWidth, "Failed to load hImgState\n");
    m_openClose =
        LoadList(styleFolder, skin.openCloseFile, skin.openCloseWidth, "Failed to load hImgOpenClose\n");
    m_alarm = LoadList(styleFolder, skin.alarmFile, skin.alarmWidth, "Failed to load hImgAlarm\n");
    if (!m_images.IsNull()) setIconSize(QSize(m_images.cellWidth, m_images.cellHeight));
    if (parent) show();
    return true;
}

QTreeWidgetItem* CQnGroupTree::QnTree_InsertItem(const QString& text, int image, int selImage, bool withState,
                                                 QTreeWidgetItem* parent, uint64_t nodeData) {
    auto* item = new CQnTreeItem(nodeData, image, selImage, withState ? 1 : 0);
    if (!HasItemTextSource() || nodeData == 0) item->setText(0, text);
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    if (nodeData != 0) m_byData[nodeData] = item;
    return item;
}

void CQnGroupTree::QnTree_DeleteSubtree(QTreeWidgetItem* item) {
    // The model's removal signal reports and forgets the whole subtree before it goes.
    delete item;
}

void CQnGroupTree::QnTree_DeleteChildren(QTreeWidgetItem* item) {
    if (!item) return;
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    qDeleteAll(children);
}

void CQnGroupTree::ForgetSubtree(QTreeWidgetItem* item) {
    if (!item) return;
    for (int i = 0; i < item->childCount(); ++i) ForgetSubtree(item->child(i));
    ForgetItem(item);
}

void CQnGroupTree::ForgetItem(QTreeWidgetItem* item) {
    const uint64_t data = NodeDataOf(item);
    if (data != 0) {
        auto it = m_byData.find(data);
        if (it != m_byData.end() && it->second == item) m_byData.erase(it);
    }
    if (m_hot == item) m_hot = nullptr;
    if (m_dropTarget == item) m_dropTarget = nullptr;
    if (m_pressItem == item) m_pressItem = nullptr;
    if (m_dragItem == item) m_dragItem = nullptr;
    if (m_dragList.removeAll(item) > 0 && m_dragging) CancelDrag();
    if (m_callback && !m_destroying && data != 0) m_callback->QnTree_OnItemDeleted(data);
}

QTreeWidgetItem* CQnGroupTree::ItemOf(uint64_t nodeData) const {
    auto it = m_byData.find(nodeData);
    return it == m_byData.end() ? nullptr : it->second;
}

uint64_t CQnGroupTree::NodeDataOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kRoleNodeData).toULongLong() : 0;
}

int CQnGroupTree::ImageOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kRoleImage).toInt() : -1;
}

int CQnGroupTree::SelImageOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kRoleSelImage).toInt() : -1;
}

int CQnGroupTree::StateOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kRoleState).toInt() : 0;
}

int CQnGroupTree::DepthOf(const QTreeWidgetItem* item) {
    int depth = 0;
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent()) ++depth;
    return depth;
}

int CQnGroupTree::ItemImage(const QTreeWidgetItem* item) const { return ImageOf(item); }

void CQnGroupTree::SetItemImage(QTreeWidgetItem* item, int image) {
    if (!item || ImageOf(item) == image) return;
    item->setData(0, kRoleImage, image);
    item->setData(0, kRoleSelImage, image);
    RepaintItem(item);
}

void CQnGroupTree::SetItemText(QTreeWidgetItem* item, const QString& text) {
    if (!item) return;
    // The owner's text may already be the new one (or not yet): the row is repainted either way.
    if (HasItemTextSource() && dynamic_cast<CQnTreeItem*>(item) && NodeDataOf(item) != 0) {
        RepaintItem(item);
        return;
    }
    if (item->text(0) == text) return;
    item->setText(0, text);
    RepaintItem(item);
}

QRect CQnGroupTree::RowRect(QTreeWidgetItem* item) const {
    if (!item) return {};
    const QRect r = visualRect(indexFromItem(item));
    if (r.isEmpty()) return {};
    return QRect(0, r.top(), viewport()->width(), r.height());
}

void CQnGroupTree::RepaintItem(QTreeWidgetItem* item) {
    const QRect r = RowRect(item);
    if (!r.isEmpty()) viewport()->update(r);
}

QNTREEDRAWCONTEXT CQnGroupTree::DrawContext() const {
    QNTREEDRAWCONTEXT context;
    // The skin lists background, text, value 3, selected, hot, unused; the owner gets text,
    // background, selected, value 3, hot, reserved.
    const uint32_t* c = m_skin.colors;
    const uint32_t ordered[6] = {c[1], c[0], c[3], c[2], c[4], c[5]};
    std::copy(std::begin(ordered), std::end(ordered), std::begin(context.colors));
    context.openClose = &m_openClose;
    context.state = &m_state;
    context.images = &m_images;
    context.alarm = &m_alarm;
    context.font = m_skin.font;
    return context;
}

void CQnGroupTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    QTreeWidgetItem* item = itemFromIndex(index);
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    if (!item || row.width() < 1 || row.height() < 1) return;
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    // Selection wins over hover, so the operator always sees what a command would act on.
    if (selected)
        painter->fillRect(row, kyl::ColorFromRef(m_skin.colors[3]));
    else if (item == m_hot)
        painter->fillRect(row, kyl::ColorFromRef(m_skin.colors[4]));
    if (!m_callback) return;
    painter->save();
    m_callback->QnTree_OnDrawItem(*painter, item, NodeDataOf(item), DepthOf(item), row, DrawContext());
    painter->restore();
}

void CQnGroupTree::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {}
