# The Linux install tree. Every shared library carries the project's major version as its SONAME;
# the unversioned names are the development component's.
foreach(lib zyApi zyemu zyplatform)
  set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endforeach()
target_compile_definitions(zyplatform PRIVATE ZYPLAT_EMULATOR_SONAME="libzyemu.so.${PROJECT_VERSION_MAJOR}")

# Installed binaries find their libraries relative to themselves, wherever the tree is moved;
# in the system's own library directory they need no search path.
list(FIND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES ${CMAKE_INSTALL_FULL_LIBDIR} _zy_system_libdir)
if(_zy_system_libdir EQUAL -1)
  set(ZY_SYSTEM_LIBDIR OFF)
  file(RELATIVE_PATH _zy_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  # libzyApi loads libzyemu from the directory of libzyplatform.
  set_target_properties(zyApi zyemu zyplatform PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(zycam PROPERTIES INSTALL_RPATH "$ORIGIN/${_zy_bin_to_lib}")
else()
  set(ZY_SYSTEM_LIBDIR ON)
endif()

# zyplatform is in the export set because both libraries need it at link time.
install(TARGETS zyApi zyemu zyplatform EXPORT zyApiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zycam RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zycam)
install(EXPORT zyApiTargets NAMESPACE zyApi:: DESTINATION ${ZY_INSTALL_CMAKEDIR} COMPONENT development)
