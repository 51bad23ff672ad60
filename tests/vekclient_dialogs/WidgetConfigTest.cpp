// Widget binding: values shown in and taken from line edits, check boxes, sliders, combo boxes
// and radio groups; links saved and restored; signed values never changed; defaults kept.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <gtest/gtest.h>

#include "app/settings/Items.h"
#include "dialogs/binding/WidgetConfig.h"
#include "qt/QtTestApp.h"

namespace {

using GovaConfig::Items;

const char kRegistry[] =
    ":Category:Test\n"
    "Server:full address:s:rdp:1:managed:Server\n"
    "Speed:speed:i:vek:1:managed,choice=speeds:Three numbered choices\n"
    "Mode:mode:i:vek:1:managed,choice=modes:Radio group\n"
    "Quiet:quiet:i:vek:1:managed,truefalse,invert:Inverted check box\n"
    "Reconnect:reconnect:i:vek:1:managed,truefalse,default=1:Check box with a default\n"
    "Title:title:s:vek:1:managed:Editable combo\n"
    ":Choices\n"
    "speeds\n:0:slow\n:2:medium\n:5:fast\n"
    "modes\n:10:ten\n:20:twenty\n:30:thirty\n";

struct Fixture {
    Items items;
    WidgetConfig config;
    Fixture() {
        items.loadRegistryText(kRegistry);
        config.setItems(&items);
    }
    QString stored(const char* key) {
        const GovaConfig::Value* v = items.findValue(key);
        return v ? v->text : QString("<none>");
    }
};

TEST(WidgetConfig, SliderOverNumberedChoices) {
    vektest::TestApp();
    Fixture f;
    QSlider slider;
    ASSERT_TRUE(f.config.linkWidget(&slider, "speed"));
    f.items.setValue("speed", GovaConfig::TypeInteger, "2");
    EXPECT_TRUE(f.config.toWidgets());
    EXPECT_EQ(slider.minimum(), 0);
    EXPECT_EQ(slider.maximum(), 2);
    EXPECT_EQ(slider.value(), 1);
    slider.setValue(2);
    EXPECT_TRUE(f.config.fromWidgets());
    EXPECT_EQ(f.stored("speed"), "5");
    // A stored number that is no choice leaves the slider where it is, and still succeeds.
    f.items.setValue("speed", GovaConfig::TypeInteger, "3");
    slider.setValue(1);
    EXPECT_TRUE(f.config.toWidgets());
    EXPECT_EQ(slider.value(), 1);
}

TEST(WidgetConfig, CheckBoxesInvertedAndDefault) {
    vektest::TestApp();
    Fixture f;
    QCheckBox quiet, reconnect;
    f.config.linkWidget(&quiet, "quiet");
    f.config.linkWidget(&reconnect, "reconnect");
    f.items.setValue("quiet", GovaConfig::TypeInteger, "0");
    ASSERT_TRUE(f.config.toWidgets());
    EXPECT_TRUE(quiet.isChecked());  // inverted: "0" shows checked
    // Nothing stored: the box shows the default "1" and an untouched dialog keeps it.
    EXPECT_TRUE(reconnect.isChecked());
    quiet.setChecked(false);
    ASSERT_TRUE(f.config.fromWidgets());
    EXPECT_EQ(f.stored("quiet"), "1");
    EXPECT_EQ(f.stored("reconnect"), "1");
    // The stored value takes the registered type, so it is written with its own letter.
    EXPECT_EQ(f.items.findValue("reconnect")->type, GovaConfig::TypeInteger);
}

TEST(WidgetConfig, ComboBoxes) {
    vektest::TestApp();
    Fixture f;
    QComboBox fixed, editable;
    editable.setEditable(true);
    f.config.linkWidget(&fixed, "speed");
    f.config.linkWidget(&editable, "title");
    f.items.setValue("speed", GovaConfig::TypeInteger, "5");
    f.items.setValue("title", GovaConfig::TypeString, "My title");
    ASSERT_TRUE(f.config.toWidgets());
    EXPECT_EQ(fixed.count(), 3);
    EXPECT_EQ(fixed.currentIndex(), 2);
    EXPECT_EQ(fixed.itemText(1), "medium");
    EXPECT_EQ(editable.currentText(), "My title");
    fixed.setCurrentIndex(0);
    editable.setEditText("Other");
    ASSERT_TRUE(f.config.fromWidgets());
    EXPECT_EQ(f.stored("speed"), "0");
    EXPECT_EQ(f.stored("title"), "Other");
    // No matching choice: the transfer fails, the first item stays current.
    f.items.setValue("speed", GovaConfig::TypeInteger, "4");
    EXPECT_FALSE(f.config.toWidgets());
    EXPECT_EQ(fixed.currentIndex(), 0);
    // Filling the items does not fire the box's signals.
    int changes = 0;
    QObject::connect(&fixed, QOverload<int>::of(&QComboBox::currentIndexChanged),
                     [&changes](int) { ++changes; });
    f.items.setValue("speed", GovaConfig::TypeInteger, "2");
    f.config.toWidgets();
    EXPECT_EQ(changes, 1);  // only the final selection, not the clear and three additions
}

TEST(WidgetConfig, RadioGroup) {
    vektest::TestApp();
    Fixture f;
    QWidget group;
    QRadioButton a(&group), b(&group), c(&group), d(&group);
    f.config.linkWidget(&a, "mode");
    f.config.addWidget(&a, &b);
    f.config.addWidget(&a, &c);
    EXPECT_FALSE(f.config.addWidget(&d, &a));  // d is linked to nothing
    f.items.setValue("mode", GovaConfig::TypeInteger, "20");
    ASSERT_TRUE(f.config.toWidgets());
    EXPECT_TRUE(b.isChecked());
    c.setChecked(true);
    ASSERT_TRUE(f.config.fromWidgets());
    EXPECT_EQ(f.stored("mode"), "30");
    a.setChecked(true);
    ASSERT_TRUE(f.config.fromWidgets());
    EXPECT_EQ(f.stored("mode"), "10");
    // A third further button over only three choices fails out of the widgets.
    f.config.addWidget(&a, &d);
    d.setChecked(true);
    EXPECT_FALSE(f.config.fromWidgets());
    // A missing button for the stored choice fails into the widgets.
    Fixture g;
    QRadioButton only;
    g.config.linkWidget(&only, "mode");
    g.items.setValue("mode", GovaConfig::TypeInteger, "30");
    EXPECT_FALSE(g.config.toWidgets());
}

TEST(WidgetConfig, LinksPushPopAndSignedValues) {
    vektest::TestApp();
    Fixture f;
    QLineEdit server, again;
    EXPECT_TRUE(f.config.linkWidget(&server, "full address"));
    EXPECT_FALSE(f.config.linkWidget(&server, "title"));        // same widget twice: refused
    EXPECT_TRUE(f.config.linkWidget(&again, "full address"));   // same key twice: both linked
    EXPECT_EQ(f.config.linkCount(), 2);
    f.items.setValue("full address", GovaConfig::TypeString, "srv");
    ASSERT_TRUE(f.config.toWidgets());
    EXPECT_EQ(server.text(), "srv");
    EXPECT_EQ(again.text(), "srv");

    // push, push, pop: the first saved list comes back.
    f.config.pushLinks();
    QLineEdit sub1;
    f.config.linkWidget(&sub1, "title");
    f.config.pushLinks();
    EXPECT_EQ(f.config.linkCount(), 0);
    EXPECT_EQ(f.config.savedListCount(), 2);
    f.config.popLinks();
    EXPECT_EQ(f.config.savedListCount(), 1);
    ASSERT_NE(f.config.findLinkByWidget(&server), nullptr);
    EXPECT_EQ(f.config.findLinkByWidget(&sub1), nullptr);
    f.config.popLinks();
    EXPECT_NE(f.config.findLinkByWidget(&sub1), nullptr);
    f.config.popLinks();  // nothing saved: nothing happens
    EXPECT_EQ(f.config.linkCount(), 1);

    // A signed value is shown, and a change made in the widget is not stored.
    Fixture s;
    QLineEdit signedEdit;
    s.config.linkWidget(&signedEdit, "full address");
    s.items.setValue("full address", GovaConfig::TypeString, "signed.example", true,
                     GovaConfig::ValueSigned);
    ASSERT_TRUE(s.config.toWidgets());
    EXPECT_EQ(signedEdit.text(), "signed.example");
    signedEdit.setText("evil.example");
    EXPECT_TRUE(s.config.fromWidgets());
    EXPECT_EQ(s.stored("full address"), "signed.example");

    // Without an item set, or for a key nobody registered, a transfer fails.
    WidgetConfig bare;
    QLineEdit lone;
    bare.linkWidget(&lone, "full address");
    EXPECT_FALSE(bare.toWidgets());
    Fixture u;
    QLineEdit unknown;
    u.config.linkWidget(&unknown, "no such key");
    EXPECT_FALSE(u.config.toWidgets());
}

} // namespace
