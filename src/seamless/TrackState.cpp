#include "TrackState.h"

#include <libcommon/DebugLog.h>

TrackState& TrackState::Instance()
{
    static TrackState state;
    return state;
}

void TrackState::MarkExpect()
{
    VEK_LOG("TrackState::MarkExpect: not handled yet\n");
}
