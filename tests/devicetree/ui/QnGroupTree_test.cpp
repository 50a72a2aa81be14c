// The tree control's items, deletion and what it remembers of deleted items, owner drawing with
// the skin's colours, the skin and image lists, and repaints after item changes.
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <map>

#include "tests/devicetree/ui/TreeTestSupport.h"
#include "uikit/BmpStrip.h"
#include "uikit/Skin.h"

using namespace kyltest;

namespace {

// grab() renders the widget anew on each call, so the colour shows the present state without
// waiting for a paint event. It also runs the drawing callback. The point is used as an image
// pixel, which matches widget coordinates at a device pixel ratio of 1.
QColor PixelAt(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }

// Binary mode keeps line ends and bitmap bytes as they are. The stream is a temporary, so the file
// is flushed and closed when the statement ends and can be read on the next line.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

class QnGroupTreeTest : public QObject {
    Q_OBJECT

private slots:
    void insertionOrderAndLookup() {
        TreeFixture f;
        QTreeWidgetItem* a = f.Add("A", 1);
        QTreeWidgetItem* b = f.Add("B", 2);
        QTreeWidgetItem* a1 = f.Add("A1", 11, a);
        QTreeWidgetItem* a2 = f.Add("A2", 12, a);
        // An item without a node may sit anywhere in the tree, but lookup by node data cannot find
        // it.
        QTreeWidgetItem* none = f.Add("no data", 0, b);
        QCOMPARE(f.tree->topLevelItemCount(), 2);
        QCOMPARE(f.tree->topLevelItem(0), a);
        QCOMPARE(f.tree->topLevelItem(1), b);
        QCOMPARE(a->child(0), a1);
        QCOMPARE(a->child(1), a2);
        QCOMPARE(f.tree->ItemOf(12), a2);
        QCOMPARE(f.tree->ItemOf(2), b);
        QVERIFY(f.tree->ItemOf(99) == nullptr);
        QVERIFY(f.tree->ItemOf(0) == nullptr);  // 0 is "no node", never looked up
        QCOMPARE(CQnGroupTree::NodeDataOf(a1), uint64_t{11});
        QCOMPARE(CQnGroupTree::NodeDataOf(none), uint64_t{0});
        QCOMPARE(CQnGroupTree::DepthOf(a2), 1);
        QCOMPARE(f.tree->ItemImage(a), 2);
        QCOMPARE(a->sizeHint(0).height(), CQnGroupTree::kRowHeight);
        // A1 has a row on screen only once its parent is expanded.
        f.tree->expandAll();
        QCOMPARE(f.tree->RowRect(a1).height(), CQnGroupTree::kRowHeight);
        // A takes the first row, so its first child starts exactly one row height down.
        QCOMPARE(f.tree->RowRect(a1).top(), CQnGroupTree::kRowHeight);
    }

