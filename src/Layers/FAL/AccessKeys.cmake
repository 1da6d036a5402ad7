# The flash file layer's three access keys (32-bit values). Set them at configure time,
# e.g. -DZY_FAL_ACCESS_KEY_FULL=0x12345678; the tests read the same definitions.
#   ZY_FAL_ACCESS_KEY_USER       grants rights 0x2   (default 0x55534552)
#   ZY_FAL_ACCESS_KEY_PROTECTED  grants rights 0x1   (default 0x50524f54)
#   ZY_FAL_ACCESS_KEY_FULL       grants rights 0x1F  (default 0x46554c4c), including the table file
set(ZY_FAL_ACCESS_KEY_USER 0x55534552 CACHE STRING "Flash file access key granting rights 0x2")
set(ZY_FAL_ACCESS_KEY_PROTECTED 0x50524f54 CACHE STRING "Flash file access key granting rights 0x1")
set(ZY_FAL_ACCESS_KEY_FULL 0x46554c4c CACHE STRING "Flash file access key granting rights 0x1F")
foreach(key USER PROTECTED FULL)
  if(NOT ZY_FAL_ACCESS_KEY_${key} MATCHES "^(0x[0-9a-fA-F]+|[0-9]+)$")
    message(FATAL_ERROR "ZY_FAL_ACCESS_KEY_${key} must be a number")
  endif()
endforeach()
target_compile_definitions(zyapi_core PUBLIC
  ZY_FAL_ACCESS_KEY_USER=${ZY_FAL_ACCESS_KEY_USER}u
  ZY_FAL_ACCESS_KEY_PROTECTED=${ZY_FAL_ACCESS_KEY_PROTECTED}u
  ZY_FAL_ACCESS_KEY_FULL=${ZY_FAL_ACCESS_KEY_FULL}u)
