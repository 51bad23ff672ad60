// Configuration values, the registry and ".cfg" file configurations against the real (Wine)
// registry and file system, and the factory. Failures are reported in real "DEBUG ASSERTION"
// windows; a watcher thread reads each one and answers Continue, so a report never hangs a test.

#include <libcommon/Config.h>
#include <libcommon/ConfigRef.h>
#include <libcommon/ConfigVariant.h>
#include <libcommon/Factory.h>
#include <libcommon/FileConfig.h>
#include <libcommon/NamedPipeClient.h>
#include <libcommon/NamedPipeServer.h>
#include <libcommon/RegistryConfig.h>
#include <libcommon/SharedMemoryClient.h>
#include <libcommon/SharedMemoryServer.h>
#include <libcommon/SocketClient.h>
#include <libcommon/SocketServer.h>
#include <libcommon/VirtualChannelClient.h>
#include <libcommon/VirtualChannelServer.h>

#include <DialogWatcher.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- values -------------------------------------------------------------------------------

TEST(ConfigVariant, TextToNumber)
{
    struct Case {
        const char* text;
        LONG number;
    };
    // The rows expect C-style prefixes: "0x" or "0X" reads as hex and a leading 0 as octal, so
    // "08" stops at the digit 8 and gives 0. Reading stops at the first character that is not a
    // digit, so "12abc" gives 12, and text with no digits ("", "abc", "0x") gives 0.
    const Case cases[] = {
        {"0x10", 16},
        {"0X10", 16},
        {"010", 8},
        {"10", 10},
        {"08", 0},
        {"-5", -5},
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {"0x", 0},
        {"0xff00ff", 16711935},
        // Masks keep all 32 bits instead of saturating at 0x7fffffff.
        {"0x80000000", LONG(0x80000000u)},
        {"0xff000000", LONG(0xff000000u)},
        {"0xffffffff", -1},
        // The text a negative number is written as reads back as that number.
        {"4294967295", -1},
    };
    // Each row asks for AsNumber twice; the message on the second call names it cached, so
    // whatever the variant keeps after the first conversion must give the same number.
    for (const Case& c : cases) {
        ConfigVariant v{String(c.text)};
        EXPECT_EQ(v.Type(), ConfigVariant::kString);
        EXPECT_EQ(v.AsNumber(), c.number) << '"' << c.text << '"';
        EXPECT_EQ(v.AsNumber(), c.number) << "cached, \"" << c.text << '"';
        // Reading the number must not rewrite the text: "010" stays "010", not "8".
        EXPECT_STREQ(v.AsString().c_str(), c.text) << "the text form stays as made";
    }
}

TEST(ConfigVariant, NumberToTextAndEmpty)
{
    struct Case {
        LONG number;
        const char* text;
    };
    // Numbers are written as unsigned 32-bit decimal: -1 becomes "4294967295" and 0x80000000
    // becomes "2147483648". These are the texts the TextToNumber rows read back to the same
    // numbers.
    const Case cases[] = {{0, "0"}, {16, "16"}, {-1, "4294967295"}, {LONG(0x80000000u), "2147483648"}};
    for (const Case& c : cases) {
        ConfigVariant v(c.number);
        EXPECT_EQ(v.Type(), ConfigVariant::kNumber);
        EXPECT_STREQ(v.AsString().c_str(), c.text);
        EXPECT_EQ(v.AsNumber(), c.number);
    }
    // A default-made variant reads as "" and 0.
    ConfigVariant empty;
    EXPECT_EQ(empty.Type(), ConfigVariant::kEmpty);
    EXPECT_STREQ(empty.AsString().c_str(), "");
    EXPECT_EQ(empty.AsNumber(), 0);
}

// A Config that tells when it is deleted.
class ProbeConfig : public Config {
public:
    // The counter is held by reference, so it must outlive the object. Load and Save do nothing,
    // so only the base Config's value table and reference count are exercised.
    explicit ProbeConfig(int& deletes) : m_deletes(deletes) {}
    void Load(const String&) override {}
    void Save(const String&) override {}

protected:
    // Protected, so the test cannot delete the object directly; the counter can only rise through
    // the base's last Release.
    ~ProbeConfig() override { ++m_deletes; }

private:
    int& m_deletes;
};

