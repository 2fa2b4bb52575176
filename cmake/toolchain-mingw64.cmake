# Cross-compiling the Windows x86-64 plug-in with Debian's mingw-w64 (posix thread model):
#   apt-get install g++-mingw-w64-x86-64-posix mingw-w64-tools
#   cmake --preset windows && cmake --build --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZANEBS_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix variants: the win32 thread model's libstdc++ lacks std::thread and friends, and the
# posix one is what Debian's -posix packages build against static winpthread.
set(CMAKE_C_COMPILER ${ZANEBS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZANEBS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZANEBS_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZANEBS_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZANEBS_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")
set(ZANEBS_MINGW_OBJDUMP ${ZANEBS_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ZANEBS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

