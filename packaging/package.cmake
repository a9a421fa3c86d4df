# The Debian package (`make package`, cpack -G DEB): the programs, the desktop entry, the MIME
# type, the icon, the user guide and README. The media libraries, SDL and X are opened at run
# time by name, which leaves no trace for dpkg-shlibdeps: they are named in Depends here; the
# linked libraries (Qt, OpenSSL, libass, ...) come from dpkg-shlibdeps.
find_package(PkgConfig REQUIRED)

set(_ql_runtime_depends)
# FFmpeg's Debian packages carry the library's major version in their names (libavcodec59).
foreach(lib avutil swresample swscale avcodec avformat avdevice avfilter)
  pkg_check_modules(_ql_${lib} QUIET lib${lib})
  if(NOT _ql_${lib}_VERSION MATCHES "^([0-9]+)")
    message(FATAL_ERROR "package: the version of lib${lib} is unknown")
  endif()
  list(APPEND _ql_runtime_depends "lib${lib}${CMAKE_MATCH_1}")
endforeach()
list(APPEND _ql_runtime_depends
  libsdl1.2debian        # libSDL-1.2.so.0
  libx11-6 libxcb1       # libX11.so.6, libxcb.so.1
  qt6-translations-l10n  # Qt's own dialogs in Chinese
  fonts-wqy-microhei)    # the interface font
list(JOIN _ql_runtime_depends ", " _ql_depends)

# Documentation goes to /usr/share/doc/quenlow (the About box and the help menu look there).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz RESULT_VARIABLE _ql_gzip)
if(NOT _ql_gzip EQUAL 0)
  message(FATAL_ERROR "package: gzip failed on the changelog")
endif()
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Manual pages, compressed as Debian keeps them.
foreach(page quenlow quenlow-crypt quenlow-play)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${page}.1 ${CMAKE_BINARY_DIR}/packaging/man/${page}.1 @ONLY)
  execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/man/${page}.1
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/man/${page}.1.gz RESULT_VARIABLE _ql_gzip)
  if(NOT _ql_gzip EQUAL 0)
    message(FATAL_ERROR "package: gzip failed on ${page}.1")
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/packaging/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# The user guide (HTML), when the tree has one.
if(EXISTS ${PROJECT_SOURCE_DIR}/data/help)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/help/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/help)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quenlow <support@quenlow.com>")
set(CPACK_PACKAGE_VENDOR Quenlow)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.quenlow.com/")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "video player that keeps private videos encrypted
Quenlow plays ordinary videos and its own encrypted containers (.quenl),
decrypting them on the fly without writing plain data to disk. It encrypts
and decrypts whole batches of videos with a password. The interface is in
Chinese.
.
The package holds the player (quenlow), the container tool for the terminal
(quenlow-crypt) and the player engine without a window (quenlow-play).")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_ql_depends}")
# libXss (looked up at run time) lets the X screen saver be held off during playback.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, libxss1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
