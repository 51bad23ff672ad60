/*
 * Supplies the real CommandLineServices: SystemServices forwards each call to the free showUsage
 * and GetAPCData functions, a critical message box, or Qt's application folder in native
 * separators, and system() hands out one shared instance created on first use.
 */
#include "app/startup/CommandLineServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

#include "app/credentials/AnonymousPipeClient.h"
#include "app/credentials/ApcData.h"
#include "app/log/LogCategory.h"
#include "app/settings/SettingTypes.h"
#include "app/startup/CommandLine.h"

namespace {

class SystemServices final : public CommandLineServices {
public:
    void showUsage() override { ::showUsage(); }
    void showError(const QString& text) override {
        QMessageBox::critical(nullptr, QStringLiteral("Error"), text, QMessageBox::Ok);
    }
    bool readApcData(CredentialStore& store) override { return GetAPCData(store); }
    QString programFolder() override { return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()); }
};

} // namespace

CommandLineServices::~CommandLineServices() = default;

CommandLineServices& CommandLineServices::system() {
    static SystemServices services;
    return services;
}

void showUsage() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Quillmoor VEK Remote Desktop Connection Usage"),
                    usageText(GovaConfig::rdpExtension()), QMessageBox::Ok);
    // "<connection file>" is text, never a tag.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool GetAPCData(CredentialStore& store) {
    qDebug() << LogMain << "GetAPCData";
    // The pipe client lives only for this read; readApcData fills the store from it and its result
    // is returned as is.
    AnonymousPipeClient pipe;
    return readApcData(pipe, store);
}
