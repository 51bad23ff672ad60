#pragma once
// Binds dialog widgets to setting keys and copies the values both ways: toWidgets before a dialog
// is shown, fromWidgets when it is accepted. Values of a fixed set are shown by position (slider
// position, combo index, radio button) and stored as the choice's number.
#include <QList>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSlider;
class QWidget;

namespace GovaConfig {
class Items;
class RegistrationItem;
struct Value;
}

class WidgetConfig {
public:
    struct Link {
        QWidget* widget = nullptr;  // not owned
        QString key;
        QList<QWidget*> further;    // the other buttons of a radio group, not owned
    };

    WidgetConfig() = default;
    virtual ~WidgetConfig();
    WidgetConfig(const WidgetConfig&) = delete;
    WidgetConfig& operator=(const WidgetConfig&) = delete;

    void setItems(GovaConfig::Items* items);
    GovaConfig::Items* items() const { return items_; }

    bool linkWidget(QWidget* widget, const QString& key);
    bool addWidget(QWidget* linked, QWidget* further);
    void clearLinks();
    void pushLinks();
    void popLinks();

    bool toWidgets() { return transferAll(true); }
    bool fromWidgets() { return transferAll(false); }
    bool transferAll(bool intoWidgets);

    bool transferLineEdit(QLineEdit* widget, const QString& key, bool intoWidgets);
    bool transferCheckBox(QCheckBox* widget, const QString& key, bool intoWidgets);
    bool transferSlider(QSlider* widget, const QString& key, bool intoWidgets);
    bool transferComboBox(QComboBox* widget, const QString& key, bool intoWidgets);
    bool transferRadioButton(QRadioButton* widget, const QString& key, bool intoWidgets);

    Link* findLinkByWidget(const QWidget* widget) const;
    Link* findLinkByKey(const QString& key) const;
    int linkCount() const { return links_.size(); }
    int savedListCount() const { return saved_.size(); }

private:
    // The registered item of the key, or null (the transfer then fails).
    const GovaConfig::RegistrationItem* itemFor(const QString& key) const;
    // The text a widget shows: the stored text, or, for a key nothing stored yet, the setting's
    // default or auto text, so an untouched dialog keeps the default instead of saving a blank.
    QString shownText(const QString& key, const GovaConfig::RegistrationItem* item) const;
    // Stores text under key unless the stored value is covered by the signature.
    void store(const QString& key, const GovaConfig::RegistrationItem* item, const QString& text);
    void fillChoices(QComboBox* combo, const GovaConfig::RegistrationItem* item);

    GovaConfig::Items* items_ = nullptr;
    QList<Link*> links_;
    QList<QList<Link*>> saved_;
};
