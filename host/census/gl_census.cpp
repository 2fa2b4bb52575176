/*
 * Counts OpenGL calls by standing between the caller and the driver: assembler stubs named after
 * the OpenGL 1.1 functions, and a pool of unnamed ones given out by the replaced loaders, bump a
 * counter and jump on. One slot number indexes the counters, the jump targets and the registry's
 * names, real addresses and hooks. Begin and End swap the counter array under the stubs, so a stub
 * has no condition to test. A constructor fills the OpenGL 1.1 slots before main, the loaders fill
 * the others as names are resolved, and Snapshot turns the live counters into a map by name.
 * UncountedEntryPoints reads a loaded library's relocations to find calls that bypass the stubs.
 */
#include "census/gl_census.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#if !defined(__x86_64__) || !defined(__linux__)
#error "the GL census stubs are written for Linux on x86-64"
#endif

// No GL header here: the stubs below define the OpenGL 1.1 functions under their own names.

// The OpenGL 1.1 names, one CENSUS_DIRECT(name) each, generated from GLEW's header at configure
// time (see CMakeLists.txt).
#define CENSUS_DIRECT(name) extern "C" void name();
#include "census_direct_names.inc"
#undef CENSUS_DIRECT

namespace {

// The same list is expanded here, in kDirectEntries and in the assembler block. Because the order
// is the same, position n is slot n in all three.
constexpr const char* kDirectNames[] = {
#define CENSUS_DIRECT(name) #name,
#include "census_direct_names.inc"
#undef CENSUS_DIRECT
};
// Addresses of the stubs themselves, not of the library's functions: the assembler block below
// defines these symbols. Counted hands them out and IsStub compares against them.
const void* const kDirectEntries[] = {
#define CENSUS_DIRECT(name) reinterpret_cast<const void*>(&name),
#include "census_direct_names.inc"
#undef CENSUS_DIRECT
};
constexpr size_t kDirectSlots = sizeof kDirectNames / sizeof kDirectNames[0];
// Slots for what the loaders hand out: GLEW resolves about 2,900 names.
#define CENSUS_GENERIC_SLOTS 8192
constexpr size_t kGenericSlots = CENSUS_GENERIC_SLOTS;
// Has to agree with the .balign 32 in the assembler block, since GenericStub finds a stub by
// multiplication. The three instructions take at most 20 bytes; a body longer than 32 would be
// padded to 64 and every computed address after the first would be wrong.
constexpr size_t kGenericStubBytes = 32;  // every generic stub starts on this boundary
// The loader calls themselves, counted after the stubs' slots.
constexpr const char* kLoaderNames[] = {"glXGetProcAddressARB", "glXGetProcAddress",
                                        "eglGetProcAddress"};
constexpr size_t kLoaderSlots = sizeof kLoaderNames / sizeof kLoaderNames[0];
// Slots run in three blocks: the OpenGL 1.1 stubs from 0, then the 8192 generic ones, then the
// loaders. eglGetProcAddress, third in kLoaderNames, is therefore kFirstLoaderSlot + 2.
constexpr size_t kFirstLoaderSlot = kDirectSlots + kGenericSlots;
// Being one past the last slot, this value also serves as SlotOf's answer for "no slot left".
constexpr size_t kSlots = kFirstLoaderSlot + kLoaderSlots;

}  // namespace

// What the stubs read: the counter array in use (the live one inside plugMain, the discarded
// one outside) and where each slot's real entry point is.
extern "C" {
// Hidden visibility lets the stubs address these symbols relative to %rip, without the global
// offset table, and keeps libraries opened later from binding to them.
__attribute__((visibility("hidden"))) uint64_t census_live[kSlots];
__attribute__((visibility("hidden"))) uint64_t census_discard[kSlots];
// Initialised at load time to the discarded array, so a stub has a valid array to write to even
// before the first Begin.
__attribute__((visibility("hidden"))) uint64_t* census_counts = census_discard;
__attribute__((visibility("hidden"))) const void* census_targets[kSlots];
__attribute__((visibility("hidden"))) extern char census_generic_stubs[];
}

// Each stub: one increment of its slot in the counter array in use, then a jump to the real
// function with every argument register untouched (r11 is the scratch register the ABI leaves
// free at a call).
#define CENSUS_STUB_BODY                                 \
    "  movq census_counts(%rip), %r11\n"                 \
    "  incq (census_slot * 8)(%r11)\n"                   \
    "  jmpq *(census_targets + census_slot * 8)(%rip)\n" \
    "  .set census_slot, census_slot + 1\n"