TEST(Config, ValuesByExactNameAndReferenceCount)
{
    int deletes = 0;
    {
        // A new object starts at count 0, so the first AddRef returns 1. The test expects
        // ConfigRef to adopt this reference without adding one, so its single Release at scope end
        // is the one that deletes.
        ProbeConfig* config = new ProbeConfig(deletes);
        EXPECT_EQ(config->AddRef(), 1);
        ConfigRef ref(config);
        config->SetString("ConnectionType", "VirtualChannel");
        config->SetString("WindowPollSleep", "010");
        config->SetInt("WindowPollSleep", 20); // replaces, no second entry
        // This name differs from an earlier one only by case, yet gets its own entry: the table
        // holds ConnectionType, WindowPollSleep and connectiontype, hence a count of 3.
        config->SetString("connectiontype", "Socket");

        EXPECT_STREQ(ref->GetString("ConnectionType").c_str(), "VirtualChannel");
        EXPECT_STREQ(ref->GetString("connectiontype").c_str(), "Socket");
        EXPECT_EQ(ref->GetInt("WindowPollSleep"), 20);
        EXPECT_STREQ(ref->GetString("WindowPollSleep").c_str(), "20");
        // Missing names read as "" and 0. The count of 3 checked afterwards shows these lookups
        // add no entry.
        EXPECT_STREQ(ref->GetString("Missing").c_str(), "");
        EXPECT_EQ(ref->GetInt("Missing"), 0);
        EXPECT_EQ(ref->Count(), 3u);

        // An extra AddRef brings the count to 2; Release returns what remains, 1, so nothing is
        // deleted yet.
        config->AddRef();
        EXPECT_EQ(config->Release(), 1);
        EXPECT_EQ(deletes, 0);
    }
    EXPECT_EQ(deletes, 1) << "the holder's release at scope end deletes the Config";
}

// ---- registry -----------------------------------------------------------------------------

const char kCompany[] = "VekConfigTest";
const char kPath[] = "App\\Shell";
// The key the registry config is expected to read for company kCompany and path kPath: Software,
// then the company, then the path.
const char kKeyName[] = "Software\\VekConfigTest\\App\\Shell";

