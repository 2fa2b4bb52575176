# The project's one version, which every program, package and resource shows: from a git
# checkout what tools/version.sh says ("2.0+r224.g394e06c", ".dirty" added while the tree has
# changes or untracked files), in a source archive its VERSION file. project(ZanEBS VERSION ...)
# stays the plug-in's own version. ZANEBS_VERSION_FULL may be given on the command line to stamp
# a build made otherwise.
if(NOT DEFINED ZANEBS_VERSION_FULL)
  if(EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/version.sh --dirty ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE ZANEBS_VERSION_FULL ERROR_VARIABLE zanebs_version_error
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zanebs_version_result)
    if(NOT zanebs_version_result EQUAL 0)
      # A developer's build of a shallow clone still builds; tools/release.sh refuses one.
      set(ZANEBS_VERSION_FULL "${PROJECT_VERSION}+unknown")
      message(WARNING "${zanebs_version_error}The build is versioned ${ZANEBS_VERSION_FULL}.")
    endif()
  elseif(EXISTS ${PROJECT_SOURCE_DIR}/VERSION)
    file(STRINGS ${PROJECT_SOURCE_DIR}/VERSION ZANEBS_VERSION_FULL LIMIT_COUNT 1)
  else()
    set(ZANEBS_VERSION_FULL "${PROJECT_VERSION}+unknown")
  endif()
endif()

# The Windows resource's FILEVERSION and PRODUCTVERSION: major.minor.patch of the version and the
# commits since it, so that Windows too sees every later commit as newer.
string(REGEX MATCH "^([0-9]+)(\\.([0-9]+))?(\\.([0-9]+))?" zanebs_numbers "${ZANEBS_VERSION_FULL}")
if(NOT zanebs_numbers)
  message(FATAL_ERROR "the version \"${ZANEBS_VERSION_FULL}\" does not begin with major.minor")
endif()
set(zanebs_major ${CMAKE_MATCH_1})
set(zanebs_minor 0)
set(zanebs_patch 0)
if(CMAKE_MATCH_3)
  set(zanebs_minor ${CMAKE_MATCH_3})
endif()
if(CMAKE_MATCH_5)
  set(zanebs_patch ${CMAKE_MATCH_5})
endif()
set(zanebs_commits 0)
if(ZANEBS_VERSION_FULL MATCHES "\\+r([0-9]+)\\.")
  set(zanebs_commits ${CMAKE_MATCH_1})
endif()
set(zanebs_fields_max 65535)
foreach(field zanebs_major zanebs_minor zanebs_patch zanebs_commits)
  if(${field} GREATER zanebs_fields_max)
    message(FATAL_ERROR "${ZANEBS_VERSION_FULL}: a Windows version field holds at most "
                        "${zanebs_fields_max}; tag a release to start counting again")
  endif()
endforeach()
set(ZANEBS_FILE_VERSION "${zanebs_major}.${zanebs_minor}.${zanebs_patch}.${zanebs_commits}")
string(REPLACE "." "," ZANEBS_FILE_VERSION_RC "${ZANEBS_FILE_VERSION}")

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
