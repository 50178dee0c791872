# The floor check must catch what it is there for: a small engine tree with
# upward includes of each kind must fail it, naming each include, while the
# includes that run down or stay on their floor pass.
#
#   cmake -DCHECK=<check_floors.cmake> -DWORK=<scratch folder> -P planted_include.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
# Allowed: the own floor, lower floors, the public header.
file(WRITE "${WORK}/include/vellumo/ocr.h" "#pragma once\n#include <cstdint>\n")
file(WRITE "${WORK}/1_base/heap.h" "#pragma once\n#include \"vellumo/ocr.h\"\n")
file(WRITE "${WORK}/1_base/heap.cpp" "#include \"1_base/heap.h\"\n#include \"1_base/bits.h\"\n")
file(WRITE "${WORK}/1_base/bits.h" "#pragma once\n")
file(WRITE "${WORK}/3_geometry/glyph_ops.h" "#pragma once\n#include \"1_base/heap.h\"\n")
file(WRITE "${WORK}/4_shapes/shape_table.h" "#pragma once\n#include \"3_geometry/glyph_ops.h\"\n")
file(WRITE "${WORK}/6_lines/output_records.h" "#pragma once\n")
file(WRITE "${WORK}/7_lexicon/page_text.cpp" "#include \"6_lines/output_records.h\"\n#include \"4_shapes/shape_table.h\"\n")
file(WRITE "${WORK}/8_driver/entry.h" "#pragma once\n#include \"vellumo/ocr.h\"\n#include \"7_lexicon/page_text.h\"\n")
# Upward: the foundation into geometry; the records into geometry and the
# driver; a stage into a later stage; the public header into the engine; an
# include and a file that lie on no floor.
file(WRITE "${WORK}/1_base/bits.cpp" "#include \"1_base/bits.h\"\n\n#include \"3_geometry/glyph_ops.h\"\n")
file(WRITE "${WORK}/2_records/char_buffer.cpp" "#include \"3_geometry/glyph_ops.h\"\n#include \"8_driver/entry.h\"\n")
file(WRITE "${WORK}/5_glyphs/classify.cpp" "#include \"4_shapes/shape_table.h\"\n#include \"6_lines/output_records.h\"\n")
file(WRITE "${WORK}/include/vellumo/extra.h" "#pragma once\n#include \"vellumo/ocr.h\"\n#include \"1_base/heap.h\"\n")
file(WRITE "${WORK}/6_lines/resolvers.cpp" "#include \"resolvers.h\"\n")
file(WRITE "${WORK}/misc/stray.cpp" "\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DENGINE_DIR=${WORK} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
message("${all}")
if(result EQUAL 0)
  message(FATAL_ERROR "planted upward includes passed the floor check")
endif()
foreach(expected
    "engine/1_base/bits.cpp:3: includes \"3_geometry/glyph_ops.h\": 3_geometry lies above 1_base"
    "engine/2_records/char_buffer.cpp:1: includes \"3_geometry/glyph_ops.h\": 3_geometry lies above 2_records"
    "engine/2_records/char_buffer.cpp:2: includes \"8_driver/entry.h\": 8_driver lies above 2_records"
    "engine/5_glyphs/classify.cpp:2: includes \"6_lines/output_records.h\": 6_lines lies above 5_glyphs"
    "engine/include/vellumo/extra.h:3: includes \"1_base/heap.h\": 1_base lies above include/vellumo"
    "engine/6_lines/resolvers.cpp:1: includes \"resolvers.h\", which lies on no floor"
    "engine/misc/stray.cpp: lies on no floor"
    "check_floors: 7 fault\\(s\\)")
  string(REGEX REPLACE "([.])" "[.]" pattern "${expected}")
  if(NOT all MATCHES "${pattern}")
    message(FATAL_ERROR "the floor check did not name: ${expected}")
  endif()
endforeach()
message(STATUS "planted_include: every planted include was named, and only those")
