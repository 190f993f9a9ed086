# package.cmake - `cpack -G DEB` in the release build makes modtidy_VERSION_ARCH.deb: the tool as
# /usr/bin/modtidy and its man page, as Debian Policy lays a package out.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME modtidy)
set(CPACK_PACKAGE_VENDOR "The modtidy authors")
set(CPACK_PACKAGE_CONTACT "modtidy maintainers <maintainers@users.noreply.c-seed-b7082a75.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "canonical names for Minecraft mod jars")
# Debian Policy 3.4.1: the extended description's lines fit 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
  "modtidy renames every mod jar (Fabric, Quilt, Forge or NeoForge) in a\n\
Minecraft mods folder to the mod's display name and version, taken from the\n\
jar's own descriptor, and deletes the jars of Fabric mods that a newer version\n\
of the same mod makes outdated. It keeps the records that Prism Launcher,\n\
ATLauncher and the CurseForge app keep about the jars in step with the new\n\
names. It checks every entry it reads, never replaces a file it has not read,\n\
and can preview a run (--dry-run).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's dependencies are those of the libraries the tool links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian Policy 10.1, 12.3 and 12.5: a stripped binary, a compressed man page, a copyright file
# and a changelog, all added in the staged package by prebuild.cmake.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in packaging/changelog @ONLY)
set(modtidyPackagingDir ${CMAKE_CURRENT_LIST_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/prebuild.cmake.in packaging/prebuild.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/packaging/prebuild.cmake)
include(CPack)
