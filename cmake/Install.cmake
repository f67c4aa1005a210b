# Installation. The program and its "ffmpeg" link go into a folder of their own,
# <prefix>/lib/sonquill, never into a shared bin folder, where the link would stand beside
# or over the system's ffmpeg; the desktop entry and the icon go into the shared data folders.
set(SONQUILL_INSTALL_DIR lib/sonquill)

install(TARGETS sonquill RUNTIME DESTINATION ${SONQUILL_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/ico/sonqa.png
        DESTINATION share/icons/hicolor/96x96/apps RENAME sonquill.png)
# The prefix is known only when installing (cmake --install --prefix): the link and the
# desktop entry, whose Exec names the installed program, are made then.
install(CODE "
  set(SONQUILL_INSTALL_DIR \"${SONQUILL_INSTALL_DIR}\")
  set(SONQUILL_FFMPEG_REAL \"${SONQUILL_FFMPEG_REAL}\")
  set(SONQUILL_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/resources/sonquill.desktop.in\")
  set(SONQUILL_DESKTOP_STAGING \"${CMAKE_BINARY_DIR}/install-staging\")
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/InstallLinkAndDesktopEntry.cmake)
