# GLEW for the Windows build, as the imported static library glew_static. Debian has no mingw
# GLEW, so tools/build_glew_mingw.sh compiles one from Debian's glew source package into the
# build folder at configure time (once; it is reused while it is there).
#
# Everything that links glew_static is compiled with GLEW_STATIC: without it glew.h declares its
# functions dllimport and the link looks for a glew32.dll that no host has.
if(TARGET glew_static)
  return()
endif()

set(ZANEBS_GLEW_DIR ${CMAKE_BINARY_DIR}/glew CACHE PATH "Where the static mingw GLEW is built")
set(_glew_library ${ZANEBS_GLEW_DIR}/lib/libglew32.a)
if(NOT EXISTS ${_glew_library})
  message(STATUS "Building static GLEW for Windows in ${ZANEBS_GLEW_DIR}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER} AR=${CMAKE_AR}
            ${CMAKE_CURRENT_LIST_DIR}/../tools/build_glew_mingw.sh ${ZANEBS_GLEW_DIR}
    RESULT_VARIABLE _glew_result)
  if(NOT _glew_result EQUAL 0 OR NOT EXISTS ${_glew_library})
    message(FATAL_ERROR "tools/build_glew_mingw.sh could not build GLEW (see above)")
  endif()
endif()

add_library(glew_static STATIC IMPORTED GLOBAL)
set_target_properties(glew_static PROPERTIES
  IMPORTED_LOCATION ${_glew_library}
  INTERFACE_INCLUDE_DIRECTORIES ${ZANEBS_GLEW_DIR}/include
  INTERFACE_COMPILE_DEFINITIONS "GLEW_STATIC;GLEW_NO_GLU"
  INTERFACE_LINK_LIBRARIES opengl32)
