/*
 * Turns an error key and its arguments into a shown message. The key is looked up in a table built
 * once from the built-in lines, and its %n markers and escapes are replaced. The text is shown in
 * an assert window with the current call stack. The stack walker fills the window's list box
 * before the window is shown, and the calling thread then runs messages until the user answers. An
 * unknown key falls back to a plain message box listing the key and arguments, and all table
 * access goes through one function-static mutex.
 */
#include <libcommon/ErrorTable.h>

#include <libcommon/AssertWindow.h>
#include <libcommon/Config.h>
#include <libcommon/DebugLog.h>
#include <libcommon/ErrorStackWalker.h>
#include <libcommon/Factory.h>
#include <libcommon/Mutex.h>

#include <cstring>

namespace {

// key=text; "\n" in a text is one line break, %1..%5 the arguments.
const char *const kErrorTableLines[] = {
    "General.Assert=DEBUG ASSERTION: %1\n%2\nfile: %3\nline: %4",
    "General.AssertParam=DEBUG ASSERTION: %1\n%2\nfile: %3\nline: %4\ndata: %5",
    "File.Open=There was a problem opening the file %1",
    "Registry.Open=The registry key %1 could not be opened.\nError was: (%3) %2",
    "Registry.Enum=The registry key %1 could not be enumerated.\nError was: (%3) %2",
    "Registry.Read=The value of registry key %1 could not be read.\nError was: (%3) %2",
    "Registry.Set=The value of registry key %1 could not be set to %4.\nError was: (%3) %2",
    "VirtualChannel.Open=The virtual channel %1 could not be opened.\nError was: (%3) %2",
    "VirtualChannel.Query=Could not query file handle for virtual channel %1.\nError was: (%3) %2",
    "VirtualChannel.AlreadyInit=The virtual channel client has already been initialised!",
    "VirtualChannel.LocalAlloc=There was an error allocating local memory.",
    "VirtualChannel.ConnectNoEntry=You must set up the entry points before calling connect.",
    "VirtualChannel.Init=Could not initialise virtual channel client.\nError was %1",
    "VirtualChannel.Send=Could not send on virtual channel.",
    "Connection.Init=The %1 connection could not be initialised.",
    "Connection.Alloc=The %1 connection could not be allocated.",
    "Hook.DLLLoad=The DLL %1 could not be loaded.\nError was: (%3) %2",
    "Hook.GetProcAddress=Error fetching address of procedure %4 from %1.\nError was: (%3) %2 ",
    "Hook.SetHook=Error setting up hook for procedure %4 from %1.\nError was: (%3) %2 ",
    "Hook.GenericFailure=General failure, could not hook windows to obtain position information.",
    "Pipe.Create=The named pipe %1 could not be created.",
    "Pipe.Open=The named pipe %1 could not be opened.\nError was: (%3) %2",
    "Pipe.OpenBusy=The named pipe %1 was busy for over %4 seconds, and could not be opened.\nError was: (%3) %2",
    "Pipe.Thread=A read thread could not be created for pipe %1",
    "Pipe.Read=A named pipe could not read data.\nError was: (%2) %1",
    "Pipe.State=Could not set the handle state of named pipe %1.\nError was: (%3) %2",
    "Pipe.RoutingError=Could not find correct route for packet in this server object.",
};

// StackWalker's "everything" mask: symbols, lines, modules, file versions, built search path
// (the symbol-server bit is accepted and ignored).
constexpr int kReportStackOptions = 63;

// A function-local static is built on first use on whichever thread reports first, so it does not
// depend on the order of static initialisation.
Mutex &TableMutex()
{
    static Mutex mutex;
    return mutex;
}

// Loaded once, kept until the process ends; null when the Factory could not make it.
Config *g_errorTable = nullptr;
// Set before the table is made, so a failed Factory::Create is not retried, and every later lookup
// returns an empty text.
bool g_errorTableLoaded = false;

String LookUp(const String &key)
{
    // Loading takes the lock itself and returns at once after the first call; the lock below
    // guards only the read of g_errorTable.
    LoadErrorTable();
    MutexLock lock(TableMutex());
    // An empty result stands for either no table or no such key, and ReportError treats both as
    // unknown.
    return g_errorTable ? g_errorTable->GetString(key) : String();
}

// Grows a text by single characters and by whole strings without a String per character.
class TextBuilder
{
public:
    ~TextBuilder() { delete[] m_text; }
    void Add(char c) { Add(&c, 1); }
    void Add(const char *text, size_t length)
    {
        // One byte beyond the text is always kept for the NUL written after every Add.
        if (m_length + length + 1 > m_capacity) {
            // Capacity starts at 64 and doubles until text and NUL fit; e.g. 60 characters held
            // plus 10 added need 71, so 64 grows to 128.
            size_t capacity = m_capacity ? m_capacity : 64;
            while (m_length + length + 1 > capacity)
                capacity *= 2;
            char *grown = new char[capacity];
            if (m_length)
                memcpy(grown, m_text, m_length);
            delete[] m_text;
            m_text = grown;
            m_capacity = capacity;
        }
        memcpy(m_text + m_length, text, length);
        m_length += length;
        m_text[m_length] = '\0';
    }
    void Add(const String &text) { Add(text.c_str(), text.Length()); }
    // A builder that never grew has a null buffer, so an empty literal is handed out instead.
    String Take() const { return String(m_length ? m_text : ""); }

private:
    char *m_text = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

// Runs the calling thread's messages until the window is answered or gone. A WM_QUIT meant for
// the thread's own loop ends the wait and is posted again, so that loop still sees it.
void WaitForAnswer(AssertWindowRecord &record)
{
    MSG msg;
    while (!record.done) {
        BOOL result = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW returns 0 only for WM_QUIT, whose wParam is the exit code that is posted
        // again unchanged.
        if (result == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // A return of -1 is a failure of GetMessageW; the wait ends with the record as it stands
        // rather than looping on the error.
        if (result == -1)
            break;
        DispatchMessageW(&msg);
    }
}

} // namespace

void LoadErrorTable()
{
    MutexLock lock(TableMutex());
    // Only the first call builds the table; the flag makes later and concurrent callers return at
    // once.
    if (g_errorTableLoaded)
        return;
    g_errorTableLoaded = true;
    // Made by class name through the Factory, which registers its default classes on first use.
    Config *table = Factory::Create<Config>("FileConfig");
    if (!table)
        return;
    table->AddRef();
    for (const char *line : kErrorTableLines) {
        // Lines starting with // are skipped, as in a config file.
        if (strncmp(line, "//", 2) == 0)
            continue;
        const char *equals = strchr(line, '=');
        if (!equals)
            continue;
        String whole(line);
        // The key is everything before the first '=' and the text keeps any later '='; e.g.
        // "File.Open=..." gives key length 9 and text from index 10.
        const int keyLength = static_cast<int>(equals - line);
        table->SetString(whole.Substring(0, keyLength), whole.Substring(keyLength + 1));
    }
    // Published only once it is filled, while still holding the lock.
    g_errorTable = table;
}

String ComposeErrorText(const String &text, unsigned count, const String *args)
{
    // With no arguments the stored text is returned as is, so %n markers and backslash escapes are
    // not replaced.
    if (count == 0)
        return text;
    TextBuilder out;
    const char *p = text.c_str();
    while (*p) {
        const char c = *p++;
        // A doubled percent sign gives one percent sign.
        if (c == '%' && *p == '%') {
            out.Add('%');
            ++p;
        } else if (c == '%' && *p >= '0' && *p <= '9') {
            // %1 is the first argument; %0 names none and gives nothing.
            const unsigned number = static_cast<unsigned>(*p++ - '0');
            // A number above count gives nothing; e.g. with two arguments %3 just disappears.
            if (number >= 1 && number <= count && args)
                out.Add(args[number - 1]);
        } else if (c == '\\') {
            // A doubled backslash gives one backslash and backslash-n a line break; any other
            // escaped character is dropped with its backslash, and a trailing backslash is
            // dropped.
            if (*p == '\\')
                out.Add('\\');
            else if (*p == 'n')
                out.Add('\n');
            if (*p)
                ++p;
        } else {
            // This also keeps a percent sign followed by neither a percent sign nor a digit.
            out.Add(c);
        }
    }
    return out.Take();
}

String UnknownErrorText(const String &key, unsigned count, const String *args)
{
    TextBuilder out;
    out.Add(String("There was an unknown error with ID: "));
    out.Add(key);
    out.Add('\n');
    // A null args array gives no Var lines, whatever count says.
    for (unsigned i = 0; args && i < count; ++i) {
        out.Add(String("Var: "));
        out.Add(args[i]);
        out.Add('\n');
    }
    return out.Take();
}

int ReportError(const String &key, unsigned count, const String *args)
{
    // A null array counts as no arguments, so every %n marker gives nothing.
    if (!args)
        count = 0;
    const String text = LookUp(key);
    if (text.IsEmpty()) {
        // For an unknown key or no table, a plain box lists the key and arguments, with no stack
        // and no wait loop.
        MessageBoxA(nullptr, UnknownErrorText(key, count, args).c_str(), "Program Error", MB_OK);
        return 1;
    }
    const String message = ComposeErrorText(text, count, args);

    AssertWindowRecord record;
    // The window is made before the walk so the walker can fill its list box.
    CreateAssertWindow(record, message.c_str());
    {
        // The walker exists only for the walk and is gone before the window is shown and waited
        // on.
        ErrorStackWalker walker(kReportStackOptions, &record);
        walker.ShowCallstack();
    }
    // If no window could be made, there is nothing to wait for and the record keeps its initial
    // choice.
    if (record.window) {
        ShowWindow(record.window, SW_SHOW);
        WaitForAnswer(record);
    }

    if (record.choice == AssertChoiceDebug) {
        // Without a debugger a breakpoint would end the process (in the plug-in: the whole
        // client), so Debug then only continues.
        if (IsDebuggerPresent())
            DebugBreak();
        else
            VEK_LOG("ReportError: Debug chosen without a debugger attached, continuing\n");
    }
    // ReportError returns 1 whatever the user chose.
    return 1;
}

int ReportError(const String &key, std::initializer_list<String> args)
{
    // An initializer list's elements are contiguous, so begin() serves as the array; an empty list
    // gives count 0.
    return ReportError(key, static_cast<unsigned>(args.size()), args.begin());
}
