// The second process of the transport tests.
//
//   ring <name> <count>   opens the existing ring block <name> (index 1), writes <count> records
//                         "peer-<i>"; exit code: the records-ready count it found at opening
//                         (250 when the block was new, 251 when it cannot be opened, 252 when a
//                         write failed).
//   client <type> <name>  a <type>Client connection (type NamedPipe or SharedMemory) to the server
//                         named <name>, mode 3. It answers the welcome (type 1) with type 200
//                         [its number], a ping (type 100 [x]) with type 101 [its number, x], and
//                         ends at type 102. Exit code 0; 10 when Init fails, 11 when no quit came
//                         within 30 s.

#include <libcommon/Config.h>
#include <libcommon/Connection.h>
#include <libcommon/Factory.h>
#include <libcommon/SharedMemory.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int RunRing(const char* name, int count)
{
    SharedMemory ring;
    if (!ring.Open(name, 1))
        return 251;
    if (ring.Created())
        return 250;
    int found = ring.RecordsReady();
    for (int i = 0; i < count; ++i) {
        std::string text = "peer-" + std::to_string(i);
        if (ring.Write(text.c_str(), static_cast<uint32_t>(text.size() + 1), 20000) != 1)
            return 252;
    }
    return found;
}

struct PeerState {
    Connection* connection = nullptr;
    volatile LONG number = 0;
    HANDLE quit = nullptr;
};

void Reply(PeerState* state, uint32_t type, std::initializer_list<uint32_t> words)
{
    Packet* packet = state->connection->NewPacketWithValues(type, words);
    packet->SetClientNumber(static_cast<uint32_t>(state->number));
    state->connection->SendPacket(packet);
}

void OnPacket(Packet* packet, void* userData)
{
    PeerState* state = static_cast<PeerState*>(userData);
    if (!packet)
        return;
    switch (packet->Type()) {
    case 1:
        InterlockedExchange(&state->number, static_cast<LONG>(packet->ClientNumber()));
        Reply(state, 200, {packet->ClientNumber()});
        break;
    case 100:
        Reply(state, 101, {static_cast<uint32_t>(state->number), packet->Word(kPacketHeaderWords)});
        break;
    case 102:
        SetEvent(state->quit);
        break;
    default:
        break;
    }
}

int RunClient(const char* type, const char* name)
{
    Config* config = Factory::Create<Config>("FileConfig");
    config->AddRef();
    config->SetString("ConnectionID", name);
    PeerState state;
    state.quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    state.connection = Factory::Create<Connection>(String(type) + "Client");
    if (!state.connection)
        return 10;
    state.connection->SetPacketVersion(kPacketVersion);
    if (!state.connection->Init(config, OnPacket, &state, Connection::kModeReceive | Connection::kModeStopOnClose))
        return 10;
    int result = WaitForSingleObject(state.quit, 30000) == WAIT_OBJECT_0 ? 0 : 11;
    state.connection->Close();
    delete state.connection;
    config->Release();
    CloseHandle(state.quit);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && strcmp(argv[1], "ring") == 0)
        return RunRing(argv[2], atoi(argv[3]));
    if (argc >= 4 && strcmp(argv[1], "client") == 0)
        return RunClient(argv[2], argv[3]);
    return 240;
}
