/*
 * Binds dialog widgets to configuration keys and copies values between the Items store and the
 * widgets, in either direction. linkWidget makes one link per widget, addWidget adds further
 * buttons to a link, and transferAll walks the current links, choosing a transfer by the widget's
 * class. Each key's registered item supplies its defaults, choices and flags. Link objects are
 * owned here; pushLinks and popLinks set a group of links aside and bring it back.
 */
#include "dialogs/binding/WidgetConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "app/log/LogCategory.h"
#include "app/settings/Items.h"
#include "app/settings/RegistrationItem.h"

using GovaConfig::Items;
using GovaConfig::RegistrationItem;

WidgetConfig::~WidgetConfig() {
    // Deletes only the Link records; the widgets themselves are not deleted here.
    clearLinks();
    for (QList<Link*>& list : saved_)
        qDeleteAll(list);
}

void WidgetConfig::setItems(GovaConfig::Items* items) {
    items_ = items;
    // Links made for the previous store are dropped whenever the store changes.
    clearLinks();
}

bool WidgetConfig::linkWidget(QWidget* widget, const QString& key) {
    if (findLinkByWidget(widget)) {
        qDebug() << LogWidgetConfig << "widget already linked";
        return false;
    }
    // A second link to the same key is allowed and only logged, but a widget may be linked only
    // once.
    if (findLinkByKey(key))
        qDebug() << LogWidgetConfig << "key already linked: " << key;
    auto* link = new Link;
    link->widget = widget;
    link->key = key;
    links_.append(link);
    return true;
}

bool WidgetConfig::addWidget(QWidget* linked, QWidget* further) {
    Link* link = findLinkByWidget(linked);
    if (!link) {
        qDebug() << LogWidgetConfig << "addWidget: can't find widget to add to";
        return false;
    }
    // In a radio link, further[j] stands for the item's choice j + 1, and the linked widget for
    // choice 0.
    link->further.append(further);
    return true;
}

void WidgetConfig::clearLinks() {
    qDeleteAll(links_);
    links_.clear();
}

void WidgetConfig::pushLinks() {
    // The current links move to saved_, and none remain current until new ones are linked or
    // popLinks runs.
    saved_.append(links_);
    links_.clear();
}

void WidgetConfig::popLinks() {
    if (saved_.isEmpty())
        return;
    // The current links are deleted before a saved set takes their place; with nothing saved, they
    // stay.
    clearLinks();
    links_ = saved_.takeFirst();
}

WidgetConfig::Link* WidgetConfig::findLinkByWidget(const QWidget* widget) const {
    for (Link* link : links_)
        if (link->widget == widget)
            return link;
    return nullptr;
}

WidgetConfig::Link* WidgetConfig::findLinkByKey(const QString& key) const {
    for (Link* link : links_)
        if (link->key == key)
            return link;
    return nullptr;
}

bool WidgetConfig::transferAll(bool intoWidgets) {
    qDebug() << LogWidgetConfig << "widgetconfig xferall" << (intoWidgets ? "true" : "false");
    bool ok = true;
    for (Link* link : links_) {
        // The class name picks the transfer and qobject_cast confirms it; a widget of any other
        // class counts as done.
        const QString className = QString::fromLatin1(link->widget->metaObject()->className());
        qDebug() << LogWidgetConfig << "transfering" << className << link->key;
        bool done = true;
        if (className.startsWith("QComboBox")) {
            auto* w = qobject_cast<QComboBox*>(link->widget);
            done = w && transferComboBox(w, link->key, intoWidgets);
        } else if (className.startsWith("QLineEdit")) {
            auto* w = qobject_cast<QLineEdit*>(link->widget);
            done = w && transferLineEdit(w, link->key, intoWidgets);
        } else if (className.startsWith("QCheckBox")) {
            auto* w = qobject_cast<QCheckBox*>(link->widget);
            done = w && transferCheckBox(w, link->key, intoWidgets);
        } else if (className.startsWith("QRadioButton")) {
            auto* w = qobject_cast<QRadioButton*>(link->widget);
            done = w && transferRadioButton(w, link->key, intoWidgets);
        } else if (className.startsWith("QSlider")) {
            auto* w = qobject_cast<QSlider*>(link->widget);
            done = w && transferSlider(w, link->key, intoWidgets);
        }
        // A failed link does not stop the walk; the result is false if any link failed.
        if (!done)
            ok = false;
    }
    return ok;
}

const RegistrationItem* WidgetConfig::itemFor(const QString& key) const {
    // Null when no store is set or the key is not registered, which makes the transfer fail.
    return items_ ? items_->findByValueKey(key) : nullptr;
}

QString WidgetConfig::shownText(const QString& key, const RegistrationItem* item) const {
    // The stored text comes first, then the item's default when it has FlagDefault, then its auto
    // value with FlagAuto, and otherwise empty text.
    if (const GovaConfig::Value* value = items_->findValue(key))
        return value->text;
    if (item->hasFlags(GovaConfig::FlagDefault))
        return item->defaultValue();
    if (item->hasFlags(GovaConfig::FlagAuto))
        return item->autoValue();
    return QString();
}

