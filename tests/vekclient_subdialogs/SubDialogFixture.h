#pragma once
// One connection's settings over the shipped description file, bound to a WidgetConfig the way
// the logon dialog lends its own to a sub-dialog (its links pushed, restored after).
#include <QDialog>
#include <QPushButton>
#include <functional>
#include <QTest>
#include <gtest/gtest.h>

#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"
#include "dialogs/binding/WidgetConfig.h"
#include "dialogs/resources/SignatureRejected.h"
#include "qt/QtTestApp.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace subdialogtest {

struct Connection {
    GovaConfig::Items items;
    WidgetConfig config;
    Connection() {
        vektest::TestApp();
        signatureRejected = false;
        EXPECT_TRUE(items.loadRegistry(QStringLiteral("extrasettings.dat")));
        config.setItems(&items);
    }
    ~Connection() { signatureRejected = false; }
    // The stored text, or "<none>".
    QString stored(const char* key) const {
        const GovaConfig::Value* v = items.findValue(key);
        return v ? v->text : QStringLiteral("<none>");
    }
    void set(const char* key, const char* text, int type = GovaConfig::TypeInteger) {
        items.setValue(key, type, text);
    }
};

// Clicks a check box or radio button on its indicator: a click elsewhere on a wide button's
// empty area is no click on it.
inline void ClickIndicator(QWidget* button) {
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(7, button->height() / 2));
}

// Runs the dialog as the logon dialog does: links pushed, settings shown, the dialog answered by
// clicking OK (accept true) or Cancel, the widgets stored only when accepted, links restored.
template <typename Dialog>
int RunLikeLogonDialog(Dialog& dialog, WidgetConfig& config, bool accept,
                       const std::function<void(Dialog&)>& edit = {}) {
    config.pushLinks();
    dialog.transferSettings(config, true);
    vektest::OnNextModal([&](QWidget* modal) {
        if (edit)
            edit(dialog);
        QTest::mouseClick(modal->findChild<QPushButton*>(accept ? "bnOK" : "bnCancel"), Qt::LeftButton);
    });
    const int result = dialog.exec();
    if (result == QDialog::Accepted)
        dialog.transferSettings(config, false);
    config.popLinks();
    return result;
}

} // namespace subdialogtest
