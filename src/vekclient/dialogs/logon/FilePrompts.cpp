/*
 * Implements the default prompts with Qt's static file dialogs and keeps one process-wide override
 * pointer. filePrompts returns the override when one is set, and otherwise a function-local
 * default instance.
 */
#include "dialogs/logon/FilePrompts.h"

#include <QFileDialog>

namespace {
const FilePrompts* g_prompts = nullptr;
}

QString FilePrompts::openFileName(QWidget* parent, const QString& title, const QString& folder,
                                  const QString& filter) const {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString FilePrompts::saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                  const QString& filter) const {
    return QFileDialog::getSaveFileName(parent, title, folder, filter);
}

void setFilePrompts(const FilePrompts* prompts) { g_prompts = prompts; }

const FilePrompts& filePrompts() {
    static const FilePrompts system;
    return g_prompts ? *g_prompts : system;
}
