# The Debian package, made by scripts/package with CPack:
# kelvo340_<version>_<arch>.deb in the build folder.
#
# Its files are the install component "debian", left out of a plain
# `cmake --install` (which keeps bin/ and an uncompressed manual page): the
# program in /usr/games, the manual page gzipped in section 6, the menu entry
# with its launcher and icons, the copyright and changelog files, and
# lintian's overrides for what it takes wrongly as a fault. The
# dependencies come from the binary through dpkg-shlibdeps.

set(KELVO_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(KELVO_PACKAGE_FILES ${PROJECT_BINARY_DIR}/package)

# The changelog's newest entry names the version and the maintainer: it must
# be the project's version, and the package's maintainer is its signer.
file(STRINGS ${KELVO_PACKAGING}/changelog changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^kelvo340 \\(([^)]+)\\)" changelog_top "${changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog starts with version '${CMAKE_MATCH_1}', "
                      "the project is ${PROJECT_VERSION}: add an entry for it")
endif()
file(STRINGS ${KELVO_PACKAGING}/changelog changelog_signers REGEX "^ -- ")
list(GET changelog_signers 0 changelog_signer)
string(REGEX REPLACE "^ -- (.+>)  .*$" "\\1" KELVO_PACKAGE_MAINTAINER "${changelog_signer}")

# The architecture as dpkg names it; without dpkg (not a Debian system) the
# package cannot be made, but the rest of the build goes on.
find_program(DPKG_EXECUTABLE dpkg)
set(deb_architecture unknown)
if(DPKG_EXECUTABLE)
  execute_process(COMMAND ${DPKG_EXECUTABLE} --print-architecture
                  OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(KELVO_DEB_FILE kelvo340_${PROJECT_VERSION}_${deb_architecture}.deb)
set(KELVO_DEB_FILE ${KELVO_DEB_FILE} CACHE INTERNAL "The Debian package's file name")

# Debian keeps manual pages and changelogs compressed with gzip -9, without
# the name and time stamp that would make two builds differ.
set(compressed)
foreach(source docs/kelvo340.6 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${KELVO_PACKAGE_FILES}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${KELVO_PACKAGE_FILES}/${name}
    COMMAND gzip -9nf ${KELVO_PACKAGE_FILES}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${name} for the package"
    VERBATIM)
  list(APPEND compressed ${output})
endforeach()
add_custom_target(kelvo_package_files ALL DEPENDS ${compressed})

set(component COMPONENT debian EXCLUDE_FROM_ALL)
install(TARGETS kelvo340 RUNTIME DESTINATION games ${component})
install(FILES ${KELVO_PACKAGE_FILES}/kelvo340.6.gz DESTINATION share/man/man6 ${component})
install(PROGRAMS ${KELVO_PACKAGING}/kelvo340-menu DESTINATION libexec/kelvo340 ${component})
install(FILES ${KELVO_PACKAGING}/kelvo340.desktop DESTINATION share/applications ${component})
foreach(size 48 256)
  install(FILES ${KELVO_PACKAGING}/icons/kelvo340-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME kelvo340.png ${component})
endforeach()
install(FILES ${KELVO_PACKAGING}/copyright ${KELVO_PACKAGE_FILES}/changelog.gz
        DESTINATION share/doc/kelvo340 ${component})
install(FILES ${KELVO_PACKAGING}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME kelvo340 ${component})

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};kelvo340;debian;/")
set(CPACK_PACKAGE_NAME kelvo340)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME ${KELVO_DEB_FILE})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_architecture})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "French number-guessing game for the text terminal
Find five hidden three-digit numbers, one after the other, in as few tries
as possible: after each wrong try the game answers \"trop grand\" or \"trop
petit\". The total of the tries is the score, and the 30 best results are
kept on a board. All of the game's texts are in French.
.
The game runs in a terminal of 80 columns by 50 rows. Started from the
desktop's menu, it keeps its score table in ~/.local/share/kelvo340.")
include(CPack)

# The package's tests: one builds it from this tree, one reads it (lintian,
# desktop-file-validate, its files and fields), one installs it on this
# machine and removes it again (as root only). A sanitizer build is no
# package to ship, so its tree has none of them.
if(KELVO_TESTS AND NOT KELVO_SANITIZE)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    message(STATUS "python3 not found: the package tests are not registered")
    return()
  endif()
  set(deb ${PROJECT_BINARY_DIR}/${KELVO_DEB_FILE})
  set(script ${PROJECT_SOURCE_DIR}/tests/package/package_test.py)
  add_test(NAME package.build COMMAND ${PROJECT_SOURCE_DIR}/scripts/package ${PROJECT_BINARY_DIR})
  set_tests_properties(package.build PROPERTIES FIXTURES_SETUP kelvo_deb LABELS package
                       TIMEOUT 300)
  foreach(case contents install)
    add_test(NAME package.${case} COMMAND ${Python3_EXECUTABLE} ${script} ${case} ${deb})
    set_tests_properties(package.${case} PROPERTIES FIXTURES_REQUIRED kelvo_deb LABELS package
                         SKIP_RETURN_CODE 77 TIMEOUT 600)
  endforeach()
  # The one that installs on this machine is left out of ./test --quick.
  set_tests_properties(package.install PROPERTIES LABELS "package;install")
endif()
