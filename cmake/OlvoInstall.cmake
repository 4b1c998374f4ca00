# `cmake --install build --prefix DIR` makes DIR a program folder: the
# programs, the default background video and the icons side by side, and in
# DIR/desktop the desktop entries of Olvo and Stampwell and an example of an
# autostart entry. Settings, logs and recordings are written beside the
# programs, so DIR must be a folder the operator can write to.
install(TARGETS olvo cuewright stampwell wmindexer olvod olvoctl RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/bin/video.wmv DESTINATION .)
# The icons in the layout of the hicolor icon theme (DIR/icons/hicolor), so
# the desktop entries name them (Icon=olvo) and the desktop picks the size it
# shows; the theme folder is copied where the desktop looks (README). The
# single pictures icons/olvo.png and icons/stampwell.png stay for launchers
# that name a file.
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/recorder/icons/olvo-${size}.png
    DESTINATION icons/hicolor/${size}x${size}/apps RENAME olvo.png)
  install(FILES ${CMAKE_SOURCE_DIR}/stampwell/icons/stampwell-${size}.png
    DESTINATION icons/hicolor/${size}x${size}/apps RENAME stampwell.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/recorder/icons/olvo-256.png DESTINATION icons RENAME olvo.png)
install(FILES ${CMAKE_SOURCE_DIR}/stampwell/icons/stampwell-256.png DESTINATION icons RENAME stampwell.png)
install(CODE "set(OLVO_DESKTOP_TEMPLATES \"${CMAKE_SOURCE_DIR}/desktop\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/OlvoDesktopEntries.cmake)
# The service: its systemd unit in DIR/systemd (naming DIR/olvod and
# DIR/olvod.conf) and an example of olvod.conf.
install(FILES ${CMAKE_SOURCE_DIR}/service/olvod.conf.example DESTINATION .)
install(CODE "set(OLVOD_UNIT_TEMPLATE \"${CMAKE_SOURCE_DIR}/service/olvod.service.in\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/OlvoSystemdUnit.cmake)
