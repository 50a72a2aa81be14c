// The tree control's input: hot tracking, Ctrl and Shift selection, icon clicks, dragging items
// out onto another window, keys, right clicks and tooltips, each checked by the slot it calls.
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "tests/devicetree/ui/TreeTestSupport.h"

using namespace kyltest;

namespace {

// Press on from, move past the drag distance, release at the global point to.
void DragTo(TreeFixture& f, QTreeWidgetItem* from, QPoint globalTo,
            Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* vp = f.Viewport();
    // OnRow gives a point in viewport coordinates, while globalTo is global, so the later events
    // map it back before sending.
    const QPoint start = f.OnRow(from);
    SendMouse(vp, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, mods);
    // A 30 pixel step with the left button held is past Qt's default drag distance of 10, so the
    // drag starts here, close to the row. The keyboard modifiers go with the press alone.
    SendMouse(vp, QEvent::MouseMove, start + QPoint(0, 30), Qt::NoButton, Qt::LeftButton);
    // The mapped point may lie outside the viewport. The events still go to vp, as they would in a
    // real drag, where the widget that took the press keeps getting the mouse until the release.
    SendMouse(vp, QEvent::MouseMove, vp->mapFromGlobal(globalTo), Qt::NoButton, Qt::LeftButton);
    SendMouse(vp, QEvent::MouseButtonRelease, vp->mapFromGlobal(globalTo), Qt::LeftButton, Qt::NoButton);
}

}  // namespace

// Each slot builds its own tree and recording callback. The callback files calls under slot
// numbers: Count(n) tells how many came, Of(n) gives the records and DataOf(n) their node data,
// both in call order. Clearing calls starts a fresh count, which the tests do before a step whose
// exact number of calls matters.
class QnGroupTreeInputTest : public QObject {
    Q_OBJECT

private slots:
    void hotItemFollowsTheMouse() {
        TreeFixture f;
        QTreeWidgetItem* a = f.Add("a", 1);
        QTreeWidgetItem* b = f.Add("b", 2);
        SendMouse(f.Viewport(), QEvent::MouseMove, f.OnRow(a), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.tree->HotItem(), a);
        SendMouse(f.Viewport(), QEvent::MouseMove, f.OnRow(b), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.tree->HotItem(), b);
        // Slot 3 is called once for each item that turns hot, with its node data. The outer
        // parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(f.callback.DataOf(3), (std::vector<uint64_t>{1, 2}));
        // The point is below both rows, so no item is there and the hot item must go back to null.
        SendMouse(f.Viewport(), QEvent::MouseMove, QPoint(10, 300), Qt::NoButton, Qt::NoButton);
        QVERIFY(f.tree->HotItem() == nullptr);
        // Makes a hot again first. Without this the check after the Leave event would pass on the
        // null left by the previous step.
        SendMouse(f.Viewport(), QEvent::MouseMove, f.OnRow(a), Qt::NoButton, Qt::NoButton);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(f.Viewport(), &leave);
        QVERIFY(f.tree->HotItem() == nullptr);
    }

    void ctrlAndShiftSelection() {
        TreeFixture f;
        QTreeWidgetItem* items[4];
        // Node data runs from 1 to 4, because 0 stands for an item without a node.
        for (int i = 0; i < 4; ++i) items[i] = f.Add(QString("item %1").arg(i), uint64_t(i + 1));
        Click(f.Viewport(), f.OnRow(items[0]));
        // Shift extends the selection from the item clicked before it, so items 0 to 3 are all
        // selected.
        Click(f.Viewport(), f.OnRow(items[3]), Qt::ShiftModifier);
        for (QTreeWidgetItem* item : items) QVERIFY(item->isSelected());
        Click(f.Viewport(), f.OnRow(items[2]), Qt::ControlModifier);  // toggles off
        QCOMPARE(f.tree->selectedItems().size(), 3);
        QVERIFY(!items[2]->isSelected());
        // A second Ctrl click on the same item puts it back, which takes the count from 3 to 4
        // again.
        Click(f.Viewport(), f.OnRow(items[2]), Qt::ControlModifier);
        QCOMPARE(f.tree->selectedItems().size(), 4);
        Click(f.Viewport(), f.OnRow(items[1]));  // a plain click leaves one
        QCOMPARE(f.tree->selectedItems(), QList<QTreeWidgetItem*>{items[1]});
        // Only the last slot 17 call is checked, since the earlier clicks report too. items[1] was
        // added with node data 2.
        QCOMPARE(f.callback.DataOf(17).back(), uint64_t{2});
    }

