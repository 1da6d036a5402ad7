# What the installed-tree check (tests/package/check.cmake) needs to know of this build: its layout
# and how to build a consumer like it; the package_consumer test and `scripts/test installed` read it.
if(ZY_SANITIZER STREQUAL "address")
  set(_zy_consumer_flags "-fsanitize=address,undefined")
elseif(ZY_SANITIZER STREQUAL "thread")
  set(_zy_consumer_flags "-fsanitize=thread")
else()
  string(JOIN " " _zy_consumer_flags ${ZY_USER_SANITIZE_FLAGS})
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package-check.cmake @ONLY CONTENT [[
set(LIBDIR "@CMAKE_INSTALL_LIBDIR@")
set(BINDIR "@CMAKE_INSTALL_BINDIR@")
set(PYDIR "@ZY_PYTHON_INSTALL_DIR@")
set(GSTDIR "@ZY_GST_INSTALL_DIR@")
set(SYSTEM_LIBDIR "@ZY_SYSTEM_LIBDIR@")
set(VERSION "@PROJECT_VERSION@")
set(GENERATOR "@CMAKE_GENERATOR@")
set(MAKE_PROGRAM "@CMAKE_MAKE_PROGRAM@")
set(C_COMPILER "@CMAKE_C_COMPILER@")
set(PKG_CONFIG "@PKG_CONFIG_EXECUTABLE@")
set(SANITIZER_FLAGS "@_zy_consumer_flags@")
set(WINDOWS "@WIN32@")
set(TOOLCHAIN "@CMAKE_TOOLCHAIN_FILE@")
set(RUN "@CMAKE_CROSSCOMPILING_EMULATOR@")
set(OBJDUMP "@CMAKE_OBJDUMP@")
]])

# CPack: on Linux one Debian package per component (cpack -G DEB), on Windows a ZIP of the whole
# install tree (cpack -G ZIP). Included last, after every install rule.
set(CPACK_PACKAGE_NAME zyapi)
set(CPACK_PACKAGE_VENDOR "zyApi developers")
set(CPACK_PACKAGE_CONTACT "zyApi developers <zyapi@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Access library for PCIe cameras (CMV20000 and 4096-column sensors)")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zyApi-${PROJECT_VERSION}-win64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_COMPONENTS_ALL runtime debug development zycam emulator)
  # The release DLL is stripped already; its debug file must keep what it has.
  set(CPACK_STRIP_FILES OFF)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/zyapi")
# dpkg-shlibdeps finds the project's own libraries in the runtime package being made.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)

set(CPACK_COMPONENTS_ALL runtime development zycam)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzyapi${PROJECT_VERSION_MAJOR})
# ldconfig runs by trigger; CPack's own ldconfig calls in postinst and postrm stay harmless.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/triggers ${PROJECT_BINARY_DIR}/debian-control/triggers COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian-control/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "zyApi camera library
 The library, its platform layer and the emulated camera driver it finds.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzyapi-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "zyApi camera library: development files
 Headers, CMake package, pkg-config file and an example program.")
set(CPACK_DEBIAN_ZYCAM_PACKAGE_NAME zycam)
set(CPACK_DEBIAN_ZYCAM_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_ZYCAM_DEPENDS runtime)
set(CPACK_COMPONENT_ZYCAM_DESCRIPTION "command-line tool of the zyApi cameras
 Lists, configures and grabs from the cameras, and serves their live view.")
if(TARGET _zyapi)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zyapi)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
  # The extension module is built for this one interpreter version.
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" _zy_py ${ZY_PYTHON_VERSION})
  math(EXPR _zy_py_next "${ZY_PYTHON_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${_zy_py}~), python3 (<< 3.${_zy_py_next}), python3-numpy")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "zyApi cameras from Python
 The zyapi package: cameras, parameters and frames as numpy arrays.")
endif()
if(TARGET gstzyapi)
  list(APPEND CPACK_COMPONENTS_ALL gstreamer)
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-zyapi)
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION video)
  set(CPACK_COMPONENT_GSTREAMER_DEPENDS runtime)
  set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION "GStreamer source element of the zyApi cameras
 The gst-zyapi plugin with the live source zysrc.")
endif()

# Each package's copyright and changelog, as Debian's policy asks (a native package's changelog.gz).
string(TIMESTAMP _zy_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(comp ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${comp} COMP)
  set(pkg ${CPACK_DEBIAN_${COMP}_PACKAGE_NAME})
  set(doc ${PROJECT_BINARY_DIR}/debian-doc/${pkg})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${doc}/copyright COPYONLY)
  file(WRITE ${doc}/changelog
    "${pkg} (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n -- ${CPACK_PACKAGE_CONTACT}  ${_zy_date}\n")
  execute_process(COMMAND gzip -9nc ${doc}/changelog OUTPUT_FILE ${doc}/changelog.gz)
  install(FILES ${doc}/copyright ${doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg}
    COMPONENT ${comp})
endforeach()
include(CPack)
