# The project's version is the one of project() above; the files that carry
# it too must say the same, or the build stops here: the newest entry of
# debian/changelog (the package's version) and the manual page's title line.

file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^kelvo340 \\(([^)]+)\\)" changelog_top "${changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog starts with version '${CMAKE_MATCH_1}', "
                      "the project is ${PROJECT_VERSION}: add an entry for it (dch -v)")
endif()

# .TH KELVO340 6 <date> "KELVO 340 <version>" "Jeux"
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/kelvo340.6 manual_title REGEX "^\\.TH ")
string(REGEX MATCH "\"KELVO 340 ([^\"]*)\"" manual_title "${manual_title}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "docs/kelvo340.6's .TH line names version '${CMAKE_MATCH_1}', "
                      "the project is ${PROJECT_VERSION}: write the project's version there")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_SOURCE_DIR}/docs/kelvo340.6)
