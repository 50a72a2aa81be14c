// The device tree's model: what host changes, device lists and connection states do to the tree.
#include "devicetree/HostTreeModel.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "tools/kylweb-sim/Simulator.h"

namespace {

using Op = TREEEDIT::Op;

// Copies the edits of one op in the order the model gave them, so tests can check both how many
// there are and which comes first.
std::vector<TREEEDIT> OpsOf(const TREEEDITS& edits, Op op) {
    std::vector<TREEEDIT> out;
    std::copy_if(edits.begin(), edits.end(), std::back_inserter(out),
                 [op](const TREEEDIT& e) { return e.op == op; });
    return out;
}

std::vector<TREEEDIT> InsertsOfKind(const TREEEDITS& edits, int kind) {
    std::vector<TREEEDIT> out;
    for (const TREEEDIT& e : edits)
        if (e.op == Op::insert && e.kind == kind) out.push_back(e);
    return out;
}

// Door ids start at 1 and follow the position. The doors get no name, so their node text is a
// default such as "Door 1" with the work mode in brackets.
KYLCTRLDATA Controller(int id, std::string name, int doors) {
    KYLCTRLDATA c;
    c.ctrl_id = id;
    c.name = std::move(name);
    for (int d = 0; d < doors; ++d) {
        KYLDOORDATA door;
        door.dr_id = d + 1;
        door.dr_work_mode = "CARD";
        c.doors.push_back(door);
    }
    return c;
}

// The three ports differ so that a test can tell which one landed in which place of the model's
// record.
KYLDVRDATA Dvr(int id, std::string type, std::string address, int cameras) {
    KYLDVRDATA d;
    d.dvr_id = id;
    d.name = "Rec" + std::to_string(id);
    d.dvr_type = std::move(type);
    d.address = std::move(address);
    d.port = 8000;
    d.cmd_port = 9000;
    d.viewlog_port = 7000;
    d.username = "viewer";
    d.password = "secret";
    for (int i = 0; i < cameras; ++i) d.camera.push_back("Cam" + std::to_string(i));
    return d;
}

// Starts each test with a fresh model that already holds one host, "North", without devices. Tests
// then apply lists or states and look at the edits that come back.
class HostTreeModelTest : public ::testing::Test {
protected:
    // The lookup reads m_texts at the moment of the call, so a test can change the language
    // between two lists. A key that is not there gives an empty string, on which the model uses
    // its built-in English text. The path names no existing file, so nothing on the machine
    // influences the result.
    HostTreeModelTest()
        : m_model(
              [this](const std::string& key) {
                  auto it = m_texts.find(key);
                  return it == m_texts.end() ? std::string() : it->second;
              },
              "/nonexistent/QuorIPCamXList.ini") {}

    void SetUp() override {
        auto host = std::make_unique<KYLHOSTINFO>();
        host->guid = kyl::NewGuid();
        host->HostName = "North";
        host->Address = "127.0.0.1";
        host->byHostKind = KYLHOST_KIND_FILE;
        // The GUID has to be saved before the next line, which moves the host into the model and
        // leaves the pointer empty.
        m_host = host->guid;
        m_hostEdits = m_model.AddHost(std::move(host));
    }

    // One controller (two doors), one LPR unit (one lane), one IO box (input, output), a DVR with
    // three cameras that the first door links to.
    static KYLDEVICELIST SmallList() {
        KYLDEVICELIST l;
        l.ctrls.push_back(Controller(1, "Main", 2));
        l.ctrls[0].doors[0].cameras = {{5, 0}, {5, 9}};
        KYLLPRDATA lpr;
        lpr.lpr_id = 3;
        lpr.name = "Gate";
        KYLLANEDATA lane;
        lane.land_id = 1;
        lane.name = "In";
        lane.recogCameras = {{5, 1}};
        lane.overviewCameras = {{5, 2}};
        lpr.lanes.push_back(lane);
        l.lprs.push_back(lpr);
        KYLIOBOXDATA box;
        box.iobox_id = 4;
        box.name = "Box";
        // Input and output share id 1, and below they get different cameras, 2 and 1. The camera
        // that a lookup returns therefore tells which of the two points it found.
        box.points = {{.io_id = 1, .io_type = 0, .name = "Bell"},
                      {.io_id = 1, .io_type = 1, .name = "Siren"}};
        box.points[0].cameras = {{5, 2}};
        box.points[1].cameras = {{5, 1}};
        l.ioboxes.push_back(box);
        l.dvrs.push_back(Dvr(5, "DVR", "127.0.0.5", 3));
        return l;
    }

