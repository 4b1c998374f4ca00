# `cmake --install build --prefix DIR` makes DIR a program folder: the
# programs, the default background video and the icons side by side, and in
# DIR/desktop the desktop entries of Olvo and Stampwell and an example of an
# autostart entry. Settings, logs and recordings are written beside the
# programs, so DIR must be a folder the operator can write to.
install(TARGETS olvo cuewright stampwell wmindexer RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/bin/video.wmv DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/recorder/shell/pictures/icon102.png DESTINATION icons RENAME olvo.png)
install(FILES ${CMAKE_SOURCE_DIR}/stampwell/icons/stampwell-256.png DESTINATION icons RENAME stampwell.png)
install(CODE "set(OLVO_DESKTOP_TEMPLATES \"${CMAKE_SOURCE_DIR}/desktop\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/OlvoDesktopEntries.cmake)