    // Every way items leave the tree reports them children first and forgets them everywhere.
    void deletionReportsAndForgets_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<std::vector<uint64_t>>("reported");
        QTest::addColumn<bool>("hostStays");
        // The tree is host 1 with category 2 (devices 3 and 4) and category 5, next to host 6.
        // Children first gives 3, 4, then their parent 2, then 5, and the host 1 last.
        QTest::newRow("subtree") << 0 << std::vector<uint64_t>{3, 4, 2, 5, 1} << false;
        // Node 1 is missing from the list because the host itself stays.
        QTest::newRow("children") << 1 << std::vector<uint64_t>{3, 4, 2, 5} << true;
        // Clearing goes on to the next top-level item, so 6 follows the whole of host 1.
        QTest::newRow("clear") << 2 << std::vector<uint64_t>{3, 4, 2, 5, 1, 6} << false;
        // The same list as for the subtree: an item removed with a bare delete must be reported
        // just like one removed through the tree.
        QTest::newRow("plain delete") << 3 << std::vector<uint64_t>{3, 4, 2, 5, 1} << false;
    }
    void deletionReportsAndForgets() {
        // Picks the way of deleting in the four ifs below; the number comes from the data row.
        QFETCH(int, how);
        QFETCH(std::vector<uint64_t>, reported);
        QFETCH(bool, hostStays);
        TreeFixture f;
        QTreeWidgetItem* host = f.Add("host", 1);
        QTreeWidgetItem* cat = f.Add("category", 2, host);
        QTreeWidgetItem* dev = f.Add("device", 3, cat);
        f.Add("device 2", 4, cat);
        f.Add("category 2", 5, host);
        QTreeWidgetItem* other = f.Add("other host", 6);
        f.tree->expandAll();
        // dev hot, selected and being dragged.
        SendMouse(f.Viewport(), QEvent::MouseMove, f.OnRow(dev), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.tree->HotItem(), dev);
        // Press and move start a drag of dev, so the tree holds it as hot item, selection and drag
        // list at once. Each of these would be left pointing to freed memory if deletion did not
        // clear it.
        SendMouse(f.Viewport(), QEvent::MouseButtonPress, f.OnRow(dev), Qt::LeftButton, Qt::LeftButton);
        SendMouse(f.Viewport(), QEvent::MouseMove, f.OnRow(dev) + QPoint(0, 60), Qt::NoButton,
                  Qt::LeftButton);
        QVERIFY(f.tree->IsDragging());
        QVERIFY(dev->isSelected());
        // Drops what hovering and dragging recorded, so that only calls from the deletion and
        // later are seen.
        f.callback.calls.clear();

        if (how == 0) f.tree->QnTree_DeleteSubtree(host);
        if (how == 1) f.tree->QnTree_DeleteChildren(host);
        if (how == 2) f.tree->clear();
        // Goes past the tree's own methods, so the tree has to notice the loss from the item's
        // destruction.
        if (how == 3) delete host;

        QCOMPARE(f.callback.DataOf(30), reported);
        QVERIFY(f.tree->HotItem() == nullptr);
        QVERIFY(!f.tree->IsDragging());
        QVERIFY(f.tree->DragList().isEmpty());
        QVERIFY(f.tree->selectedItems().isEmpty());
        // From here on cat and dev are dangling in all four cases, and host in all but one, so the
        // check goes by node data and not by pointer.
        for (uint64_t d : reported) QVERIFY(f.tree->ItemOf(d) == nullptr);
        if (hostStays) {
            QCOMPARE(f.tree->ItemOf(1), host);
            QCOMPARE(host->childCount(), 0);
        }
        // clear() also deleted the other host, so this pointer may be compared only in the other
        // three cases.
        if (how != 2) QCOMPARE(f.tree->ItemOf(6), other);
        // The button release that follows selects nothing and drops nothing.
        SendMouse(f.Viewport(), QEvent::MouseButtonRelease, QPoint(500, 10), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.callback.Count(4), 0);
        // Destruction reports nothing to an owner that may already be gone.
        f.callback.calls.clear();
        // Except after clear(), items are still in the tree at this point, node 6 among them, so
        // their destruction would show up in slot 30 if it were reported.
        f.tree.reset();
        QCOMPARE(f.callback.Count(30), 0);
    }

    void ownerDrawsEveryVisibleRowWithItsDepth() {
        TreeFixture f;
        QTreeWidgetItem* host = f.Add("host", 1);
        QTreeWidgetItem* cat = f.Add("category", 2, host);
        f.Add("door", 3, cat);
        f.Add("collapsed host", 4);
        // The parent is looked up by its node data, since its pointer was not kept.
        f.Add("hidden child", 5, f.tree->ItemOf(4));
        f.tree->expandItem(host);
        // Both levels above the door are open, while host 4 stays collapsed and its child has no
        // row.
        f.tree->expandItem(cat);
        f.callback.calls.clear();
        f.Paint();
        // A row may be painted more than once. The map keeps one entry per node, so repeated
        // paints do not matter.
        std::map<uint64_t, int> depth;
        for (const auto& c : f.callback.Of(14)) depth[c.data] = c.depth;
        // Depth counts from 0 at the top level. Node 5 is absent, which shows that rows under a
        // collapsed item are not drawn.
        const std::map<uint64_t, int> expected{{1, 0}, {2, 1}, {3, 2}, {4, 0}};
        QCOMPARE(depth, expected);
    }

