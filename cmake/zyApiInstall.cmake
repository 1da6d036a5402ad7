# Install rules: headers, the libraries, zycam, a CMake package (zyApi::zyApi,
# zyApi::zyemu) and a pkg-config file, in components that the packages take:
#   runtime      the library (on Linux with the platform layer and the emulated driver it uses)
#   development  headers, link libraries, CMake package, pkg-config file, the example
#   zycam        the tool
#   emulator     Windows only: the emulated driver and what it needs, reached only when asked
#   debug        Windows only: the release DLL's debug information
#   python, gstreamer (python/, gstreamer/)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZY_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zyApi)
set(ZY_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/zyApi)

install(FILES ${PROJECT_SOURCE_DIR}/include/zyApi.h ${PROJECT_SOURCE_DIR}/include/zyemu.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# Everything the build generates for share/zyApi (the parameter catalogue and its neighbours).
install(DIRECTORY ${PROJECT_BINARY_DIR}/share/zyApi/ DESTINATION ${ZY_INSTALL_DATADIR} COMPONENT runtime
  FILES_MATCHING PATTERN "*.json" PATTERN "*.xml")

file(RELATIVE_PATH ZY_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZY_PC_TO_PREFIX "${ZY_PC_TO_PREFIX}")
file(RELATIVE_PATH ZY_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH ZY_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})

set(ZY_EXAMPLE_DIR ${CMAKE_INSTALL_DOCDIR}/examples)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zyApiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zyApiConfig.cmake INSTALL_DESTINATION ${ZY_INSTALL_CMAKEDIR} PATH_VARS ZY_EXAMPLE_DIR)
# The library's major version is its SONAME: a newer major is not compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zyApiConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zyApiConfig.cmake ${PROJECT_BINARY_DIR}/zyApiConfigVersion.cmake
  DESTINATION ${ZY_INSTALL_CMAKEDIR} COMPONENT development)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/zyApiInstallWindows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/zyApiInstallLinux.cmake)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zyApi.pc.in ${PROJECT_BINARY_DIR}/zyApi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zyApi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
