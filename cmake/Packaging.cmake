# Installation and the Debian package (cpack -G DEB).
#
# The executable and the files it ships (help, sounds, default server list) go together into /usr/lib/myhoravel,
# with a marker file that tells the program it is installed: it then reads those files from there and keeps only the
# user's own files in the user's data folder. /usr/bin/myhoravel is a link to the executable, so the program still
# finds its own folder.

set(MYH_INSTALL_DIR lib/myhoravel)
set(MYH_MAINTAINER "MyHoravel developers <maintainers@myhoravel.example>")

install(TARGETS myhoravel RUNTIME DESTINATION ${MYH_INSTALL_DIR})
install(FILES ${MYH_RUNTIME_FILES} DESTINATION ${MYH_INSTALL_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/Sounds/ DESTINATION ${MYH_INSTALL_DIR}/Sounds
    FILES_MATCHING PATTERN "*.wav")

# Made outside the executable's build folder: there the marker would turn the build into an installed copy.
set(MYH_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
file(WRITE ${MYH_PACKAGING_DIR}/MyHoravel.installed
    "This copy of MyHoravel is installed: it keeps the user's files in ~/.local/share/MyHoravel/.\n")
install(FILES ${MYH_PACKAGING_DIR}/MyHoravel.installed DESTINATION ${MYH_INSTALL_DIR})

# A relative link, installed as a link.
file(CREATE_LINK ../${MYH_INSTALL_DIR}/myhoravel ${MYH_PACKAGING_DIR}/myhoravel SYMBOLIC)
install(FILES ${MYH_PACKAGING_DIR}/myhoravel DESTINATION bin)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/myhoravel.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/myhoravel.svg DESTINATION share/icons/hicolor/scalable/apps)
# Starts the program when a user logs in to a desktop session.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/myhoravel-autostart.desktop DESTINATION /etc/xdg/autostart
    RENAME myhoravel.desktop)

# The package's version (cmake/Version.cmake). A new commit or checkout is seen at the next build.
myh_package_version(${CMAKE_SOURCE_DIR} MYH_PACKAGE_VERSION MYH_PACKAGE_DATE)
myh_git(${CMAKE_SOURCE_DIR} MYH_GIT_DIR rev-parse --absolute-git-dir)
if(EXISTS "${MYH_GIT_DIR}/logs/HEAD")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MYH_GIT_DIR}/logs/HEAD)
endif()
message(STATUS "Package version: ${MYH_PACKAGE_VERSION}")

# The packaged changelog names the package's version: a build between releases gets an entry of its own on top.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
file(READ ${CMAKE_SOURCE_DIR}/packaging/changelog MYH_CHANGELOG)
if(NOT MYH_PACKAGE_VERSION STREQUAL MYH_RELEASE)
    string(REGEX REPLACE "^.*\\.([0-9a-f]+)$" "\\1" MYH_PACKAGE_COMMIT "${MYH_PACKAGE_VERSION}")
    set(MYH_CHANGELOG "myhoravel (${MYH_PACKAGE_VERSION}) UNRELEASED; urgency=medium

  * Development build of commit ${MYH_PACKAGE_COMMIT}.

 -- ${MYH_MAINTAINER}  ${MYH_PACKAGE_DATE}

${MYH_CHANGELOG}")
endif()
file(WRITE ${MYH_PACKAGING_DIR}/changelog "${MYH_CHANGELOG}")

# The manual page and the changelog, compressed as Debian wants them (no name or time stamp in the gzip header, so
# the package is the same at each build).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/myhoravel.1)
foreach(file IN ITEMS ${CMAKE_SOURCE_DIR}/packaging/myhoravel.1 ${MYH_PACKAGING_DIR}/changelog)
    get_filename_component(name ${file} NAME)
    execute_process(COMMAND gzip -9 -n -c ${file} OUTPUT_FILE ${MYH_PACKAGING_DIR}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${MYH_PACKAGING_DIR}/myhoravel.1.gz DESTINATION share/man/man1)
install(FILES ${MYH_PACKAGING_DIR}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
    DESTINATION share/doc/myhoravel)

# The package's home page is the program's own default web page, so the two cannot drift apart.
file(STRINGS ${CMAKE_SOURCE_DIR}/app/MainUnit.cpp MYH_WEB_PAGE_LINE REGEX "DefaultWebPage = \"[^\"]+\"")
string(REGEX REPLACE ".*DefaultWebPage = \"([^\"]+)\".*" "\\1" MYH_WEB_PAGE "${MYH_WEB_PAGE_LINE}")
if(NOT MYH_WEB_PAGE MATCHES "^https?://")
    message(FATAL_ERROR "DefaultWebPage not found in app/MainUnit.cpp")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME myhoravel)
set(CPACK_PACKAGE_VENDOR "MyHoravel developers")
set(CPACK_PACKAGE_CONTACT "${MYH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clock synchroniser and reminder for the desktop")
# The long description; CPack puts the summary before it. Lines stay under 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "MyHoravel lives in the tray. It sets the system clock from Time-protocol
servers (RFC 868) at an interval, shows a floating clock, and reminds of
events with a sound and a notification that can snooze them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MYH_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${MYH_PACKAGE_VERSION}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MYH_WEB_PAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded or run at run time, so the library scan cannot see them: the sound libraries (opened at the first sound) and
# gio (or xdg-open) for opening files and the web page. The X11 window-system plugin comes with libqt6gui6, which the
# scan finds; nothing else the program loads needs naming (tests/package/package_check.sh compares with a running copy).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1, libpulse0, libglib2.0-bin | xdg-utils")
# Qt's X11 plugin loads the cursor library when it is there (the user's cursor theme), and does without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
