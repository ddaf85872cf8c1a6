#include "crashhandler.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <link.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include "framework/platform/x11/fatalerrorwindow.h"
#include "framework/stdext/string.h"

namespace CrashHandler {

namespace {

constexpr std::array<int, 5> CrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int MaxFrames = 128;
constexpr std::size_t TextSize = 256;
constexpr std::size_t PathSize = 4096;
// Keeps a frame line's address inside its buffer.
constexpr std::size_t MaxSymbolLength = 254;
// The handler formats its lines in buffers of about 1 KiB and walks the stack: 64 KiB is ample.
constexpr std::size_t AlternateStackSize = 64 * 1024;

// A fixed-size text that the handler can read without allocating.
struct Text
{
    char data[TextSize]{};
    std::size_t size{0};

    void set(std::string_view text)
    {
        size = std::min(text.size(), TextSize);
        std::memcpy(data, text.data(), size);
    }
    std::string_view view() const { return {data, size}; }
};

struct State
{
    Text appName, version, compiler, arch, date, type, revision, commit;
    // The local time's offset from UTC, taken at install: localtime_r is not
    // async-signal-safe, so the handler only adds this offset.
    long utcOffset{0};
    // The executable's own frames are named by its full path, which the loader does not keep.
    const void* programBase{nullptr};
    char programPath[PathSize]{};
    std::size_t programPathSize{0};
    bool installed{false};
    bool crashBox{false};
    std::array<struct sigaction, CrashSignals.size()> previous{};
};

State state;
void* frames[MaxFrames];
char cwd[PathSize];

// A thread's own alternate stack, released when the thread ends.
class AlternateStack
{
public:
    void prepare()
    {
        if (m_memory) return;
        // A stack that someone else gave this thread (a sanitizer's) is kept.
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
            current.ss_size >= AlternateStackSize)
            return;
        void* memory = mmap(nullptr, AlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = AlternateStackSize;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, AlternateStackSize);
            return;
        }
        m_memory = memory;
    }

    ~AlternateStack()
    {
        if (!m_memory) return;
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(m_memory, AlternateStackSize);
    }

private:
    void* m_memory{nullptr};
};

thread_local AlternateStack alternateStack;

// Appends to a fixed buffer; silently truncates at its end.
class Line
{
public:
    Line& operator<<(std::string_view text)
    {
        const std::size_t room = sizeof(m_data) - m_size;
        const std::size_t count = text.size() < room ? text.size() : room;
        std::memcpy(m_data + m_size, text.data(), count);
        m_size += count;
        return *this;
    }
    Line& operator<<(char c) { return *this << std::string_view(&c, 1); }

    Line& decimal(uint64_t value, int minDigits = 1)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < 20);
        while (count < minDigits && count < 20) digits[count++] = '0';
        while (count > 0) *this << digits[--count];
        return *this;
    }

    Line& hex(uint64_t value, int minDigits, bool lowercase = false)
    {
        const char* const Digits = lowercase ? "0123456789abcdef" : "0123456789ABCDEF";
        char digits[16];
        int count = 0;
        do {
            digits[count++] = Digits[value & 0xF];
            value >>= 4;
        } while (value != 0 && count < 16);
        while (count < minDigits && count < 16) digits[count++] = '0';
        while (count > 0) *this << digits[--count];
        return *this;
    }

    void writeTo(int fd) const
    {
        std::size_t done = 0;
        while (done < m_size) {
            const ssize_t n = ::write(fd, m_data + done, m_size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    char m_data[1024];
    std::size_t m_size{0};
};

std::string_view signalName(int signal, int code)
{
    switch (signal) {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGBUS:
        return "Bus error";
    case SIGILL:
        return "Illegal instruction";
    case SIGABRT:
        return "Aborted";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "Integer divide by zero";
        case FPE_INTOVF:
            return "Integer overflow";
        case FPE_FLTDIV:
            return "Float divide by zero";
        case FPE_FLTOVF:
            return "Float overflow";
        case FPE_FLTUND:
            return "Float underflow";
        case FPE_FLTRES:
            return "Float inexact result";
        case FPE_FLTINV:
            return "Float invalid operation";
        default:
            return "Floating-point exception";
        }
    default:
        return "Unknown exception";
    }
}

// "%b %d %Y %H:%M:%S" of the local time, computed by hand; false when there
// is no time to show.
bool formatLocalTime(Line& line)
{
    static constexpr std::string_view Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    const int64_t local = static_cast<int64_t>(now.tv_sec) + state.utcOffset;
    int64_t days = local / 86400;
    int64_t seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0) return false;

    line << Months[month - 1] << ' ';
    line.decimal(static_cast<uint64_t>(day), 2) << ' ';
    line.decimal(static_cast<uint64_t>(year), 4) << ' ';
    line.decimal(static_cast<uint64_t>(seconds / 3600), 2) << ':';
    line.decimal(static_cast<uint64_t>(seconds / 60 % 60), 2) << ':';
    line.decimal(static_cast<uint64_t>(seconds % 60), 2);
    return true;
}

