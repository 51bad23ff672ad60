/*
 * Writes two Windows structures field by field to the debug log through VEK_LOG: a COPYDATASTRUCT
 * with its payload shown as hex bytes, and a NOTIFYICONIDENTIFIER with its window handle, id and
 * GUID, each dump ending with its own marker line.
 */
#include <libcommon/StructDump.h>

#include <libcommon/DebugLog.h>

void DumpCopyDataStruct(const COPYDATASTRUCT &data)
{
    VEK_LOG("COPYDATASTRUCT:\n");
    VEK_LOG("cbData=%d\n", static_cast<int>(data.cbData));
    VEK_LOG("dwData=%d\n", static_cast<int>(data.dwData));
    VEK_LOG("lpData:\n");
    // The structure comes from another program: a size without data must not be read.
    const unsigned char *bytes = static_cast<const unsigned char *>(data.lpData);
    if (bytes) {
        // Prints every payload byte as two hex digits followed by a space, all on one line, so
        // exactly cbData bytes are read from lpData.
        for (DWORD i = 0; i < data.cbData; ++i)
            VEK_LOG("%02x ", bytes[i]);
    }
    VEK_LOG("\n---\n");
}

void DumpNotifyIconIdentifier(const NOTIFYICONIDENTIFIER &identifier)
{
    const GUID &g = identifier.guidItem;
    // The number in parentheses is sizeof in this build, so it can be set beside the cbSize the
    // structure itself carries on the next line.
    VEK_LOG("NOTIFYICONIDENTIFIER (%d):\n", static_cast<int>(sizeof identifier));
    VEK_LOG("cbSize   = %d\n", static_cast<int>(identifier.cbSize));
    VEK_LOG("hWnd     = 0x%lx\n",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(identifier.hWnd)));
    VEK_LOG("uID      = %d\n", static_cast<int>(identifier.uID));
    VEK_LOG("guidItem = %08x-%04x-%04x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x\n",
            static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
            g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    VEK_LOG("-eod-\n");
}
