#include "tests/support/AllocationCounter.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define VANDRELL_THREAD_SANITIZER 1
 #endif
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VANDRELL_COUNT_WITH_SANITIZER_HOOKS 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__) && ! defined(VANDRELL_THREAD_SANITIZER)
 #define VANDRELL_THREAD_SANITIZER 1
#endif
#if ! defined(VANDRELL_COUNT_WITH_SANITIZER_HOOKS) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
 #define VANDRELL_COUNT_WITH_SANITIZER_HOOKS 1
#endif
#if ! defined(VANDRELL_COUNT_WITH_SANITIZER_HOOKS) && defined(__GLIBC__) && ! defined(_WIN32)
 #define VANDRELL_COUNT_BY_INTERPOSING 1
#endif
#ifndef VANDRELL_COUNT_BY_INTERPOSING
 #define VANDRELL_COUNT_BY_INTERPOSING 0
#endif
// Set by the build where it links the test programs with the linker's --wrap for the heap
// functions below (the MinGW build).
#ifndef VANDRELL_COUNT_BY_WRAPPING
 #define VANDRELL_COUNT_BY_WRAPPING 0
#endif
#ifndef VANDRELL_COUNT_WITH_SANITIZER_HOOKS
 #define VANDRELL_COUNT_WITH_SANITIZER_HOOKS 0
#endif
#ifndef VANDRELL_THREAD_SANITIZER
 #define VANDRELL_THREAD_SANITIZER 0
#endif

#if VANDRELL_COUNT_WITH_SANITIZER_HOOKS
 #if __has_include(<sanitizer/allocator_interface.h>)
  #include <sanitizer/allocator_interface.h>
 #else
// GCC's runtimes have the hooks but GCC ships no header for them.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));
 #endif
#endif

#if VANDRELL_COUNT_BY_WRAPPING
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <atomic>
 #include <mutex>
#endif

#if VANDRELL_COUNT_BY_INTERPOSING
 #include <cxxabi.h>
 #include <dlfcn.h>
 #include <execinfo.h>
 #include <mutex>
#endif

namespace
{
// Zero-initialised and trivially destructible: reading it from inside malloc needs no
// initialisation and itself allocates nothing.
struct ThreadCounts
{
    std::size_t allocations;
    std::size_t frees;
    int depth;          // live counters on this thread
    bool busy;          // the counter itself is working: its own heap calls are not counted
    bool siteWanted;    // the next counted allocation records where it came from
    int siteFrames;
    void* site[32];
};

#if VANDRELL_COUNT_BY_WRAPPING
// MinGW's thread_local goes through emutls, which calls malloc on a thread's first use: from
// inside the wrapped malloc that would recurse. Each counting thread's block lives in a fiber
// local slot instead (its look-up allocates nothing), made by the first counter on the thread
// and released when the thread ends.
std::atomic<DWORD> countsSlot { FLS_OUT_OF_INDEXES };

extern "C" void (*__real___imp_free) (void*);
extern "C" void* (*__real___imp_calloc) (std::size_t, std::size_t);

void WINAPI releaseCounts (void* block)
{
    __real___imp_free (block);
}

// This thread's block, or null where no counter was ever made on it. Keeps the thread's last
// error code, which the look-up resets.
ThreadCounts* existingCounts()
{
    const auto slot = countsSlot.load (std::memory_order_acquire);
    if (slot == FLS_OUT_OF_INDEXES)
        return nullptr;

    const auto error = GetLastError();
    auto* c = static_cast<ThreadCounts*> (FlsGetValue (slot));
    SetLastError (error);
    return c;
}

ThreadCounts& countsForCounter()
{
    static std::once_flag once;
    std::call_once (once, [] { countsSlot.store (FlsAlloc (releaseCounts), std::memory_order_release); });

    const auto slot = countsSlot.load (std::memory_order_acquire);
    if (slot == FLS_OUT_OF_INDEXES)
        std::abort(); // no slot left: a test program never gets here

    if (auto* c = existingCounts())
        return *c;

    auto* c = static_cast<ThreadCounts*> (__real___imp_calloc (1, sizeof (ThreadCounts)));
    if (c == nullptr || ! FlsSetValue (slot, c))
        std::abort();
    return *c;
}
#else
thread_local ThreadCounts counts;

ThreadCounts* existingCounts() { return &counts; }
ThreadCounts& countsForCounter() { return counts; }
#endif

#if VANDRELL_COUNT_BY_WRAPPING
// The frames of the recording function and of the counting wrapper.
constexpr int ownFrames = 2;

__attribute__ ((noinline)) void recordSite (ThreadCounts& c)
{
    c.busy = true;
    c.siteFrames = (int) RtlCaptureStackBackTrace (0, (DWORD) (sizeof (c.site) / sizeof (c.site[0])), c.site, nullptr);
    c.busy = false;
}
#endif

#if VANDRELL_COUNT_BY_INTERPOSING
// The frames of the recording function and of the interposed entry point.
constexpr int ownFrames = 2;

__attribute__ ((noinline)) void recordSite (ThreadCounts& c)
{
    c.busy = true;
    c.siteFrames = backtrace (c.site, (int) (sizeof (c.site) / sizeof (c.site[0])));
    c.busy = false;
}
#endif

inline void noteAllocation()
{
    auto* counted = existingCounts();
    if (counted == nullptr)
        return;

    auto& c = *counted;
    if (c.depth <= 0 || c.busy)
        return;

    ++c.allocations;

   #if VANDRELL_COUNT_BY_INTERPOSING || VANDRELL_COUNT_BY_WRAPPING
    if (c.siteWanted)
    {
        c.siteWanted = false;
        recordSite (c);
    }
   #endif
}

inline void noteFree (const volatile void* p)
{
    if (p == nullptr)
        return;

    auto* c = existingCounts();
    if (c != nullptr && c->depth > 0 && ! c->busy)
        ++c->frees;
}
} // namespace

