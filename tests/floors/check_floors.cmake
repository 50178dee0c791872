# The engine's floors, checked on its include lines.
#
#   cmake -DENGINE_DIR=<engine folder> -P check_floors.cmake
#
# engine/core holds two floors. The foundation (heap, handles, the error
# exit, resources, data streams, integer and bit-row helpers, the page store,
# progress records, the engine state, the log, and the public header
# include/vellumo/ocr.h beneath them all) includes nothing from the stages
# (glyphs, shapes, lines, lexicon) nor from the driver. The driver (the entry
# and the recognition driver with layout, line finding and segmentation) may
# include everything. The stages include the foundation and each other,
# never the driver. engine/data includes only data and the foundation.
# Every include that breaks a rule is printed with its file and line, and the
# check fails.

cmake_minimum_required(VERSION 3.25)

get_filename_component(ENGINE_DIR "${ENGINE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${ENGINE_DIR}")
  message(FATAL_ERROR "check_floors: ENGINE_DIR is not a folder: '${ENGINE_DIR}'")
endif()

set(FOUNDATION bits byte_order data_stream engine_state error errors fault handle heap intmath language_bits log
               line_geometry
               page_store page_window progress records resource)
set(DRIVER cleanup drop_capital entry layout layout_linking layout_maps layout_order layout_rectangle
           layout_regions layout_shaping layout_tables layout_work line_finding line_fit
           recognise segment)
set(STAGES glyphs shapes lines lexicon)

# floor_of(<relative header or source path> <out var>): foundation, driver,
# stage, data, or "" for a core file on no floor.
function(floor_of path out)
  if(path MATCHES "^(include/)?vellumo/")
    set(${out} foundation PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^([0-9a-z_]+)/([A-Za-z0-9_]+)\\.[a-z]+$" m "${path}")
  set(area "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(floor "")
  if(area STREQUAL "core")
    if(name IN_LIST FOUNDATION)
      set(floor foundation)
    elseif(name IN_LIST DRIVER)
      set(floor driver)
    endif()
  elseif(area STREQUAL "1_base")
    set(floor foundation)
  elseif(area STREQUAL "8_driver")
    set(floor driver)
  elseif(area IN_LIST STAGES OR area MATCHES "^[2-7]_")
    set(floor stage)
  elseif(area STREQUAL "data")
    set(floor data)
  else()
    set(floor other)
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
    list(APPEND faults "engine/${file}: a core file on no floor: add it to FOUNDATION or DRIVER")
    continue()
  endif()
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
    set(why "")
    if(from STREQUAL "foundation" AND NOT to STREQUAL "foundation" AND NOT to STREQUAL "data")
      set(why "the foundation includes nothing above it")
    elseif(from STREQUAL "stage" AND to STREQUAL "driver")
      set(why "a stage never includes the driver")
    elseif(from STREQUAL "data" AND NOT to STREQUAL "data" AND NOT to STREQUAL "foundation")
      set(why "built-in data includes only data and the foundation")
    endif()
    if(why)
      list(APPEND faults "engine/${file}:${number}: includes \"${target}\" (${to}): ${why}")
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
  message(FATAL_ERROR "check_floors: ${count} include(s) cross a floor")
endif()
message(STATUS "check_floors: ${checked} engine files, no include crosses a floor")