// Owns a test key for one scope. The constructor deletes any tree left by an earlier run so that
// only this test's values exist; the destructor closes the key and deletes the tree. m_name is
// kept as a pointer, so it must name storage that outlives the object, as kKeyName does.
class RegistryKey {
public:
    RegistryKey(HKEY root, const char* name) : m_root(root), m_name(name)
    {
        RegDeleteTreeA(root, name);
        EXPECT_EQ(RegCreateKeyExA(root, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr), ERROR_SUCCESS);
    }
    ~RegistryKey()
    {
        RegCloseKey(m_key);
        RegDeleteTreeA(m_root, m_name);
    }
    // The size counts the terminating NUL, as a REG_SZ value is stored.
    void Sz(const char* name, const char* text) { Raw(name, REG_SZ, text, DWORD(strlen(text) + 1)); }
    void Dword(const char* name, DWORD value) { Raw(name, REG_DWORD, &value, sizeof value); }
    void Raw(const char* name, DWORD type, const void* data, DWORD size)
    {
        // ASSERT_EQ in a void helper returns only from Raw, not from the test; the failure is
        // still recorded and the test goes on.
        ASSERT_EQ(RegSetValueExA(m_key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS) << name;
    }

private:
    HKEY m_root;
    const char* m_name;
    HKEY m_key = nullptr;
};

// Returns the config with one reference already taken, which the ConfigRef it is handed to adopts
// and releases at scope end.
RegistryConfig* NewRegistryConfig()
{
    RegistryConfig* config = new RegistryConfig();
    config->AddRef();
    config->SetCompany(kCompany);
    return config;
}

TEST(RegistryConfig, PerUserOverMachineOverDefaults)
{
    // The watcher outlives the inner scope, so it also catches reports raised while the keys and
    // the config are destroyed.
    DialogWatcher watcher;
    {
        RegistryKey machine(HKEY_LOCAL_MACHINE, kKeyName);
        RegistryKey user(HKEY_CURRENT_USER, kKeyName);
        machine.Sz("ConnectionType", "NamedPipe");
        machine.Sz("ConnectionID", "MACHINE");
        machine.Dword("WindowPollSleep", 500);
        user.Sz("ConnectionID", "USER");
        user.Dword("WindowPollSleep", 0xffffffff);
        user.Sz("Mask", "0xff000000");
        user.Sz("Octal", "010");
        user.Sz("Empty", "");
        user.Sz("", "default value");
        user.Sz("connectiontype", "Socket"); // another name: does not replace ConnectionType
        user.Raw("Binary", REG_BINARY, "\x01\x02", 2);
        // Seven bytes: the six characters and their NUL.
        user.Raw("Expand", REG_EXPAND_SZ, "%TEMP%", 7);

        ConfigRef config(NewRegistryConfig());
        RegistryConfig* reg = static_cast<RegistryConfig*>(config.Get());
        // The defaults go in first, then LoadMachine, then Load. Each later source replaces what
        // an earlier one set, so this call order gives the priority default, then machine, then
        // per-user.
        config->SetString("ConnectionType", "VirtualChannel");
        config->SetString("ConnectionID", "VEKWIN");
        config->SetString("WindowPollSleep", "100");
        config->SetString("FourCC", "VKW1");
        reg->LoadMachine(kPath);
        reg->Load(kPath);

        EXPECT_STREQ(config->GetString("FourCC").c_str(), "VKW1") << "default kept";
        EXPECT_STREQ(config->GetString("ConnectionType").c_str(), "NamedPipe") << "machine over default";
        EXPECT_STREQ(config->GetString("ConnectionID").c_str(), "USER") << "per-user over machine";
        // The per-user REG_DWORD 0xffffffff beats the machine's 500 and reads back as -1.
        EXPECT_EQ(config->GetInt("WindowPollSleep"), -1);
        EXPECT_STREQ(config->GetString("WindowPollSleep").c_str(), "4294967295") << "a REG_DWORD reads as decimal text";
        EXPECT_EQ(config->GetInt("Mask"), LONG(0xff000000u));
        EXPECT_EQ(config->GetInt("Octal"), 8);
        EXPECT_EQ(config->GetInt("Empty"), 0);
        EXPECT_STREQ(config->GetString("").c_str(), "default value");
        EXPECT_STREQ(config->GetString("connectiontype").c_str(), "Socket");
        // REG_BINARY and REG_EXPAND_SZ values are not loaded, so their names read as empty.
        EXPECT_STREQ(config->GetString("Binary").c_str(), "") << "other types are skipped";
        EXPECT_STREQ(config->GetString("Expand").c_str(), "");
    }
    EXPECT_TRUE(watcher.Texts().empty());
}

TEST(RegistryConfig, TextFillingTheWholeBufferIsNotReadPastItsEnd)
{
    DialogWatcher watcher;
    {
        RegistryKey user(HKEY_CURRENT_USER, kKeyName);
        // Exactly the read buffer, stored without its NUL. The byte after the counted ones is not
        // a NUL either: the registry counts a NUL that directly follows the data.
        std::string full(1024, 'f');
        std::string stored = full + 'g';
        user.Raw("Full", REG_SZ, stored.data(), DWORD(full.size()));
        user.Sz("Short", "abc");

        ConfigRef config(NewRegistryConfig());
        config->Load(kPath);
        // A length of exactly 1024 shows the reader terminated the text itself rather than running
        // on into the 'g' or whatever follows it.
        EXPECT_EQ(config->GetString("Full").Length(), 1024u);
        EXPECT_EQ(std::string(config->GetString("Full").c_str()), full);
        EXPECT_STREQ(config->GetString("Short").c_str(), "abc");
    }
    EXPECT_TRUE(watcher.Texts().empty());
}

TEST(RegistryConfig, MissingKeysAndUnreadableValues)
{
    DialogWatcher watcher;
    {
        // No machine-wide key: silent. A missing per-user key is created.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKeyName);
        RegDeleteTreeA(HKEY_CURRENT_USER, kKeyName);
        ConfigRef config(NewRegistryConfig());
        static_cast<RegistryConfig*>(config.Get())->LoadMachine(kPath);
        config->Load(kPath);
        EXPECT_EQ(config->Count(), 0u);
        HKEY key = nullptr;
        // Load must have created the per-user key; opening it succeeds only if it did.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKeyName, 0, KEY_READ, &key), ERROR_SUCCESS);
        if (key)
            RegCloseKey(key);
        EXPECT_TRUE(watcher.Texts().empty());
    }
    {
        // A value larger than the read buffer stops the load; what came before it stays.
        RegistryKey user(HKEY_CURRENT_USER, kKeyName);
        user.Sz("a_first", "1");
        std::string big(2000, 'b');
        // 2000 bytes, larger than the 1024-byte buffer of the previous test. The names a_, b_ and
        // c_ are chosen so that, in the order the test expects, this value is met between the
        // other two.
        user.Raw("b_big", REG_BINARY, big.data(), DWORD(big.size()));
        user.Sz("c_after", "3");

        ConfigRef config(NewRegistryConfig());
        config->Load(kPath);
        EXPECT_STREQ(config->GetString("a_first").c_str(), "1");
        // Nothing after the unreadable value is loaded, but a_first before it is kept.
        EXPECT_STREQ(config->GetString("c_after").c_str(), "");
        std::vector<std::string> texts = watcher.Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find("The value of registry key Software\\VekConfigTest\\App\\Shell\\b_big could not be read."),
                  std::string::npos)
            << texts[0];
        EXPECT_NE(texts[0].find("Error was: (234)"), std::string::npos) << texts[0];
    }
}

