# SPDX-License-Identifier: GPL-3.0-or-later
# Where an installed Tomewright lives, under any prefix:
#   lib/tomewright/            the window program, tomewright-cli and tomewright-guard,
#                              which every tool runs under
#   lib/tomewright/core/       the three tools they run
#   bin/                       relative links to the two programs
# The programs find core/ beside the file that /proc/self/exe names, which is the real file,
# not the link in bin/ through which they were started.
include(GNUInstallDirs)
set(TOMEWRIGHT_INSTALL_PROGRAM_DIR lib/tomewright)
set(TOMEWRIGHT_INSTALL_CORE_DIR ${TOMEWRIGHT_INSTALL_PROGRAM_DIR}/core)

# Installs a front end into the program folder, and a link to it into bin/.
function(tomewright_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${TOMEWRIGHT_INSTALL_PROGRAM_DIR})
  file(RELATIVE_PATH link_target /${CMAKE_INSTALL_BINDIR} /${TOMEWRIGHT_INSTALL_PROGRAM_DIR}/${target})
  set(link ${CMAKE_BINARY_DIR}/install-links/${target})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  file(CREATE_LINK ${link_target} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Installs a tool into core/.
function(tomewright_install_tool target)
  install(TARGETS ${target} RUNTIME DESTINATION ${TOMEWRIGHT_INSTALL_CORE_DIR})
endfunction()

# Installs a manual page, compressed as Debian's policy asks (no time stamp in the archive).
function(tomewright_install_manpage page section)
  get_filename_component(name ${page} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9nc ${page} > ${compressed}
    DEPENDS ${page} VERBATIM)
  add_custom_target(manpage-${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
