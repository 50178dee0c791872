# The check must catch what it is there for: callers whose include folders
# reach inside the engine (the engine's own folder, a folder above it) or
# miss its public header fail it, each named.
#
#   cmake -DCHECK=<reach.cmake> -DENGINE_DIR=<engine> -DPUBLIC_OK=<folder> -P planted.cmake

cmake_minimum_required(VERSION 3.25)

get_filename_component(above "${ENGINE_DIR}/.." ABSOLUTE)
set(callers "inside=${ENGINE_DIR}|${ENGINE_DIR}/include@above=${above}|${ENGINE_DIR}/include"
            "@missing=${PUBLIC_OK}@fine=${PUBLIC_OK}|${ENGINE_DIR}/include")
list(JOIN callers "" callers)
execute_process(COMMAND ${CMAKE_COMMAND} -DENGINE_DIR=${ENGINE_DIR} "-DCALLERS=${callers}"
                        "-DINSIDE=${ENGINE_DIR}|${ENGINE_DIR}/include" -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
message("${all}")
if(result EQUAL 0)
  message(FATAL_ERROR "callers that reach inside the engine passed the check")
endif()
foreach(expected
    "inside: include folder [^\n]*engine reaches"
    "above: include folder [^\n]* reaches"
    "missing: vellumo/ocr.h is not in view"
    "inside;above;missing")
  if(NOT all MATCHES "${expected}")
    message(FATAL_ERROR "the check did not name: ${expected}")
  endif()
endforeach()
if(all MATCHES "fine")
  message(FATAL_ERROR "a caller that sees only the public header was named")
endif()
message(STATUS "planted: every planted caller was named, and only those")