    // Compares only the start of the text, because a status or work mode may follow the name, as
    // in "Door 1  [Card]". The first match wins, so "Door 1" also fits "Door 10" if that came
    // earlier. The result is 0 if nothing matches, which the tests treat as no node.
    uint64_t NodeOf(const TREEEDITS& edits, int kind, const std::string& textStart) {
        for (const TREEEDIT& e : edits)
            if (e.op == Op::insert && e.kind == kind && e.text.rfind(textStart, 0) == 0) return e.id;
        return 0;
    }

    // Must stay declared before m_model: the model's lookup refers to it, and members are built in
    // this order and destroyed in reverse.
    std::map<std::string, std::string> m_texts;
    CHostTreeModel m_model;
    kyl::GUID m_host;
    // The edits from adding the host. Its first entry is the insert of the host node, whose id
    // several tests need.
    TREEEDITS m_hostEdits;
};

TEST_F(HostTreeModelTest, HostNodeAndDeletes) {
    ASSERT_EQ(m_hostEdits.size(), 1u);
    EXPECT_EQ(m_hostEdits[0].kind, 300);
    EXPECT_EQ(m_hostEdits[0].text, "North");
    EXPECT_EQ(m_hostEdits[0].image, 1);
    EXPECT_TRUE(m_hostEdits[0].stateImage);
    EXPECT_EQ(m_model.NodeInfo(m_hostEdits[0].id)->hostGuid, m_host);

    KYLHOSTINFO changed;
    changed.guid = m_host;
    changed.HostName = "South";
    bool found = false;
    const TREEEDITS upd = m_model.UpdateHost(changed, &found);
    EXPECT_TRUE(found);
    ASSERT_EQ(upd.size(), 1u);
    EXPECT_EQ(upd[0].op, Op::setText);
    EXPECT_EQ(upd[0].text, "South");
    changed.guid = kyl::NewGuid();
    // An unknown GUID must neither add a host nor touch the existing one; found is reset to false
    // even though the earlier call left it true.
    EXPECT_TRUE(m_model.UpdateHost(changed, &found).empty());
    EXPECT_FALSE(found);

    EXPECT_TRUE(m_model.DeleteHost(kyl::NewGuid()).empty());
    EXPECT_EQ(m_model.HostCount(), 1u);

    const TREEEDITS built = m_model.ApplyDeviceList(m_host, SmallList());
    ASSERT_EQ(m_model.VideoDevices().size(), 1u);
    const TREEEDITS del = m_model.DeleteHost(m_host);
    // One edit removes the whole branch from the view, so the model sends none for the devices
    // below. It must still forget those nodes itself, which the loop at the end checks for the id
    // of every insert.
    ASSERT_EQ(del.size(), 1u);
    EXPECT_EQ(del[0].op, Op::deleteSubtree);
    EXPECT_EQ(del[0].id, m_hostEdits[0].id);
    // The live-view host list written after the delete must no longer carry the recorder's log-in.
    EXPECT_TRUE(m_model.VideoDevices().empty());
    EXPECT_EQ(m_model.HostCount(), 0u);
    for (const TREEEDIT& e : built)
        if (e.op == Op::insert) {
            EXPECT_FALSE(m_model.NodeInfo(e.id)) << e.text;
        }
}

// Covers names the model makes up when the list has none. The number must be the full position:
// kept in one byte, door 257 would wrap around and become a second "Door 1".
TEST_F(HostTreeModelTest, DefaultNamesUseTheFullPosition) {
    KYLDEVICELIST l;
    l.ctrls = {Controller(1, "A", 0), Controller(2, "B", 0), Controller(3, "", 257)};
    KYLIOBOXDATA box;
    box.iobox_id = 1;
    // Numbers run through both point types together, so the third input is "Input 5" and not
    // "Input 3". The point of type 7 gets no node but still uses up number 4.
    box.points = {{.io_id = 1, .io_type = 0},
                  {.io_id = 2, .io_type = 1},
                  {.io_id = 3, .io_type = 0},
                  {.io_id = 4, .io_type = 7},
                  {.io_id = 5, .io_type = 0}};
    l.ioboxes.push_back(box);
    m_texts["CARD"] = "Card";
    TREEEDITS edits = m_model.ApplyDeviceList(m_host, l);

    EXPECT_NE(NodeOf(edits, 1, "Controller 3"), 0u);
    const auto doors = InsertsOfKind(edits, 3);
    ASSERT_EQ(doors.size(), 257u);
    EXPECT_EQ(doors[0].text, "Door 1  [Card]");
    EXPECT_EQ(doors[256].text, "Door 257  [Card]");
    std::vector<std::string> points;
    for (const TREEEDIT& e : edits)
        if (e.op == Op::insert && (e.kind == 204 || e.kind == 205)) points.push_back(e.text);
    EXPECT_EQ(points, (std::vector<std::string>{"Input 1", "Output 2", "Input 3", "Input 5"}));
    EXPECT_EQ(NodeOf(edits, 7, "IOBox 1"), InsertsOfKind(edits, 7).at(0).id);

    // The language's format is used when it has one, with the same numbering.
    m_texts["IDS_CONTROLLER_NAME"] = "Ctl #%d";
    // The new format reaches the nodes because a full list builds them again.
    edits = m_model.ApplyDeviceList(m_host, l);
    EXPECT_NE(NodeOf(edits, 1, "Ctl #3"), 0u);
}

// Checks what survives when a second full list replaces the first: the category nodes and the
// GUIDs of unchanged recorders stay, while device and camera nodes are made anew with other ids.
TEST_F(HostTreeModelTest, RebuildKeepsCategoriesAndRecorderGuids) {
    KYLDEVICELIST l = SmallList();
    l.dvrs.push_back(Dvr(6, "IPCAMERA", "127.0.0.6", 1));
    l.dvrs.push_back(Dvr(7, "NVR9000", "127.0.0.7", 4));
    // Door 2 links only to the recorder of unknown type, so it must end up without a child node.
    l.ctrls[0].doors[1].cameras = {{7, 0}};
    bool rebuilt = false;
    const TREEEDITS first = m_model.ApplyDeviceList(m_host, l, &rebuilt);
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(InsertsOfKind(first, 2).size(), 1u);
    EXPECT_EQ(InsertsOfKind(first, 5).size(), 1u);
    EXPECT_EQ(InsertsOfKind(first, 8).size(), 1u);
    EXPECT_EQ(m_model.GetVideoDevice(7, m_host), std::nullopt);  // unknown type: no record, no camera node
    const auto dvr5 = m_model.GetVideoDevice(5, m_host);
    const auto dvr6 = m_model.GetVideoDevice(6, m_host);
    ASSERT_TRUE(dvr5 && dvr6);
    EXPECT_EQ(dvr6->kind, 2);
    EXPECT_EQ(dvr5->hostName, "North");
    // The places in ports are fixed: port, then cmd_port, then viewlog_port.
    EXPECT_EQ(dvr5->ports[0], 8000);
    EXPECT_EQ(dvr5->ports[1], 9000);
    EXPECT_EQ(dvr5->ports[2], 7000);
    ASSERT_EQ(dvr5->cameras.size(), 3u);
    EXPECT_EQ(dvr5->cameras[2].name, "Cam2");
    EXPECT_EQ(m_model.FindVideoDevice(dvr5->guid)->dvrId, 5);

    // Camera pairs (5,0) and (5,9) on a recorder with three cameras: one camera node.
    const uint64_t door1 = NodeOf(first, 3, "Door 1");
    std::vector<TREEEDIT> doorCams;
    for (const TREEEDIT& e : InsertsOfKind(first, 13))
        if (e.parent == door1) doorCams.push_back(e);
    // The recorder has cameras 0 to 2, so the pair with camera 9 is dropped without affecting the
    // valid one.
    ASSERT_EQ(doorCams.size(), 1u);
    EXPECT_EQ(doorCams[0].text, "Rec5-Cam0");
    EXPECT_EQ(doorCams[0].image, 2);
    EXPECT_EQ(doorCams[0].value, 0);
    EXPECT_TRUE(std::none_of(first.begin(), first.end(), [&](const TREEEDIT& e) {
        return e.op == Op::insert && e.parent == NodeOf(first, 3, "Door 2");
    }));
    std::vector<CAMERAREF> refs;
    EXPECT_TRUE(m_model.GetDoorCameras(m_host, 1, 1, refs));
    EXPECT_EQ(refs, (std::vector<CAMERAREF>{{dvr5->guid, 0}}));
    EXPECT_TRUE(m_model.GetLaneCameras(m_host, 3, 1, refs));
    // The recognition cameras come before the overview cameras.
    EXPECT_EQ(refs, (std::vector<CAMERAREF>{{dvr5->guid, 1}, {dvr5->guid, 2}}));
    EXPECT_TRUE(m_model.GetIOCameras(m_host, 4, 1, refs));  // the input first
    EXPECT_EQ(refs, (std::vector<CAMERAREF>{{dvr5->guid, 2}}));
    // An unknown door must also empty the vector, which still holds the input's camera from the
    // call above; otherwise a caller could show the wrong camera.
    EXPECT_FALSE(m_model.GetDoorCameras(m_host, 1, 9, refs));
    EXPECT_TRUE(refs.empty());
    // Camera 1 is linked from the lane and then the output: the output's node is the last.
    const uint64_t cam1Node = m_model.CameraNode(dvr5->guid, 1);
    const auto cam1 = m_model.NodeInfo(cam1Node);
    ASSERT_TRUE(cam1);
    EXPECT_EQ(cam1->kind, 13);
    EXPECT_EQ(cam1->subId, 1);
    EXPECT_EQ(cam1->ioKind, 1);
    EXPECT_EQ(cam1->camera, (CAMERAREF{dvr5->guid, 1}));
    EXPECT_EQ(
        std::find_if(first.begin(), first.end(), [&](const TREEEDIT& e) { return e.id == cam1Node; })->parent,
        NodeOf(first, 205, "Siren"));

    // Same id and address keeps the GUID; a new address renews it.
    l.dvrs[1].address = "127.0.0.66";
    const TREEEDITS second = m_model.ApplyDeviceList(m_host, l);
    EXPECT_EQ(m_model.GetVideoDevice(5, m_host)->guid, dvr5->guid);
    EXPECT_NE(m_model.GetVideoDevice(6, m_host)->guid, dvr6->guid);
    // The old GUID must stop working at once, so that nothing goes on using a record with the
    // former address.
    EXPECT_FALSE(m_model.FindVideoDevice(dvr6->guid));
    EXPECT_TRUE(InsertsOfKind(second, 2).empty());
    const auto cleared = OpsOf(second, Op::deleteChildren);
    // The three category nodes are emptied and not deleted, which is why the second run has no
    // insert for them and their ids remain valid.
    ASSERT_EQ(cleared.size(), 3u);
    EXPECT_EQ(cleared[0].id, InsertsOfKind(first, 2)[0].id);
    // Ids from before a rebuild are dead: a caller that kept one gets an empty result and not some
    // other node.
    EXPECT_FALSE(m_model.NodeInfo(door1));
    // The camera's node is the one made by the rebuild.
    EXPECT_NE(m_model.CameraNode(dvr5->guid, 1), cam1Node);
    EXPECT_NE(m_model.CameraNode(dvr5->guid, 1), 0u);
}

TEST_F(HostTreeModelTest, CameraLiveViewIcon) {
    m_model.ApplyDeviceList(m_host, SmallList());
    const kyl::GUID dev = m_model.GetVideoDevice(5, m_host)->guid;
    const uint64_t cam0 = m_model.CameraNode(dev, 0);
    ASSERT_NE(cam0, 0u);
    struct Case {
        int number;
        int state;
        int image;  // -1: no edit
    };
    // The rows build on each other, so their order matters. The node starts with image 2; state 1
    // gives 4, and the same state again gives no edit. States 5 and -1 and camera 3 are out of
    // range and change nothing, after which state 2 gives 3 and state 0 returns to 2.
    const Case cases[] = {{0, 1, 4}, {0, 1, -1}, {0, 5, -1}, {0, -1, -1}, {3, 1, -1}, {0, 2, 3}, {0, 0, 2}};
    for (const Case& c : cases) {
        const TREEEDITS e = m_model.SetCameraViewState(c.number, dev, c.state);
        if (c.image < 0) {
            EXPECT_TRUE(e.empty()) << c.number << "/" << c.state;
            continue;
        }
        ASSERT_EQ(e.size(), 1u) << c.number << "/" << c.state;
        EXPECT_EQ(e[0].id, cam0);
        EXPECT_EQ(e[0].image, c.image);
    }
    EXPECT_TRUE(m_model.SetCameraViewState(0, kyl::NewGuid(), 1).empty());
}

// For this brand the model swaps the first two ports: the list says 8000 and 9000, and the record
// must hold 9000 and 8000.
TEST_F(HostTreeModelTest, PortSwapBrandExchangesDataAndCommandPorts) {
    KYLDEVICELIST l;
    l.dvrs.push_back(Dvr(1, "DVR", "127.0.0.9", 1));
    l.dvrs[0].brand = 45;
    m_model.ApplyDeviceList(m_host, l);
    const auto dev = m_model.GetVideoDevice(1, m_host);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->ports[0], 9000);
    EXPECT_EQ(dev->ports[1], 8000);
    EXPECT_EQ(dev->brand, 45);
}

