// The local-resources dialog over the drives and devices of the stand-in control: what the tree
// shows for a stored text, how a top item and its children stay in step, what an accepted dialog
// stores (entries the control no longer offers are dropped; with no list at all they survive), the
// signed and refused states, and the gallery image.
#include <QCheckBox>
#include <QGroupBox>
#include <QTreeWidget>

#include "SubDialogFixture.h"
#include "StandInSupport.h"
#include "app/control/RdpControlLibrary.h"
#include "dialogs/resources/LocalDevicesAndResourcesDialog.h"
#include "dialogs/resources/ResourceListSource.h"

namespace {

using subdialogtest::Connection;

// The stand-in control with the given drives and devices; nullptr loads nothing, so the control
// offers no list (as when its non-scriptable interface is missing).
class StandInLists {
public:
    StandInLists(const wchar_t* drives, const wchar_t* devices) : m_session(L"subdialogs"), m_source(m_library) {
        if (!drives)
            return;
        m_session.SetVariable(L"VEK_MSTSCAX_DRIVES", drives);
        m_session.SetVariable(L"VEK_MSTSCAX_DEVICES", devices);
        EXPECT_TRUE(m_library.loadControlClass(QString::fromStdWString(standintest::StandInPath()),
                                               CLSID_MsRdpClient7NotSafeForScripting));
    }
    ~StandInLists() { m_library.unload(); }
    ResourceListSource* source() { return &m_source; }

private:
    standintest::StandInSession m_session;
    RdpControlLibrary m_library;
    ControlResourceListSource m_source;
};

QTreeWidget* Tree(QDialog& dialog) { return dialog.findChild<QTreeWidget*>("twOther"); }

// A top item and its children as "x|x.x": x checked, . unchecked, ~ partly.
std::string Marks(const QTreeWidgetItem* top) {
    auto mark = [](Qt::CheckState s) { return s == Qt::Checked ? 'x' : s == Qt::Unchecked ? '.' : '~'; };
    std::string text(1, mark(top->checkState(0)));
    text += '|';
    for (int n = 0; n < top->childCount(); ++n)
        text += mark(top->child(n)->checkState(0));
    return text;
}

std::string Texts(const QTreeWidgetItem* top) {
    std::string text = top->text(0).toStdString();
    for (int n = 0; n < top->childCount(); ++n)
        text += " / " + top->child(n)->text(0).toStdString();
    return text;
}

struct TreeCase {
    const char* name;
    const wchar_t* drives;   // offered by the control; nullptr: no list at all
    const wchar_t* devices;
    const char* driveText;   // stored before; nullptr: not set
    const char* deviceText;
    const char* driveMarks;  // shown
    const char* deviceMarks;
    int uncheckDrive;        // child of "Drives" the user unchecks; -1 none
    int checkDevice;         // child of the devices the user checks; -1 none
    const char* storedDrives;
    const char* storedDevices;
    const char* image = nullptr;  // the dialog's state saved under this name
};

const TreeCase kTreeCases[] = {
    {"everything, accepted unchanged", L"C:;D:", L"USB\\A|Camera|;USB\\B||Scanner", "*", "*", "x|xxx", "x|xxx", -1,
     -1, "*", "*"},
    {"one drive unchecked", L"C:;D:", L"USB\\A|Camera|", "*", "*", "x|xxx", "x|xx", 1, -1, "C:;DynamicDrives", "*"},
    {"not set", L"C:;D:", L"USB\\A|Camera|", nullptr, nullptr, ".|...", ".|..", -1, -1, "", ""},
    // The tree shows only what the control offers: an entry it no longer offers is dropped.
    {"a drive and a device no longer offered are dropped", L"C:;D:", L"USB\\A|Camera|", "Z:;C:;DynamicDrives",
     "USB\\GONE;DynamicDevices", ".|x.x", ".|.x", -1, -1, "C:;DynamicDrives", "DynamicDevices",
     "subdialog-local-resources-dropped"},
    // Ids that are prefixes of one another: only the named one shows checked and is written back.
    {"prefix ids", L"Data;DataArchive", L"USB\\VID_1|One|;USB\\VID_10|Ten|", "DataArchive", "USB\\VID_10",
     ".|.x.", ".|.x.", -1, -1, "DataArchive", "USB\\VID_10"},
    {"prefix ids, the shorter one checked", L"Data;DataArchive", L"USB\\VID_1|One|;USB\\VID_10|Ten|",
     "DataArchive", "USB\\VID_10", ".|.x.", ".|.x.", -1, 0, "DataArchive", "USB\\VID_1;USB\\VID_10"},
    {"no list from the control", nullptr, nullptr, "C:;D:;DynamicDrives", "USB\\A", ".|x", ".|.", -1, -1,
     "C:;D:;DynamicDrives", "USB\\A"},
    {"no list, later drives unchecked", nullptr, nullptr, "C:;DynamicDrives", "USB\\A", ".|x", ".|.", 0, -1, "C:",
     "USB\\A"},
};

TEST(LocalResourcesDialog, DriveAndDeviceTable) {
    for (const TreeCase& c : kTreeCases) {
        SCOPED_TRACE(c.name);
        Connection conn;
        StandInLists lists(c.drives, c.devices);
        if (c.driveText)
            conn.set("drivestoredirect", c.driveText, GovaConfig::TypeString);
        if (c.deviceText)
            conn.set("devicestoredirect", c.deviceText, GovaConfig::TypeString);
        LocalDevicesAndResourcesDialog dialog(nullptr, lists.source());
        const int result = subdialogtest::RunLikeLogonDialog<LocalDevicesAndResourcesDialog>(
            dialog, conn.config, true, [&](LocalDevicesAndResourcesDialog& d) {
                QTreeWidget* tree = Tree(d);
                ASSERT_EQ(tree->topLevelItemCount(), 2);
                EXPECT_EQ(Marks(tree->topLevelItem(0)), c.driveMarks) << Texts(tree->topLevelItem(0));
                EXPECT_EQ(Marks(tree->topLevelItem(1)), c.deviceMarks) << Texts(tree->topLevelItem(1));
                if (c.image)
                    EXPECT_TRUE(vektest::SaveGalleryImage(&d, c.image));
                if (c.uncheckDrive >= 0)
                    tree->topLevelItem(0)->child(c.uncheckDrive)->setCheckState(0, Qt::Unchecked);
                if (c.checkDevice >= 0)
                    tree->topLevelItem(1)->child(c.checkDevice)->setCheckState(0, Qt::Checked);
            });
        ASSERT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(conn.stored("drivestoredirect"), c.storedDrives);
        EXPECT_EQ(conn.stored("devicestoredirect"), c.storedDevices);
        EXPECT_EQ(conn.items.findValue("drivestoredirect")->type, GovaConfig::TypeString);
        EXPECT_EQ(conn.config.linkCount(), 0);  // the logon dialog's (empty) links are back
    }
}

TEST(LocalResourcesDialog, TreeTextsAndTopItemsInStep) {
    Connection conn;
    StandInLists lists(L"C:;D:", L"USB\\A|Camera|Camera device;USB\\B||Scanner device");
    conn.set("drivestoredirect", "C:", GovaConfig::TypeString);
    LocalDevicesAndResourcesDialog dialog(nullptr, lists.source());
    conn.config.pushLinks();
    dialog.transferSettings(conn.config, true);
    QTreeWidget* tree = Tree(dialog);
    QTreeWidgetItem* drives = tree->topLevelItem(0);
    QTreeWidgetItem* devices = tree->topLevelItem(1);
    EXPECT_EQ(Texts(drives), "Drives / C: / D: / Drives that I plug in later");
    // A device without a friendly name is shown by its description.
    EXPECT_EQ(Texts(devices), "Other supported Plug and Play (PnP) devices / Camera / Scanner device / "
                              "Devices that I plug in later");
    EXPECT_TRUE(drives->child(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(drives->flags() & Qt::ItemIsUserCheckable);

    // Checking the remaining children checks the top item; unchecking one unchecks it again.
    drives->child(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Marks(drives), ".|xx.");
    drives->child(2)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Marks(drives), "x|xxx");
    EXPECT_EQ(dialog.driveText(), "*");
    drives->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(Marks(drives), ".|.xx");
    EXPECT_EQ(dialog.driveText(), "D:;DynamicDrives");
    // The top item carries every child with it.
    devices->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Marks(devices), "x|xxx");
    EXPECT_EQ(dialog.deviceText(), "*");
    devices->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(Marks(devices), ".|...");
    EXPECT_EQ(dialog.deviceText(), "");
    // Rejected: nothing stored.
    conn.config.popLinks();
    EXPECT_EQ(conn.stored("drivestoredirect"), "C:");
    EXPECT_EQ(conn.stored("devicestoredirect"), "<none>");
}

TEST(LocalResourcesDialog, PortsAndSmartCardsThroughTheBinding) {
    Connection conn;
    StandInLists lists(L"C:", L"USB\\A|Camera|");
    conn.set("redirectcomports", "1");
    LocalDevicesAndResourcesDialog dialog(nullptr, lists.source());
    const int result = subdialogtest::RunLikeLogonDialog<LocalDevicesAndResourcesDialog>(
        dialog, conn.config, true, [](LocalDevicesAndResourcesDialog& d) {
            auto* ports = d.findChild<QCheckBox*>("chPorts");
            auto* cards = d.findChild<QCheckBox*>("chSmartCard");
            EXPECT_TRUE(ports->isChecked());
            EXPECT_TRUE(cards->isChecked());  // "redirectsmartcards" auto=1
            ports->setChecked(false);
            cards->setChecked(false);
        });
    ASSERT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(conn.stored("redirectcomports"), "0");
    EXPECT_EQ(conn.stored("redirectsmartcards"), "0");
}

TEST(LocalResourcesDialog, CancelChangesNothing) {
    Connection conn;
    StandInLists lists(L"C:;D:", L"USB\\A|Camera|");
    conn.set("drivestoredirect", "*", GovaConfig::TypeString);
    LocalDevicesAndResourcesDialog dialog(nullptr, lists.source());
    const int result = subdialogtest::RunLikeLogonDialog<LocalDevicesAndResourcesDialog>(
        dialog, conn.config, false, [](LocalDevicesAndResourcesDialog& d) {
            Tree(d)->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(conn.stored("drivestoredirect"), "*");
    EXPECT_EQ(conn.stored("devicestoredirect"), "<none>");
}

TEST(LocalResourcesDialog, SignedAndRefusedStates) {
    struct Row { const char* name; bool signedFile; bool rejected; bool group, ok, ports, drivesTop; };
    const Row rows[] = {
        {"unsigned", false, false, true, true, true, true},
        {"signed", true, false, true, true, false, false},
        // The group's children go with it.
        {"signature refused", false, true, false, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Connection conn;
        StandInLists lists(L"C:", L"USB\\A|Camera|");
        if (r.signedFile)
            conn.items.setSignature("c2lnbmF0dXJl");
        signatureRejected = r.rejected;
        LocalDevicesAndResourcesDialog dialog(nullptr, lists.source());
        dialog.transferSettings(conn.config, true);
        EXPECT_EQ(dialog.findChild<QGroupBox*>("gbLocalDevicesAndResources")->isEnabled(), r.group);
        EXPECT_EQ(dialog.findChild<QPushButton*>("bnOK")->isEnabled(), r.ok);
        EXPECT_EQ(dialog.findChild<QCheckBox*>("chPorts")->isEnabled(), r.ports);
        EXPECT_EQ(dialog.findChild<QCheckBox*>("chSmartCard")->isEnabled(), r.ports);
        QTreeWidget* tree = Tree(dialog);
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(bool(tree->topLevelItem(n)->flags() & Qt::ItemIsEnabled), r.drivesTop);
            // A child of a disabled top item is disabled with it.
            EXPECT_EQ(bool(tree->topLevelItem(n)->child(0)->flags() & Qt::ItemIsEnabled), r.drivesTop);
        }
        if (r.signedFile)
            vektest::SaveGalleryImage(&dialog, "subdialog-local-resources-signed");
        dialog.DisableWholeGUI(false);
        EXPECT_TRUE(dialog.findChild<QPushButton*>("bnOK")->isEnabled());
        dialog.DisableWholeGUI(true);
        EXPECT_FALSE(dialog.findChild<QGroupBox*>("gbLocalDevicesAndResources")->isEnabled());
    }
}

TEST(LocalResourcesDialog, Gallery) {
    Connection conn;
    StandInLists lists(L"C:;D:;E:", L"USB\\VID_046D|Stand-in camera|Camera;USB\\VID_04B8||Unnamed scanner");
    conn.set("drivestoredirect", "C:;E:;DynamicDrives", GovaConfig::TypeString);
    conn.set("devicestoredirect", "*", GovaConfig::TypeString);
    conn.set("redirectcomports", "1");
    LocalDevicesAndResourcesDialog dialog(nullptr, lists.source());
    dialog.transferSettings(conn.config, true);
    EXPECT_EQ(dialog.windowTitle(), "Local devices and resources");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_TRUE(vektest::SaveGalleryImage(&dialog, "subdialog-local-resources"));
}

} // namespace
