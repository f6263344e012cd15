# SPDX-License-Identifier: GPL-3.0-or-later
# Every program is built with the distribution's hardening: fortified C library calls,
# stack protector, read-only relocations bound at start (RELRO, BIND_NOW) and a
# position-independent executable. Three of the programs read untrusted books.
#
# The flags come from dpkg-buildflags with every hardening feature on, less what belongs
# to the build type (optimisation, debug information) and the path mapping that only a
# package build wants; where dpkg-buildflags is missing, the same set is spelled out.
option(TOMEWRIGHT_HARDENING "Build with the distribution's hardening flags" ON)

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

function(tomewright_buildflags kind out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${TOMEWRIGHT_DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    set(flags "")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9s]?|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(TOMEWRIGHT_HARDENING AND NOT TOMEWRIGHT_SANITIZE)
  find_program(TOMEWRIGHT_DPKG_BUILDFLAGS dpkg-buildflags)
  if(TOMEWRIGHT_DPKG_BUILDFLAGS)
    tomewright_buildflags(CPPFLAGS hardening_cppflags)
    tomewright_buildflags(CXXFLAGS hardening_cxxflags)
    tomewright_buildflags(LDFLAGS hardening_ldflags)
  else()
    set(hardening_cppflags -D_FORTIFY_SOURCE=2)
    set(hardening_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
    set(hardening_ldflags -Wl,-z,relro -Wl,-z,now)
  endif()
  # Fortified calls need an optimising build; an unoptimised one would only warn.
  list(FILTER hardening_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_compile_options(${hardening_cppflags} ${hardening_cxxflags})
  add_link_options(${hardening_ldflags})
  message(STATUS "Hardening: ${hardening_cppflags} ${hardening_cxxflags} ${hardening_ldflags}")
endif()
