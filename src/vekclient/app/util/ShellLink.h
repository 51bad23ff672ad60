#pragma once
// The description of one jump-list item. Text fields start out null (unset) and are applied to
// the shell link only when set; a set empty text is applied. A null title makes the item a
// separator.
#include <QString>

class ShellLink {
public:
    ShellLink() = default;
    virtual ~ShellLink() = default;

    QString path;
    QString description;
    QString title;
    QString iconLocation;
    int iconIndex = -1;     // the icon location is applied only with an index of 0 or more
    QString arguments;
    quint16 hotKey = 0;     // applied when not 0
    QString workingDirectory;
    int showCommand = -1;   // applied when not -1
    QString relativePath;

    bool isSeparator() const { return title.isNull(); }
};

// One recent RemoteApp connection: the quoted .rdp path to start, its title, description and icon.
struct JumpItemInfo {
    QString argument;
    QString title;
    QString description;
    QString iconPath;
};
