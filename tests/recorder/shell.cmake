# The settings dialog and the end of a run: logic tests offscreen with a
# scripted encoder, sound card and dialogs.
olvo_add_gtest(shutdown_test
  SOURCES shutdown_test.cpp enter_key_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_scripted_encoder Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)

olvo_add_gtest(settings_dialog_test
  SOURCES settings_dialog_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_scripted_encoder Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)

# On the test desktop (Xvfb with openbox and trayer, scripts/lib/services.sh):
# the tray for real, and the real program driven through its keyboard.
olvo_add_gtest(tray_test
  SOURCES tray_test.cpp
  LIBS olvo_recorder olvo_test_ui_support Qt6::Test
  ENV QT_QPA_PLATFORM=xcb)

olvo_add_gtest(exit_process_test
  SOURCES exit_process_test.cpp
  LIBS olvo_recorder olvo_test_ui_support olvo_encoder_test_support
  ENV QT_QPA_PLATFORM=offscreen)
add_dependencies(exit_process_test olvo)
# The real program lists the sound server's sources; the test sink's monitor is the first.
target_compile_definitions(exit_process_test PRIVATE OLVO_TEST_DEVICE_NAME="Monitor of Olvo_test")