    // Selected rows take colour 4 even when hot; the hot row colour 5; others the background.
    void rowBackgrounds() {
        TreeFixture f;
        QTreeWidgetItem* a = f.Add("a", 1);
        QTreeWidgetItem* b = f.Add("b", 2);
        QTreeWidgetItem* c = f.Add("c", 3);
        f.tree->setCurrentItem(a);
        // Makes a selected and hot at the same time, the case where the two colours compete.
        SendMouse(f.Viewport(), QEvent::MouseMove, f.OnRow(a), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.tree->HotItem(), a);
        // The colours in the comment above count from 1 and the array from 0, so colour 4 is
        // colors[3] and colour 5 is colors[4].
        const QColor selected = kyl::ColorFromRef(f.skin.colors[3]);
        const QColor hot = kyl::ColorFromRef(f.skin.colors[4]);
        const QColor background = kyl::ColorFromRef(f.skin.colors[0]);
        // If these colours were equal in the style, the comparisons below could pass with the
        // wrong one drawn.
        QVERIFY(selected != hot && hot != background);
        QCOMPARE(PixelAt(f.Viewport(), f.OnRow(a)), selected);
        QCOMPARE(PixelAt(f.Viewport(), f.OnRow(b)), background);
        // b turns hot and a stays selected, so now all three backgrounds are on screen at once.
        SendMouse(f.Viewport(), QEvent::MouseMove, f.OnRow(b), Qt::NoButton, Qt::NoButton);
        QCOMPARE(PixelAt(f.Viewport(), f.OnRow(a)), selected);
        QCOMPARE(PixelAt(f.Viewport(), f.OnRow(b)), hot);
        QCOMPARE(PixelAt(f.Viewport(), f.OnRow(c)), background);
    }

    // The default drawing puts the main image where the icon hit test looks for it.
    void defaultDrawingMatchesIconRect() {
        // Declared before the fixture and so destroyed after it, which keeps the callback alive as
        // long as the tree.
        CMyGroupTreeCtrl plain;
        TreeFixture f;
        // Replaces the recording callback, so the rows are drawn by the default code under test.
        f.tree->QnTree_SetCallback(&plain);
        QTreeWidgetItem* host = f.Add("host", 1);
        QTreeWidgetItem* child = f.Add("child", 2, host);
        f.tree->expandAll();
        const QImage shot = f.Viewport()->grab().toImage();
        const QColor background = kyl::ColorFromRef(f.skin.colors[0]);
        for (QTreeWidgetItem* item : {host, child}) {
            // The same rectangle serves the icon hit test, so an image drawn elsewhere would leave
            // this cell empty and clicks would miss it.
            const QRect icon = CQnGroupTree::IconRect(f.tree->RowRect(item), CQnGroupTree::DepthOf(item),
                                                      f.tree->DrawContext());
            QCOMPARE(icon.size(), QSize(24, 24));
            // Counts the pixels in the cell that differ from the background. The row must be
            // neither selected nor hot, or its fill alone would count.
            int drawn = 0;
            for (int y = icon.top(); y <= icon.bottom(); ++y)
                for (int x = icon.left(); x <= icon.right(); ++x)
                    drawn += shot.pixelColor(x, y) != background;
            // More than 20 of the 24 x 24 = 576 pixels must differ, which leaves room for images
            // that are mostly transparent.
            QVERIFY2(drawn > 20, "no image drawn in the icon cell");
        }
        // The child is one level deeper, so its icon must start further to the right.
        QVERIFY(CQnGroupTree::IconRect(f.tree->RowRect(child), 1, f.tree->DrawContext()).left() >
                CQnGroupTree::IconRect(f.tree->RowRect(host), 0, f.tree->DrawContext()).left());
    }