//==============================================================================
#if VANDRELL_COUNT_BY_INTERPOSING
// glibc's own allocator under its internal names; the program's definitions below take the
// place of the public names for the program and for every library it loads.
extern "C"
{
void* __libc_malloc (std::size_t);
void __libc_free (void*);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void* __libc_valloc (std::size_t);
void* __libc_pvalloc (std::size_t);

// Visible to the dynamic linker whatever the build's default visibility.
#define VANDRELL_HEAP_ENTRY __attribute__ ((visibility ("default")))

VANDRELL_HEAP_ENTRY void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

VANDRELL_HEAP_ENTRY void free (void* p) noexcept
{
    noteFree (p);
    __libc_free (p);
}

VANDRELL_HEAP_ENTRY void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

VANDRELL_HEAP_ENTRY void* realloc (void* p, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (p, size);
}

VANDRELL_HEAP_ENTRY void* reallocarray (void* p, std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    if (size != 0 && count > SIZE_MAX / size)
    {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc (p, count * size);
}

VANDRELL_HEAP_ENTRY void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

VANDRELL_HEAP_ENTRY void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

VANDRELL_HEAP_ENTRY int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;

    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}

VANDRELL_HEAP_ENTRY void* valloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_valloc (size);
}

VANDRELL_HEAP_ENTRY void* pvalloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_pvalloc (size);
}
} // extern "C"

namespace
{
// backtrace() loads the unwinder on its first call: do that before anything is counted.
void loadUnwinder()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        void* frames[4];
        backtrace (frames, 4);
    });
}

std::string describeFrame (void* address)
{
    Dl_info info {};
    char line[512];
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
    {
        std::snprintf (line, sizeof (line), "%p", address);
        return line;
    }

    const char* file = info.dli_fname;
    for (const char* p = file; *p != 0; ++p)
        if (*p == '/')
            file = p + 1;

    const auto offset = (std::uintptr_t) address - (std::uintptr_t) info.dli_fbase;
    std::string text;
    std::snprintf (line, sizeof (line), "%s+0x%zx", file, (std::size_t) offset);
    text = line;

    if (info.dli_sname != nullptr)
    {
        int status = 0;
        char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
        text += " (";
        text += status == 0 && demangled != nullptr ? demangled : info.dli_sname;
        text += ")";
        std::free (demangled);
    }
    else if (std::getenv ("VANDRELL_NO_ADDR2LINE") == nullptr)
    {
        // A module that hides its symbols: ask addr2line, which reads the file's own table.
        std::snprintf (line, sizeof (line), "addr2line -f -C -e '%s' 0x%zx 2>/dev/null", info.dli_fname,
                       (std::size_t) (offset > 0 ? offset - 1 : 0));
        if (auto* pipe = popen (line, "r"))
        {
            if (std::fgets (line, sizeof (line), pipe) != nullptr && line[0] != '?')
            {
                std::string name (line);
                while (! name.empty() && (name.back() == '\n' || name.back() == '\r'))
                    name.pop_back();
                text += " (" + name + ")";
            }
            pclose (pipe);
        }
    }

    return text;
}
} // namespace
#endif

