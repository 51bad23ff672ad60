#pragma once
// The file choosers of the logon dialog (open and save), replaceable so that tests can answer
// them without a system file dialog.
#include <QString>

class QWidget;

class FilePrompts {
public:
    virtual ~FilePrompts() = default;
    // The chosen path, or an empty text when the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter) const;
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter) const;
};

// Null restores the system's file dialogs. Not owned.
void setFilePrompts(const FilePrompts* prompts);
const FilePrompts& filePrompts();