// Runs one list through a series of status changes, each step starting from what the one before
// left in the tree. Inserting a step or moving one changes which edits the later steps may expect.
TEST_F(HostTreeModelTest, StatusShowsOnlyWhatChanged) {
    m_texts = {{"CARD", "Card"}, {"LOW_BATTERY", "Low Battery"}, {"DUPLICATE_CONNECTION", "Duplicate"}};
    KYLDEVICELIST l = SmallList();
    l.ctrls[0].ctrl_status = {"LOW_BATTERY", "CONNECTED"};
    l.lprs[0].lpr_status = {"CONNECTED"};
    // The status word is spelled with a double P and the text key with one. The model has to map
    // the one to the other for "Box  [Duplicate]" to appear.
    l.ioboxes[0].iobox_status = {"DUPPLICATE_CONNECTION", "CONNECTED"};
    l.ioboxes[0].points[0].io_status = {"DISABLE", "ACTIVE", "ENABLE"};
    l.changes = {{KYLDEVKIND::lpr, 3, -1, -1}};  // a full list's fresh nodes take every status anyway
    const TREEEDITS first = m_model.ApplyDeviceList(m_host, l);
    l.changes.clear();
    // A fresh node carries its status in its insert.
    EXPECT_TRUE(OpsOf(first, Op::setText).empty());
    EXPECT_TRUE(OpsOf(first, Op::setImage).empty());
    const uint64_t ctrl = NodeOf(first, 1, "Main");
    const uint64_t door1 = NodeOf(first, 3, "Door 1");
    const uint64_t lpr = NodeOf(first, 4, "Gate");
    const uint64_t box = NodeOf(first, 7, "Box");
    EXPECT_EQ(InsertsOfKind(first, 1)[0].text, "Main  [Low Battery]");
    EXPECT_EQ(InsertsOfKind(first, 1)[0].image, 17);
    EXPECT_EQ(InsertsOfKind(first, 4)[0].image, 23);
    EXPECT_EQ(InsertsOfKind(first, 7)[0].text, "Box  [Duplicate]");
    EXPECT_EQ(InsertsOfKind(first, 7)[0].image, 8);
    EXPECT_EQ(InsertsOfKind(first, 204)[0].image, 15);
    EXPECT_EQ(InsertsOfKind(first, 3)[0].text, "Door 1  [Card]");

    // The same list again, as a status copy with nothing named: nothing to show.
    l.fullList = false;
    // Set to true beforehand so the check below proves that the call writes false and does not
    // just leave the variable alone.
    bool rebuilt = true;
    EXPECT_TRUE(m_model.ApplyDeviceList(m_host, l, &rebuilt).empty());
    EXPECT_FALSE(rebuilt);

    // A door goes to alarm while open; the copy names only that door.
    l.ctrls[0].doors[0].dr_status = {"OPEN", "ALARM"};
    l.ctrls[0].ctrl_status = {"CONNECTED", "DISCONNECTED"};  // not named: not looked at
    l.changes = {{KYLDEVKIND::door, 1, 1, -1}};
    TREEEDITS edits = m_model.ApplyDeviceList(m_host, l);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].op, Op::setDoorFlags);
    EXPECT_EQ(edits[0].id, door1);
    EXPECT_TRUE(edits[0].flags.open && edits[0].flags.alarm);
    bool isDoor = false;
    // The door is open and in alarm, but the tooltip speaks only of the alarm.
    EXPECT_EQ(m_model.Tooltip(door1, &isDoor), "--> Door Alarm");
    EXPECT_TRUE(isDoor);

    // Now the controller is named: first word decides for a controller, the last one for an LPR unit.
    l.lprs[0].lpr_status = {"CONNECTED", "DISCONNECTED"};
    l.changes = {{KYLDEVKIND::ctrl, 1, -1, -1}, {KYLDEVKIND::lpr, 3, -1, -1}};
    edits = m_model.ApplyDeviceList(m_host, l);
    // The controller yields a text edit alone: "Low Battery" goes away, while its first word is
    // now CONNECTED and the image stays the same. The LPR unit's last word is DISCONNECTED, which
    // moves its image from 23 to 24.
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].op, Op::setText);
    EXPECT_EQ(edits[0].id, ctrl);
    EXPECT_EQ(edits[0].text, "Main");
    EXPECT_EQ(edits[1].op, Op::setImage);
    EXPECT_EQ(edits[1].id, lpr);
    EXPECT_EQ(edits[1].image, 24);

    // A list that names nothing compares everything: only the access-denied door differs.
    l.changes.clear();
    l.ctrls[0].doors[1].dr_status = {"ACCESS_DENIED"};
    edits = m_model.ApplyDeviceList(m_host, l);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].op, Op::setDoorFlags);
    EXPECT_TRUE(edits[0].flags.accessDenied);
    // Access denied sets a flag but has no tooltip text. The door is still reported as a door, so
    // an empty text does not mean that the node is of another kind.
    EXPECT_EQ(m_model.Tooltip(NodeOf(first, 3, "Door 2"), &isDoor), "");
    EXPECT_TRUE(isDoor);

    // The menus see the unit's latest model record and what the node shows.
    l.ioboxes[0].points[1].io_trigger_mode = 2;
    m_model.ApplyDeviceList(m_host, l);
    const auto output = m_model.NodeDetail(NodeOf(first, 205, "Siren"));
    ASSERT_TRUE(output && output->iobox);
    EXPECT_EQ(output->iobox->points.at(1).io_trigger_mode, 2);
    EXPECT_EQ(output->hostAddress, "127.0.0.1");
    // The count matters to the controller list's menu, where clear all repeats its requests once
    // per controller.
    EXPECT_EQ(output->controllerCount, 1);
    const auto door = m_model.NodeDetail(door1);
    ASSERT_TRUE(door && door->controller);
    EXPECT_TRUE(door->flags.alarm);
    EXPECT_EQ(door->text, "Door 1  [Card]");
    EXPECT_TRUE(door->hasHost);
    EXPECT_EQ(door->unitText, m_model.NodeDetail(NodeOf(first, 1, "Main"))->text);  // its controller's
    EXPECT_EQ(output->unitText.rfind("Box", 0), 0u);
    EXPECT_EQ(m_model.DeviceText(m_host, 3, 1, door->info.subId), door->text);
    // The kind is part of the search: box 4 has an input and an output with id 1, and only 205
    // leads to the output.
    EXPECT_EQ(m_model.DeviceText(m_host, 205, 4, 1), output->text);
    EXPECT_EQ(m_model.DeviceText(m_host, 3, 1, 99), "");
    EXPECT_FALSE(m_model.NodeDetail(0));

    // Icon resets go back to the idle image, once.
    edits = m_model.ResetIcon(m_host, 7, 4);
    // The box goes from image 8 to its idle image 9. A second reset finds nothing to change, and
    // an unknown unit or host gives no edits instead of an error.
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].id, box);
    EXPECT_EQ(edits[0].image, 9);
    EXPECT_TRUE(m_model.ResetIcon(m_host, 7, 4).empty());
    EXPECT_TRUE(m_model.ResetIcon(m_host, 1, 99).empty());
    EXPECT_TRUE(m_model.ResetIcon(kyl::NewGuid(), 1, 1).empty());

    // A menu open while its host is removed must see that the host is gone.
    EXPECT_TRUE(m_model.HasHost(m_host));
    m_model.DeleteHost(m_host);
    EXPECT_FALSE(m_model.HasHost(m_host));
    EXPECT_FALSE(m_model.NodeDetail(door1));
}