// ---- files --------------------------------------------------------------------------------

std::string TempBase(const char* name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // GetTempPathA's result ends in a backslash, so the name is appended directly.
    return std::string(folder) + name;
}

void WriteBytes(const std::string& file, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any Load reads it.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileConfig, ParsesLines)
{
    const std::string base = TempBase("vek_parse");
    // Five characters of "long=" plus 1495 'x' make 1500. The stored value is 1018 'x', so the
    // entry is cut to 1023 characters. The remaining 477 'x' carry no '=', so, like "no equals
    // sign", they leave no entry; the key list shows this.
    std::string longLine = "long=" + std::string(1495, 'x'); // 1500 characters: read in two pieces
    WriteBytes(base + ".cfg", "a=b=c\r\n"
                              "//c=d\r\n"
                              "=x\r\n"
                              "no equals sign\r\n"
                              "\r\n"
                              "empty=\r\n"
                              "spaced = value \r\n" +
                                  longLine + "\r\n"
                                             "last=1"); // no line end
    DialogWatcher watcher;
    {
        ConfigRef config(new FileConfig());
        config->AddRef();
        config->Load(base.c_str());
        // Only the first '=' splits a line, so the value keeps the second one.
        EXPECT_STREQ(config->GetString("a").c_str(), "b=c");
        // A line starting with "//" is skipped: the key is absent from the list below, not stored
        // with an empty value.
        EXPECT_STREQ(config->GetString("//c").c_str(), "");
        EXPECT_STREQ(config->GetString("").c_str(), "x");
        EXPECT_STREQ(config->GetString("empty").c_str(), "");
        // Neither the key nor the value is trimmed of spaces.
        EXPECT_STREQ(config->GetString("spaced ").c_str(), " value ");
        EXPECT_STREQ(config->GetString("long").c_str(), std::string(1018, 'x').c_str());
        EXPECT_STREQ(config->GetString("last").c_str(), "1");
        std::vector<std::string> keys;
        for (Config::Item* it = config->First(); it; it = config->Next(it))
            keys.push_back(it->key.c_str());
        // Iteration follows file order. The skipped lines (comment, no '=', blank, the long line's
        // second piece) leave no entries, while "=x" gives an entry with an empty key.
        EXPECT_EQ(keys, (std::vector<std::string>{"a", "", "empty", "spaced ", "long", "last"}));
    }
    EXPECT_TRUE(watcher.Texts().empty());
    DeleteFileA((base + ".cfg").c_str());
}

