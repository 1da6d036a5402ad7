# cmake -P check.cmake: an installed tree as its users meet it.
#   SETTINGS      the build's package-check.cmake (its layout, compilers, version)
#   CONSUMER_DIR  this directory (the consumer project)
#   WORK_DIR      a scratch directory, emptied first
#   BUILD_DIR     a build to install into WORK_DIR/prefix, or
#   PREFIX        a tree installed already (a package's tree unpacked, an archive), left in place
cmake_minimum_required(VERSION 3.22)
include(${SETTINGS})

function(run what)
  cmake_parse_arguments(R "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok")
  if(R_OUTPUT)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect text regex what)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: \"${text}\" does not match \"${regex}\"")
  endif()
endfunction()

# Nothing of the build tree may help the consumer find its libraries.
foreach(v LD_LIBRARY_PATH CMAKE_PREFIX_PATH PKG_CONFIG_PATH PYTHONPATH GST_PLUGIN_PATH GST_PLUGIN_SYSTEM_PATH
          ZYEMU_CAMERAS ZYEMU_FLASH_DIR WINEPATH)
  unset(ENV{${v}})
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
if(PREFIX)
  set(prefix ${PREFIX})
else()
  set(prefix ${WORK_DIR}/prefix)
  run("install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
endif()

# find_package(zyApi) from the installed tree only: the package, its version, the programs.
function(build_consumer)
  set(args -S ${CONSUMER_DIR} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  if(WINDOWS)
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=/ -DCMAKE_FIND_ROOT_PATH=${prefix})
  else()
    list(APPEND args -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
      "-DCMAKE_C_FLAGS=${SANITIZER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZER_FLAGS}")
  endif()
  run("configure the consumer" COMMAND ${CMAKE_COMMAND} ${args} -B ${WORK_DIR}/build)
  file(STRINGS ${WORK_DIR}/build/CMakeCache.txt found REGEX "^zyApi_DIR:")
  expect("${found}" "^zyApi_DIR:PATH=${prefix}/" "the package found")
  # The version file refuses another major version.
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} -B ${WORK_DIR}/build-v1 -DZYAPI_WANTED=1.0
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
  if(rc EQUAL 0)
    message(FATAL_ERROR "find_package(zyApi 1.0) accepted version ${VERSION}")
  endif()
  expect("${err}" "zyApiConfig.cmake, version: ${VERSION}" "find_package(zyApi 1.0)")
  run("build the consumer" COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
endfunction()

if(WINDOWS)
  include(${CMAKE_CURRENT_LIST_DIR}/check_windows.cmake)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/check_linux.cmake)
