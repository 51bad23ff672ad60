// The bridge of builds without the testbed's channel host (x86): the control plays no session.
#include "SessionBridge.h"

namespace standin {

SessionBridge* SessionBridge::Start(StandInControl&, const std::wstring&, const std::wstring&, const std::wstring&) {
    return nullptr;
}

} // namespace standin
