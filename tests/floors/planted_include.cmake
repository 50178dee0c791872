# The floor check must catch what it is there for: a small engine tree with
# one upward include of each kind must fail it, naming each include.
#
#   cmake -DCHECK=<check_floors.cmake> -DWORK=<scratch folder> -P planted_include.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/core/heap.cpp" "#include \"core/heap.h\"\n#include \"core/bits.h\"\n")
file(WRITE "${WORK}/core/heap.h" "#pragma once\n")
file(WRITE "${WORK}/core/bits.h" "#pragma once\n")
file(WRITE "${WORK}/core/bits.cpp" "#include \"core/bits.h\"\n\n#include \"glyphs/glyph_ops.h\"\n")
file(WRITE "${WORK}/core/entry.h" "#pragma once\n#include \"core/heap.h\"\n")
file(WRITE "${WORK}/core/entry.cpp" "#include \"core/entry.h\"\n#include \"glyphs/glyph_ops.h\"\n")
file(WRITE "${WORK}/glyphs/glyph_ops.h" "#pragma once\n#include \"core/heap.h\"\n")
file(WRITE "${WORK}/lines/char_buffer.cpp" "#include \"glyphs/glyph_ops.h\"\n#include \"core/entry.h\"\n")
file(WRITE "${WORK}/data/tables.cpp" "#include \"lines/char_codes.h\"\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DENGINE_DIR=${WORK} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
message("${all}")
if(result EQUAL 0)
  message(FATAL_ERROR "planted upward includes passed the floor check")
endif()
foreach(expected
    "engine/core/bits.cpp:3: includes \"glyphs/glyph_ops.h\""
    "engine/lines/char_buffer.cpp:2: includes \"core/entry.h\""
    "engine/data/tables.cpp:1: includes \"lines/char_codes.h\""
    "3 include\\(s\\) cross a floor")
  if(NOT all MATCHES "${expected}")
    message(FATAL_ERROR "the floor check did not name: ${expected}")
  endif()
endforeach()
message(STATUS "planted_include: every planted include was named")