#if VANDRELL_COUNT_BY_WRAPPING
// The program is linked with --wrap=NAME and --wrap=__imp_NAME for each function below: a
// call of NAME goes to __wrap_NAME, and a call through the import slot __imp_NAME (how code
// declared with dllimport calls the C runtime, libstdc++'s aligned operator new for one) reads
// __wrap___imp_NAME. Both count, then call the runtime through its real import slot. Code in
// the runtime's own DLLs and in a module loaded at run time is not seen.
 #define VANDRELL_WRAP_HEAP_FUNCTION(Result, name, parameters, arguments, note)                      \
    extern "C" Result (*__real___imp_##name) parameters;                                             \
    namespace                                                                                        \
    {                                                                                                \
    Result counted_##name parameters                                                                 \
    {                                                                                                \
        note;                                                                                        \
        return __real___imp_##name arguments;                                                        \
    }                                                                                                \
    }                                                                                                \
    extern "C" {                                                                                     \
    Result (*__wrap___imp_##name) parameters = counted_##name;                                       \
    }                                                                                                \
    extern "C" Result __wrap_##name parameters;                                                      \
    extern "C" Result __wrap_##name parameters { return counted_##name arguments; }

VANDRELL_WRAP_HEAP_FUNCTION (void*, malloc, (std::size_t size), (size), noteAllocation())
VANDRELL_WRAP_HEAP_FUNCTION (void*, calloc, (std::size_t count, std::size_t size), (count, size), noteAllocation())
VANDRELL_WRAP_HEAP_FUNCTION (void*, realloc, (void* p, std::size_t size), (p, size), noteAllocation())
VANDRELL_WRAP_HEAP_FUNCTION (void, free, (void* p), (p), noteFree (p))
VANDRELL_WRAP_HEAP_FUNCTION (void*, _aligned_malloc, (std::size_t size, std::size_t alignment), (size, alignment),
                             noteAllocation())
VANDRELL_WRAP_HEAP_FUNCTION (void*, _aligned_offset_malloc, (std::size_t size, std::size_t alignment, std::size_t offset),
                             (size, alignment, offset), noteAllocation())
VANDRELL_WRAP_HEAP_FUNCTION (void*, _aligned_realloc, (void* p, std::size_t size, std::size_t alignment),
                             (p, size, alignment), noteAllocation())
VANDRELL_WRAP_HEAP_FUNCTION (void*, _aligned_offset_realloc,
                             (void* p, std::size_t size, std::size_t alignment, std::size_t offset),
                             (p, size, alignment, offset), noteAllocation())
VANDRELL_WRAP_HEAP_FUNCTION (void, _aligned_free, (void* p), (p), noteFree (p))
VANDRELL_WRAP_HEAP_FUNCTION (char*, _strdup, (const char* text), (text), noteAllocation())
VANDRELL_WRAP_HEAP_FUNCTION (wchar_t*, _wcsdup, (const wchar_t* text), (text), noteAllocation())

namespace
{
std::string describeFrame (void* address)
{
    char line[MAX_PATH + 64];
    HMODULE module = nullptr;
    if (! GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR> (address), &module)
        || module == nullptr)
    {
        std::snprintf (line, sizeof (line), "%p", address);
        return line;
    }

    char path[MAX_PATH] {};
    const auto length = GetModuleFileNameA (module, path, (DWORD) sizeof (path));
    const char* file = length > 0 ? path : "?";
    for (const char* p = file; *p != 0; ++p)
        if (*p == '\\' || *p == '/')
            file = p + 1;

    std::snprintf (line, sizeof (line), "%s+0x%zx", file,
                   (std::size_t) ((std::uintptr_t) address - (std::uintptr_t) module));
    return line;
}
} // namespace
#endif

#if VANDRELL_COUNT_WITH_SANITIZER_HOOKS
namespace
{
void countAllocation (const volatile void*, std::size_t) { noteAllocation(); }
void countFree (const volatile void* p) { noteFree (p); }

const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, countFree);
} // namespace

 #if VANDRELL_THREAD_SANITIZER