TEST(FileConfig, SavesInInsertionOrderAndReadsBack)
{
    const std::string base = TempBase("vek_save");
    DialogWatcher watcher;
    {
        ConfigRef config(new FileConfig());
        config->AddRef();
        config->SetString("x", "1");
        config->SetString("y", "2");
        config->SetInt("n", -1);
        // Replacing keeps the entry's first place in the order.
        config->SetString("x", "3"); // replaced in place: still first
        config->SetString("wide", std::string(1100, 'w').c_str());
        config->Save(base.c_str());
        // -1 is saved as its unsigned text. The 1100 'w' are cut to 1018, so "wide=" plus the
        // value is 1023 characters.
        std::string expected = "x=3\r\ny=2\r\nn=4294967295\r\nwide=" + std::string(1018, 'w') + "\r\n";
        EXPECT_EQ(ReadBytes(base + ".cfg"), expected) << "an entry is written with at most 1023 characters";

        ConfigRef again(new FileConfig());
        again->AddRef();
        again->SetString("z", "kept");
        // "z" is set before the load, so it stays first. The file's entries follow it, and the
        // save writes all five.
        again->Sync(base.c_str()); // load, then save: the file gains the default
        EXPECT_EQ(again->GetInt("n"), -1);
        EXPECT_STREQ(again->GetString("x").c_str(), "3");
        EXPECT_EQ(ReadBytes(base + ".cfg"), "z=kept\r\n" + expected);
    }
    EXPECT_TRUE(watcher.Texts().empty());
    DeleteFileA((base + ".cfg").c_str());
}

TEST(FileConfig, FilesThatCannotBeOpenedAreReported)
{
    // The folder does not exist, so the file can be opened neither for reading nor for writing.
    const std::string missing = TempBase("vek_no_such_folder\\settings");
    DialogWatcher watcher;
    {
        ConfigRef config(new FileConfig());
        config->AddRef();
        config->SetString("kept", "1");
        config->Load(missing.c_str());
        config->Save(missing.c_str());
        // A failed Load leaves the values set before it.
        EXPECT_STREQ(config->GetString("kept").c_str(), "1");
    }
    std::vector<std::string> texts = watcher.Texts();
    // One report for Load and one for Save, each naming the base with ".cfg" appended.
    ASSERT_EQ(texts.size(), 2u);
    for (const std::string& text : texts)
        EXPECT_EQ(text, "There was a problem opening the file " + missing + ".cfg");
}

// ---- factory ------------------------------------------------------------------------------

int g_customMade = 0;
// Counts its calls, to show which creator the factory used for "FileConfig".
FactoryObject* MakeCustomFileConfig()
{
    ++g_customMade;
    return new FileConfig();
}
FactoryObject* MakeRegistryConfig()
{
    return new RegistryConfig();
}

// Something the factory makes that is not a configuration.
class Gadget : public FactoryObject {
public:
    explicit Gadget(int& deletes) : m_deletes(deletes) {}
    ~Gadget() override { ++m_deletes; }

private:
    int& m_deletes;
};
int g_gadgetDeletes = 0;
FactoryObject* MakeGadget()
{
    return new Gadget(g_gadgetDeletes);
}

// Instantiated per class and stored as a function pointer in the table below.
template <class T>
bool Is(FactoryObject* object)
{
    return dynamic_cast<T*>(object) != nullptr;
}

TEST(Factory, DefaultNamesMakeTheirClasses)
{
    struct Case {
        const char* name;
        bool (*is)(FactoryObject*);
    };
    const Case cases[] = {
        {"FileConfig", &Is<FileConfig>},
        {"RegistryConfig", &Is<RegistryConfig>},
        {"NamedPipeClient", &Is<NamedPipeClient>},
        {"NamedPipeServer", &Is<NamedPipeServer>},
        {"SharedMemoryClient", &Is<SharedMemoryClient>},
        {"SharedMemoryServer", &Is<SharedMemoryServer>},
        {"VirtualChannelServer", &Is<VirtualChannelServer>},
        {"VirtualChannelClient", &Is<VirtualChannelClient>},
        {"SocketServer", &Is<SocketServer>},
        {"SocketClient", &Is<SocketClient>},
    };
    // Destroy first, so registrations left by other tests do not decide which creator runs.
    Factory::Destroy();
    for (const Case& c : cases) {
        FactoryObject* object = Factory::Create(c.name);
        EXPECT_TRUE(c.is(object)) << c.name;
        delete object; // nothing was initialised: neither a reference nor a medium is held
    }
    Factory::Destroy();
}

