# Install rules: headers, the three shared libraries, zycam, a CMake package
# (zyApi::zyApi, zyApi::zyemu) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZY_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zyApi)

# Installed binaries find their libraries relative to themselves, wherever the
# tree is moved. libzyApi loads libzyemu from the directory of libzyplatform.
file(RELATIVE_PATH _zy_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(zyApi zyemu zyplatform PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(zycam PROPERTIES INSTALL_RPATH "$ORIGIN/${_zy_bin_to_lib}")

# zyplatform is in the export set because both libraries need it at link time.
install(TARGETS zyApi zyemu zyplatform EXPORT zyApiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zycam RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZY_CATALOGUE_JSON} ${ZY_GENICAM_XML} DESTINATION ${CMAKE_INSTALL_DATADIR}/zyApi)
install(FILES ${PROJECT_SOURCE_DIR}/include/zyApi.h ${PROJECT_SOURCE_DIR}/include/zyemu.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT zyApiTargets NAMESPACE zyApi:: DESTINATION ${ZY_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zyApiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zyApiConfig.cmake INSTALL_DESTINATION ${ZY_INSTALL_CMAKEDIR})
# The library's major version is its SONAME: a newer major is not compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zyApiConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zyApiConfig.cmake ${PROJECT_BINARY_DIR}/zyApiConfigVersion.cmake
  DESTINATION ${ZY_INSTALL_CMAKEDIR})

file(RELATIVE_PATH ZY_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZY_PC_TO_PREFIX "${ZY_PC_TO_PREFIX}")
file(RELATIVE_PATH ZY_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH ZY_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/zyApi.pc.in ${PROJECT_BINARY_DIR}/zyApi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zyApi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
