# What `cmake --install` puts where, and the Debian package CPack builds from
# it (`make package`).
find_program(SCDOC_EXECUTABLE scdoc REQUIRED)
find_program(GZIP_EXECUTABLE gzip REQUIRED)

set(PACKAGE_NAME ${PROJECT_NAME})
set(PACKAGE_RELEASE 1)
set(PACKAGE_VERSION ${PROJECT_VERSION}-${PACKAGE_RELEASE})
set(PACKAGE_MAINTAINER "The Tarnwickgallopade intro developers <intro-developers@tarnwickgallopade.invalid>")
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${PACKAGING_OUT})

# gzip -n leaves out the name and time, so the same input gives the same
# bytes.
function(compress input output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${input} > ${output}
    DEPENDS ${input}
    VERBATIM)
endfunction()

# The manual page: scdoc source with the version and the hosts filled in,
# then roff. The completion gets the hosts and their options the same way.
set(MANUAL_SOURCE ${PACKAGING_OUT}/${PROJECT_NAME}.6.scd)
set(MANUAL_PAGE ${PACKAGING_OUT}/${PROJECT_NAME}.6)
add_custom_command(
  OUTPUT ${MANUAL_SOURCE}
  COMMAND host_docs manual ${CMAKE_SOURCE_DIR}/docs/${PROJECT_NAME}.6.scd ${MANUAL_SOURCE} ${PROJECT_VERSION}
  DEPENDS host_docs ${CMAKE_SOURCE_DIR}/docs/${PROJECT_NAME}.6.scd
  COMMENT "Writing the hosts into the manual page's source"
  VERBATIM)
set(COMPLETION_SCRIPT ${PACKAGING_OUT}/${PROJECT_NAME}.bash)
add_custom_command(
  OUTPUT ${COMPLETION_SCRIPT}
  COMMAND host_docs completion ${CMAKE_SOURCE_DIR}/packaging/${PROJECT_NAME}.bash.in ${COMPLETION_SCRIPT}
  DEPENDS host_docs ${CMAKE_SOURCE_DIR}/packaging/${PROJECT_NAME}.bash.in
  COMMENT "Writing the hosts into the bash completion"
  VERBATIM)
add_custom_command(
  OUTPUT ${MANUAL_PAGE}
  COMMAND ${SCDOC_EXECUTABLE} < ${MANUAL_SOURCE} > ${MANUAL_PAGE}
  DEPENDS ${MANUAL_SOURCE}
  COMMENT "Writing the manual page"
  VERBATIM)
compress(${MANUAL_PAGE} ${MANUAL_PAGE}.gz)

# The icons, drawn from the logo.
set(ICON_SIZES 48 256)
set(ICON_FILES)
foreach(size ${ICON_SIZES})
  set(icon ${PACKAGING_OUT}/icons/${size}x${size}/${PROJECT_NAME}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGING_OUT}/icons/${size}x${size}
    COMMAND draw_icon ${CMAKE_SOURCE_DIR}/intro/assets/logo.png ${size} ${icon}
    DEPENDS draw_icon ${CMAKE_SOURCE_DIR}/intro/assets/logo.png
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND ICON_FILES ${icon})
endforeach()

# Debian's copyright file carries the licence's text, each line indented
# and blank lines as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE LICENSE_TEXT)
string(STRIP "${LICENSE_TEXT}" LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" LICENSE_TEXT "${LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " LICENSE_TEXT "${LICENSE_TEXT}")
set(LICENSE_TEXT " ${LICENSE_TEXT}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${PACKAGING_OUT}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${PACKAGING_OUT}/changelog.Debian @ONLY)
compress(${PACKAGING_OUT}/changelog.Debian ${PACKAGING_OUT}/changelog.Debian.gz)

add_custom_target(package_files ALL
  DEPENDS ${MANUAL_PAGE}.gz ${COMPLETION_SCRIPT} ${ICON_FILES} ${PACKAGING_OUT}/changelog.Debian.gz)
# Whatever builds the command builds what is installed beside it, so that
# `cmake --install` after any build of the command finds every file.
add_dependencies(${PROJECT_NAME} package_files)

# The command goes to bin/; Debian wants the games of its section "games" in
# /usr/games, so `make package` configures with CMAKE_INSTALL_BINDIR=games.
install(TARGETS ${PROJECT_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Debian wants shared objects not executable.
install(TARGETS ${PROJECT_NAME}-video LIBRARY DESTINATION ${VIDEO_MODULE_INSTALL_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Stripping (CPack strips the package's copy) cuts what follows the ELF
# image, so the installed command is stamped again.
install(CODE "execute_process(COMMAND \"$<TARGET_FILE:stamp_sauce>\"
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${PROJECT_NAME}\" COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${MANUAL_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${PROJECT_NAME}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${ICON_SIZES})
  install(FILES ${PACKAGING_OUT}/icons/${size}x${size}/${PROJECT_NAME}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${COMPLETION_SCRIPT}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${PROJECT_NAME})
# The README and the documents it points to; the manual page sends readers
# to WAYS-OUT.md.
set(DOCUMENTS README.md docs/HOSTS.md docs/CALLERS.md docs/WAYS-OUT.md docs/ARCHITECTURE.md docs/PORTING.md
  docs/PERFORMANCE.md)
list(TRANSFORM DOCUMENTS PREPEND ${CMAKE_SOURCE_DIR}/)
install(FILES ${DOCUMENTS} ${PACKAGING_OUT}/copyright ${PACKAGING_OUT}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The telnet and the SSH show as systemd sockets, each with its per-caller
# service (one template for both), off until the administrator enables a
# socket.
# The package's command is /usr/games/NAME; any other install's is where it
# puts the command.
if(CMAKE_INSTALL_BINDIR STREQUAL "games")
  set(UNIT_COMMAND /usr/games/${PROJECT_NAME})
else()
  set(UNIT_COMMAND ${CMAKE_INSTALL_FULL_BINDIR}/${PROJECT_NAME})
endif()
foreach(protocol telnet ssh)
  set(UNIT_PROTOCOL ${protocol})
  if(protocol STREQUAL "telnet")
    set(UNIT_NAME ${PROJECT_NAME})
    set(UNIT_KIND Telnet)
  else()
    set(UNIT_NAME ${PROJECT_NAME}-ssh)
    set(UNIT_KIND SSH)
  endif()
  set(UNIT_SOCKET ${UNIT_NAME}.socket)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${PROJECT_NAME}@.service.in ${PACKAGING_OUT}/${UNIT_NAME}@.service
    @ONLY)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/${UNIT_SOCKET} ${PACKAGING_OUT}/${UNIT_NAME}@.service
    DESTINATION lib/systemd/system)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "advertisement intro of a dial-up bulletin board")
set(CPACK_PACKAGE_DESCRIPTION
  "The Tarnwickgallopade BBS intro, a DOS-era VGA program brought to Linux:
a fire over the whole screen, the board's logo, a message scrolling in the
adapter's 8x16 font and a flat-shaded sword spinning in front of everything.
A key press leaves the board's block-graphic sign-off screen in the
terminal.

It runs on a small emulated PC and shows it in a window, in the terminal
(Unicode block symbols in 24-bit or 256 colours) or not at all, and can save
a screenshot or record the run as GIF, lossless Matroska, MP4 or WebM.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