TEST(Factory, CreatesByNameFirstRegistrationWins)
{
    Factory::Destroy();
    {
        // The created object starts at count 0. ConfigRef adopts it, and the AddRef gives it the
        // reference it releases at scope end.
        ConfigRef file(Factory::Create<Config>("FileConfig"));
        ASSERT_TRUE(file);
        file->AddRef();
        EXPECT_NE(dynamic_cast<FileConfig*>(file.Get()), nullptr);
        ConfigRef reg(Factory::Create<Config>("RegistryConfig"));
        ASSERT_TRUE(reg);
        reg->AddRef();
        EXPECT_NE(dynamic_cast<RegistryConfig*>(reg.Get()), nullptr);
    }
    EXPECT_EQ(Factory::Create("Unknown"), nullptr);
    EXPECT_EQ(Factory::Create(""), nullptr);
    // Lookups of unknown, empty and case-differing names all give null.
    EXPECT_EQ(Factory::Create("fileconfig"), nullptr) << "names are exact";

    EXPECT_EQ(Factory::Register("Twice", &MakeGadget), 1);
    // Register returns 1 again, but the existing creator for "Twice" is kept.
    EXPECT_EQ(Factory::Register("Twice", &MakeRegistryConfig), 1);
    FactoryObject* first = Factory::Create("Twice");
    EXPECT_NE(dynamic_cast<Gadget*>(first), nullptr) << "the first registration wins";
    delete first;

    // A checked creation of the wrong kind gives null and does not leak the object.
    g_gadgetDeletes = 0;
    // The factory does make a Gadget here. The checked creation gives null, and the delete count
    // of 1 shows the Gadget was deleted rather than leaked.
    EXPECT_EQ(Factory::Create<Config>("Twice"), nullptr);
    EXPECT_EQ(g_gadgetDeletes, 1);

    // Registered before the defaults: the custom creator wins over the default one.
    Factory::Destroy();
    // Registered on a fresh factory before any Create, so the defaults are added behind this
    // creator.
    Factory::Register("FileConfig", &MakeCustomFileConfig);
    g_customMade = 0;
    Config* custom = Factory::Create<Config>("FileConfig");
    ASSERT_NE(custom, nullptr);
    // AddRef then Release takes the count from 0 to 1 and back to 0, which deletes the object.
    custom->AddRef();
    custom->Release();
    EXPECT_EQ(g_customMade, 1);
    Config* behind = Factory::Create<Config>("RegistryConfig");
    ASSERT_NE(behind, nullptr) << "defaults registered behind it";
    behind->AddRef();
    behind->Release();
    Factory::Destroy();
}

TEST(Factory, RecreatedFactoryRegistersItsDefaultsAgain)
{
    // Three rounds: each ends the factory instance, and the next Register or Create starts a new
    // one that registers its defaults again.
    for (int life = 0; life < 3; ++life) {
        Factory::Register("Gadget", &MakeGadget);
        Config* config = Factory::Create<Config>("FileConfig");
        ASSERT_NE(config, nullptr) << "life " << life;
        config->AddRef();
        config->Release();
        FactoryObject* gadget = Factory::Create("Gadget");
        EXPECT_NE(gadget, nullptr);
        delete gadget;
        Factory::Destroy(); // the plug-in's exit
        // Registrations die with the instance.
        EXPECT_EQ(Factory::Create("Gadget"), nullptr);
        // Create("Gadget") just above may have started a new instance; this second Destroy ends it
        // before the next round.
        Factory::Destroy();
    }
}

} // namespace