uintptr_t faultingInstruction(const siginfo_t* info, const void* context)
{
#if defined(__x86_64__)
    if (context) return static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (context) return static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#endif
    return reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
}

// "module(symbol+0xoffset) [0xADDRESS]", or "module [0xADDRESS]" without a symbol. dladdr is
// what backtrace_symbols_fd itself uses; unlike it, the form here is fixed.
void writeFrame(Line& line, const void* address)
{
    Dl_info info{};
    const bool found = dladdr(address, &info) != 0;
    if (found && info.dli_fbase == state.programBase && state.programPathSize > 0)
        line << std::string_view(state.programPath, state.programPathSize);
    else if (found && info.dli_fname && info.dli_fname[0] != '\0')
        line << std::string_view(info.dli_fname);
    else
        line << "Unknown";
    const auto value = reinterpret_cast<uintptr_t>(address);
    if (found && info.dli_sname && info.dli_saddr) {
        line << '(' << std::string_view(info.dli_sname).substr(0, MaxSymbolLength) << "+0x";
        line.hex(value - reinterpret_cast<uintptr_t>(info.dli_saddr), 1, true) << ") [0x";
    } else {
        line << " [0x";
    }
    line.hex(value, 16) << "]\n";
}

void writeReport(int fd, int signal, const siginfo_t* info, const void* context, int frameCount)
{
    {
        Line line;
        line << "== application crashed\n";
        line << "app name: " << state.appName.view() << '\n';
        line << "app version: " << state.version.view() << '\n';
        line << "build compiler: " << state.compiler.view() << " - " << state.arch.view() << '\n';
        line << "build date: " << state.date.view() << '\n';
        line << "build type: " << state.type.view() << '\n';
        line << "build revision: " << state.revision.view() << " (" << state.commit.view() << ")\n";
        line.writeTo(fd);
    }
    {
        Line line;
        line << "crash date: ";
        if (!formatLocalTime(line)) line << "unknown";
        line << '\n';
        line << "exception: " << signalName(signal, info ? info->si_code : 0) << " (0x";
        line.hex(static_cast<uint32_t>(signal), 8) << ")\n";
        line << "exception address: 0x";
        line.hex(faultingInstruction(info, context), 8) << '\n';
        line << "  backtrace:\n";
        line.writeTo(fd);
    }
    for (int i = 0; i < frameCount; ++i) {
        Line line;
        line << "    ";
        line.decimal(static_cast<uint64_t>(i)) << ": ";
        writeFrame(line, frames[i]);
        line.writeTo(fd);
    }
    Line end;
    end << '\n';
    end.writeTo(fd);
}

// The option as a C string for the helper's argument vector.
constexpr char CrashBoxArgument[] = "--crash-box";
static_assert(std::string_view(CrashBoxArgument) == CrashBoxOption);

