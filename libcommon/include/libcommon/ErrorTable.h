// Failures a user or administrator should see (registry, file, channel, pipe and connection
// failures), reported by message key. The key's text from the built-in error table gets its
// %1..%9 placeholders filled and is shown with the call stack in the "DEBUG ASSERTION" window;
// the reporting thread waits there until the user picks Continue or Debug.
//
//     ReportError("Registry.Open", {keyName, SystemErrorText(error), String::FromNumber(error)});
//
// Keys that carry a system error take the object (key or file name) as argument 1, the error's
// SystemErrorText as argument 2 and the error number in decimal as argument 3.
#pragma once

#include <libcommon/String.h>

#include <initializer_list>

// Fills the process-wide error table (a FileConfig made by the Factory) with the built-in lines.
// ReportError calls it on its first use; later calls do nothing.
void LoadErrorTable();

// Shows the report for key with count arguments (args may be null when count is 0) and returns 1
// once the user has answered. A key missing from the table (or a table that could not be made)
// is shown in a "Program Error" message box with its key and arguments instead.
int ReportError(const String &key, unsigned count, const String *args);
int ReportError(const String &key, std::initializer_list<String> args = {});

// The message of one report: with no arguments the text unchanged; otherwise "%%" gives "%",
// "%d" (d a digit) gives argument d (nothing for %0 or a number above count), "\\" gives a
// backslash, "\n" a line break, a backslash before any other character gives nothing, and every
// other character is copied.
String ComposeErrorText(const String &text, unsigned count, const String *args);

// The message box text for a key the table lacks: its key, then one "Var: " line per argument.
String UnknownErrorText(const String &key, unsigned count, const String *args);
