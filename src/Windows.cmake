# The release zyApi.dll: the library's layers with the platform layer, pugixml,
# TinyXML and the C and C++ runtime support linked in, so that it imports only
# system DLLs; its exports are the .def file's; zyApi.lib is its import library.
# The test build keeps the platform layer a DLL of its own (libzyplatform.dll),
# shared with the emulator and the tests.
include(GNUInstallDirs)
set(ZY_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(ZY_RELEASE_DIR ${ZY_RELEASE_DIR} PARENT_SCOPE)
add_library(zyApiRelease SHARED ${ZY_CORE_SOURCES} ${ZY_PLATFORM_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/zyApi.def)
target_include_directories(zyApiRelease PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include ${ZY_PARAMS_GEN})
add_dependencies(zyApiRelease zyparams)
target_compile_definitions(zyApiRelease PRIVATE ZYPLAT_STATIC
  $<TARGET_PROPERTY:zyapi_core,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(zyApiRelease PRIVATE pugixml::pugixml PkgConfig::TINYXML setupapi)
target_link_options(zyApiRelease PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(zyApiRelease PROPERTIES OUTPUT_NAME zyApi PREFIX "" IMPORT_PREFIX "lib"
  RUNTIME_OUTPUT_DIRECTORY ${ZY_RELEASE_DIR} ARCHIVE_OUTPUT_DIRECTORY ${ZY_RELEASE_DIR}
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/zyApi.def)
zy_warnings(zyApiRelease)
add_custom_command(TARGET zyApiRelease POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_CURRENT_SOURCE_DIR}/zyApi.def -D zyApi.dll -l ${ZY_RELEASE_DIR}/zyApi.lib
  BYPRODUCTS ${ZY_RELEASE_DIR}/zyApi.lib
  COMMENT "zyApi.lib, the import library of the release DLL")
# Shipped stripped: Windows tools cannot use DWARF, which goes to zyApi.dll.debug beside it.
add_custom_command(TARGET zyApiRelease POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:zyApiRelease> ${ZY_RELEASE_DIR}/zyApi.dll.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${ZY_RELEASE_DIR}/zyApi.dll.debug $<TARGET_FILE:zyApiRelease>
  BYPRODUCTS ${ZY_RELEASE_DIR}/zyApi.dll.debug
  COMMENT "Stripping zyApi.dll; its debug information in zyApi.dll.debug")
