# Install rules and the Debian packages of one architecture.
#
# Installed (under /usr in the packages, CMAKE_INSTALL_PREFIX with cmake --install):
#   package tcap
#   lib/<triplet>/tcap/libtcap.so     the plug-in, which hosts load by path
#   lib/<triplet>/tcap/tcap-host      the sample host of the same architecture
#   include/tcap/lin_tcap.h, gettickcount.h, entry_points.def
#                                     the host's interface and the one list of exports
#   bin/tcap-host                     a script that runs the host matching the plug-in
#   share/doc/tcap/copyright          the licence, in Debian's format
#   share/man/man1/tcap-host.1.gz, tcap-host-COMMAND.1.gz
#                                     the manual pages, written from tcap-host's help
#   package gstreamer1.0-tcap (x86-64, where GStreamer's development files are found)
#   lib/<triplet>/gstreamer-1.0/libgsttcap.so
#                                     the GStreamer element tcapsrc, where GStreamer looks
#   share/doc/gstreamer1.0-tcap/copyright
#
# <triplet> is i386-linux-gnu or x86_64-linux-gnu, so the two builds install
# side by side. The files both packages have in common (the headers and the
# script) are the same bytes in both, which lets dpkg install the two
# "Multi-Arch: same" packages together.
if(TCAP_ARCH STREQUAL "i386")
  set(TCAP_MULTIARCH i386-linux-gnu)
  set(TCAP_DEB_ARCH i386)
else()
  set(TCAP_MULTIARCH x86_64-linux-gnu)
  set(TCAP_DEB_ARCH amd64)
endif()
set(TCAP_INSTALL_DIR lib/${TCAP_MULTIARCH}/tcap)

install(TARGETS tcap LIBRARY DESTINATION ${TCAP_INSTALL_DIR} COMPONENT tcap)
install(TARGETS tcap-host RUNTIME DESTINATION ${TCAP_INSTALL_DIR} COMPONENT tcap)
install(FILES plugin/lin_tcap.h plugin/gettickcount.h plugin/entry_points.def DESTINATION include/tcap COMPONENT tcap)
install(PROGRAMS packaging/tcap-host DESTINATION bin COMPONENT tcap)
install(FILES packaging/copyright DESTINATION share/doc/tcap COMPONENT tcap)
# The manual pages, tcap-host(1) and tcap-host-COMMAND(1), written from
# tcap-host's own help when it is built (manpages.sh).
set(TCAP_MAN_DIR ${CMAKE_BINARY_DIR}/man)
add_custom_command(OUTPUT ${TCAP_MAN_DIR}/man1/tcap-host.1.gz
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/manpages.sh $<TARGET_FILE:tcap-host> ${TCAP_MAN_DIR} ${PROJECT_VERSION}
    "${CMAKE_CROSSCOMPILING_EMULATOR}"
  DEPENDS tcap-host ${PROJECT_SOURCE_DIR}/packaging/manpages.sh
  COMMENT "Manual pages from tcap-host --help")
add_custom_target(manpages ALL DEPENDS ${TCAP_MAN_DIR}/man1/tcap-host.1.gz)
install(DIRECTORY ${TCAP_MAN_DIR}/ DESTINATION share/man COMPONENT tcap)
if(TARGET gsttcap)
  install(TARGETS gsttcap LIBRARY DESTINATION lib/${TCAP_MULTIARCH}/gstreamer-1.0 COMPONENT gstreamer)
  install(FILES packaging/copyright DESTINATION share/doc/gstreamer1.0-tcap COMPONENT gstreamer)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME tcap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Who answers for the packages. A distribution sets its own with
# -DTCAP_MAINTAINER=...; the default is the project's placeholder address.
set(TCAP_MAINTAINER "tcap maintainers <maintainers@tcap.example>"
  CACHE STRING "The packages' Maintainer field: a name and an address")
set(CPACK_PACKAGE_CONTACT "${TCAP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TCAP_MAINTAINER}")
set(CPACK_DEBIAN_TCAP_PACKAGE_NAME tcap)
# The i386 build has the one component, which CPack packs as the whole
# project: tcap's description and Depends are set for both cases.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "video test capture plug-in with an animated plasma and solid colours
tcap is a capture plug-in without a device: host media applications load it
as a shared library, look its entry points up by name and pull 24-bit
frames (blue, green, red) of four inputs from it: an animated colour plasma
and solid red, green and blue.
.
The package holds the plug-in, the headers of its host interface, and
tcap-host, a sample host that captures frames to PNG files or a raw stream
and checks any plug-in of this interface for what a host would suffer.")
set(CPACK_COMPONENT_TCAP_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-tcap)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION video)
set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION "GStreamer elements: a source for capture plug-ins, a check of tcap's frames
The element tcapsrc runs any capture plug-in of tcap's host interface, by
path, as a live GStreamer video source: BGR frames at the negotiated size,
paced at the caps' frame rate and stamped with running time, each with the
plug-in's own packet timestamp. An i386 plug-in runs in a 64-bit pipeline
through the i386 tcap-host of the package tcap:i386; with isolate=true any
plug-in runs in a child process, so that a crash becomes an element error.
.
The element tcapverify checks tcap's frames where they pass in a pipeline,
with tcap-host verify's judgement (dropped, repeated, reordered and
corrupted frames), and measures each frame's latency from tcapsrc's paint
log; at the end of the stream a fault is an element error.")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TCAP_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends is read from the built files when the package is made (see
# depends.cmake): the C library version their symbols need, and the C++
# runtime of the compiler for tcap-host. The GStreamer element's, which
# builds for this machine's own architecture only, come from dpkg-shlibdeps,
# and tcap of the same version.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/CPackDepends.cmake CONTENT
  "set(TCAP_PACKAGED_FILES \"$<TARGET_FILE:tcap>;$<TARGET_FILE:tcap-host>\")\ninclude(${PROJECT_SOURCE_DIR}/packaging/depends.cmake)\nset(CPACK_DEBIAN_TCAP_PACKAGE_DEPENDS \"\${TCAP_DEPENDS}\")\nset(CPACK_DEBIAN_PACKAGE_DEPENDS \"\${TCAP_DEPENDS}\")\n")
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_DEPENDS "tcap (= ${PROJECT_VERSION})")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackDepends.cmake)
# CPack writes no Multi-Arch field; this adds it to the built package.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/multiarch.cmake)
include(CPack)

# A test of the package itself: built, unpacked into a scratch root, and the
# installed host run on the installed plug-in. Not for the sanitized build,
# whose plug-in needs the sanitizer runtime of the program that loads it.
if(BUILD_TESTING AND NOT TCAP_SANITIZE)
  add_test(NAME package.deb
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/package_test.sh
      "${CMAKE_CROSSCOMPILING_EMULATOR}" ${TCAP_DEB_ARCH} ${TCAP_MULTIARCH}
      ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_BINARY_DIR}/package-test.work)
endif()