// Only async-signal-safe calls: _Fork runs no fork handlers, and the child only execs.
// /proc/self/exe is the running image even when an update replaced the file since.
void runCrashBox(char* reportPath)
{
    const pid_t child = _Fork();
    if (child == 0) {
        // The crash signal is blocked in the handler, and an exec would keep it blocked.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The helper must not hold the crashed program's sockets and files open.
        close_range(STDERR_FILENO + 1, ~0U, 0);
        char* const argv[] = {state.programPath[0] ? state.programPath : const_cast<char*>("lumora"),
                              const_cast<char*>(CrashBoxArgument), reportPath, nullptr};
        execve("/proc/self/exe", argv, environ);
        _exit(127);
    }
    if (child < 0) return;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void handleCrash(int signal, siginfo_t* info, void* context)
{
    const int frameCount = backtrace(frames, MaxFrames);

    static constexpr char FileName[] = "/crashreport.log";
    Line message;
    bool saved = false;
    if (!getcwd(cwd, sizeof(cwd) - sizeof(FileName))) {
        message << "Failed to get current directory for crash report\n";
    } else {
        const std::size_t length = std::strlen(cwd);
        std::memcpy(cwd + length, FileName, sizeof(FileName));
        int fd = -1;
        do {
            fd = ::open(cwd, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        const std::string_view path(cwd, length + sizeof(FileName) - 1);
        if (fd >= 0) {
            writeReport(fd, signal, info, context, frameCount);
            ::close(fd);
            saved = true;
            message << "Crash report saved to file " << path << '\n';
        } else {
            message << "Failed to save crash report to " << path << '\n';
        }
    }
    // The logger may be what crashed: the report goes to stderr instead.
    writeReport(STDERR_FILENO, signal, info, context, frameCount);
    message.writeTo(STDERR_FILENO);
    if (saved && state.crashBox) runCrashBox(cwd);

    // Default action: a fault re-raises itself when the instruction runs again;
    // a raised signal is pending until this handler returns.
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    if (info == nullptr || info->si_code <= 0) raise(signal);
}

// Where the program itself is mapped, as dladdr reports an object's base (its first loaded
// segment): the first object the loader lists is the program, also when this code lives in a
// shared library of its own.
const void* programLoadBase()
{
    const void* base = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            ElfW(Addr) lowest = ~ElfW(Addr){0};
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD) lowest = std::min(lowest, info->dlpi_phdr[i].p_vaddr);
            const auto page = static_cast<ElfW(Addr)>(sysconf(_SC_PAGESIZE));
            *static_cast<const void**>(data) = reinterpret_cast<const void*>(info->dlpi_addr + (lowest & ~(page - 1)));
            return 1;
        },
        &base);
    return base;
}

} // namespace

void setAppName(std::string_view appName)
{
    state.appName.set(appName);
}

void install(std::string_view appName, const BuildInfo& build)
{
    state.appName.set(appName);
    state.version.set(build.version);
    state.compiler.set(build.compiler);
    state.arch.set(build.arch);
    state.date.set(build.date);
    state.type.set(build.type);
    state.revision.set(build.revision);
    state.commit.set(build.commit);

    const time_t now = time(nullptr);
    tm local{};
    state.utcOffset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;

    // backtrace loads its unwinder on first use; that must not happen in the handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    state.programBase = programLoadBase();
    // One byte short of the buffer: the helper's argument vector needs the terminator.
    const ssize_t length = readlink("/proc/self/exe", state.programPath, sizeof(state.programPath) - 1);
    state.programPath[length > 0 ? length : 0] = '\0';
    state.programPathSize = length > 0 ? static_cast<std::size_t>(length) : 0;

    prepareThread();
    if (state.installed) return;

    struct sigaction action
    {
    };
    action.sa_sigaction = handleCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < CrashSignals.size(); ++i) sigaction(CrashSignals[i], &action, &state.previous[i]);
    state.installed = true;
}

void prepareThread()
{
    alternateStack.prepare();
}

void uninstall()
{
    if (!state.installed) return;
    for (std::size_t i = 0; i < CrashSignals.size(); ++i) sigaction(CrashSignals[i], &state.previous[i], nullptr);
    state.installed = false;
}

void enableCrashBox()
{
    state.crashBox = true;
}

void showCrashBox(std::string_view reportPath)
{
    // The path comes as the file system spells it (UTF-8); the box's texts are Latin-1.
    FatalErrorWindow::show("Application crashed", "The application has crashed.\n\nA crash report has been written to:\n" +
                                                      stdext::utf8_to_latin1(reportPath));
}

} // namespace CrashHandler