// Follows one host through its connection states. A change gives up to three edits for the host
// node, in the order state, text, image, and stale edits for the devices only when they switch
// between fresh and stale.
TEST_F(HostTreeModelTest, ConnectionStateOnTheHostNode) {
    const uint64_t hostNode = m_hostEdits[0].id;
    const TREEEDITS built = m_model.ApplyDeviceList(m_host, SmallList());
    // controller, two doors, LPR unit, lane, IO box, input, output
    const size_t devices = 8;

    KYLCONNSTATUS s;
    s.state = KYLCONNSTATE::connecting;
    s.sinceMs = 1000;
    TREEEDITS e = m_model.SetHostConnState(m_host, s);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].op, Op::setHostState);
    EXPECT_EQ(e[0].hostState, HOSTNODESTATE::connecting);
    EXPECT_EQ(e[1].text, "North  [Connecting...]");
    EXPECT_EQ(e[2].image, 7);
    EXPECT_TRUE(m_model.SetHostConnState(m_host, s).empty());

    s.state = KYLCONNSTATE::loggedIn;
    s.sinceMs = 2000;
    e = m_model.SetHostConnState(m_host, s);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].text, "North");
    EXPECT_EQ(e[2].image, 16);

    s.state = KYLCONNSTATE::connectionFailed;
    s.sinceMs = 1700000000000LL;
    e = m_model.SetHostConnState(m_host, s);
    ASSERT_EQ(e.size(), 3u + devices);
    EXPECT_EQ(e[1].text.rfind("North  [Connection lost since ", 0), 0u);
    // The clock part depends on the time zone of the machine, so only its length is compared.
    EXPECT_EQ(e[1].text.size(), std::string("North  [Connection lost since HH:MM:SS]").size());
    EXPECT_EQ(e[2].image, 0);
    const auto stale = OpsOf(e, Op::setStale);
    ASSERT_EQ(stale.size(), devices);
    EXPECT_TRUE(std::all_of(stale.begin(), stale.end(), [](const TREEEDIT& x) { return x.stale; }));
    EXPECT_TRUE(m_model.SetHostConnState(m_host, s).empty());  // the same failure reported again

    s.state = KYLCONNSTATE::loginRefused;
    s.text = "bad password";
    e = m_model.SetHostConnState(m_host, s);
    EXPECT_TRUE(OpsOf(e, Op::setStale).empty());  // already stale
    // The server's reason travels with the state edit and appears in the tooltip. The label itself
    // stays short.
    EXPECT_EQ(OpsOf(e, Op::setHostState).at(0).text, "bad password");
    EXPECT_EQ(OpsOf(e, Op::setText).at(0).text, "North  [Log-in refused]");
    EXPECT_EQ(m_model.Tooltip(hostNode), "Log-in refused: bad password");

    // Pausing and stopping follow a refusal and say less than it does, so the node keeps showing
    // the refusal and no edit is sent.
    s.state = KYLCONNSTATE::pausedBeforeLogin;
    EXPECT_TRUE(m_model.SetHostConnState(m_host, s).empty());
    s.state = KYLCONNSTATE::stopped;
    EXPECT_TRUE(m_model.SetHostConnState(m_host, s).empty());

    // A rebuild while refused shows the new devices stale right after their inserts.
    e = m_model.ApplyDeviceList(m_host, SmallList());
    // Searching backwards gives a reverse iterator whose base() points one past the last insert.
    // With that insert at index 20, base() is at 21, and the check 21 < first stale + 1 holds from
    // index 21 on: the stale edits must all follow the inserts, since they name nodes that have to
    // exist.
    const auto lastInsert =
        std::find_if(e.rbegin(), e.rend(), [](const TREEEDIT& x) { return x.op == Op::insert; });
    const auto firstStale =
        std::find_if(e.begin(), e.end(), [](const TREEEDIT& x) { return x.op == Op::setStale; });
    ASSERT_NE(firstStale, e.end());
    EXPECT_LT(lastInsert.base() - e.begin(), firstStale - e.begin() + 1);
    EXPECT_EQ(OpsOf(e, Op::setStale).size(), devices);

    s.state = KYLCONNSTATE::loggedIn;
    s.text.clear();
    e = m_model.SetHostConnState(m_host, s);
    const auto fresh = OpsOf(e, Op::setStale);
    // Logging in again reverses the dimming: all eight devices get an edit with stale set to
    // false, and the old refusal is gone from the tooltip.
    ASSERT_EQ(fresh.size(), devices);
    EXPECT_FALSE(fresh[0].stale);
    EXPECT_EQ(m_model.Tooltip(hostNode), "");
    EXPECT_TRUE(m_model.SetHostConnState(kyl::NewGuid(), s).empty());
    (void)built;
}

