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

thread_local ThreadCounts counts;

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
    auto& c = counts;
    if (c.depth <= 0 || c.busy)
        return;

    ++c.allocations;

   #if VANDRELL_COUNT_BY_INTERPOSING
    if (c.siteWanted)
    {
        c.siteWanted = false;
        recordSite (c);
    }
   #endif
}

inline void noteFree (const volatile void* p)
{
    auto& c = counts;
    if (p != nullptr && c.depth > 0 && ! c.busy)
        ++c.frees;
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
    auto& c = counts;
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
    --counts.depth;
    if (outermost)
        counts.siteWanted = false;
}

std::size_t ScopedAllocationCounter::allocations() const { return counts.allocations - allocationsAtStart; }
std::size_t ScopedAllocationCounter::frees() const { return counts.frees - freesAtStart; }

std::string ScopedAllocationCounter::firstAllocationSite() const
{
    std::string text;
   #if VANDRELL_COUNT_BY_INTERPOSING
    auto& c = counts;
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
   #if VANDRELL_COUNT_BY_INTERPOSING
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
