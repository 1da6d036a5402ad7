# Registers package_consumer: installs this build into a scratch prefix and checks the installed
# tree as its users meet it (tests/package/check.cmake; `scripts/test installed` runs the same
# check on the packages' trees).
add_test(NAME package_consumer COMMAND ${CMAKE_COMMAND}
  -DSETTINGS=${PROJECT_BINARY_DIR}/package-check.cmake
  -DBUILD_DIR=${PROJECT_BINARY_DIR}
  -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}
  -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/package
  -P ${CMAKE_CURRENT_LIST_DIR}/check.cmake)
# Uses the libraries, zycam and headers the build made; nothing else runs an install.
set_tests_properties(package_consumer PROPERTIES TIMEOUT 300 ENVIRONMENT "ZYEMU_CAMERAS=;ZYEMU_FLASH_DIR=")
