#pragma once
// A named group of registered settings, as the dialogs list them. The items are owned by the
// registry; a category only points at them, each at most once.
#include <QList>
#include <QString>

namespace GovaConfig {

class RegistrationItem;

struct Category {
    QList<RegistrationItem*> items;
    QString name;

    void addItem(RegistrationItem* item) {
        if (!items.contains(item))
            items.append(item);
    }
};

} // namespace GovaConfig
