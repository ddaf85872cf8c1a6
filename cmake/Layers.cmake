# A layer's sources compile once, into an object library; from those objects come a static
# library for the program, the benchmarks and the fuzz targets, and a shared one for the test
# programs, so that seventy tests do not each carry a copy of the layer and its debug information.
#   lumora_layer(name SOURCES ... LIBRARIES ... LAYERS ...)
# LIBRARIES are the layer's dependencies, LAYERS the layers below it (their static library
# names). Sources, include directories and properties go on name_objects.
function(lumora_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBRARIES;LAYERS" ${ARGN})
  add_library(${name}_objects OBJECT ${L_SOURCES})
  # Position-independent for the shared library; without semantic interposition the compiler
  # still inlines and binds the layer's own functions as in a static build.
  set_target_properties(${name}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${name}_objects PRIVATE -fno-semantic-interposition)
  # Only the usage requirements of what the layer uses: a library linked to an object library
  # would reach every consumer's link line, the static program's too.
  foreach(library IN LISTS L_LIBRARIES L_LAYERS)
    if(TARGET ${library})
      target_include_directories(${name}_objects SYSTEM PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
      target_compile_definitions(${name}_objects PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_DEFINITIONS>)
      target_compile_options(${name}_objects PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_OPTIONS>)
    endif()
  endforeach()

  set(static_libraries ${L_LIBRARIES})
  list(REMOVE_ITEM static_libraries ${LUMORA_STATIC_REPLACED})
  add_library(${name} STATIC)
  target_link_libraries(${name} PUBLIC ${name}_objects ${L_LAYERS} ${static_libraries} lumora_static_archives)

  set(shared_layers ${L_LAYERS})
  list(TRANSFORM shared_layers APPEND _shared)
  add_library(${name}_shared SHARED)
  target_link_libraries(${name}_shared PUBLIC ${name}_objects ${shared_layers} ${L_LIBRARIES})
endfunction()
