# What `cmake --install` puts in place, and the Debian package that CPack
# makes of the same files (`cpack -G DEB` in a Release build folder):
#   bin/yulden                         the program
#   share/man/man1/yulden.1            its manual page
#   share/yulden/boards/               the board script, its recipes and the
#                                      example map of logins to players
#   libexec/yulden/make_sample_players the sample PLAYER.DAT writer
#   libexec/yulden/yulden-answer       the serial line's answerer
# The sample tool is a compiled program, so it lies under libexec rather
# than share (where only files for every architecture belong); the manual
# page names both places.
include(GNUInstallDirs)

install(TARGETS yulden RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/yulden.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Every file of sample/boards: a script (its first line "#!") as a program,
# the rest as plain files.
set(YULDEN_BOARDS_DIR ${CMAKE_INSTALL_DATADIR}/yulden/boards)
file(GLOB board_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sample/boards/*)
foreach(board_file ${board_files})
  file(READ ${board_file} board_head LIMIT 2)
  if(board_head MATCHES "^#!")
    install(PROGRAMS ${board_file} DESTINATION ${YULDEN_BOARDS_DIR})
  else()
    install(FILES ${board_file} DESTINATION ${YULDEN_BOARDS_DIR})
  endif()
endforeach()

# The sample tool is linked as the program is.
if(link_static)
  set_target_properties(make_sample_players PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_options(make_sample_players PRIVATE -static-pie)
endif()
install(TARGETS make_sample_players yulden-answer RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/yulden)

# The Debian package. Its copyright file and changelog, and the manual
# page compressed, are added to the package's files alone (cmake/deb/
# pre_build.cmake), so that a plain install stays as above.
set(CPACK_PACKAGE_NAME yulden)
set(CPACK_PACKAGE_VENDOR "YULDEN maintainers")
set(CPACK_PACKAGE_CONTACT "YULDEN maintainers <maintainers@users.noreply.c-seed-1444c79f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "once-a-day holiday event for the BBS door game LORD")
set(CPACK_PACKAGE_DESCRIPTION
    "YULDEN is an in-game module for LORD (Legend of the Red Dragon), offered\n"
    "under LORD's Other Places. A player's first visit of the day is a short\n"
    "story in pictures with a stocking of gold, a present that raises a\n"
    "statistic and a present sent to a friend by LORD mail.\n"
    "\n"
    "The package holds the program, its manual page, the board script with\n"
    "its recipes for tcpserver, xinetd, sshd, systemd and a serial line, and a\n"
    "tool that writes a sample LORD player file.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A static program needs no library; a dynamic one gets its dependencies
# from dpkg-shlibdeps.
if(link_static)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# (The board script's flock is util-linux's, an essential package.)
set(CPACK_YULDEN_DEB_DIR ${CMAKE_SOURCE_DIR}/cmake/deb)
set(CPACK_PRE_BUILD_SCRIPTS ${CPACK_YULDEN_DEB_DIR}/pre_build.cmake)
set(CPACK_GENERATOR DEB)
if(CMAKE_VERSION VERSION_LESS 3.19)
  message(STATUS "The Debian package needs CMake 3.19 or newer (cpack leaves out its copyright file)")
endif()
include(CPack)
