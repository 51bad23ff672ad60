#pragma once
// One stored connection setting: its key, type, text and flags (ValueFlag).
#include <QString>

namespace GovaConfig {

struct Value {
    QString key;
    int type = 0; // 1 string, 2 integer, 0 not yet known
    QString text;
    int flags = 0;
};

} // namespace GovaConfig
