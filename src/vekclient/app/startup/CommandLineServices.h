#pragma once
// What the command-line parse needs from the world around it: the usage box, the error boxes,
// the credentials a parent client writes to standard input ("/apc"), and the program's folder.
// The client uses CommandLineServices::system(); tests give their own so that no box waits for a
// user and no test reads its own standard input.
#include <QString>

class CredentialStore;

class CommandLineServices {
public:
    virtual ~CommandLineServices();
    virtual void showUsage() = 0;
    // A critical box without parent, titled "Error", with one OK button.
    virtual void showError(const QString& text) = 0;
    // The relaunch credentials from standard input into store.
    virtual bool readApcData(CredentialStore& store) = 0;
    // The folder of the program file; the default settings description file lies there.
    virtual QString programFolder() = 0;

    // Message boxes, the process's standard input and QCoreApplication's folder.
    static CommandLineServices& system();
};

// The usage box: information, without parent, one OK button, no default button.
void showUsage();
// Reads the relaunch credentials from the process's standard input into store (the child side
// of the hand-over); false when there is no such input or it is damaged.
bool GetAPCData(CredentialStore& store);
