#include "WindowReports.h"

#include <libcommon/DebugLog.h>

void ReportAllWindows() { VEK_LOG("ReportAllWindows: window announcements not yet implemented\n"); }