    void itemChangesRepaintOnlyTheirRow() {
        TreeFixture f;
        QTreeWidgetItem* a = f.Add("a", 1);
        f.Add("b", 2);
        f.Paint();
        // Gives repaints still pending from the set-up time to finish. A late one would draw b and
        // break the check below.
        QTest::qWait(50);
        f.callback.calls.clear();
        f.tree->SetItemText(a, "a  [CONNECTING]");
        QTRY_VERIFY(f.callback.Count(14) > 0);
        // The number of repaints is open, but each must be for node 1. Two calls, for example,
        // have to give {1, 1}, and a 2 from row b fails.
        QCOMPARE(f.callback.DataOf(14), std::vector<uint64_t>(f.callback.Count(14), 1));
        QCOMPARE(a->text(0), QString("a  [CONNECTING]"));
        f.callback.calls.clear();
        f.tree->SetItemImage(a, 17);
        QTRY_VERIFY(f.callback.Count(14) > 0);
        QCOMPARE(f.callback.DataOf(14), std::vector<uint64_t>(f.callback.Count(14), 1));
        QCOMPARE(f.tree->ItemImage(a), 17);
        // Setting the image also sets the one used for the selected row.
        QCOMPARE(CQnGroupTree::SelImageOf(a), 17);
    }

    // With the owner's texts the items hold none: a row shows what the owner has now, the
    // drawing reads it, and a text change repaints the row even when the owner changed first.
    void textsFromTheOwner() {
        TreeFixture f;
        std::map<uint64_t, QString> texts{{1, "Site 1"}, {2, "Door 1"}};
        // Plays the owner: it looks the text up at each request and returns an empty string for an
        // id it does not know, such as 3.
        f.tree->SetItemTextSource([&texts](uint64_t id) {
            auto it = texts.find(id);
            return it == texts.end() ? QString() : it->second;
        });
        QTreeWidgetItem* host = f.Add("not kept", 1);
        QTreeWidgetItem* door = f.Add("not kept", 2, host);
        QTreeWidgetItem* none = f.Add("its own", 0, host);
        QTreeWidgetItem* gone = f.Add("not kept", 3, host);
        QCOMPARE(host->text(0), QString("Site 1"));
        QCOMPARE(door->text(0), QString("Door 1"));
        QCOMPARE(none->text(0), QString("its own"));  // no node: the item keeps its text
        QVERIFY(gone->text(0).isEmpty());             // a node the owner does not know shows nothing
        QCOMPARE(door->sizeHint(0).height(), CQnGroupTree::kRowHeight);
        // The source replaces the text only; row height and node data still come from the item.
        QCOMPARE(CQnGroupTree::NodeDataOf(door), uint64_t{2});

        f.tree->expandAll();
        f.Paint();
        QTest::qWait(50);
        f.callback.calls.clear();
        // The owner's text changes before the tree is told, so the item already returns the new
        // text. If SetItemText compared old with new it would see no change, and the row would not
        // be repainted.
        texts[2] = "Door 1  [Open]";
        f.tree->SetItemText(door, texts[2]);
        QTRY_VERIFY(f.callback.Count(14) > 0);
        QCOMPARE(f.callback.DataOf(14), std::vector<uint64_t>(f.callback.Count(14), 2));
        QCOMPARE(door->text(0), QString("Door 1  [Open]"));

        // A deleted item is reported by its node id as before.
        f.callback.calls.clear();
        delete door;
        // The report has to come from the node data, as this item holds no text of its own.
        QCOMPARE(f.callback.DataOf(30), std::vector<uint64_t>{2});
        QVERIFY(f.tree->ItemOf(2) == nullptr);

        // Without a source the items' own texts come back (they were never stored: empty).
        f.tree->SetItemTextSource({});
        QVERIFY(host->text(0).isEmpty());
        QCOMPARE(none->text(0), QString("its own"));
    }

