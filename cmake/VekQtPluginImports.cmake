# vek_share_qt_plugin_imports(modules...)
# The static Qt gives every program that links it the sources that import its plugins, so each
# program compiled the same five files again (about a tenth of a whole tree's compile time). They
# are compiled once per tree here and every program links the same objects.
function(vek_share_qt_plugin_imports)
  foreach(module ${ARGN})
    foreach(plugin ${Qt5${module}_PLUGINS})
      get_target_property(sources ${plugin} INTERFACE_SOURCES)
      if(NOT sources)
        continue()
      endif()
      string(REPLACE "::" "_" name ${plugin})
      add_library(vek_import_${name} OBJECT EXCLUDE_FROM_ALL ${sources})
      target_link_libraries(vek_import_${name} PRIVATE Qt5::Core)
      set_property(TARGET ${plugin} PROPERTY INTERFACE_SOURCES $<TARGET_OBJECTS:vek_import_${name}>)
    endforeach()
  endforeach()
endfunction()
