# The start/stop button, the recording monitor and the clock: logic tests on
# the fake clock with a scripted encoder and scripted dialogs.
olvo_add_gtest(start_stop_test
  SOURCES start_stop_test.cpp monitor_test.cpp clock_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_scripted_encoder
  ENV QT_QPA_PLATFORM=offscreen)

# Recordings from the window with the real encoder on the test sound device.
olvo_add_gtest(start_stop_device_test
  SOURCES start_stop_device_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_encoder_test_support
  ENV QT_QPA_PLATFORM=offscreen)
target_compile_definitions(start_stop_device_test PRIVATE OLVO_TEST_ALSA_ONLY)
