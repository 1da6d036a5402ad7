# Registers package_consumer: installs this build into a scratch prefix and
# builds and runs the consumer project here against it.
if(ZY_SANITIZER STREQUAL "address")
  set(_zy_consumer_flags "-fsanitize=address,undefined")
elseif(ZY_SANITIZER STREQUAL "thread")
  set(_zy_consumer_flags "-fsanitize=thread")
else()
  string(JOIN " " _zy_consumer_flags ${ZY_USER_SANITIZE_FLAGS})
endif()
add_test(NAME package_consumer COMMAND ${CMAKE_COMMAND}
  -DBUILD_DIR=${PROJECT_BINARY_DIR}
  -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}
  -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/package
  -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
  -DBINDIR=${CMAKE_INSTALL_BINDIR}
  -DGENERATOR=${CMAKE_GENERATOR}
  -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
  -DC_COMPILER=${CMAKE_C_COMPILER}
  -DPKG_CONFIG=${PKG_CONFIG_EXECUTABLE}
  -DVERSION=${PROJECT_VERSION}
  "-DSANITIZER_FLAGS=${_zy_consumer_flags}"
  -DWINDOWS=${WIN32} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} "-DRUN=${CMAKE_CROSSCOMPILING_EMULATOR}"
  -P ${CMAKE_CURRENT_LIST_DIR}/check.cmake)
# Uses the libraries, zycam and headers the build made; nothing else runs an install.
set_tests_properties(package_consumer PROPERTIES TIMEOUT 300 ENVIRONMENT "ZYEMU_CAMERAS=;ZYEMU_FLASH_DIR=")