    void iconClicksAndDoubleClick() {
        TreeFixture f;
        QTreeWidgetItem* host = f.Add("host", 1);
        f.Add("child", 2, host);
        Click(f.Viewport(), f.OnIcon(host));
        // One click on the icon gives two slot 8 calls, the first with the flag set and the second
        // with it clear. This is a copy of the records, so clearing calls further down does not
        // touch it.
        const auto icon = f.callback.Of(8);
        QCOMPARE(icon.size(), size_t{2});
        QVERIFY(icon[0].flag);
        QVERIFY(!icon[1].flag);
        QCOMPARE(icon[0].data, uint64_t{1});
        f.callback.calls.clear();
        // A click on the row beside the icon must not count as an icon click.
        Click(f.Viewport(), f.OnRow(host));
        QCOMPARE(f.callback.Count(8), 0);
        // The double click is sent as an event of its own, and slot 5 must come exactly once, with
        // the host's data.
        SendMouse(f.Viewport(), QEvent::MouseButtonDblClick, f.OnRow(host), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(f.callback.DataOf(5), std::vector<uint64_t>{1});
    }

    // The state image toggles only where a state list is loaded, and only on items that have one.
    void stateImageToggles() {
        // This test builds the tree by hand because the skin has to be changed before the tree is
        // created. The callback is declared before the tree, so it is destroyed after it and the
        // tree's pointer to it stays valid.
        CRecordingCallback callback;
        QNGROUPTREESKIN skin;
        QnTree_LoadSkin(KYL_TEST_STYLE_DIR, skin);
        // The open/close bitmap is taken off its usual job and loaded as the state list instead,
        // with cells 12 pixels wide, so the test needs no image of its own.
        skin.openCloseFile.clear();
        skin.stateFile = "TreeOpenClose.bmp";
        skin.stateWidth = 12;
        CQnGroupTree tree;
        tree.QnTree_Create(KYL_TEST_STYLE_DIR, skin, nullptr, QRect(0, 0, 300, 200));
        tree.QnTree_SetCallback(&callback);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        // The two items differ in the fourth argument: true gives host a state image, false leaves
        // plain without one.
        QTreeWidgetItem* host = tree.QnTree_InsertItem("host", 1, 1, true, nullptr, 7);
        QTreeWidgetItem* plain = tree.QnTree_InsertItem("plain", 1, 1, false, nullptr, 8);
        // Both items are top-level, so depth 0 fits both. The click on plain lands where its state
        // image would be, so a missing toggle comes from the item and not from a wrong position.
        auto stateOf = [&](QTreeWidgetItem* item) {
            return CQnGroupTree::StateRect(tree.RowRect(item), 0, tree.DrawContext()).center();
        };
        QCOMPARE(CQnGroupTree::StateOf(host), 1);
        Click(tree.viewport(), stateOf(host));
        Click(tree.viewport(), stateOf(host));
        Click(tree.viewport(), stateOf(plain));
        const auto toggles = callback.Of(9);
        // Three clicks give two reports, as the one on plain adds none. The flag is true for the
        // first toggle and false for the second.
        QCOMPARE(toggles.size(), size_t{2});
        QVERIFY(toggles[0].flag);
        QVERIFY(!toggles[1].flag);
        // Two toggles bring the host back to the state 1 it started with.
        QCOMPARE(CQnGroupTree::StateOf(host), 1);

        TreeFixture f;  // the shipped style has no state list
        // Inserted with the same arguments as host above, so the missing state list is the only
        // thing that can keep slot 9 silent.
        QTreeWidgetItem* item = f.tree->QnTree_InsertItem("host", 1, 1, true, nullptr, 7);
        const QRect row = f.tree->RowRect(item);
        Click(f.Viewport(), QPoint(row.left() + 8, row.center().y()));
        QCOMPARE(f.callback.Count(9), 0);
    }

    void dragOutOntoAnotherWindow() {
        TreeFixture f;
        QWidget target;
        target.setGeometry(400, 0, 200, 200);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        QTreeWidgetItem* a = f.Add("camera", 13);
        f.Add("door", 3);
        // Asked of the window once it is shown, so the point is right even if the window manager
        // placed it elsewhere.
        const QPoint onTarget = target.mapToGlobal(QPoint(50, 50));

        // One item: asked through slot 18, a drag image follows, one drop on the target.
        QWidget* vp = f.Viewport();
        // The events are sent one by one and not through DragTo, because the drag is checked
        // between the steps.
        SendMouse(vp, QEvent::MouseButtonPress, f.OnRow(a), Qt::LeftButton, Qt::LeftButton);
        SendMouse(vp, QEvent::MouseMove, f.OnRow(a) + QPoint(0, 40), Qt::NoButton, Qt::LeftButton);
        QVERIFY(f.tree->IsDragging());
        QCOMPARE(f.tree->DragList(), QList<QTreeWidgetItem*>{a});
        auto* image = f.tree->findChild<QWidget*>("QnGroupTreeDragImage");
        // The null test comes first, and QVERIFY leaves the test when it fails, so the later uses
        // of image are reached only with a real widget.
        QVERIFY(image && image->isVisible());
        SendMouse(vp, QEvent::MouseMove, vp->mapFromGlobal(onTarget), Qt::NoButton, Qt::LeftButton);
        // If the image covered the cursor, a search for the window at that point could find the
        // image and not the target.
        QVERIFY(!image->geometry().contains(onTarget));  // never under the hot spot
        // Slot 19 reports the movement during a drag. How many calls come is left open, so one is
        // enough.
        QVERIFY(f.callback.Count(19) >= 1);
        SendMouse(vp, QEvent::MouseButtonRelease, vp->mapFromGlobal(onTarget), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!f.tree->IsDragging());
        // The same pointer is read after the drop, so the tree has to hide the image at the end of
        // a drag and not delete it.
        QVERIFY(!image->isVisible());
        // The owner is asked once for the whole drag, although two moves were sent with the button
        // down.
        QCOMPARE(f.callback.DataOf(18), std::vector<uint64_t>{13});
        const auto drops = f.callback.Of(4);
        QCOMPARE(drops.size(), size_t{1});
        QCOMPARE(drops[0].data, uint64_t{13});
        // The drop carries the global release point and the window under it, not a point relative
        // to the tree.
        QCOMPARE(drops[0].pos, onTarget);
        QCOMPARE(drops[0].window, &target);
        // The row was not selected before the press, so dragging it has to select it as well.
        QVERIFY(a->isSelected());
    }

    void dropsThatDropNothing() {
        TreeFixture f;
        QTreeWidgetItem* a = f.Add("camera", 13);
        QTreeWidgetItem* b = f.Add("door", 3);
        // The point is 40 pixels to the left on the same row. DragTo first moves 30 pixels down,
        // so a drag does start and then ends on its own item.
        const QPoint overItself = f.Viewport()->mapToGlobal(f.OnRow(a) + QPoint(-40, 0));
        DragTo(f, a, overItself);
        QVERIFY(!f.tree->IsDragging());
        QCOMPARE(f.callback.Count(4), 0);
        // Another row of the tree: items never move and nothing is reported.
        DragTo(f, a, f.Viewport()->mapToGlobal(f.OnRow(b)));
        // Nothing has cleared the calls since the start of the test, so this zero covers both
        // drags so far.
        QCOMPARE(f.callback.Count(4), 0);
        // The first item is still a, so dropping it on b did not reorder the tree.
        QCOMPARE(f.tree->topLevelItem(0), a);
        // No window under the release point.
        DragTo(f, a, QPoint(5000, 5000));
        QCOMPARE(f.callback.Count(4), 0);
        // The owner refuses the drag.
        f.callback.canDrag = false;
        // The drags above went through slot 18 too. Clearing here makes the count of 1 below stand
        // for the refused drag alone.
        f.callback.calls.clear();
        SendMouse(f.Viewport(), QEvent::MouseButtonPress, f.OnRow(b), Qt::LeftButton, Qt::LeftButton);
        SendMouse(f.Viewport(), QEvent::MouseMove, f.OnRow(b) + QPoint(0, 40), Qt::NoButton, Qt::LeftButton);
        QVERIFY(!f.tree->IsDragging());
        QCOMPARE(f.callback.Count(18), 1);
        // Ends the press, so that no button is left down when the fixture goes away.
        SendMouse(f.Viewport(), QEvent::MouseButtonRelease, f.OnRow(b) + QPoint(0, 40), Qt::LeftButton,
                  Qt::NoButton);
    }

    void multiDragAndEscape() {
        TreeFixture f;
        QWidget target;
        target.setGeometry(400, 0, 200, 200);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        QTreeWidgetItem* a = f.Add("camera 1", 21);
        f.Add("door", 3);
        QTreeWidgetItem* c = f.Add("camera 2", 22);
        Click(f.Viewport(), f.OnRow(a));
        // The Ctrl click adds c and leaves the door between them unselected, so the drop below
        // must not report node 3.
        Click(f.Viewport(), f.OnRow(c), Qt::ControlModifier);
        f.callback.calls.clear();
        // The press lands on an item that is already selected. It must not reduce the selection to
        // that item, or only 21 would be dropped.
        DragTo(f, a, target.mapToGlobal(QPoint(20, 20)));
        // With several items selected the owner is not asked through slot 18, unlike in a drag of
        // one item.
        QCOMPARE(f.callback.Count(18), 0);
        // Slot 4 comes once per dragged item, in tree order.
        QCOMPARE(f.callback.DataOf(4), (std::vector<uint64_t>{21, 22}));
        QCOMPARE(f.tree->selectedItems().size(), 2);  // the selection survives the drop

        // Escape cancels: the release drops nothing and keeps the selection.
        f.callback.calls.clear();
        QWidget* vp = f.Viewport();
        SendMouse(vp, QEvent::MouseButtonPress, f.OnRow(a), Qt::LeftButton, Qt::LeftButton);
        SendMouse(vp, QEvent::MouseMove, f.OnRow(a) + QPoint(0, 40), Qt::NoButton, Qt::LeftButton);
        QVERIFY(f.tree->IsDragging());
        // The key goes to the tree itself, while the mouse events go to its viewport.
        QTest::keyClick(f.tree.get(), Qt::Key_Escape);
        QVERIFY(!f.tree->IsDragging());
        // In viewport coordinates here, ready for the release event.
        const QPoint onTarget = vp->mapFromGlobal(target.mapToGlobal(QPoint(20, 20)));
        SendMouse(vp, QEvent::MouseButtonRelease, onTarget, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.callback.Count(4), 0);
        QCOMPARE(f.tree->selectedItems().size(), 2);
    }

    void keys() {
        TreeFixture f;
        QTreeWidgetItem* a = f.Add("a", 1);
        QTreeWidgetItem* b = f.Add("b", 2);
        f.Add("b1", 3, b);
        f.tree->setFocus();
        f.tree->setCurrentItem(a);
        // Setting the current item may already report something, so the count starts after it.
        f.callback.calls.clear();
        QTest::keyClick(f.tree.get(), Qt::Key_Return);
        QTest::keyClick(f.tree.get(), Qt::Key_Enter);
        // Return and Enter are different key codes, and both report the current item through slot
        // 7.
        QCOMPARE(f.callback.DataOf(7), (std::vector<uint64_t>{1, 1}));
        QTest::keyClick(f.tree.get(), Qt::Key_Delete);
        QCOMPARE(f.callback.Count(26), 1);
        // Slot 25 gets each of the three keys, Return, Enter and Delete, besides the slot that
        // belongs to the key. Index 2 is therefore Delete.
        QCOMPARE(f.callback.Count(25), 3);
        QCOMPARE(f.callback.Of(25)[2].key, int(Qt::Key_Delete));
        // Navigation stays the tree's: down, then expand with Right and +, collapse with -.
        QTest::keyClick(f.tree.get(), Qt::Key_Down);
        QCOMPARE(f.tree->currentItem(), b);
        QTest::keyClick(f.tree.get(), Qt::Key_Right);
        QVERIFY(b->isExpanded());
        QTest::keyClick(f.tree.get(), Qt::Key_Minus);
        QVERIFY(!b->isExpanded());
        QTest::keyClick(f.tree.get(), Qt::Key_Plus);
        QVERIFY(b->isExpanded());
        // End goes to the last visible row. That is b1 only because b was expanded again just
        // before; with b collapsed it would stop at node 2.
        QTest::keyClick(f.tree.get(), Qt::Key_End);
        QCOMPARE(CQnGroupTree::NodeDataOf(f.tree->currentItem()), uint64_t{3});
        QTest::keyClick(f.tree.get(), Qt::Key_Home);
        QCOMPARE(f.tree->currentItem(), a);
    }

    // The menu key and Shift+F10 open the one-item menu at the current item, or the
    // multi-selection menu; a right click on a row does the same there.
    void contextMenus() {
        TreeFixture f;
        QTreeWidgetItem* a = f.Add("a", 1);
        QTreeWidgetItem* b = f.Add("b", 2);
        f.tree->setFocus();
        f.tree->setCurrentItem(b);
        QTest::keyClick(f.tree.get(), Qt::Key_Menu);
        QTest::keyClick(f.tree.get(), Qt::Key_F10, Qt::ShiftModifier);
        auto menus = f.callback.Of(10);
        QCOMPARE(menus.size(), size_t{2});
        QCOMPARE(menus[0].data, uint64_t{2});
        // The menu may open on the row's lower edge or one pixel under it. For a row from y 24 to
        // 47, a menu at y 48 passes, since 48 - 1 = 47 is still inside.
        QVERIFY(f.tree->RowRect(b).contains(f.Viewport()->mapFromGlobal(menus[0].pos) - QPoint(0, 1)));
        // A keyboard context-menu event (which a platform may add for the menu key) opens nothing.
        QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                   f.tree->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(f.tree.get(), &keyboard);
        // Still the two menus from the keys, so the extra event did not open a third.
        QCOMPARE(f.callback.Count(10), 2);

        f.callback.calls.clear();
        const QPoint onA = f.OnRow(a);
        QContextMenuEvent right(QContextMenuEvent::Mouse, onA, f.Viewport()->mapToGlobal(onA));
        QApplication::sendEvent(f.Viewport(), &right);
        menus = f.callback.Of(10);
        QCOMPARE(menus.size(), size_t{1});
        QCOMPARE(menus[0].data, uint64_t{1});
        // The menu opens at the event's own global point, not at a place worked out from the row
        // as with the keys.
        QCOMPARE(menus[0].pos, f.Viewport()->mapToGlobal(onA));
        // b was the current item before, so the right click has moved the selection to the row it
        // hit.
        QVERIFY(a->isSelected());

        f.callback.calls.clear();
        // Adds b to a. The right click on a must now keep both, since dropping to one item would
        // open the slot 10 menu.
        b->setSelected(true);
        QApplication::sendEvent(f.Viewport(), &right);
        QTest::keyClick(f.tree.get(), Qt::Key_Menu);
        // One call comes from the right click and one from the menu key.
        QCOMPARE(f.callback.Count(11), 2);
        QCOMPARE(f.callback.Count(10), 0);
    }

    void tooltipsAskTheOwner() {
        TreeFixture f;
        QTreeWidgetItem* door = f.Add("door", 3);
        f.Add("no data", 0);
        auto tipAt = [&](int row) {
            // Ten pixels below the row's top edge, so the point falls inside the row with that
            // index.
            const QPoint p(100, row * CQnGroupTree::kRowHeight + 10);
            QHelpEvent help(QEvent::ToolTip, p, f.Viewport()->mapToGlobal(p));
            QApplication::sendEvent(f.Viewport(), &help);
        };
        f.callback.tip = "--> Door Alarm\r\n--> Forced Open";
        tipAt(0);
        QCOMPARE(f.callback.DataOf(0), std::vector<uint64_t>{3});
        // The owner's \r\n arrives as a plain \n. The check polls, so the tooltip may show up a
        // little later.
        QTRY_COMPARE(QToolTip::text(), QString("--> Door Alarm\n--> Forced Open"));
        tipAt(1);  // an item without node data is not asked
        QCOMPARE(f.callback.Count(0), 1);
        f.callback.tip = QString(5000, QLatin1Char('x'));
        tipAt(0);
        // The 5000 characters are cut to the limit, so the test works only while kMaxTipChars is
        // below 5000.
        QTRY_COMPARE(QToolTip::text().size(), CQnGroupTree::kMaxTipChars);
        Q_UNUSED(door);
    }

    void wheelReportsOnlyWhenItScrolls() {
        // A view only 120 pixels high, so the items added later overflow it.
        TreeFixture f(QRect(0, 0, 300, 120));
        QTreeWidgetItem* first = f.Add("a", 1);
        auto wheel = [&]() {
            const QPoint p(100, 20);
            // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user,
            // which scrolls down. The pixel delta is left empty.
            QWheelEvent e(QPointF(p), QPointF(f.Viewport()->mapToGlobal(p)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(f.Viewport(), &e);
        };
        // With a single item there is nothing to scroll, so slot 1 must stay silent.
        wheel();
        QCOMPARE(f.callback.Count(1), 0);
        for (int i = 2; i < 20; ++i) f.Add(QString("item %1").arg(i), uint64_t(i));
        // Lets the tree lay out its 19 items and update the scroll range. Before that the wheel
        // might still find nothing to scroll.
        QCoreApplication::processEvents();
        wheel();
        QCOMPARE(f.callback.Count(1), 1);
        QVERIFY(f.tree->RowRect(first).top() < 0);
        // No mouse move is sent, yet a row other than the first must be hot, because scrolling
        // brings a new one under the pointer.
        QVERIFY(f.tree->HotItem() != nullptr && f.tree->HotItem() != first);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the .moc include after it has to stay for
// the build to find its meta-object code.
QTEST_MAIN(QnGroupTreeInputTest)
#include "QnGroupTreeInput_test.moc"
