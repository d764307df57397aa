# Imported targets for the libraries that tools/deps/build-deps.sh builds into TESSARINE_DEPS_PREFIX:
#   deps::jsoncpp  deps::crypto  deps::curl  deps::curlpp  deps::zlib  deps::tinyxml2  deps::minizip  deps::7zdec
# A library that is not there yet leaves its target undefined; users check with if(TARGET ...).
set(_deps_prefix "${TESSARINE_DEPS_PREFIX}")

function(_tessarine_dep target libname)
  if(NOT _deps_prefix)
    return()
  endif()
  find_library(_lib_${libname} NAMES ${libname} PATHS "${_deps_prefix}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(_lib_${libname})
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION "${_lib_${libname}}"
      INTERFACE_INCLUDE_DIRECTORIES "${_deps_prefix}/include")
  endif()
endfunction()

_tessarine_dep(deps::jsoncpp jsoncpp)
_tessarine_dep(deps::crypto crypto)
_tessarine_dep(deps::curl curl)
_tessarine_dep(deps::curlpp curlpp)
_tessarine_dep(deps::tinyxml2 tinyxml2)
_tessarine_dep(deps::minizip minizip)
_tessarine_dep(deps::7zdec 7zdec)

if(TARGET deps::crypto)
  set_property(TARGET deps::crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt advapi32 user32)
endif()

# zlib comes ready-built from Debian's libz-mingw-w64-dev.
find_library(_lib_z NAMES libz.a z)
if(_lib_z)
  add_library(deps::zlib STATIC IMPORTED GLOBAL)
  set_target_properties(deps::zlib PROPERTIES IMPORTED_LOCATION "${_lib_z}")
endif()

if(TARGET deps::curl)
  set_property(TARGET deps::curl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB CURL_DISABLE_DEPRECATION)
  set(_curl_sys ws2_32 crypt32 bcrypt secur32 advapi32 iphlpapi normaliz wldap32)
  if(TARGET deps::zlib)
    list(PREPEND _curl_sys deps::zlib)
  endif()
  set_property(TARGET deps::curl APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${_curl_sys})
endif()
if(TARGET deps::curlpp)
  set_property(TARGET deps::curlpp APPEND PROPERTY INTERFACE_LINK_LIBRARIES deps::curl)
endif()

if(TARGET deps::minizip AND TARGET deps::zlib)
  set_property(TARGET deps::minizip APPEND PROPERTY INTERFACE_LINK_LIBRARIES deps::zlib)
endif()

foreach(_t deps::jsoncpp deps::crypto deps::curl deps::curlpp deps::zlib deps::tinyxml2 deps::minizip deps::7zdec)
  if(NOT TARGET ${_t})
    message(STATUS "Dependency ${_t} not found in '${_deps_prefix}' (run tools/deps/build-deps.sh)")
  endif()
endforeach()
