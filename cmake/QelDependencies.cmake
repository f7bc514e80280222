# Imported targets for the Debian libraries the runtime uses.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# wxWidgets through wx-config: one target for the base library (no GUI), one for the GUI set.
find_program(WX_CONFIG wx-config REQUIRED)
function(qel_wx_target name libs)
  execute_process(COMMAND ${WX_CONFIG} --cxxflags ${libs} OUTPUT_VARIABLE cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${WX_CONFIG} --libs ${libs} OUTPUT_VARIABLE ldflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(ldflags UNIX_COMMAND "${ldflags}")
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(includes "")
  set(defs "")
  set(opts "")
  foreach(flag IN LISTS cflags)
    if(flag MATCHES "^-I(.*)")
      list(APPEND includes "${CMAKE_MATCH_1}")
    elseif(flag MATCHES "^-DwxUSE_GUI=0")
      # Left out: libraries built on the base set are linked into GUI programs too, and the
      # definition would then switch the GUI off in everything that links them.
    elseif(flag MATCHES "^-D(.*)")
      list(APPEND defs "${CMAKE_MATCH_1}")
    else()
      list(APPEND opts "${flag}")
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_COMPILE_DEFINITIONS "${defs}"
    INTERFACE_COMPILE_OPTIONS "${opts}"
    INTERFACE_LINK_LIBRARIES "${ldflags}")
endfunction()
qel_wx_target(qel::wxbase "base")
qel_wx_target(qel::wxnet "base,net")
qel_wx_target(qel::wxgui "base,net,core,adv")

pkg_check_modules(JSONC REQUIRED IMPORTED_TARGET GLOBAL json-c)
add_library(qel::jsonc ALIAS PkgConfig::JSONC)

# libcurl: its header only, core loads the library at the first transfer (core/curlapi.h).
pkg_check_modules(CURL REQUIRED libcurl)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
add_library(qel::sqlite3 ALIAS PkgConfig::SQLITE3)
# MariaDB's client: its header only, the Database module loads the library at the first connection.
pkg_check_modules(MARIADB REQUIRED libmariadb)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
add_library(qel::gtk3 ALIAS PkgConfig::GTK3)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11)
add_library(qel::x11 ALIAS PkgConfig::X11)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
add_library(qel::gio ALIAS PkgConfig::GIO)
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Boost REQUIRED)

# The Image module opens FreeImage at its first image; its tests and tools link it.
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(qel::freeimage INTERFACE IMPORTED GLOBAL)
set_target_properties(qel::freeimage PROPERTIES INTERFACE_LINK_LIBRARIES "${FREEIMAGE_LIBRARY}")

if(QEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
