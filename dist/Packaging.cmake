# `make package`: a Debian package of everything `cmake --install` puts in
# place, installed below /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pixtrimmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pixtrimmo developers")
set(CPACK_PACKAGE_CONTACT "The Pixtrimmo developers <support@pixtrimmo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shrinks folders full of photographs")
set(CPACK_PACKAGE_DESCRIPTION
    "Pixtrimmo scales every picture of a folder tree to an edge length or to a
target file size and writes it as a JPEG into a mirrored tree, carrying the
camera's EXIF data, IPTC records, comment, colour profile and file date over.
It comes as a window program and as pixtrimmo-batch for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pixtrimmo.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded or started at run time, so not found among the linked libraries:
# the SVG icon engine for the window icon, a font for the stamped text, and
# xdg-open, through which the desktop opens the manual and web pages.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, fonts-dejavu-core, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