    void shippedStyleLoads() {
        TreeFixture f;
        // The strip is divided into 26 cells, each 24 pixels high.
        QCOMPARE(f.tree->Images().Count(), 26);
        QCOMPARE(f.tree->Images().cellHeight, 24);
        const QNTREEDRAWCONTEXT context = f.tree->DrawContext();
        QCOMPARE(context.openClose->Count(), 2);
        QCOMPARE(context.openClose->cellWidth, 12);
        QCOMPARE(context.alarm->Count(), 16);
        // The shipped style names no state list, so this one is null while the others are loaded.
        QVERIFY(context.state->IsNull());
        // Text, background, selected, value 3, hot: the owner's order, not the skin's.
        QCOMPARE(context.colors[0], f.skin.colors[1]);
        // Entries 0 and 1 are swapped against the skin, and so are 2 and 3. Only entry 4 has the
        // same index in both.
        QCOMPARE(context.colors[1], f.skin.colors[0]);
        QCOMPARE(context.colors[2], f.skin.colors[3]);
        QCOMPARE(context.colors[3], f.skin.colors[2]);
        QCOMPARE(context.colors[4], f.skin.colors[4]);
        // The palette's base colour is the skin's background, so the area below the last row
        // matches the rows.
        QCOMPARE(f.tree->palette().color(QPalette::Base), kyl::ColorFromRef(f.skin.colors[0]));
    }

    // A short colour group keeps the defaults; the top-left colour is the mask; a missing file
    // leaves its list null and the others load.
    void skinAndMask() {
        QTemporaryDir dir;
        // The trailing slash is needed because file names are appended to the folder directly.
        const std::string folder = (dir.path() + "/").toStdString();
        // Gives two colours and two widths and leaves the rest out, to show which values fall
        // back.
        WriteText(folder + "Skin.ini", "[Color]\nGroupTree=ff0000,00ff00\n[Size]\nImgList1=4\nAlarmList=2\n");
        QNGROUPTREESKIN skin;
        QVERIFY(QnTree_LoadSkin(folder, skin));
        QCOMPARE(skin.colors[0], 0xFF0000u);
        QCOMPARE(skin.colors[1], 0x00FF00u);
        // The group names only colours 0 and 1, so colour 3 keeps its default.
        QCOMPARE(skin.colors[3], 0xEEBA8Au);
        QCOMPARE(skin.imageWidth, 4);
        // No width is given for the open/close list, so it stays 0.
        QCOMPARE(skin.openCloseWidth, 0);

        // 8x4 strip: magenta at the top-left and at (5, 1); everything else opaque blue.
        std::vector<uint32_t> px(32, 0xFF0000FF);
        // Pixels are 0xAARRGGBB, so this is opaque magenta. Being the top-left pixel, it sets the
        // mask colour.
        px[0] = 0xFFFF00FF;
        // Row 1 of an 8 pixel wide image starts at index 8, so (5, 1) is index 13.
        px[1 * 8 + 5] = 0xFFFF00FF;
        WriteText(folder + "TreeImgList.bmp", kyl::MakeBmpFile(8, 4, 24, false, px));
        // The file exists but cannot be read as an image, a different case from the open/close
        // file, which is absent.
        WriteText(folder + "AlarmList.bmp", "not a bitmap");
        CQnGroupTree tree;
        // Creation succeeds although two of the lists cannot be loaded.
        QVERIFY(tree.QnTree_Create(folder, skin, nullptr, QRect(0, 0, 100, 100)));
        const QNIMAGELIST& images = tree.Images();
        // The strip is 8 pixels wide and a cell 4, which gives two cells.
        QCOMPARE(images.Count(), 2);
        QCOMPARE(images.cellWidth, 4);
        QCOMPARE(qAlpha(images.strip.pixel(0, 0)), 0);
        // This pixel is in the second cell, x 4 to 7, whose own top-left pixel is blue. One mask
        // colour, from the top-left of the whole strip, therefore applies to all cells.
        QCOMPARE(qAlpha(images.strip.pixel(5, 1)), 0);
        // A pixel in another colour stays as it was, fully opaque.
        QCOMPARE(images.strip.pixel(1, 0), 0xFF0000FFu);
        QVERIFY(tree.DrawContext().alarm->IsNull());
        QVERIFY(tree.DrawContext().openClose->IsNull());  // file absent
    }
};

QTEST_MAIN(QnGroupTreeTest)
#include "QnGroupTree_test.moc"
