# The unattended start (olvo --start): logic tests on the fake clock, and the
# real program recording the test sound device.
olvo_add_gtest(start_at_launch_test
  SOURCES start_at_launch_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_scripted_encoder
  ENV QT_QPA_PLATFORM=offscreen)

olvo_add_gtest(start_at_launch_device_test
  SOURCES start_at_launch_device_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_encoder_test_support
  ENV QT_QPA_PLATFORM=offscreen)
# The test sink's monitor as a card of the sound server.
target_compile_definitions(start_at_launch_device_test PRIVATE OLVO_TEST_DEVICE_NAME="Monitor of Olvo_test")
add_dependencies(start_at_launch_device_test olvo)
