# Trains the built-in glyph template library with the builder, unless the
# library in OUT was trained by a builder of the same code.
#
#   cmake -DBUILDER=PATH -DOUT=FILE.cpp -DOBJCOPY=PATH -DJOBS=N -P train_library.cmake
#
# Training takes minutes of processor time, and the builder is relinked
# whenever a header it includes changes, mostly without any change to its
# code. Its fingerprint is the hash of the binary without debug sections
# and build id (both change with a line moved in a header); the library's
# is kept beside it in OUT.builder. A library whose fingerprint matches is
# kept (only touched, so that the build sees it up to date); any other
# case, a missing fingerprint or objcopy failing among them, trains anew.
foreach(var BUILDER OUT OBJCOPY JOBS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "train_library.cmake: ${var} is not set")
  endif()
endforeach()

set(code ${OUT}.code)
set(fingerprint "")
execute_process(
  COMMAND ${OBJCOPY} --strip-debug --remove-section=.note.gnu.build-id ${BUILDER} ${code}
  RESULT_VARIABLE stripped
  OUTPUT_QUIET ERROR_QUIET)
if(stripped EQUAL 0 AND EXISTS ${code})
  file(SHA256 ${code} fingerprint)
endif()
file(REMOVE ${code})

if(NOT fingerprint STREQUAL "" AND EXISTS ${OUT} AND EXISTS ${OUT}.builder)
  file(READ ${OUT}.builder kept)
  string(STRIP "${kept}" kept)
  if(kept STREQUAL fingerprint)
    message(STATUS "Template library kept: the builder's code is unchanged")
    file(TOUCH ${OUT})
    return()
  endif()
endif()

file(REMOVE ${OUT}.builder)
execute_process(
  COMMAND ${BUILDER} --out ${OUT}.part --jobs ${JOBS}
  RESULT_VARIABLE trained)
if(NOT trained EQUAL 0)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "Template training failed (${trained})")
endif()
file(RENAME ${OUT}.part ${OUT})
if(NOT fingerprint STREQUAL "")
  file(WRITE ${OUT}.builder "${fingerprint}\n")
endif()
