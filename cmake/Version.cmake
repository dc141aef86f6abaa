# The project's version, given once in project(), reaches the program through
# a generated header (target standin_build_config) and every module through a
# generated source that add_host_module compiles in.
include(GNUInstallDirs)

# Modules are private plug-ins of the program: one fixed folder under the
# prefix (not the multiarch library folder), so that the program can find them
# from its own location.
set(STANDIN_INSTALL_MODULEDIR "lib/standin" CACHE STRING "Folder of the installed modules, relative to the prefix")
foreach(dir CMAKE_INSTALL_BINDIR STANDIN_INSTALL_MODULEDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix (the program finds its modules from its own location), not ${${dir}}")
  endif()
endforeach()
file(RELATIVE_PATH STANDIN_MODULES_FROM_PROGRAM "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${STANDIN_INSTALL_MODULEDIR}")

set(STANDIN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in ${STANDIN_GENERATED_DIR}/build_config.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/module_version.cpp.in ${STANDIN_GENERATED_DIR}/module_version.cpp @ONLY)

add_library(standin_build_config INTERFACE)
target_include_directories(standin_build_config INTERFACE ${STANDIN_GENERATED_DIR})
