# The engine's floors, checked on its include lines.
#
#   cmake -DENGINE_DIR=<engine folder> -P check_floors.cmake
#
# The engine's folders are its floors, numbered from the bottom up, and
# `ls engine/` lists them in that order:
#   include/vellumo  the public header, beneath everything
#   1_base           heap, errors, handles and resources, data streams, the
#                    page store, progress, the log, built-in data
#   2_records        what every stage reads: character codes and buffer,
#                    ambiguity sets, page statistics, font classes, code
#                    maps, the node pool, the glyph records and store
#   3_geometry       glyph geometry: profiles, features, fits, glyph ops
#   4_shapes ... 7_lexicon
#                    the stages, each below the one that calls it: the
#                    shape tests, glyph classification, the line passes,
#                    the word passes
#   8_driver         the entry, layout, line finding, segmentation,
#                    recognition and the character buffer's flush
# A file includes only its own floor and the floors below it. Where a stage
# has to reach a later one (the word passes reading a word again through
# the segmenter and the flush, the line passes handing a batch to the word
# post-correction) the driver passes the function down. Every include that
# runs up a floor, or names a file on no floor, is printed with its file,
# line and include, and the check fails.

cmake_minimum_required(VERSION 3.25)

get_filename_component(ENGINE_DIR "${ENGINE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${ENGINE_DIR}")
  message(FATAL_ERROR "check_floors: ENGINE_DIR is not a folder: '${ENGINE_DIR}'")
endif()

# floor_of(<path relative to engine/ or as included> <out var>): the floor's
# number (0 for the public header), or "" for a path on no floor.
function(floor_of path out)
  set(floor "")
  if(path MATCHES "^(include/)?vellumo/[A-Za-z0-9_]+\\.h$")
    set(floor 0)
  elseif(path MATCHES "^([1-9])_[a-z]+/[A-Za-z0-9_]+\\.[a-z]+$")
    set(floor "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${floor}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ENGINE_DIR}" "${ENGINE_DIR}/*.h" "${ENGINE_DIR}/*.cpp")
list(SORT sources)
set(faults "")
set(checked 0)
foreach(file ${sources})
  floor_of("${file}" from)
  if(from STREQUAL "")
    list(APPEND faults "engine/${file}: lies on no floor (a numbered folder, or include/vellumo)")
    continue()
  endif()
  string(REGEX REPLACE "/[^/]*$" "" from_folder "${file}")
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${ENGINE_DIR}/${file}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    floor_of("${target}" to)
    if(to STREQUAL "")
      list(APPEND faults "engine/${file}:${number}: includes \"${target}\", which lies on no floor")
    elseif(to GREATER from)
      string(REGEX REPLACE "/[^/]*$" "" to_folder "${target}")
      list(APPEND faults
           "engine/${file}:${number}: includes \"${target}\": ${to_folder} lies above ${from_folder}")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "check_floors: no engine source found under ${ENGINE_DIR}")
endif()
list(LENGTH faults count)
if(count GREATER 0)
  foreach(f IN LISTS faults)
    message("${f}")
  endforeach()
  message(FATAL_ERROR "check_floors: ${count} fault(s): includes that run up a floor, or files on none")
endif()
message(STATUS "check_floors: ${checked} engine files, no include runs up a floor")