TEST_F(HostTreeModelTest, NotAnsweringShowsTheLastAnswerAndDimsTheDevices) {
    m_model.ApplyDeviceList(m_host, SmallList());
    const size_t devices = 8;
    KYLCONNSTATUS s;
    s.state = KYLCONNSTATE::loggedIn;
    m_model.SetHostConnState(m_host, s);

    // The label carries the time of the last answer, not when the silence was noticed.
    s.state = KYLCONNSTATE::notAnswering;
    s.code = 2;
    s.lastGoodMs = 1700000000000LL;
    // The two times are 15 seconds apart, so a label made from the wrong one would show a
    // different clock.
    s.sinceMs = s.lastGoodMs + 15000;
    TREEEDITS e = m_model.SetHostConnState(m_host, s);
    ASSERT_EQ(OpsOf(e, Op::setHostState).size(), 1u);
    EXPECT_EQ(OpsOf(e, Op::setHostState)[0].hostState, HOSTNODESTATE::notAnswering);
    // The label has whole seconds in local time, so the expected text is worked out the same way
    // from the milliseconds and holds in any time zone.
    const time_t last = static_cast<time_t>(s.lastGoodMs / 1000);
    struct tm local {};
    ASSERT_TRUE(localtime_r(&last, &local));
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    EXPECT_EQ(OpsOf(e, Op::setText).at(0).text, std::string("North  [Not answering since ") + clock + "]");
    const auto stale = OpsOf(e, Op::setStale);
    ASSERT_EQ(stale.size(), devices);
    EXPECT_TRUE(std::all_of(stale.begin(), stale.end(), [](const TREEEDIT& x) { return x.stale; }));

    // Lost after not answering: still stale, nothing dimmed twice.
    s.state = KYLCONNSTATE::connectionFailed;
    EXPECT_TRUE(OpsOf(m_model.SetHostConnState(m_host, s), Op::setStale).empty());

    s.state = KYLCONNSTATE::loggedIn;
    e = m_model.SetHostConnState(m_host, s);
    // The time in brackets must disappear with the first good state, leaving the bare host name.
    EXPECT_EQ(OpsOf(e, Op::setText).at(0).text, "North");
    ASSERT_EQ(OpsOf(e, Op::setStale).size(), devices);
    EXPECT_FALSE(OpsOf(e, Op::setStale)[0].stale);
}

