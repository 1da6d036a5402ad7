# One ctest per pytest file, each in its own interpreter (one emulated machine per process).
set(_zy_py_env
  "PYTHONPATH=${CMAKE_BINARY_DIR}/python"
  "PYTHONDONTWRITEBYTECODE=1"
  "ZYEMU_CAMERAS="
  "ZYEMU_FLASH_DIR="
  "ZY_BUILD_DIR=${CMAKE_BINARY_DIR}"
  "ZY_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "ZY_PYTHON_INSTALL_DIR=${ZY_PYTHON_INSTALL_DIR}")
set(_zy_py_env_mod "")
# An instrumented extension needs its sanitizer's runtime loaded before the
# uninstrumented interpreter starts.
if(ZY_SANITIZER STREQUAL "address")
  set(_zy_runtime libasan.so)
elseif(ZY_SANITIZER STREQUAL "thread")
  set(_zy_runtime libtsan.so)
endif()
if(_zy_runtime)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_zy_runtime}
    OUTPUT_VARIABLE _zy_runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  # AddressSanitizer finds the C++ runtime's __cxa_throw only when that is loaded with it.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
    OUTPUT_VARIABLE _zy_cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND _zy_py_env "LD_PRELOAD=${_zy_runtime_path}:${_zy_cxx_runtime}")
endif()
if(ZY_SANITIZER STREQUAL "address")
  # The interpreter does not free everything it allocates before exit.
  list(APPEND _zy_py_env_mod "ASAN_OPTIONS=string_append::detect_leaks=0")
endif()

file(GLOB ZY_PY_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
foreach(file ${ZY_PY_TESTS})
  get_filename_component(name ${file} NAME_WE)
  add_test(NAME python_${name}
    COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${file}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(python_${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${_zy_py_env}")
  if(_zy_py_env_mod)
    set_tests_properties(python_${name} PROPERTIES ENVIRONMENT_MODIFICATION "${_zy_py_env_mod}")
  endif()
endforeach()
