// The OpenGL default state of the host contract, written once: after instantiation, every frame
// and de-instantiation the context must be back in it, with the host's framebuffer still bound.
// The tables below say what it is; the check reads the context against them, the reset writes
// them back, and the tests break each entry in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ffhost {

// A read-only view of one of the tables.
template <class Entry>
struct GLStateTable {
    const Entry* first;
    size_t count;
    const Entry* begin() const { return first; }
    const Entry* end() const { return first + count; }
    size_t size() const { return count; }
};

// Nothing bound to the target, on any texture unit.
struct GLTextureTarget {
    uint32_t target;
    uint32_t binding;  // what glGetIntegerv asks
    const char* name;
};

// Nothing bound to the generic binding point. The element array binding belongs to the vertex
// array and is not in this table.
struct GLBufferTarget {
    uint32_t target;
    uint32_t binding;
    const char* name;
};

// glBindBufferBase also fills an indexed binding point, which glBindBuffer(target, 0) leaves.
struct GLIndexedBufferTarget {
    uint32_t target;
    uint32_t binding;
    uint32_t count;  // the limit that says how many indices there are
    const char* name;
};

// A capability and whether it is on.
struct GLSwitch {
    uint32_t capability;
    bool enabled;
    const char* name;
};

// A single-valued setting, with the call that sets it (keeping the settings it shares a call
// with, as the blend factors do).
struct GLEnumSetting {
    uint32_t query;
    int32_t expected;
    const char* what;
    void (*set)(int32_t value);
};

GLStateTable<GLTextureTarget> DefaultTextureTargets();
GLStateTable<GLBufferTarget> DefaultBufferTargets();
GLStateTable<GLIndexedBufferTarget> DefaultIndexedBufferTargets();
GLStateTable<GLSwitch> DefaultSwitches();
GLStateTable<GLEnumSetting> DefaultEnumSettings();

// Compares the current context with the default state: besides the tables, no program; active
// texture GL_TEXTURE0; vertex array 0 with no element array buffer; depth mask on; polygon mode
// fill; colour mask all on; hostFramebuffer bound for drawing and reading.
// The check restores whatever it touches (the active texture unit, the vertex array).
std::vector<std::string> CheckDefaultState(uint32_t hostFramebuffer = 0);

// Puts the context back in the default state the check expects, and clears the GL error flags
// (whatever a plug-in got wrong is not the next call's fault either).
void ResetToDefaultState(uint32_t hostFramebuffer = 0);

// Reads glGetError until it answers GL_NO_ERROR, one entry per error ("GL_INVALID_ENUM").
std::vector<std::string> DrainGLErrors();

// The GL enum's name for the values these checks print ("GL_SRC_ALPHA"), else hexadecimal.
std::string GLEnumName(uint32_t value);

}  // namespace ffhost
