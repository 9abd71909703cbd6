# Installation and the Debian package (cpack -G DEB).
#
# The executable and its default files go together into /usr/lib/myhoravel, with a marker file that tells the
# program it is installed: it then keeps its files in the user's data folder and copies these defaults there on
# first start. /usr/bin/myhoravel is a link to the executable, so the program still finds its own folder.

set(MYH_INSTALL_DIR lib/myhoravel)

install(TARGETS myhoravel RUNTIME DESTINATION ${MYH_INSTALL_DIR})
install(FILES ${MYH_RUNTIME_FILES} DESTINATION ${MYH_INSTALL_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/Sounds/ DESTINATION ${MYH_INSTALL_DIR}/Sounds
    FILES_MATCHING PATTERN "*.wav")

# Made outside the executable's build folder: there the marker would turn the build into an installed copy.
set(MYH_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
file(WRITE ${MYH_PACKAGING_DIR}/MyHoravel.installed
    "This copy of MyHoravel is installed: it keeps its files in ~/.local/share/MyHoravel/.\n")
install(FILES ${MYH_PACKAGING_DIR}/MyHoravel.installed DESTINATION ${MYH_INSTALL_DIR})

# A relative link, installed as a link.
file(CREATE_LINK ../${MYH_INSTALL_DIR}/myhoravel ${MYH_PACKAGING_DIR}/myhoravel SYMBOLIC)
install(FILES ${MYH_PACKAGING_DIR}/myhoravel DESTINATION bin)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/myhoravel.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/myhoravel.svg DESTINATION share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME myhoravel)
set(CPACK_PACKAGE_VENDOR "MyHoravel developers")
set(CPACK_PACKAGE_CONTACT "MyHoravel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Clock synchroniser and reminder for the desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Sets the system clock from Time-protocol servers at an interval, shows a floating clock and reminds\n of events with a sound and a notification.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "MyHoravel developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the library scan cannot see them: the window-system plugins and the sound libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsndfile1, libpulse0")
include(CPack)