// Feeds the model a list that went through JSON, as one from a server would, and counts
// independently of the model what the tree should contain.
TEST(HostTreeModelSim, SimulatedServerListBuildsEveryDevice) {
    kylsim::Scenario sc;
    sc.server.controllers = 4;
    sc.server.doorsPerController = 3;
    sc.server.ioboxes = 2;
    sc.server.inputsPerIobox = 2;
    sc.server.outputsPerIobox = 3;
    sc.server.dvrsPerType = 2;
    kylsim::CSimulator sim(sc);
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(sim.DeviceListJson(0), root));
    KYLDEVICELIST list;
    DeviceListFromJson(root, list);
    ASSERT_EQ(list.ctrls.size(), 4u);

    // With no translations at all, the nodes must still be built with the built-in names.
    CHostTreeModel model([](const std::string&) { return std::string(); }, "/nonexistent.ini");
    auto host = std::make_unique<KYLHOSTINFO>();
    host->guid = kyl::NewGuid();
    const kyl::GUID guid = host->guid;
    model.AddHost(std::move(host));
    const TREEEDITS edits = model.ApplyDeviceList(guid, list);

    size_t doors = 0, lanes = 0, inputs = 0, outputs = 0, links = 0;
    // Counts the links that deserve a camera node: the recorder must be in the list, with the
    // first of that id taken, and the camera number must lie between 0 and the number of cameras
    // minus one.
    auto linksTo = [&](const std::vector<KYLCAMLINK>& cams) {
        for (const KYLCAMLINK& c : cams) {
            const KYLDVRDATA* d = nullptr;
            for (const KYLDVRDATA& x : list.dvrs)
                if (x.dvr_id == c.dvr_id && !d) d = &x;
            if (d && c.cam_id >= 0 && static_cast<size_t>(c.cam_id) < d->camera.size()) ++links;
        }
    };
    for (const auto& c : list.ctrls)
        for (const auto& d : c.doors) ++doors, linksTo(d.cameras);
    for (const auto& l : list.lprs)
        for (const auto& lane : l.lanes) ++lanes, linksTo(lane.recogCameras), linksTo(lane.overviewCameras);
    for (const auto& b : list.ioboxes)
        for (const auto& p : b.points) {
            (p.io_type == 0 ? inputs : outputs)++;
            linksTo(p.cameras);
        }
    EXPECT_EQ(InsertsOfKind(edits, 1).size(), 4u);
    EXPECT_EQ(InsertsOfKind(edits, 3).size(), doors);
    EXPECT_EQ(InsertsOfKind(edits, 4).size(), list.lprs.size());
    EXPECT_EQ(InsertsOfKind(edits, 6).size(), lanes);
    EXPECT_EQ(InsertsOfKind(edits, 204).size(), inputs);
    EXPECT_EQ(InsertsOfKind(edits, 205).size(), outputs);
    // Makes sure that the next comparison is not just zero against zero.
    EXPECT_GT(links, 0u);
    EXPECT_EQ(InsertsOfKind(edits, 13).size(), links);
    // Two recorders of each type were asked for, so 8 records mean four types that the model
    // accepts.
    EXPECT_EQ(model.VideoDevices().size(), 8u);
    // Every device's status words were applied with its insert: a second pass shows nothing new.
    KYLDEVICELIST again = list;
    // Turns the copy into a status update, so the model compares it with the existing nodes
    // instead of building them again.
    again.fullList = false;
    EXPECT_TRUE(model.ApplyDeviceList(guid, again).empty());
}

}  // namespace
