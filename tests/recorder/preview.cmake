# The timecode trigger, the preview's jobs and chain: real Cuewright, wmindexer
# and sh processes, a scripted encoder and the fake clock.
olvo_add_gtest(preview_test
  SOURCES preview_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_scripted_encoder
  ENV QT_QPA_PLATFORM=offscreen)
add_dependencies(preview_test cuewright wmindexer)

# Recordings and previews from the window on the real test sound device, the
# player (mpv) on the test X display.
olvo_add_gtest(preview_device_test
  SOURCES preview_device_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_encoder_test_support
  ENV QT_QPA_PLATFORM=offscreen)
# The test sink's monitor as a card of the sound server.
target_compile_definitions(preview_device_test PRIVATE OLVO_TEST_DEVICE_NAME="Monitor of Olvo_test")
add_dependencies(preview_device_test cuewright wmindexer)
