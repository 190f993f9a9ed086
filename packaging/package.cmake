# package.cmake - `cpack -G DEB` in the release build makes modtidy_VERSION_ARCH.deb: the tool as
# /usr/bin/modtidy and its man page, as Debian Policy lays a package out.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME modtidy)
set(CPACK_PACKAGE_VENDOR "The modtidy authors")
set(CPACK_PACKAGE_CONTACT "modtidy maintainers <maintainers@users.noreply.c-seed-b7082a75.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "canonical names for Minecraft mod jars")
set(CPACK_PACKAGE_DESCRIPTION
  "modtidy renames every mod jar (Fabric, Quilt or Forge) in a Minecraft mods folder to the\n\
mod's display name and version, taken from the jar's own descriptor, and deletes the jars\n\
of Fabric mods that a newer version of the same mod makes outdated. It checks every entry\n\
it reads, never replaces a file it has not read, and can preview a run (--dry-run).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's dependencies are those of the libraries the tool links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian Policy 12.3 and 12.5: a compressed man page, a copyright file and a changelog.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in packaging/changelog @ONLY)
set(modtidyPackagingDir ${CMAKE_CURRENT_LIST_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/prebuild.cmake.in packaging/prebuild.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/packaging/prebuild.cmake)
include(CPack)