// Two steps, so that CENSUS_GENERIC_SLOTS becomes 8192 before it is quoted. With #x alone the
// assembler would see the macro's name.
#define CENSUS_STRING(x) #x
#define CENSUS_EXPAND_STRING(x) CENSUS_STRING(x)

// census_slot is an assembler variable that each stub body raises by one, so every stub has its
// own slot built in as a constant: slot 3 increments the counter at byte 24 and jumps through the
// target at byte 24. The direct stubs come first, which makes the first generic stub slot
// kDirectSlots. The increment has no lock prefix and relies on calls coming from one thread.
// Pushing and popping the section returns the compiler to where it was.
asm(".pushsection .text, \"ax\", @progbits\n"
    ".set census_slot, 0\n"
#define CENSUS_DIRECT(name) \
    ".globl " #name         \
    "\n"                    \
    ".type " #name          \
    ", @function\n"         \
    ".balign 16\n" #name ":\n" CENSUS_STUB_BODY ".size " #name ", . - " #name "\n"
#include "census_direct_names.inc"
#undef CENSUS_DIRECT
    ".globl census_generic_stubs\n"
    ".hidden census_generic_stubs\n"
    ".balign 32\n"
    "census_generic_stubs:\n"
    ".rept " CENSUS_EXPAND_STRING(CENSUS_GENERIC_SLOTS) "\n"
    "  .balign 32\n" CENSUS_STUB_BODY
    ".endr\n"
    ".popsection\n");

namespace {

// Reached by a jump from a stub, with whatever arguments the GL call had, so it reads none of
// them. It ends the program with a message where a null target would only crash.
extern "C" void CensusNoEntryPoint() {
    std::fputs("GL census: a stub was called that has no GL entry point behind it\n", stderr);
    std::abort();
}

using ProcAddress = void (*)();

// The C++ side of the slot table. Slots are given out in order and not taken back, so a stub
// address a plug-in holds keeps its meaning. census_targets is derived from reals and hooks;
// change either one through SetReal's rule or the stub goes on jumping to the old place.
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, size_t> slotOfName;
    std::array<std::string, kSlots> names;
    std::array<const void*, kSlots> reals{};  // the entry points behind the stubs
    std::array<const void*, kSlots> hooks{};  // a tracer's replacement, called after counting
    // Generic slots in use; the next free one is kDirectSlots + generics.
    size_t generics = 0;
    std::vector<std::string> uncounted;  // resolved after the stubs ran out
    // Open Begin scopes. Begin, End and Counting use it without the mutex.
    int depth = 0;
};

// A local static is built on first use, so the constructor function below can rely on it whatever
// the order of static initialisation.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// RTLD_NEXT starts the search after the executable. A plain lookup would find the stub or loader
// of the same name defined here, which would then call itself without end.
void* FindNext(const char* name, const char* library) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found != nullptr) return found;
    // The plug-in's own libraries are opened locally, out of RTLD_NEXT's reach.
    void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    // The handle is not closed, which keeps the returned address valid for the rest of the run.
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

// Chooses where a slot's stub jumps: the hook if there is one, else the real function, else
// CensusNoEntryPoint, so the target is not null. The real address is stored even under a hook,
// because the hook calls on through it.
void SetReal(Registry& registry, size_t slot, const void* real) {
    registry.reals[slot] = real;
    const void* target = registry.hooks[slot] != nullptr ? registry.hooks[slot] : real;
    census_targets[slot] =
        target != nullptr ? target : reinterpret_cast<const void*>(&CensusNoEntryPoint);
}

// Before main: every OpenGL 1.1 stub points at libOpenGL's function of the same name.
__attribute__((constructor)) void ResolveDirectStubs() {
    Registry& registry = TheRegistry();
    // Covers the generic slots too, which have no function until a loader call or a hook claims
    // them.
    for (size_t slot = 0; slot < kSlots; ++slot)
        census_targets[slot] = reinterpret_cast<const void*>(&CensusNoEntryPoint);
    for (size_t slot = 0; slot < kDirectSlots; ++slot) {
        registry.names[slot] = kDirectNames[slot];
        registry.slotOfName.emplace(kDirectNames[slot], slot);
        SetReal(registry, slot, FindNext(kDirectNames[slot], "libOpenGL.so.0"));
    }
    // The loaders are named for Snapshot only. They stay out of slotOfName, as they have no stub.
    for (size_t i = 0; i < kLoaderSlots; ++i)
        registry.names[kFirstLoaderSlot + i] = kLoaderNames[i];
}

