# The links between the project's own targets, as CMake holds them once
# every folder is read: written to ${PROJECT_BINARY_DIR}/arrows.txt for
# tests/tree/arrows.py, which checks every include of the tree against
# them. The links are the target_link_libraries of each folder's
# CMakeLists.txt, read back from the targets; there is no other list of
# arrows to keep in step.
#
# One line per target, fields separated by "|", lists by ";":
#   name|type|folder|sources|links|interface links|include dirs|interface include dirs

# Appends to out_var the targets of dir and of every folder below it.
function(kelvo_targets_under dir out_var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kelvo_targets_under(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# The value of a target's property, empty when it is not set.
function(kelvo_target_list target property out_var)
  get_target_property(value ${target} ${property})
  if(NOT value)
    set(value "")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

function(kelvo_write_arrows)
  kelvo_targets_under(${PROJECT_SOURCE_DIR} targets)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(folder ${target} SOURCE_DIR)
    set(links "")
    set(sources "")
    set(includes "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      kelvo_target_list(${target} LINK_LIBRARIES links)
      kelvo_target_list(${target} INCLUDE_DIRECTORIES includes)
    endif()
    kelvo_target_list(${target} SOURCES sources)
    kelvo_target_list(${target} HEADER_SET headers)
    kelvo_target_list(${target} INTERFACE_LINK_LIBRARIES interface_links)
    kelvo_target_list(${target} INTERFACE_INCLUDE_DIRECTORIES interface_includes)
    list(APPEND sources ${headers})
    string(APPEND lines
           "${target}|${type}|${folder}|${sources}|${links}|${interface_links}|"
           "${includes}|${interface_includes}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/arrows.txt "${lines}")
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kelvo_write_arrows)
