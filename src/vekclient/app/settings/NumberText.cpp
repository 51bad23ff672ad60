#include "app/settings/NumberText.h"

namespace GovaConfig {

// Qt's own decimal reading is this rule (the C locale's, whatever the user's locale), and the
// session window and the dialogs read connection values with it too.
int32_t decimalOrZero(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace GovaConfig