// Valid only for generic slots. Slot kDirectSlots + 3, for example, is 96 bytes into the block.
const void* GenericStub(size_t slot) {
    return census_generic_stubs + (slot - kDirectSlots) * kGenericStubBytes;
}

// The generic stubs are one contiguous block, so a range test settles them; the direct ones are
// compared one by one.
bool IsStub(const void* address) {
    const char* at = static_cast<const char*>(address);
    if (at >= census_generic_stubs && at < census_generic_stubs + kGenericSlots * kGenericStubBytes)
        return true;
    for (const void* entry : kDirectEntries)
        if (entry == address) return true;
    return false;
}

// OpenGL functions get a counting stub; GLX, EGL and anything else passes as it came.
bool IsCountedName(std::string_view name) {
    // The length test comes first, so that name[2] exists. "glXSwapBuffers" fails on the X and
    // "eglInitialize" on the prefix, but "glewInit" passes, which is why UncountedEntryPoints
    // excludes that prefix itself.
    return name.size() > 2 && name.substr(0, 2) == "gl" && name[2] != 'X';
}

// The slot of a name, made on first sight; kSlots when the stubs have run out.
size_t SlotOf(Registry& registry, const std::string& name) {
    // The caller holds the mutex. A name seen before gets its old slot, so resolving it twice,
    // through the same loader or another, still gives one counter.
    const auto known = registry.slotOfName.find(name);
    if (known != registry.slotOfName.end()) return known->second;
    if (registry.generics == kGenericSlots) return kSlots;
    const size_t slot = kDirectSlots + registry.generics++;
    registry.names[slot] = name;
    registry.slotOfName.emplace(name, slot);
    return slot;
}

void* Counted(const char* name, void* real) {
    // A null result stays null, so a caller's test for a missing function still works. A stub in
    // its place would look like a function that is there.
    if (name == nullptr || real == nullptr || !IsCountedName(name)) return real;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const size_t slot = SlotOf(registry, name);
    if (slot == kSlots) {
        // Appended at every resolution, so a name resolved repeatedly after the stubs ran out
        // appears repeatedly.
        registry.uncounted.emplace_back(name);
        return real;
    }
    // OpenGL 1.1 names keep the target the constructor gave them; the address the loader found is
    // not used.
    if (slot < kDirectSlots) return const_cast<void*>(kDirectEntries[slot]);
    // The target has to be set before the stub's address is given out. If the name is resolved
    // again, the newest address replaces the earlier one.
    SetReal(registry, slot, real);
    return const_cast<void*>(GenericStub(slot));
}

// The index is the position in kLoaderNames. Going through census_counts sends calls made outside
// a scope to the discarded array, as the stubs do.
void CountLoaderCall(size_t index) {
    ++census_counts[kFirstLoaderSlot + index];
}

