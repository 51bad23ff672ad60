/*
 * Reads and writes a config as a text file whose name is the path plus ".cfg", with one key=value
 * per line. Load adds each pair through SetString, and Save writes every item in the table's
 * iteration order. A file that cannot be opened is reported through the error table under
 * File.Open and leaves the config unchanged.
 */
#include <libcommon/FileConfig.h>

#include <libcommon/ErrorTable.h>

#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kLineChars = 1024; // 1023 characters and the NUL

// Closes the file on every return path of Load and Save.
class File {
public:
    explicit File(FILE* file) : m_file(file) {}
    ~File()
    {
        if (m_file)
            fclose(m_file);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    FILE* Get() const { return m_file; }

private:
    FILE* m_file;
};

String FileName(const String& path)
{
    return path + String(".cfg");
}
}

void FileConfig::Load(const String& path)
{
    String fileName = FileName(path);
    File file(fopen(fileName.c_str(), "rt"));
    if (!file.Get()) {
        ReportError(String("File.Open"), {fileName});
        return;
    }
    char line[kLineChars];
    // A line longer than 1023 characters arrives in pieces, and each piece is handled as a line of
    // its own.
    while (fgets(line, sizeof line, file.Get())) {
        size_t length = strlen(line);
        // Strips the line break fgets keeps and any CR left from CRLF line ends.
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            line[--length] = '\0';
        if (strncmp(line, "//", 2) == 0)
            continue;
        // Splits at the first '=', so a value may itself contain '='.
        char* equals = strchr(line, '=');
        if (!equals)
            continue;
        *equals = '\0';
        SetString(String(line), String(equals + 1));
    }
}

void FileConfig::Save(const String& path)
{
    String fileName = FileName(path);
    File file(fopen(fileName.c_str(), "wt"));
    if (!file.Get()) {
        ReportError(String("File.Open"), {fileName});
        return;
    }
    for (Item* item = First(); item; item = Next(item)) {
        char line[kLineChars];
        // At most 1023 characters, as a reader takes them in one piece.
        snprintf(line, sizeof line, "%s=%s", item->key.c_str(), item->value.AsString().c_str());
        fputs(line, file.Get());
        fputs("\n", file.Get());
    }
}
