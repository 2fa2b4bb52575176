# zanebs_add_plugin(<target> [DEFINES d1 d2 ...])
#
# Builds the plug-in library from every source under src/. Extra DEFINES make test-only variants
# (a broken shader source, say); the shipped library is the one built without any.
# Also provides the object library zanebs_objects for tests that call the pure parts directly.

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/GlewStatic.cmake)
  # The version resource, compiled by mingw's windres.
  enable_language(RC)
  set(ZANEBS_VERSION_RC ${ZANEBS_GENERATED_DIR}/zanebs_version.rc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/zanebs_version.rc.in ${ZANEBS_VERSION_RC} @ONLY)
else()
  find_package(OpenGL REQUIRED COMPONENTS OpenGL)
  find_package(GLEW REQUIRED)
endif()

file(GLOB_RECURSE ZANEBS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
set(ZANEBS_EXPORTS_MAP ${PROJECT_SOURCE_DIR}/src/kit/exports.map)

function(zanebs_link_gl target)
  if(WIN32)
    target_link_libraries(${target} PRIVATE glew_static opengl32)
  else()
    # libOpenGL alone: the plug-in draws in its host's context and makes no GLX call itself.
    target_link_libraries(${target} PUBLIC GLEW::GLEW OpenGL::OpenGL)
  endif()
endfunction()

function(zanebs_add_plugin target)
  cmake_parse_arguments(ARG "" "" "DEFINES" ${ARGN})
  add_library(${target} MODULE ${ZANEBS_SOURCES} ${ZANEBS_VERSION_RC})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE zanebs_version)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${target}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  zanebs_link_gl(${target})
  if(WIN32)
    # Only system DLLs at run time: the C++ runtime, libgcc and winpthread go inside. The
    # release DLL is stripped of the runtime's debug sections, which would double its size. The
    # linker stamps no build time into the image, so the same sources give the same DLL. The
    # linker map names every archive member linked in: tools/test_release.sh holds it against
    # THIRD-PARTY.txt, so code under a licence with no notice there cannot slip in.
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
                        -Wl,--no-insert-timestamp $<$<CONFIG:Release>:-s>
                        -Wl,-Map=$<TARGET_FILE_DIR:${target}>/${target}.map)
  else()
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${ZANEBS_EXPORTS_MAP} -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZANEBS_EXPORTS_MAP})
  endif()
endfunction()

if(NOT TARGET zanebs_objects AND NOT WIN32)
  add_library(zanebs_objects OBJECT ${ZANEBS_SOURCES})
  target_include_directories(zanebs_objects PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zanebs_objects PUBLIC zanebs_version)
  zanebs_link_gl(zanebs_objects)
endif()
