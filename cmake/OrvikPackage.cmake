include_guard(GLOBAL)

# Debian package of the installed tree (cpack -G DEB in the build folder).
set(orvik_debian_dir ${PROJECT_SOURCE_DIR}/resources/debian)
set(orvik_package_name "driver-orvik")
set(orvik_maintainer "quillmark <driver-orvik@quillmark.invalid>")

# The package's version is the project's: a release without its own changelog entry is a mistake.
file(STRINGS ${orvik_debian_dir}/changelog orvik_changelog_head LIMIT_COUNT 1)
if(NOT orvik_changelog_head MATCHES "^${orvik_package_name} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "resources/debian/changelog does not begin with an entry for version "
    "${PROJECT_VERSION} (it begins: ${orvik_changelog_head})")
endif()

# Named for a native package: this project is its own packager, so the version has no revision.
set(orvik_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${orvik_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${orvik_debian_dir}/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog
  COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEPENDS ${orvik_debian_dir}/changelog
  COMMENT "Compressing the package changelog"
  VERBATIM)
add_custom_target(orvik_package_changelog ALL DEPENDS ${orvik_changelog_gz})

set(orvik_docdir ${CMAKE_INSTALL_DATADIR}/doc/${orvik_package_name})
install(FILES ${orvik_debian_dir}/copyright ${orvik_changelog_gz} DESTINATION ${orvik_docdir})
install(FILES ${orvik_debian_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME ${orvik_package_name})

set(CPACK_PACKAGE_NAME "${orvik_package_name}")
set(CPACK_PACKAGE_VENDOR "quillmark")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration utility for the Orvik wireless gaming mouse")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${orvik_debian_dir}/description)
set(CPACK_PACKAGE_CONTACT "${orvik_maintainer}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${orvik_package_name}")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${orvik_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillmark.invalid/driver-orvik")
# cpack finds the programs with `file` and asks dpkg-shlibdeps for their libraries' packages.
find_program(ORVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(ORVIK_FILE file)
if(ORVIK_DPKG_SHLIBDEPS AND ORVIK_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps or file not found: the package will not list its libraries")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hicolor-icon-theme")
# Some texts are Chinese in every language, and three catalogues are CJK.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${orvik_debian_dir}/postinst ${orvik_debian_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_ORVIK_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${orvik_debian_dir}/strip.cmake)
include(CPack)
