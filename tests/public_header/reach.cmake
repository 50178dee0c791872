# The engine's callers see only its public header: no include folder of a
# caller may lie inside the engine (but for engine/include) or above it, so
# that no internal header can be named from it by any path, and one of them
# must hold vellumo/ocr.h.
#
#   cmake -DENGINE_DIR=<engine> -DCALLERS=<name=dir|dir|...@name=...>
#         -DINSIDE=<dir|dir|...> -P reach.cmake
#
# INSIDE, the include folders of the engine's own tests, must be caught
# reaching inside: otherwise the check would prove nothing.

cmake_minimum_required(VERSION 3.25)

file(REAL_PATH "${ENGINE_DIR}" engine)
set(public "${engine}/include")

# The include folders in `dirs` ("|" between them) from which an internal
# header can be named, into `out`; `found` is set when vellumo/ocr.h is
# reachable from one of them.
function(reaching dirs out found)
  string(REPLACE "|" ";" dirs "${dirs}")
  set(reach "")
  set(ocr FALSE)
  foreach(dir ${dirs})
    if(NOT IS_DIRECTORY "${dir}")
      continue()
    endif()
    file(REAL_PATH "${dir}" real)
    if(EXISTS "${real}/vellumo/ocr.h")
      set(ocr TRUE)
    endif()
    cmake_path(IS_PREFIX real "${engine}" NORMALIZE above)
    cmake_path(IS_PREFIX engine "${real}" NORMALIZE inside)
    cmake_path(IS_PREFIX public "${real}" NORMALIZE in_public)
    if(above OR (inside AND NOT in_public))
      list(APPEND reach "${dir}")
    endif()
  endforeach()
  set(${out} "${reach}" PARENT_SCOPE)
  set(${found} ${ocr} PARENT_SCOPE)
endfunction()

reaching("${INSIDE}" inside ocr)
if(NOT inside)
  message(FATAL_ERROR "the engine's own include folders (${INSIDE}) were not seen reaching inside it: "
                      "the check would prove nothing")
endif()

string(REPLACE "@" ";" callers "${CALLERS}")
set(failed "")
set(checked 0)
foreach(caller ${callers})
  string(REGEX MATCH "^([^=]+)=(.*)$" m "${caller}")
  set(name "${CMAKE_MATCH_1}")
  reaching("${CMAKE_MATCH_2}" reach ocr)
  foreach(dir ${reach})
    message("${name}: include folder ${dir} reaches the engine's internal headers")
  endforeach()
  if(NOT ocr)
    message("${name}: vellumo/ocr.h is not in view")
  endif()
  if(reach OR NOT ocr)
    list(APPEND failed ${name})
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no caller to check")
endif()
if(failed)
  message(FATAL_ERROR "callers that see more of the engine than vellumo/ocr.h: ${failed}")
endif()
message(STATUS "${checked} callers see the engine's public header and nothing else of it")
