# What tools/release.sh packs: on Windows the VJ's README.txt that goes into the zip beside
# ZanEBS.dll; on Linux the man pages, the Debian copyright and changelog and CPack's Debian
# package of ebs-render, ebs-live and ZanEBS.so.
set(ZANEBS_CONTACT "zanebs@example.org" CACHE STRING
    "Where users report problems: named in the zip's README.txt and the package's maintainer")
set(ZANEBS_MAINTAINER "The ZanEBS authors <${ZANEBS_CONTACT}>")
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
# "2.0+g394e06c" stays as it is.
string(REGEX REPLACE "[^A-Za-z0-9.+~]" "." ZANEBS_DEBIAN_VERSION "${ZANEBS_VERSION_FULL}")
# string(TIMESTAMP) honours SOURCE_DATE_EPOCH, so a release gets its commit's date.
string(TIMESTAMP ZANEBS_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${ZANEBS_PACKAGING_DIR}/debian/changelog.in ${zanebs_doc_build_dir}/changelog
               @ONLY)
add_custom_command(
  OUTPUT ${zanebs_doc_build_dir}/changelog.gz
  COMMAND gzip -9nkf changelog
  DEPENDS ${zanebs_doc_build_dir}/changelog
  WORKING_DIRECTORY ${zanebs_doc_build_dir} VERBATIM)
set(zanebs_packaged_docs ${zanebs_doc_build_dir}/changelog.gz)

# The man pages are the programs' own --help and --version, laid out by help2man
# (cmake/ManPage.cmake).
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(ebs-render_summary "render the ZAN EBS Alert FFGL effect to images and video")
  set(ebs-live_summary "run the ZAN EBS Alert FFGL effect live in a window")
  foreach(program ebs-render ebs-live)
    set(page ${zanebs_doc_build_dir}/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> "-DNAME=${${program}_summary}"
              -DOUTPUT=${page}.gz -DHELP2MAN=${HELP2MAN} -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
      DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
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
# against, plus what they start or open at run time: ffmpeg for video, DejaVu for the panel.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zanebs)
set(CPACK_PACKAGE_VERSION ${ZANEBS_DEBIAN_VERSION})
set(CPACK_PACKAGE_VENDOR "${ZANEBS_AUTHORS}")
set(CPACK_PACKAGE_CONTACT "${ZANEBS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emergency-broadcast video effect for FFGL hosts, with a renderer")
# One line of the package's description per line here (Debian wants them under 80 columns).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "ZAN EBS Alert is an FFGL 2.1 video effect that turns its input into a staged"
  "emergency-broadcast interruption: colour bars, TV static, glitch lines, warning"
  "stripes and a strobe under an alert banner, a headline, a news ticker, a seal"
  "and a border."
  "This package holds the plug-in ZanEBS.so and two hosts for it: ebs-render"
  "renders the effect to PNG sequences, video and contact sheets on a headless"
  "OpenGL context, and ebs-live runs it in a window with a control panel for"
  "every parameter.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZANEBS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
