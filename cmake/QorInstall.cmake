# What `cmake --install` lays out under the prefix, the layout of the build
# tree (QorLayout.cmake): the programs in bin/, the plug-in contract library
# and the viewer packages (installed by qor_add_viewer_plugin) in
# lib/orvelta3/, the data folder of the build as it is in share/orvelta3/
# (icons, page templates, help and shipped data: whatever a target puts into
# QOR_DATA_DIR is installed with it), and the desktop entry, icon and
# AppStream metadata where desktops look for them.
set(QOR_APP_ID com.brask.orvelta3)

install(TARGETS Orvelta3 QORMCPServer RUNTIME DESTINATION "${QOR_INSTALL_BINDIR}")
install(TARGETS QORPluginCore LIBRARY DESTINATION "${QOR_INSTALL_LIBDIR}")
install(DIRECTORY "${QOR_DATA_DIR}/" DESTINATION "${QOR_INSTALL_DATADIR}")

set(packaging "${PROJECT_SOURCE_DIR}/packaging")
configure_file("${packaging}/${QOR_APP_ID}.metainfo.xml.in" "${CMAKE_BINARY_DIR}/packaging/${QOR_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${packaging}/${QOR_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${packaging}/${QOR_APP_ID}.svg" DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${CMAKE_BINARY_DIR}/packaging/${QOR_APP_ID}.metainfo.xml" DESTINATION share/metainfo)

# The Debian package (`cpack` in the build folder, or tools/package). Its
# dependencies are found from the libraries the programs and viewer packages
# link; Qt's image-format plug-ins are loaded, not linked, so they are named.
# LibreOffice only converts Office documents for the document viewer.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${QOR_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "Brask")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Electronic laboratory notebook for research groups")
set(CPACK_PACKAGE_DESCRIPTION "The desktop program Orvelta3 and the MCP server QORMCPServer with their viewer packages, icons and shipped data.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${QOR_PACKAGE_NAME}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Whoever builds a package for others names themselves here. The default
# says that no address is known (an address at "localhost" is refused by
# distributions' checks; a build folder that kept it gets the default).
set(QOR_DEFAULT_MAINTAINER "Orvelta3 developers <orvelta3@maintainer.invalid>")
if(NOT QOR_PACKAGE_MAINTAINER OR QOR_PACKAGE_MAINTAINER MATCHES "@localhost>$")
  set(QOR_PACKAGE_MAINTAINER "${QOR_DEFAULT_MAINTAINER}" CACHE STRING "Maintainer field of the Debian package" FORCE)
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${QOR_LIB_DIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
  "libreoffice-writer-nogui | libreoffice-writer, libreoffice-calc-nogui | libreoffice-calc, libreoffice-impress-nogui | libreoffice-impress")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")

# What a distribution asks of a package: the copyright of everything in it
# (machine-readable) and its changelog, compressed as Debian does.
install(FILES "${packaging}/copyright" DESTINATION "share/doc/${QOR_PACKAGE_NAME}")
configure_file("${packaging}/changelog.in" "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
find_program(QOR_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
  COMMAND "${QOR_GZIP}" -9 -n -f -k "${CMAKE_BINARY_DIR}/packaging/changelog"
  DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog")
add_custom_target(package_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
qor_runtime_target(package_changelog)
install(FILES "${CMAKE_BINARY_DIR}/packaging/changelog.gz" DESTINATION "share/doc/${QOR_PACKAGE_NAME}")

include(CPack)
