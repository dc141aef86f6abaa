# add_host_module(name SOURCES...): a plug-in module, a shared library that
# exports exactly `_mod_descrip` (hidden visibility, a version script) and
# resolves every symbol at link time (-z defs). Built without exceptions and
# RTTI: nothing may cross the C boundary but plain calls. Each module carries
# the project's version as a string (cmake/module_version.cpp.in).
function(add_host_module name)
  add_library(${name} MODULE ${ARGN} ${STANDIN_GENERATED_DIR}/module_version.cpp)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  target_link_options(${name} PRIVATE
    -Wl,-z,defs
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/module.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/frame/module.map)
  target_link_libraries(${name} PRIVATE module_frame)
endfunction()
