#pragma once
// The icons a file (.ico, .dll, .exe) holds, each as a large (SM_CXICON) and a small
// (SM_CXSMICON) pixmap. Used by the icon choice of the logon dialog.
#include <QList>
#include <QPixmap>
#include <QString>

class FileIcons {
public:
    FileIcons() = default;
    virtual ~FileIcons() = default;

    // True only when the file holds icons and every one of them loaded.
    bool load(const QString& path);
    QPixmap pixmap(int n, bool small) const;
    int count() const { return count_; }
    int entryCount() const { return entries_.size(); }
    QString path() const { return path_; }

private:
    struct Entry {
        QPixmap large;
        QPixmap small;
    };
    bool loadIcon(int n);

    QString path_;
    int count_ = 0;
    QList<Entry> entries_;
};
