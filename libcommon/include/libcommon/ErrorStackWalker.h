// The stack walker of an error report: every line goes to the report window's list box, to the
// debugger output and into one collected text.
#pragma once

#include <libcommon/StackWalk.h>
#include <libcommon/String.h>

struct AssertWindowRecord;

class ErrorStackWalker : public StackWalker
{
public:
    // record may be null (the lines are then only collected and sent to the debugger output).
    ErrorStackWalker(int options, AssertWindowRecord *record);
    ~ErrorStackWalker() override;

    // Every line received so far, each with its line break.
    const String &Collected() const { return m_collected; }

protected:
    void OnOutput(const char *text) override;

private:
    String m_collected;
    AssertWindowRecord *m_record;
};
