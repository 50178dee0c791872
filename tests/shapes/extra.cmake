# The shape tests render their glyph fixtures from the installed fonts.
find_package(Freetype REQUIRED)
target_link_libraries(test_shapes PRIVATE Freetype::Freetype)
