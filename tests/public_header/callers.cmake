# One test over the engine's callers (the page library, the reader, Vellumo,
# the page benchmarks), each with the include folders its build uses.
get_property(callers GLOBAL PROPERTY VELLUMO_ENGINE_CALLERS)
set(caller_dirs "")
foreach(caller ${callers})
  list(APPEND caller_dirs "${caller}=$<JOIN:$<TARGET_PROPERTY:${caller},INCLUDE_DIRECTORIES>,|>")
endforeach()
list(JOIN caller_dirs "@" caller_dirs)
add_test(NAME engine_public_header_only
         COMMAND ${CMAKE_COMMAND} -DENGINE_DIR=${PROJECT_SOURCE_DIR}/engine
                 "-DCALLERS=${caller_dirs}"
                 "-DINSIDE=$<JOIN:$<TARGET_PROPERTY:vellumo_engine,INTERFACE_INCLUDE_DIRECTORIES>,|>"
                 -P ${CMAKE_CURRENT_LIST_DIR}/reach.cmake)
add_test(NAME engine_public_header_catches_planted_callers
         COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_CURRENT_LIST_DIR}/reach.cmake
                 -DENGINE_DIR=${PROJECT_SOURCE_DIR}/engine -DPUBLIC_OK=${PROJECT_SOURCE_DIR}/pageio
                 -P ${CMAKE_CURRENT_LIST_DIR}/planted.cmake)
