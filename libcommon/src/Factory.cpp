#include <libcommon/Factory.h>

#include <libcommon/FileConfig.h>
#include <libcommon/Mutex.h>
#include <libcommon/NamedPipeClient.h>
#include <libcommon/NamedPipeServer.h>
#include <libcommon/RegistryConfig.h>
#include <libcommon/SharedMemoryClient.h>
#include <libcommon/SharedMemoryServer.h>
#include <libcommon/SocketClient.h>
#include <libcommon/SocketServer.h>
#include <libcommon/VirtualChannelClient.h>
#include <libcommon/VirtualChannelServer.h>

namespace {
constexpr uint32_t kFactoryBuckets = 32;

Factory* g_factory = nullptr;

// Programs fill the factory at start-up on one thread, but the error table makes its FileConfig
// through it on whichever thread reports first, and the plug-in destroys it at exit.
Mutex& FactoryLock()
{
    static Mutex lock;
    return lock;
}

struct DefaultClass {
    const char* name;
    FactoryCreator creator;
};

// In this order.
const DefaultClass kDefaultClasses[] = {
    {"FileConfig", &FileConfig::Create},
    {"RegistryConfig", &RegistryConfig::Create},
    {"NamedPipeClient", &NamedPipeClient::Create},
    {"NamedPipeServer", &NamedPipeServer::Create},
    {"SharedMemoryClient", &SharedMemoryClient::Create},
    {"SharedMemoryServer", &SharedMemoryServer::Create},
    {"VirtualChannelServer", &VirtualChannelServer::Create},
    {"VirtualChannelClient", &VirtualChannelClient::Create},
    {"SocketServer", &SocketServer::Create},
    {"SocketClient", &SocketClient::Create},
};
}

Factory::Factory() : Hash<String, FactoryCreator>(kFactoryBuckets), m_defaultsRegistered(false) {}

Factory* Factory::Instance()
{
    if (!g_factory)
        g_factory = new Factory();
    return g_factory;
}

int Factory::Register(const String& name, FactoryCreator creator)
{
    MutexLock lock(FactoryLock());
    Instance()->Add(name, creator);
    return 1;
}

void Factory::RegisterDefaults()
{
    MutexLock lock(FactoryLock());
    Factory* factory = Instance();
    for (const DefaultClass& c : kDefaultClasses)
        factory->Add(String(c.name), c.creator);
    factory->m_defaultsRegistered = true;
}

FactoryObject* Factory::Create(const String& name)
{
    FactoryCreator creator = nullptr;
    {
        MutexLock lock(FactoryLock());
        Factory* factory = Instance();
        if (!factory->m_defaultsRegistered)
            RegisterDefaults(); // the lock is a Win32 mutex: this thread may take it again
        if (Item* item = factory->Find(name))
            creator = item->value;
    }
    // Outside the lock: a creator may itself use the factory.
    return creator ? creator() : nullptr;
}

void Factory::Destroy()
{
    MutexLock lock(FactoryLock());
    // The mark lives in the instance, so a factory made after this registers its defaults again.
    delete g_factory;
    g_factory = nullptr;
}
