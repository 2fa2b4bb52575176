# What tools/release.sh packs: on Windows the VJ's README.txt that goes into the zip beside
# ZanEBS.dll; on Linux the man pages, the Debian copyright and changelog and CPack's Debian
# package of ebs-render, ebs-live, ZanEBS.so and the frei0r filter zanebs_alert.so.
# Who answers for the release, as "Name <address>": named in the zip's README.txt (left out when
# empty) and the Debian package's maintainer, which the package cannot go without
# (tools/release.sh --contact). No default: an address that receives no mail must not ship.
set(ZANEBS_CONTACT "" CACHE STRING "Who users write to, \"Name <address>\" (the package's maintainer)")
set(ZANEBS_CONTACT_LINE "")
if(ZANEBS_CONTACT)
  set(ZANEBS_CONTACT_LINE "Write to ${ZANEBS_CONTACT}.\n")
endif()
set(ZANEBS_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  configure_file(${ZANEBS_PACKAGING_DIR}/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt
                 @ONLY)
  return()
endif()
if(NOT TARGET ebs-render OR NOT TARGET ebs-live)
  return()
endif()

include(GNUInstallDirs)
set(zanebs_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/zanebs)
set(zanebs_doc_build_dir ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${zanebs_doc_build_dir})

# A Debian version takes letters, digits and . + ~ only (no '-': there is no Debian revision);
# "2.0+r224.g394e06c" stays as it is.
string(REGEX REPLACE "[^A-Za-z0-9.+~]" "." ZANEBS_DEBIAN_VERSION "${ZANEBS_VERSION_FULL}")
# string(TIMESTAMP) honours SOURCE_DATE_EPOCH, so a release gets its commit's date.
string(TIMESTAMP ZANEBS_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# The changelog is made from CHANGELOG.md (tools/debian_changelog.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(zanebs_changelog_source ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
add_custom_command(
  OUTPUT ${zanebs_doc_build_dir}/changelog.gz
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/debian_changelog.py
          ${zanebs_changelog_source} ${ZANEBS_DEBIAN_VERSION} "${ZANEBS_CONTACT}"
          "${ZANEBS_RELEASE_DATE}" changelog
  COMMAND gzip -9nf changelog
  DEPENDS ${zanebs_changelog_source} ${PROJECT_SOURCE_DIR}/tools/debian_changelog.py
  WORKING_DIRECTORY ${zanebs_doc_build_dir} VERBATIM)
set(zanebs_packaged_docs ${zanebs_doc_build_dir}/changelog.gz ${zanebs_doc_build_dir}/README.md.gz)
# The README is the programs' full manual (ebs-live's OSC addresses among it). docs/ is not
# packaged: it describes the source tree's tests, tools and measurements, and comes with the
# source archive.
add_custom_command(
  OUTPUT ${zanebs_doc_build_dir}/README.md.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/README.md > README.md.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md
  WORKING_DIRECTORY ${zanebs_doc_build_dir} VERBATIM)

# The man pages are the programs' own --help and --version, laid out by help2man
# (cmake/ManPage.cmake).
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(ebs-render_summary "render the ZAN EBS Alert FFGL effect to images and video")
  set(ebs-live_summary "run the ZAN EBS Alert FFGL effect live in a window")
  set(ebs-render_see_also ".BR ebs-live (1),\n.BR ffmpeg (1)")
  set(ebs-live_see_also ".BR ebs-render (1),\n.BR ffmpeg (1)")
  set(ebs-render_readme "every option in detail")
  set(ebs-live_readme "every option in detail, and the OSC addresses and arguments it takes")
  # What help2man cannot learn from --help: the files the page refers to and its neighbours.
  set(zanebs_plugin_file ${CMAKE_INSTALL_PREFIX}/${EBS_PLUGIN_INSTALL_DIR}/ZanEBS.so)
  set(zanebs_readme_file ${CMAKE_INSTALL_FULL_DATAROOTDIR}/doc/zanebs/README.md.gz)
  foreach(program ebs-render ebs-live)
    set(page ${zanebs_doc_build_dir}/${program}.1)
    set(sections ${zanebs_doc_build_dir}/${program}.h2m)
    file(WRITE ${sections}
         "[FILES]\n.TP\n.I ${zanebs_plugin_file}\n"
         "The plug-in, which ${program} loads when no \\-\\-plugin is given and none is beside it.\n"
         ".TP\n.I ${zanebs_readme_file}\n"
         "The manual of the package: ${${program}_readme}.\n"
         "[SEE ALSO]\n${${program}_see_also}\n")
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> "-DNAME=${${program}_summary}"
              -DSECTIONS=${sections} -DOUTPUT=${page}.gz -DHELP2MAN=${HELP2MAN}
              -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
      DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake ${sections}
      VERBATIM)
    list(APPEND zanebs_man_pages ${page}.gz)
  endforeach()
  install(FILES ${zanebs_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "No help2man: the build makes no man pages (apt-get install help2man)")
endif()
add_custom_target(packaging_docs ALL DEPENDS ${zanebs_packaged_docs} ${zanebs_man_pages})
install(FILES ${ZANEBS_PACKAGING_DIR}/debian/copyright ${zanebs_packaged_docs}
        DESTINATION ${zanebs_doc_dir})

# The Debian package. Its dependencies are what dpkg-shlibdeps finds the binaries linked
# against, plus what they open at run time: DejaVu for the panel and
# Mesa's drivers, which libEGL loads for every context (llvmpipe where there is no GPU).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zanebs)
set(CPACK_PACKAGE_VERSION ${ZANEBS_DEBIAN_VERSION})
set(CPACK_PACKAGE_VENDOR "${ZANEBS_AUTHORS}")
set(CPACK_PACKAGE_CONTACT "${ZANEBS_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emergency-broadcast video effect for FFGL hosts, with a renderer")
# One line of the package's description per line here (Debian wants them under 80 columns).
# An empty line separates paragraphs (CPack writes Debian's " .").
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "ZAN EBS Alert is an FFGL 2.1 video effect that turns its input into a staged"
  "emergency-broadcast interruption: colour bars, TV static, glitch lines, warning"
  "stripes and a strobe under an alert banner, a headline, a news ticker, a seal"
  "and a border."
  ""
  "This package holds the plug-in ZanEBS.so and two hosts for it: ebs-render"
  "renders the effect to PNG sequences, video and contact sheets on a headless"
  "OpenGL context, and ebs-live runs it in a window with a control panel for"
  "every parameter."
  ""
  "It also holds the effect as a frei0r filter, zanebs_alert.so in"
  "/usr/lib/frei0r-1/, for ffmpeg's frei0r filter, MLT (Kdenlive, Shotcut, melt)"
  "and GStreamer's frei0r elements, with Kdenlive's panel for it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZANEBS_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
