# `cpack -G DEB` in the build folder: a Debian package of what Install.cmake
# installs, under /usr. Its dependencies are computed by dpkg-shlibdeps from
# the libraries the program and the modules link (dpkg-dev and file needed).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME standin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(STANDIN_PACKAGE_MAINTAINER "standin maintainers <standin@localhost>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${STANDIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HDR histogram viewer and float framebuffer modules with their stand-in host")
# The package's long description; CPack puts the summary above it.
set(CPACK_PACKAGE_DESCRIPTION "tonescope counts the red, green and blue of any image, high dynamic range
included, into a histogram panel with zoom, selection and statistics.
shotkeep captures every rendered line as 32-bit float RGBA and publishes
the capture unclamped. standin loads both modules and runs them on the
command line, from session scripts or in a desktop window; it reads
OpenEXR, Radiance HDR, TIFF, PNG and JPEG files.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
# A source package, if ever made, leaves out the build folders and git.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")
include(CPack)
