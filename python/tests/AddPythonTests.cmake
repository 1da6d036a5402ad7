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
# uninstrumented interpreter starts (ZY_PY_PRELOAD, from python/CMakeLists.txt).
if(ZY_PY_PRELOAD)
  list(APPEND _zy_py_env "${ZY_PY_PRELOAD}")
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