// ThreadSanitizer runs the hooks for malloc, calloc, realloc and operator new but not for the
// aligned allocations: those are counted here, in front of the runtime's own functions.
  #include <atomic>
  #include <dlfcn.h>

namespace
{
// Looked up on first use, on whichever thread that is; every thread finds the same function.
template <typename Function>
Function* runtimeFunction (const char* name, std::atomic<Function*>& cache)
{
    auto* function = cache.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
        cache.store (function, std::memory_order_release);
    }
    return function;
}

using AlignedFunction = void* (std::size_t, std::size_t);
using PageFunction = void* (std::size_t);
using PosixMemalignFunction = int (void**, std::size_t, std::size_t);
std::atomic<AlignedFunction*> runtimeMemalign { nullptr };
std::atomic<AlignedFunction*> runtimeAlignedAlloc { nullptr };
std::atomic<PosixMemalignFunction*> runtimePosixMemalign { nullptr };
std::atomic<PageFunction*> runtimeValloc { nullptr };
std::atomic<PageFunction*> runtimePvalloc { nullptr };
} // namespace

  #define VANDRELL_HEAP_ENTRY __attribute__ ((visibility ("default")))
extern "C"
{
VANDRELL_HEAP_ENTRY void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return runtimeFunction ("memalign", runtimeMemalign) (alignment, size);
}

VANDRELL_HEAP_ENTRY void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return runtimeFunction ("aligned_alloc", runtimeAlignedAlloc) (alignment, size);
}

VANDRELL_HEAP_ENTRY int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return runtimeFunction ("posix_memalign", runtimePosixMemalign) (result, alignment, size);
}

VANDRELL_HEAP_ENTRY void* valloc (std::size_t size) noexcept
{
    noteAllocation();
    return runtimeFunction ("valloc", runtimeValloc) (size);
}

VANDRELL_HEAP_ENTRY void* pvalloc (std::size_t size) noexcept
{
    noteAllocation();
    return runtimeFunction ("pvalloc", runtimePvalloc) (size);
}
} // extern "C"
 #endif
#endif

//==============================================================================
namespace Vandrell::TestSupport
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
   #if VANDRELL_COUNT_BY_INTERPOSING
    loadUnwinder();
   #endif
    auto& c = countsForCounter();
    outermost = c.depth == 0;
    if (outermost)
    {
        c.siteWanted = true;
        c.siteFrames = 0;
    }
    allocationsAtStart = c.allocations;
    freesAtStart = c.frees;
    ++c.depth;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    auto& c = countsForCounter();
    --c.depth;
    if (outermost)
        c.siteWanted = false;
}

std::size_t ScopedAllocationCounter::allocations() const { return countsForCounter().allocations - allocationsAtStart; }
std::size_t ScopedAllocationCounter::frees() const { return countsForCounter().frees - freesAtStart; }

std::string ScopedAllocationCounter::firstAllocationSite() const
{
    std::string text;
   #if VANDRELL_COUNT_BY_INTERPOSING || VANDRELL_COUNT_BY_WRAPPING
    auto& c = countsForCounter();
    const bool wasBusy = c.busy;
    c.busy = true;
    constexpr int framesShown = 10;
    for (int i = ownFrames; i < c.siteFrames && i < ownFrames + framesShown; ++i)
        text += "  " + describeFrame (c.site[i]) + "\n";
    c.busy = wasBusy;
   #endif
    return text;
}

bool ScopedAllocationCounter::isAvailable()
{
   #if VANDRELL_COUNT_BY_INTERPOSING || VANDRELL_COUNT_BY_WRAPPING
    return true;
   #elif VANDRELL_COUNT_WITH_SANITIZER_HOOKS
    return hooksInstalled != 0;
   #else
    return false;
   #endif
}

const char* ScopedAllocationCounter::unavailableReason()
{
   #if VANDRELL_COUNT_WITH_SANITIZER_HOOKS
    return "the sanitizer runtime refused the allocation hooks";
   #else
    return "heap calls cannot be counted in this build: its C library cannot be interposed "
           "and it has no sanitizer allocation hooks";
   #endif
}
} // namespace Vandrell::TestSupport