template <class Fn>
Fn Real(const char* name, const char* library) {
    return reinterpret_cast<Fn>(FindNext(name, library));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The loaders, found in the executable before libGLX and libEGL.
extern "C" {

__attribute__((visibility("default"))) ProcAddress glXGetProcAddressARB(const unsigned char* name) {
    using Fn = ProcAddress (*)(const unsigned char*);
    // Looked up once, on the first call.
    static const Fn real = Real<Fn>("glXGetProcAddressARB", "libGLX.so.0");
    CountLoaderCall(0);
    // The call has been counted by now, even on a system where the real loader is absent.
    if (real == nullptr) return nullptr;
    const char* text = reinterpret_cast<const char*>(name);
    return reinterpret_cast<ProcAddress>(Counted(text, reinterpret_cast<void*>(real(name))));
}

__attribute__((visibility("default"))) ProcAddress glXGetProcAddress(const unsigned char* name) {
    using Fn = ProcAddress (*)(const unsigned char*);
    static const Fn real = Real<Fn>("glXGetProcAddress", "libGLX.so.0");
    CountLoaderCall(1);
    if (real == nullptr) return nullptr;
    const char* text = reinterpret_cast<const char*>(name);
    return reinterpret_cast<ProcAddress>(Counted(text, reinterpret_cast<void*>(real(name))));
}

__attribute__((visibility("default"))) ProcAddress eglGetProcAddress(const char* name) {
    using Fn = ProcAddress (*)(const char*);
    static const Fn real = Real<Fn>("eglGetProcAddress", "libEGL.so.1");
    CountLoaderCall(2);
    if (real == nullptr) return nullptr;
    return reinterpret_cast<ProcAddress>(Counted(name, reinterpret_cast<void*>(real(name))));
}

// What PluginLibrary::Call looks for (weak references there).
void ffhost_census_enter() {
    ffhost::census::Begin();
}
void ffhost_census_leave() {
    ffhost::census::End();
}

}  // extern "C"

namespace ffhost::census {

// glDrawBuffer and glDrawBuffers choose the colour buffers to write and draw nothing, so they are
// taken out before the prefix test.
bool IsDraw(const std::string& name) {
    if (name == "glDrawBuffer" || name == "glDrawBuffers") return false;
    return StartsWith(name, "glDraw") || StartsWith(name, "glMultiDraw");
}
bool IsUpload(const std::string& name) {
    return name == "glBufferData" || name == "glBufferSubData" || StartsWith(name, "glMapBuffer") ||
           name == "glNamedBufferData" || name == "glNamedBufferSubData" ||
           StartsWith(name, "glMapNamedBuffer");
}
bool IsLookup(const std::string& name) {
    return StartsWith(name, "glGet") || StartsWith(name, "glIs");
}
// "Index" takes in names such as glGetUniformBlockIndex. Whatever matches here matches IsLookup
// too, so the two sums overlap and must not be added together.
bool IsLocationLookup(const std::string& name) {
    return StartsWith(name, "glGet") &&
           (name.find("Location") != std::string::npos || name.find("Index") != std::string::npos);
}
bool IsLoaderCall(const std::string& name) {
    for (const char* loader : kLoaderNames)
        if (name == loader) return true;
    return false;
}

namespace {
template <class Predicate>
uint64_t SumOf(const Counts& counts, Predicate predicate) {
    uint64_t sum = 0;
    for (const auto& [name, calls] : counts.perFunction)
        if (predicate(name)) sum += calls;
    return sum;
}
}  // namespace

uint64_t Counts::Total() const {
    return SumOf(*this, [](const std::string& name) { return !IsLoaderCall(name); });
}
uint64_t Counts::Draws() const {
    return SumOf(*this, IsDraw);
}
uint64_t Counts::Uploads() const {
    return SumOf(*this, IsUpload);
}
uint64_t Counts::Lookups() const {
    return SumOf(*this, IsLookup);
}
uint64_t Counts::LocationLookups() const {
    return SumOf(*this, IsLocationLookup);
}
uint64_t Counts::Of(const std::string& name) const {
    // Uses find, because operator[] would add an entry for a name that was not called.
    const auto found = perFunction.find(name);
    return found != perFunction.end() ? found->second : 0;
}
Counts& Counts::operator+=(const Counts& other) {
    for (const auto& [name, calls] : other.perFunction)
        perFunction[name] += calls;
    return *this;
}

// Only the outermost scope switches arrays: after Begin, Begin, End the depth is 1 and the live
// array is still in use; the second End brings back the discarded one.
void Begin() {
    if (TheRegistry().depth++ == 0) census_counts = census_live;
}
void End() {
    Registry& registry = TheRegistry();
    // The first test makes a surplus End do nothing; without it the depth would go negative and
    // the next Begin would not start counting.
    if (registry.depth > 0 && --registry.depth == 0) census_counts = census_discard;
}
bool Counting() {
    return TheRegistry().depth > 0;
}

// Leaves out slots with a zero counter, so a function that was not called has no entry and
// Counts::Of reports 0 for it. The counters keep running.
Counts Snapshot() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    Counts counts;
    for (size_t slot = 0; slot < kSlots; ++slot)
        if (census_live[slot] != 0) counts.perFunction[registry.names[slot]] += census_live[slot];
    return counts;
}

// Clears the counters only. Names, slots, hooks and the stubs already handed out stay as they are.
void Reset() {
    std::memset(census_live, 0, sizeof census_live);
}

// Hooking a name not yet resolved reserves its slot, and the loader later finds that slot and
// fills in the real address. Such a name already counts in ResolvedStubs. A null hook sends calls
// back to the real function.
bool Hook(const std::string& name, const void* hook) {
    if (!IsCountedName(name)) return false;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const size_t slot = SlotOf(registry, name);
    if (slot == kSlots) return false;
    registry.hooks[slot] = hook;
    SetReal(registry, slot, registry.reals[slot]);
    return true;
}

// Returns the address of the registry's entry, not its value, so a caller may keep the pointer and
// see the function appear once it is resolved. Null means the name has no slot yet; none is made
// here.
const void* const* RealEntryPoint(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto known = registry.slotOfName.find(name);
    return known != registry.slotOfName.end() ? &registry.reals[known->second] : nullptr;
}

size_t ResolvedStubs() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.generics;
}
size_t StubCapacity() {
    return kGenericSlots;
}