void WidgetConfig::store(const QString& key, const RegistrationItem* item, const QString& text) {
    // The value is created when missing; its type is taken from the item only while it is still
    // unknown.
    GovaConfig::Value* value = items_->findOrAddValue(key, true);
    if (value->flags & GovaConfig::ValueSigned)
        return;  // a signed value is shown, never changed
    value->text = text;
    if (value->type == GovaConfig::TypeUnknown)
        value->type = item->type();
}

bool WidgetConfig::transferLineEdit(QLineEdit* widget, const QString& key, bool into) {
    const RegistrationItem* item = itemFor(key);
    if (!item)
        return false;
    if (into)
        widget->setText(shownText(key, item));
    else
        store(key, item, widget->text());
    return true;
}

bool WidgetConfig::transferCheckBox(QCheckBox* widget, const QString& key, bool into) {
    const RegistrationItem* item = itemFor(key);
    if (!item)
        return false;
    const bool invert = item->hasFlags(GovaConfig::FlagInvert);
    // With FlagInvert the box shows the opposite: a stored "0" checks it, and an unchecked box
    // stores "1". Any text other than the checked form leaves the box unchecked.
    const QString checkedText = invert ? "0" : "1";
    const QString uncheckedText = invert ? "1" : "0";
    if (into)
        widget->setChecked(shownText(key, item) == checkedText);
    else
        store(key, item, widget->isChecked() ? checkedText : uncheckedText);
    return true;
}

bool WidgetConfig::transferSlider(QSlider* widget, const QString& key, bool into) {
    const RegistrationItem* item = itemFor(key);
    if (!item)
        return false;
    const int count = item->choiceCount();
    if (into) {
        // Slider positions are choice indices, not choice numbers. For choices numbered 16, 24 and
        // 32 the range is 0 to 2, a stored "24" sets position 1, and position 2 stores "32"; a
        // number that matches no choice is not applied.
        widget->setTickInterval(1);
        widget->setMinimum(0);
        widget->setMaximum(count - 1);
        const int index = item->indexOfChoiceNumber(shownText(key, item).toInt());
        if (index >= 0)
            widget->setValue(index);
        return true;
    }
    const int position = widget->value();
    if (position < 0 || position >= count)
        return false;
    store(key, item, QString::number(item->choice(position)->number()));
    return true;
}

void WidgetConfig::fillChoices(QComboBox* combo, const RegistrationItem* item) {
    // Signals are blocked only when they are not blocked already, and unblocked only then, so a
    // caller's own blocking survives and clearing and refilling fires no handlers.
    const bool blockedHere = !combo->signalsBlocked();
    if (blockedHere)
        combo->blockSignals(true);
    combo->clear();
    for (int n = 0; n < item->choiceCount(); ++n)
        combo->addItem(item->choice(n)->text());
    if (blockedHere)
        combo->blockSignals(false);
}

bool WidgetConfig::transferComboBox(QComboBox* widget, const QString& key, bool into) {
    const RegistrationItem* item = itemFor(key);
    if (!item)
        return false;
    if (widget->isEditable()) {
        if (into) {
            fillChoices(widget, item);
            // An editable box lists the choices and then the shown text as one more entry; saving
            // stores whatever text the box shows.
            widget->addItem(shownText(key, item));
        } else {
            store(key, item, widget->currentText());
        }
        return true;
    }
    if (into) {
        fillChoices(widget, item);
        bool isNumber = false;
        const int number = shownText(key, item).toInt(&isNumber);
        const int index = isNumber ? item->indexOfChoiceNumber(number) : -1;
        // For a non-editable box, the shown text must be the number of a choice; otherwise the
        // transfer fails without setting the index.
        if (index < 0)
            return false;
        widget->setCurrentIndex(index);
        return true;
    }
    const int index = widget->currentIndex();
    if (index < 0 || index >= item->choiceCount())
        return false;
    store(key, item, QString::number(item->choice(index)->number()));
    return true;
}

bool WidgetConfig::transferRadioButton(QRadioButton* widget, const QString& key, bool into) {
    const RegistrationItem* item = itemFor(key);
    const Link* link = findLinkByWidget(widget);
    if (!item || !link)
        return false;
    if (into) {
        bool isNumber = false;
        const int number = shownText(key, item).toInt(&isNumber);
        const int index = isNumber ? item->indexOfChoiceNumber(number) : -1;
        if (index < 0)
            return false;
        // Choice 0 belongs to the linked button and choice n to further[n - 1]: with choices
        // numbered 5, 7 and 9, a stored "7" gives index 1 and checks further[0].
        if (index == 0) {
            widget->setChecked(true);
            return true;
        }
        if (index - 1 >= link->further.size())
            return false;
        auto* button = qobject_cast<QRadioButton*>(link->further[index - 1]);
        if (!button)
            return false;
        button->setChecked(true);
        return true;
    }
    if (widget->isChecked()) {
        if (item->choiceCount() == 0)
            return false;
        store(key, item, QString::number(item->choice(0)->number()));
        return true;
    }
    for (int j = 0; j < link->further.size(); ++j) {
        auto* button = qobject_cast<QRadioButton*>(link->further[j]);
        if (!button)
            return false;
        if (button->isChecked()) {
            if (j + 1 >= item->choiceCount())
                return false;
            store(key, item, QString::number(item->choice(j + 1)->number()));
            return true;
        }
    }
    // When no button is checked, nothing is stored and the transfer still succeeds.
    return true;
}
