#pragma once
// Configuration kept in a ".cfg" text file (system ANSI code page): one "key=value" per line.
// The key ends at the first '='; lines beginning with "//" and lines without '=' are ignored.
// Lines are read in pieces of at most 1023 characters (a longer line reads as several lines) and
// an entry is written with at most 1023 characters.

#include <libcommon/Config.h>

class FileConfig : public Config {
public:
    // Reads path + ".cfg"; a file that cannot be opened is reported ("File.Open").
    void Load(const String& path) override;
    // Writes path + ".cfg" (truncated first) with every entry in insertion order.
    void Save(const String& path) override;

    static FactoryObject* Create() { return new FileConfig(); }

protected:
    ~FileConfig() override {}
};