// Finds the library's symbol, string and relocation tables through its dynamic section, then
// compares the address bound to each import with the stubs. Imports must be bound already: under
// lazy binding an unused slot still points into the library's own PLT and is reported.
std::vector<std::string> UncountedEntryPoints(void* libraryHandle) {
    std::vector<std::string> problems;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (const std::string& name : registry.uncounted)
            problems.push_back(name + " was resolved after the census ran out of stubs");
    }
    link_map* map = nullptr;
    if (libraryHandle == nullptr || dlinfo(libraryHandle, RTLD_DI_LINKMAP, &map) != 0 ||
        map == nullptr) {
        problems.emplace_back("the library's link map cannot be read");
        return problems;
    }
    const ElfW(Addr) base = map->l_addr;
    // The loader may or may not have relocated the dynamic section's addresses in place.
    const auto address = [base](ElfW(Addr) value) { return value < base ? value + base : value; };
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    // Index 0 is the general relocation table and index 1 the one for PLT calls. The sizes are in
    // bytes. Entries of the dynamic section come in no fixed order, so everything is collected
    // before use.
    const ElfW(Rela) * tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
            case DT_SYMTAB:
                symbols = reinterpret_cast<const ElfW(Sym)*>(address(entry->d_un.d_ptr));
                break;
            case DT_STRTAB:
                strings = reinterpret_cast<const char*>(address(entry->d_un.d_ptr));
                break;
            case DT_RELA:
                tables[0] = reinterpret_cast<const ElfW(Rela)*>(address(entry->d_un.d_ptr));
                break;
            case DT_RELASZ:
                sizes[0] = entry->d_un.d_val;
                break;
            case DT_JMPREL:
                tables[1] = reinterpret_cast<const ElfW(Rela)*>(address(entry->d_un.d_ptr));
                break;
            case DT_PLTRELSZ:
                sizes[1] = entry->d_un.d_val;
                break;
            default:
                break;
        }
    }
    if (symbols == nullptr || strings == nullptr) {
        problems.emplace_back("the library has no dynamic symbol table");
        return problems;
    }
    for (int t = 0; t < 2; ++t) {
        for (size_t i = 0; tables[t] != nullptr && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& relocation = tables[t][i];
            const auto type = ELF64_R_TYPE(relocation.r_info);
            // These relocations store the bare address of the symbol. R_X86_64_64 stores address
            // plus addend, so it qualifies only with an addend of 0.
            const bool plainAddress = type == R_X86_64_JUMP_SLOT || type == R_X86_64_GLOB_DAT ||
                                      (type == R_X86_64_64 && relocation.r_addend == 0);
            const ElfW(Sym)& symbol = symbols[ELF64_R_SYM(relocation.r_info)];
            // An undefined section index marks an import; symbols the library defines itself are
            // skipped.
            if (!plainAddress || symbol.st_shndx != SHN_UNDEF) continue;
            const std::string name = strings + symbol.st_name;
            const void* bound = *reinterpret_cast<void* const*>(base + relocation.r_offset);
            if (name == "dlsym" || name == "dlvsym") {
                problems.push_back("imports " + name + ": what it finds with it is not counted");
            } else if (StartsWith(name, "__glew")) {
                // GLEW's pointer variable: what the plug-in calls is the pointer stored in it.
                const void* function = *static_cast<void* const*>(bound);
                // A null pointer means GLEW has not loaded that function, so there is nothing to
                // call through it.
                if (function != nullptr && !IsStub(function))
                    problems.push_back(name + " points at an uncounted entry point");
            } else if (IsLoaderCall(name)) {
                const void* ours = name == "eglGetProcAddress"
                                       ? reinterpret_cast<const void*>(&eglGetProcAddress)
                                   : name == "glXGetProcAddress"
                                       ? reinterpret_cast<const void*>(&glXGetProcAddress)
                                       : reinterpret_cast<const void*>(&glXGetProcAddressARB);
                if (bound != ours) problems.push_back(name + " is not the census's loader");
            } else if (IsCountedName(name) && !StartsWith(name, "glew")) {
                // GLEW's own functions, such as glewInit, share the "gl" prefix but are not OpenGL
                // calls.
                if (!IsStub(bound))
                    problems.push_back(name + " is bound to an uncounted entry point");
            }
        }
    }
    return problems;
}

}  // namespace ffhost::census
