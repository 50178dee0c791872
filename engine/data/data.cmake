# Built-in data made at build time and linked into vellumo_engine.
# Each data builder keeps its own section.

# ---- glyph template library (resource 8, 100) and its class table ----------
# Trained from the Liberation and DejaVu fonts by tools/templates.
set(VELLUMO_TEMPLATE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/builtin_template_library.cpp)
add_custom_command(
  OUTPUT ${VELLUMO_TEMPLATE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND vellumo-template-builder --out ${VELLUMO_TEMPLATE_SOURCE}.part --jobs 4
  COMMAND ${CMAKE_COMMAND} -E rename ${VELLUMO_TEMPLATE_SOURCE}.part ${VELLUMO_TEMPLATE_SOURCE}
  DEPENDS vellumo-template-builder
  COMMENT "Training the built-in glyph template library"
  VERBATIM)
target_sources(vellumo_engine PRIVATE ${VELLUMO_TEMPLATE_SOURCE})
