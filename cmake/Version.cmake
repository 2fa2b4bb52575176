# The project's one version: project(ZanEBS VERSION ...) is the plug-in's own version, and with
# the commit of a git checkout it is the version every program, package and resource shows
# ("2.0+g9955790"; a tree with uncommitted changes adds ".dirty"). ZANEBS_VERSION_FULL may be
# given on the command line to stamp a build made outside git.
if(NOT DEFINED ZANEBS_VERSION_FULL)
  set(ZANEBS_VERSION_FULL ${PROJECT_VERSION})
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE zanebs_commit
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE zanebs_git_result)
    if(zanebs_git_result EQUAL 0 AND zanebs_commit)
      set(ZANEBS_VERSION_FULL "${PROJECT_VERSION}+g${zanebs_commit}")
      execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE zanebs_changes
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(zanebs_changes)
        string(APPEND ZANEBS_VERSION_FULL ".dirty")
      endif()
    endif()
  endif()
endif()

set(ZANEBS_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zanebs_version.h.in ${ZANEBS_GENERATED_DIR}/zanebs_version.h
               @ONLY)
add_library(zanebs_version INTERFACE)
target_include_directories(zanebs_version INTERFACE ${ZANEBS_GENERATED_DIR})

# What the DLL's version resource and the packages say about the project.
set(ZANEBS_PRODUCT_NAME "ZAN EBS Alert")
set(ZANEBS_FILE_DESCRIPTION "ZAN EBS Alert, an FFGL 2.1 video effect (x86-64)")
set(ZANEBS_AUTHORS "the ZanEBS authors")
set(ZANEBS_COPYRIGHT "Copyright (c) ${ZANEBS_AUTHORS}")
set(ZANEBS_LICENSE "MIT License")
